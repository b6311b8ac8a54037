// The end of an admitted tick: the session moves to the next tick, which asks for a fresh local
// sample; and the lines a session prints when it ends. Main thread.
#include <cstdio>
#include <cstdlib>

#include "netplay_digests.h"
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "cpu_state.h"
#include "psx_irq.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"
#include "psx_run_loop.h"

bool np_det_selftest_due(uint32_t sim, int period, uint32_t last, bool host_and_quiet) {
    return host_and_quiet && period > 0 && sim >= kDetSelftestFrom && sim - last >= (uint32_t)period;
}

namespace {

// A replayed tick: the glue moves the simulated tick itself. A tick counts as finished once, the
// first time it ends: live or, past the live tip, in a replay; a live tick that an episode's
// realign ran again does not count twice either.
void finish_replayed_frame(void) {
    NetplaySessionRecord &np = np_rec();
    const uint32_t sim = znet_session_sim_tick(np.session);
    znet_session_pump(np.session);
    np_rb_produce_local_tip_for_sim(sim);
    psx_netplay_rb_pump();
    psx_netplay_rb_ownership_step();
    // The replay's audit, its POST at the target and the frame commit digest this one state.
    netplay_digest_hold_begin();
    psx_netplay_rb_finish_frame();
    np_emit_frame_commit(sim);
    netplay_digest_hold_end();
    np_cd_bisect_tick(sim);
    np_drain_peer_frame_commits();
    if (sim + 1 > np.finished_frames) np.finished_frames = sim + 1;
    np.admitted = 0;
    np_pads_end_tick();
}

// PSX_RB_DET_SELFTEST: the period in ticks, 0 off (unset, empty or negative); read once.
int det_selftest_period(void) {
    static const int period = [] {
        const char *v = std::getenv("PSX_RB_DET_SELFTEST");
        const int n = v && *v ? std::atoi(v) : 0;
        return n > 0 ? n : 0;
    }();
    return period;
}

// The host rewinds itself every period ticks: the episode must re-simulate to the same state.
void det_selftest(uint32_t sim) {
    static uint32_t last;
    if (sim == 0) last = 0;
    const bool quiet = !psx_netplay_rb_active() && !psx_netplay_rb_tip_holding() && !psx_netplay_rb_load_pending();
    if (!np_det_selftest_due(sim, det_selftest_period(), last, np_rec().local_slot == 0 && quiet)) return;
    last = sim;
    std::fprintf(stderr, "psxzorvek: rb det-selftest rewind mismatch=%u\n", sim - 16);
    psx_netplay_rb_begin_rewind(sim - 16, np_rec().seats > 1 ? 1 : 0);
}

// A live tick in rollback mode: its snapshot is requested and, with a CPU bound, taken at the
// resume point the tick ended at.
void finish_rollback_tick(uint32_t sim) {
    psx_netplay_rb_pump();
    psx_netplay_rb_request_snap(sim);
    det_selftest(sim);
    CPUState *cpu = np_rec().cpu;
    if (!cpu) return;
    // The last interrupt check may lie behind the point the guest goes on from.
    psx_netplay_rb_poll(cpu, psx_netplay_rb_tick_resume_pc(cpu));
}

}  // namespace

extern "C" {

void psx_netplay_print_done(void) {
    if (!np_active()) return;
    // In step, the last finished tick's commit: a program that ran on towards its exit meanwhile
    // still shows the match it played. (A rollback peer's last ticks may run again uncommitted.)
    const uint32_t done = np_rec().finished_frames;
    const NetplayCommitRingEntry *last = done && !np_rec().rollback ? np_commit_ring_entry(done - 1) : nullptr;
    const uint32_t core = last ? last->core : np_rec().cpu ? netplay_core_digest(np_rec().cpu) : 0;
    std::printf("psx_netplay: done ticks=%u core=%08x inputs=%08x\n", np_rec().finished_frames, core,
                np_rec().finished_frames ? np_rec().finished_inputs : psx_netplay_inputs_digest());
    std::printf("psx_netplay: rejected=%u\n", (unsigned)psx_netplay_rejected_datagrams());
    std::fflush(stdout);
}

void psx_netplay_finish_frame(void) {
    if (!np_active()) return;
    NetplaySessionRecord &np = np_rec();
    if (np.rollback && psx_netplay_rb_is_resimulating()) {
        finish_replayed_frame();
        return;
    }
    if (!np.admitted) return;
    const uint32_t sim = znet_session_sim_tick(np.session);
    np_emit_frame_commit(sim);
    np_cd_bisect_tick(sim);
    if (np.rollback) finish_rollback_tick(sim);
    znet_session_advance(np_rec().session);
    np_sched_sync_delay_from_session();
    if (sim + 1 > np_rec().finished_frames) np_rec().finished_frames = sim + 1;
    np_rec().finished_inputs = psx_netplay_inputs_digest();
    np_rec().admitted = 0;
    np_pads_end_tick();
}

uint32_t psx_netplay_finished_frames(void) { return np_rec().finished_frames; }

int psx_netplay_peer_said_bye(void) {
    if (!np_active()) return 0;
    ZNetSessionStats st;
    znet_session_get_stats(np_rec().session, &st);
    return st.bye != 0;
}

uint64_t psx_netplay_rejected_datagrams(void) {
    if (!np_rec().session) return 0;
    return znet_session_rejected_datagrams(np_rec().session) + znet_session_size_refused_datagrams(np_rec().session);
}

}  // extern "C"
