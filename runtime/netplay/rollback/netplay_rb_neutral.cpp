// The rollback glue's later parts as neutral hooks until they exist: no tip hold or tip
// extension. Each answers what "nothing of that part is going
// on" means. The calls that feed
// those parts are counted in a record the tests read.
#include "netplay_rb_internal.h"
#include "netplay_sched.h"

namespace {
PsxNetplayRbCalls s_calls;
}  // namespace

void rb_tip_dense_push(uint32_t) {}
void rb_tip_dense_clear(void) {}
int rb_tip_extend(uint32_t, int) { return 0; }

// No tip hold: a hold commits at once at the episode's target, announced three times.
void rb_finalize_tip_hold(void) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    if (!rb_tip_holding()) return;
    const uint32_t through = znet_rb_get_target_tick(g.rb), epoch = znet_rb_get_epoch_id(g.rb);
    g.episode_count++;
    g.agreed_valid = 1;
    g.agreed_span_lo = g.agreed_through = through;
    if (ZNetHashConfirm *w = rb_window()) rb_prime_keeping_peer_commits(w, through);
    // Every peer's POST equals this side's at the target: each of them is resolved through it,
    // whether or not its own frontier message has come yet.
    for (int seat = 0; seat < 8; ++seat)
        if (rb_peer_mask() >> seat & 1) rb_apply_peer_resolved((uint32_t)seat, through);
    rb_advertise_agreed_resolved(through);
    rb_log("psxzorvek: rb episode commit through=%u (tip-hold)", through);
    rb_set_last_commit_epoch(epoch);
    if (ZNetSession *s = rb_session(); s && through)
        for (int i = 0; i < 3; ++i) znet_session_send_rb_sync(s, epoch, 0, through, 0, 0, 3, 0);
    znet_rb_session_reset(g.rb);
    r.needs_advance = 0;
    g.episode_snap_applied = 0;
    g.empty_span_verify_pending = 0;
    rb_clear_episode_wire_state();
    r.bl_mismatch_streak = 0;
    g.bl_fork_cap = 0;
    g.peer_nack_floor = 0;
    const uint64_t now = rb_now_ms();
    g.post_tip_hold_holdoff_t0_ms = now ? now : 1;
    psx_netplay_timesync_on_episode_boundary();
}
int rb_enter_tip_hold(uint32_t) {
    if (!znet_rb_enter_tip_hold(rb_glue().rb)) return 0;
    rb_finalize_tip_hold();
    return 1;
}
void rb_tip_state_clear(void) {}


void rb_note_dig0_call(int peer, uint32_t digest) {
    if (peer) {
        s_calls.dig0_peer_notes++;
        s_calls.dig0_peer = digest;
    } else {
        s_calls.dig0_local_notes++;
        s_calls.dig0_local = digest;
    }
}

void rb_note_heal_kf_call(void) { s_calls.heal_kf_requests++; }

void rb_note_rewind_call(uint32_t mismatch, int seat) {
    s_calls.rewinds++;
    s_calls.rewind_tick = mismatch;
    s_calls.rewind_seat = seat;
}

extern "C" {

// Kept for the session's rollback steps to come (the tip hold's admission and pump), which ask
// these of the glue.
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
void psx_netplay_rb_tip_hold_block_quiet(int) {}

const PsxNetplayRbCalls *psx_netplay_rb_calls_for_tests(void) { return &s_calls; }
void psx_netplay_rb_clear_calls_for_tests(void) { s_calls = PsxNetplayRbCalls{}; }

}  // extern "C"
