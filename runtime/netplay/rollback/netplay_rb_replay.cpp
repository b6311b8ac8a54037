// The replay of an episode: the gate from the baseline exchange into the replay, each replayed
// tick armed from the sealed rows of every seat, the admission's answer while an episode runs,
// the end of a replayed tick (snapshotted at once, the session advanced, the next tick armed)
// and the count of confirmed input ahead of the simulation. Main thread.
#include <cstdio>
#include <cstring>

#include "cpu_state.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"

namespace {

RbReplay s_replay;

const uint32_t kSealWaitLogMs = 500;
// Bound on one frontier walk, so a call looks at no more than 128 ticks.
const uint32_t kFrontierWalk = 128;

bool seat_row_ok(int seat, uint32_t tick, ZNetInputRow *row) {
    return znet_rb_get_sealed_frame(rb_glue().rb, seat, tick, row) && row->valid;
}

// Kept within 1..8, because the seat masks have eight bits and the progress loop covers eight
// seats.
int seat_count(void) {
    const RbGlue &g = rb_glue();
    const int n = g.bound && g.binding.seats ? *g.binding.seats : 2;
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// Ten round trips, held between 4 and 12 seconds: an average of 50 ms gives 4000, 600 ms gives
// 6000 and 1500 ms gives 12000.
uint32_t ready_budget_ms(void) {
    const uint32_t b = 10 * s_replay.rtt_ema_ms;
    return b < 4000 ? 4000 : b > 12000 ? 12000 : b;
}

// Restarts the handshake clock when a seat that has not reported ready shows newer input.
void note_handshake_progress(RbBaseline &h) {
    ZNetSession *s = rb_session();
    // Only seats still missing are looked at, so input from a seat that is already ready cannot
    // prolong the wait for another.
    const uint32_t not_ready = znet_rb_quorum_not_ready(&h.q) & 0xFF;
    bool progressed = false;
    for (int seat = 0; seat < 8; ++seat) {
        uint32_t tip = 0;
        if (!(not_ready >> seat & 1) || !znet_session_remote_tip(s, seat, &tip)) continue;
        if (tip <= s_replay.peer_progress_tip[seat]) continue;
        // The first tip seen is only recorded: 0 to 400 is no progress, 400 to 405 is.
        if (s_replay.peer_progress_tip[seat]) progressed = true;
        s_replay.peer_progress_tip[seat] = tip;
    }
    // The ready budget therefore measures silence and not the total time: a slow peer whose input
    // keeps arriving is not timed out.
    if (progressed) h.handshake_ms = rb_now_ms();
}

// 1 when the ready handshake lets the replay begin; an over-budget wait aborts the episode.
bool ready_handshake_done(RbBaseline &h) {
    const RbGlue &g = rb_glue();
    if (znet_rb_recommend_light_tip(g.rb)) {
        // With a single peer the wait is skipped and its readiness assumed; with several, the
        // quorum must really have reported.
        if (!h.peer_ready && znet_rb_quorum_sole_seat(rb_peer_mask()) < 0) {
            rb_send_baseline_burst(1, 0);
            return false;
        }
        h.peer_ready = 1;
        rb_send_baseline_burst(1, 0);
        rb_log("psxzorvek: rb light-tip skip wait load=%u target=%u (still emitted ready/GO for asymmetric peer)",
               znet_rb_get_load_tick(g.rb), znet_rb_get_target_tick(g.rb));
        return true;
    }
    const uint32_t budget = ready_budget_ms();
    // A clock that was never started counts as no wait, so it cannot time out.
    const uint64_t waited = h.handshake_ms ? rb_now_ms() - h.handshake_ms : 0;
    const bool follower = znet_rb_is_from_peer_notify(g.rb) != 0;
    // The two roles differ: a follower reports ready on every call, while the initiator holds its
    // GO back until the peers are ready and sends the other kind of burst until then. Calling this
    // repeatedly also repeats the bursts.
    if (follower) rb_send_baseline_burst(1, 0);
    if (h.peer_ready) {
        if (!follower) rb_send_baseline_burst(1, 0);
        return true;
    }
    if (!follower) rb_send_baseline_burst(0, 1);
    if (waited < budget) return false;
    if (!s_replay.ready_timeout_logged)
        rb_log(follower ? "psxzorvek: rb ready timeout — abort (no initiator GO) waited=%ums budget=%u"
                        : "psxzorvek: rb ready timeout — abort (no peer ready-ACK) waited=%ums budget=%u",
               (unsigned)waited, budget);
    s_replay.ready_timeout_logged = 1;
    rb_abort_episode_realign(follower ? "ready timeout (initiator never sent GO)"
                                      : "ready timeout (peer never ACK'd baseline)");
    return false;
}

void log_seal_wait(void) {
    const RbGlue &g = rb_glue();
    const RbBaseline &h = rb_baseline();
    if (s_replay.seal_wait_logged || !h.handshake_ms || rb_now_ms() - h.handshake_ms < kSealWaitLogMs) return;
    char suffix[96] = "";
    size_t n = 0;
    for (int seat = 0; seat < seat_count() && n <= 51; ++seat) {
        if (seat == rb_local_seat()) continue;
        const int w = std::snprintf(suffix + n, sizeof suffix - n, " slot%d=%u", seat,
                                    znet_rb_peer_seal_rows_complete(g.rb, seat) ? 1u : 0u);
        // snprintf returns the length it wanted to write, so a cut piece is counted only as far as
        // it fitted; n then stays inside the buffer.
        if (w > 0) n += (size_t)w < sizeof suffix - n ? (size_t)w : sizeof suffix - n - 1;
    }
    rb_log("psxzorvek: rb waiting peer seal rows base=%u span=%u%s", znet_rb_get_seal_base_tick(g.rb),
           znet_rb_get_seal_span(g.rb), suffix);
    s_replay.seal_wait_logged = 1;
}

// The baselines compared: 1 when equal, else the episode is aborted.
bool baselines_equal(const RbBaseline &h) {
    char why[224];
    // Core, av and ext are compared in that order and the first difference gives the reason. Each
    // text has to contain "baseline", the word by which rb_abort_episode_realign lowers the fork
    // cap and counts the mismatch.
    if (h.local_core != h.peer_core) {
        std::snprintf(why, sizeof why, "baseline core mismatch local=%08x peer=%08x", h.local_core, h.peer_core);
    } else if (h.local_av != h.peer_av) {
        std::snprintf(why, sizeof why, "baseline av mismatch local=%08x peer=%08x", h.local_av, h.peer_av);
    } else if (h.local_ext != h.peer_ext) {
        std::snprintf(why, sizeof why, "baseline ext mismatch local=%08x peer=%08x (aux=%08x cd=%08x spad=%08x dma=%08x "
                      "sio=%08x)", h.local_ext, h.peer_ext, netplay_aux_digest(), netplay_cdrom_digest(),
                      netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest());
    } else {
        return true;
    }
    rb_abort_episode_realign(why);
    return false;
}

bool seat_input_real(ZNetInputHistory *h, int seat, uint32_t tick) {
    ZNetSession *s = rb_session();
    if (s) {
        ZNetInputFrame f{};
        // The session stores input under wire ticks, so the simulation tick is mapped before it is
        // looked up.
        const uint32_t wire = np_sched_wire_for_sim(tick);
        const int found = seat == rb_local_seat() ? znet_session_peek_input(s, seat, wire, &f)
                                                  : znet_session_peek_remote_input(s, seat, wire, &f);
        if (found && f.valid && f.payload_len >= 8) return true;
    }
    ZNetInputRow row{};
    // The history is the fallback, and there an invented row does not count: a guess must not pass
    // as confirmed input.
    return znet_ih_get(h, seat, tick, &row) && row.valid && !row.invented;
}

}  // namespace

RbReplay &rb_replay(void) { return s_replay; }

void rb_replay_reset(void) {
    s_replay = RbReplay{};
    // Zero would read as a real epoch or tick, so these fields get their own "none yet" values
    // after the clearing.
    s_replay.peer_commit_epoch = -1;
    s_replay.peer_abort_last_epoch = -1;
    s_replay.said_post_stale = kRbNone;
    rb_boot_gate_reset();
    rb_pump_reset();
}

uint32_t rb_peer_mask(void) {
    // The session's own list of peers is used in rollback mode when it is not empty. Otherwise all
    // seats but the local one are expected: four seats with local seat 1 give bits 0, 2 and 3,
    // which is 0x0D.
    const uint32_t mask = psx_netplay_rollback_mode() ? psx_netplay_peer_seats() & 0xFF : 0;
    if (mask) return mask;
    uint32_t all = 0;
    for (int seat = 0; seat < seat_count(); ++seat)
        if (seat != rb_local_seat()) all |= 1u << seat;
    return all;
}

void rb_log_resim_tick_audit(uint32_t tick, const char *label) {
    const RbGlue &g = rb_glue();
    const CPUState *cpu = rb_cpu();
    uint32_t dig = 0;
    const bool arm = std::strcmp(label, "arm") == 0;
    // The state when tick N + 1 is armed is the one tick N ended with, so the digest stored at the
    // end of N is used again instead of hashing twice.
    if (arm && s_replay.audit_valid && s_replay.audit_sim + 1 == tick) {
        dig = s_replay.audit_core;
    } else if (cpu) {
        // Works on a copy, because the pc may be replaced by the last good block address for the
        // digest; the live CPU must not change for a log line.
        CPUState copy = *cpu;
        if (!rb_resume_pc_ok(copy.pc) && rb_resume_pc_ok(g.last_good_bb_pc)) copy.pc = g.last_good_bb_pc;
        dig = netplay_core_digest(&copy);
    }
    if (!arm) {
        s_replay.audit_valid = 1;
        s_replay.audit_sim = tick;
        s_replay.audit_core = dig;
    }
    char line[512];
    // The av and cd fields are fixed text here, so their zeros say nothing about those digests.
    int n = std::snprintf(line, sizeof line, "psxzorvek: rb audit %s sim=%u dig=%08x core=%08x av=00000000 cd=00000000 "
                          "cyc=%llu", label, tick, dig, dig, (unsigned long long)psx_cycle_count);
    for (int seat = 0; seat < seat_count() && n > 0 && (size_t)n < sizeof line; ++seat) {
        ZNetInputRow r{};
        if (!seat_row_ok(seat, tick, &r))
            n += std::snprintf(line + n, sizeof line - n, " s%d=----", seat);
        else
            n += std::snprintf(line + n, sizeof line - n, " s%d=%04x%s:t%u:%02x%02x%02x%02x", seat, r.buttons,
                               r.pad_kind ? "A" : "", r.pad_kind, (uint8_t)r.stick_x, (uint8_t)r.stick_y, r.right_x,
                               r.right_y);
    }
    rb_log("%s", line);
}

void rb_arm_replay_tick(uint32_t tick) {
    RbGlue &g = rb_glue();
    if (!g.rb || !g.binding.apply_frame_slot) return;
    if (g.binding.publish_hist_sio) g.binding.publish_hist_sio(tick);
    for (int seat = 0; seat < seat_count(); ++seat) {
        ZNetInputRow r{};
        // A seat without a valid sealed row gets nothing applied for this tick. Callers past the
        // first tick therefore check rb_arm_rows_ready before arming.
        if (seat_row_ok(seat, tick, &r))
            g.binding.apply_frame_slot(seat, tick, r.buttons, r.stick_x, r.stick_y, r.pad_kind, r.right_x, r.right_y);
    }
    g.stat_replay_ticks++;
    g.stat_replay_ticks_total++;
    // Marks one tick as armed but not yet finished: the admission lets it run, and
    // psx_netplay_rb_finish_frame clears the flag.
    s_replay.needs_advance = 1;
    s_replay.replay_progress_ms = rb_now_ms();
    rb_log("psxzorvek: rb arm sim=%u (target=%u)", tick, znet_rb_get_target_tick(g.rb));
    rb_log_resim_tick_audit(tick, "arm");
}

// Called again and again from the admission. Each condition not yet met simply returns, and the
// next call tries again; only differing baselines or a ready timeout end the episode.
void rb_maybe_enter_replay(void) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb) return;
    RbBaseline &h = rb_baseline();
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb);
    // Publishes only when the handshake state belongs to this episode; state from another epoch is
    // left alone.
    if (h.q.epoch == epoch) rb_bl_publish();
    if (!g.episode_snap_applied || !h.local_sent || !h.peer_ok) return;
    if (znet_rb_get_phase(g.rb) == ZNET_RB_REPLAY) return;
    // The replay takes its input from sealed rows alone, so each peer's set must be complete
    // before it may start.
    if (!znet_rb_all_peer_seal_rows_complete(g.rb)) {
        log_seal_wait();
        return;
    }
    if (znet_rb_get_phase(g.rb) != ZNET_RB_BASELINE) return;
    if (!baselines_equal(h)) return;
    // Set before the ready handshake: if that fails later, rb_pick_realign_tip may already use
    // this load tick as a state both sides share.
    rb_realign().baseline_matched = 1;
    g.episode_load_tick = znet_rb_get_load_tick(g.rb);
    if (!h.peer_ready) note_handshake_progress(h);
    if (!ready_handshake_done(h)) return;
    const uint32_t load = znet_rb_get_load_tick(g.rb), target = znet_rb_get_target_tick(g.rb);
    const int follower = znet_rb_is_from_peer_notify(g.rb) ? 1 : 0;
    // Confirmation starts again after the load tick, as the ticks beyond it are about to be
    // replayed.
    if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, load);
    znet_rb_set_phase(g.rb, ZNET_RB_REPLAY);
    s_replay.local_post_sent = 0;
    s_replay.peer_post_ok = 0;
    znet_rb_quorum_reset(&s_replay.post_q, rb_peer_mask(), epoch);
    s_replay.verify_wait_logged = 0;
    // The target is not past the load, as with load=target=120, so no tick is replayed and the
    // check follows directly. With a resume still pending it is put off by the flag below, since
    // the loaded state has not yet been resumed.
    if (target < load + 1) {
        znet_session_set_sim_tick(s, load);
        s_replay.needs_advance = 0;
        rb_log("psxzorvek: rb replay empty span load=target=%u (resume_pending=%d peer_ready=%d follower=%d)", load,
               g.pending_resume_valid, h.peer_ready, follower);
        if (!g.pending_resume_valid) {
            rb_enter_verify_at_tip(load);
        } else {
            g.empty_span_verify_pending = 1;
            rb_log("psxzorvek: rb empty span defer verify (flush_resume will POST)");
        }
        return;
    }
    // The loaded snapshot already contains its own tick: a replay of 120..123 arms 121 first.
    znet_session_set_sim_tick(s, load + 1);
    rb_arm_replay_tick(load + 1);
    rb_log("psxzorvek: rb replay %u..%u (first_arm=%u resume_pending=%d peer_ready=%d follower=%d hc_primed_after=%u)",
           load, target, load + 1, g.pending_resume_valid, h.peer_ready, follower, load);
}

extern "C" {

uint32_t psx_netplay_rb_aborted_count(void) { return s_replay.aborted; }

// Nonzero lets one tick run now. A load that is due is tried first, and these early paths answer 0
// even if it succeeds, so the next call decides from the new state.
int psx_netplay_rb_try_admit(void) {
    RbGlue &g = rb_glue();
    CPUState *cpu = rb_cpu();
    auto apply = [cpu]() {
        if (cpu) rb_try_apply_pending_load(cpu);
    };
    if (g.live_realign_pending) {
        apply();
        return 0;
    }
    // A load left over without a running episode is still carried out before live play is judged.
    if (g.pending_load_valid && (!g.rb || !rb_episode_active())) {
        apply();
        return 0;
    }
    ZNetSession *s = rb_session();
    if (!s || !rb_episode_active() || g.pending_resume_valid) return 0;
    switch (znet_rb_get_phase(g.rb)) {
    // The order matters: the load first, then the baseline taken from it, then the gate that
    // compares it. If the gate opens and arms a tick, this same call can admit it.
    case ZNET_RB_BASELINE:
        apply();
        rb_maybe_send_baseline();
        rb_maybe_enter_replay();
        return znet_rb_get_phase(g.rb) == ZNET_RB_REPLAY && s_replay.needs_advance && !g.pending_resume_valid;
    case ZNET_RB_REPLAY: {
        if (g.pending_load_valid && !g.episode_snap_applied) {
            apply();
            return s_replay.needs_advance;
        }
        if (g.pending_resume_valid) return 0;
        // An armed tick stays admitted on every call until it is finished, so asking twice does
        // not arm it twice.
        if (s_replay.needs_advance) {
            s_replay.stall_logged = 0;
            return 1;
        }
        const uint32_t sim = znet_session_sim_tick(s), target = znet_rb_get_target_tick(g.rb);
        // The simulation is past the target, so there is nothing left to arm. This is logged once,
        // until a tick is admitted again.
        if (target < sim) {
            if (!s_replay.stall_logged)
                rb_log("psxzorvek: rb try_admit stall sim=%u > target=%u (phase=Replay)", sim, target);
            s_replay.stall_logged = 1;
            return 0;
        }
        if (!rb_arm_rows_ready(sim)) return 0;
        rb_arm_replay_tick(sim);
        return 1;
    }
    default:
        return 0;
    }
}

void psx_netplay_rb_finish_frame(void) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb || !s_replay.needs_advance || znet_rb_get_phase(g.rb) != ZNET_RB_REPLAY) return;
    psx_scheduler_top_level_resume_clear();
    const uint32_t sim = znet_session_sim_tick(s), target = znet_rb_get_target_tick(g.rb);
    s_replay.replay_progress_ms = rb_now_ms();
    rb_log("psxzorvek: rb finish_frame sim=%u target=%u", sim, target);
    rb_log_resim_tick_audit(sim, "fin");
    // The snapshot is requested and taken before the session advances, so that it is filed under
    // the tick that has just ended.
    psx_netplay_rb_request_snap(sim);
    if (CPUState *cpu = rb_cpu(); cpu && g.snaps) psx_netplay_rb_poll(cpu, psx_netplay_rb_tick_resume_pc(cpu));
    znet_session_advance(s);
    s_replay.needs_advance = 0;
    psx_netplay_rb_ownership_step();
    // The last tick goes straight to the check and arms nothing more.
    if (sim >= target) {
        rb_enter_verify_at_tip(sim);
        return;
    }
    // The phase is read again, because the ownership step above runs in between and the replay may
    // no longer be the current phase.
    if (znet_rb_get_phase(g.rb) != ZNET_RB_REPLAY || sim + 1 > target) return;
    znet_session_set_sim_tick(s, sim + 1);
    // If a row is still missing, the tick stays unarmed and psx_netplay_rb_try_admit arms it once
    // the rows are there.
    if (rb_arm_rows_ready(sim + 1)) rb_arm_replay_tick(sim + 1);
}

// Returns the last tick of an unbroken run from start in which every seat has real input, or start
// - 1 when there is none. From 101, with one seat lacking 105, the answer is 104, however much
// later input has arrived.
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start) {
    ZNetInputHistory *h = rb_glue().bound ? rb_glue().binding.input_history : nullptr;
    const uint32_t none = start ? start - 1 : 0;
    if (!h) return none;
    const int seats = rb_glue().binding.seats ? seat_count() : 2;
    uint32_t last = none;
    for (uint32_t i = start; i < start + kFrontierWalk; ++i) {
        for (int seat = 0; seat < seats; ++seat)
            if (!seat_input_real(h, seat, i)) return last;
        last = i;
    }
    return last;
}

uint32_t psx_netplay_rb_confirmed_remaining(void) {
    const RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb || !(rb_episode_active() || rb_resimulating())) return 0;
    uint32_t sim = znet_session_sim_tick(s);
    // The all-ones tick is taken as 0; otherwise sim + 1 below would wrap round to 0.
    if (sim == 0xFFFFFFFFu) sim = 0;
    const uint32_t f = psx_netplay_rb_confirmed_frontier(sim + 1);
    uint32_t r = f > sim ? f - sim : 0;
    // During an episode the count also stops at the target: with sim=100, a frontier of 110 and
    // target 106, the answer is 6 and not 10.
    if (rb_episode_active()) {
        const uint32_t target = znet_rb_get_target_tick(g.rb);
        const uint32_t room = target > sim ? target - sim : 0;
        if (r > room) r = room;
    }
    return r;
}

}  // extern "C"

bool rb_peer_post_ok(void) { return s_replay.peer_post_ok != 0; }

// Prepares the comparison after a replay for a new epoch: both sides' digests are dropped and the
// quorum starts again with the present peers.
void rb_post_reset(uint32_t epoch) {
    RbReplay &r = s_replay;
    r.local_post_sent = r.peer_post_ok = 0;
    r.post_target = r.post_digest = r.post_av = r.peer_post_digest = r.peer_post_av = 0;
    r.verify_wait_ms = 0;
    r.verify_wait_logged = 0;
    znet_rb_quorum_reset(&r.post_q, rb_peer_mask(), epoch);
}

// Clears only what belongs to one episode. The abort count, the mismatch streak and the round-trip
// average stay, since later episodes build on them.
void rb_replay_clear_episode(void) {
    RbReplay &r = s_replay;
    r.needs_advance = 0;
    r.replay_progress_ms = r.verify_wait_ms = 0;
    r.local_post_sent = r.peer_post_ok = 0;
    r.post_target = r.post_digest = r.post_av = r.peer_post_digest = r.peer_post_av = 0;
    r.seal_wait_logged = r.ready_timeout_logged = r.stall_logged = r.verify_wait_logged = 0;
    // Without this, the first tick armed in the next episode could take over a digest from this
    // one if the tick numbers happened to follow on.
    r.audit_valid = 0;
    std::memset(r.peer_progress_tip, 0, sizeof r.peer_progress_tip);
}
