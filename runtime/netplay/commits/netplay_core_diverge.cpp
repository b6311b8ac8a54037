// The core-divergence check: the first unresolved tick on which this machine's commit and the
// peers' differ. The rollback glue may take it; on the host in rollback mode a divergence that
// persists starts a state-resync episode, tried again after a backoff; every machine reports the
// first divergence once. Main thread.
#include <cstdio>

#include "netplay_commits_link.h"
#include "psx_netplay.h"
#include "psx_netplay_rb.h"

namespace {

const uint32_t kNone = 0xFFFFFFFFu;
const uint32_t kPersistTicks = 16;
const uint32_t kBackoff = 32;
const uint32_t kForkCapBackoff = 256;

NetplayForkWatch s_watch{kNone, 0, 0, 0};

void try_recovery(NetplayForkWatch *w, const NetplayDivergeView *v, uint32_t tick) {
    const uint32_t now = v->sim;
    if (tick != w->fork_tick) {
        w->fork_tick = tick;
        w->first_sim = now;
        return;
    }
    if (now - w->first_sim < kPersistTicks) return;
    const uint32_t backoff = v->fork_cap ? kForkCapBackoff : kBackoff;
    const bool due = w->last_attempt_sim == 0 || w->last_attempt_sim > now || now - w->last_attempt_sim >= backoff;
    if (!due) return;
    w->last_attempt_sim = now;
    std::fprintf(stderr,
                 "psxzorvek: rb hc-fork recovery begin t=%u (persisted %u ticks, no pad mispredict — state resync "
                 "episode%s)\n",
                 tick, now - w->first_sim, v->fork_cap ? "; fork_cap backoff" : "");
    std::fflush(stderr);
    psx_netplay_rb_request_post_fmv_heal_kf();
    psx_netplay_rb_begin_rewind(tick, v->seats > 1 ? 1 : 0);
}

void report_first(NetplayForkWatch *w, uint32_t tick, uint32_t local, uint32_t peer) {
    if (w->diverge_logged) return;
    w->diverge_logged = 1;
    if (const NetplayCommitRingEntry *e = np_commit_ring_entry(tick))
        std::fprintf(stderr,
                     "psxzorvek: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x | local parts cpu=%08x clk=%08x "
                     "tim=%08x ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x (compare peer rb "
                     "live dig at same sim)\n",
                     tick, local, peer, e->cpu, e->clk, e->tim, e->ram, e->dirty, e->av, e->cd, e->spu, e->mdec,
                     e->aux);
    else
        std::fprintf(stderr,
                     "psxzorvek: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x (local parts aged out of ring — see "
                     "prior rb live dig lines)\n",
                     tick, local, peer);
    std::fflush(stderr);
}

// The glue's gates for a recovery at tick.
bool glue_lets_recover(uint32_t tick) {
    if (psx_netplay_rb_platform_fork_accepted(tick) || psx_netplay_rb_active() || psx_netplay_rb_tip_holding() ||
        psx_netplay_rb_load_pending() || psx_netplay_rb_rewind_suppressed())
        return false;
    const bool hold = psx_netplay_rb_fmv_desync_hold(), heal = psx_netplay_rb_post_fmv_heal_eligible();
    if (psx_netplay_rb_fmv_defer_rewind() && !hold && !heal) return false;
    if (psx_netplay_rb_lockstep_no_invent() && !hold && !heal) return false;
    return !psx_netplay_rb_fmv_episode_unsafe(tick);
}

}  // namespace

NetplayForkWatch &np_fork_watch(void) { return s_watch; }

// A fork behind a tick whose digest never arrived (a lost commit, or one the window dropped when
// it was primed) would hold the frontier there for good: it counts from that tick, for the
// recovery and the report only.
void np_core_diverge_step(NetplayForkWatch *w, const NetplayDivergeView *v) {
    uint32_t tick, local, peer;
    const bool seen = znet_hc_peek_mismatch(v->window, &tick, &local, &peer);
    if (!seen && !znet_hc_peek_fork_past_gap(v->window, &tick, &local, &peer)) {
        w->fork_tick = kNone;
        return;
    }
    if (seen && psx_netplay_rb_abort_resim_core_mismatch(tick, local, peer)) return;
    if (v->may_recover) try_recovery(w, v, tick);
    report_first(w, tick, local, peer);
}

void np_check_core_diverge(void) {
    const ZNetHashConfirm *window = np_session_window();
    if (!window) return;
    const bool host_rb = psx_netplay_local_slot() == 0 && psx_netplay_rollback_mode() && np_session_handle();
    uint32_t tick = 0;
    const bool forked = znet_hc_peek_mismatch(window, &tick, nullptr, nullptr) ||
                        znet_hc_peek_fork_past_gap(window, &tick, nullptr, nullptr);
    const bool gates = host_rb && forked && glue_lets_recover(tick);
    const NetplayDivergeView view{window, psx_netplay_sim_tick(), gates ? 1 : 0, psx_netplay_rb_baseline_fork_cap(),
                                  psx_netplay_seat_count()};
    np_core_diverge_step(&s_watch, &view);
}

// Kept for the rollback glue: a tip extension abandoned restarts the persistence, a post-movie
// fork accepted and its message pump clear the watch.
void psx_netplay_hc_fork_recovery_restart(void) {
    if (!np_session_handle()) return;
    s_watch.first_sim = s_watch.last_attempt_sim = psx_netplay_sim_tick();
    std::fprintf(stderr, "psxzorvek: rb hc-fork recovery restart (sim=%u — fresh persist)\n", s_watch.first_sim);
}
void psx_netplay_hc_fork_recovery_clear(void) {
    s_watch.fork_tick = kNone;
    s_watch.first_sim = s_watch.last_attempt_sim = 0;
}
