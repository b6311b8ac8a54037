// The rollback glue's later parts as neutral hooks until they exist: no tip hold or tip
// extension, no live realign. Each answers what "nothing of that part is going
// on" means. The calls that feed
// those parts are counted in a record the tests read.
#include "netplay_rb_internal.h"

namespace {
PsxNetplayRbCalls s_calls;
}  // namespace

void rb_tip_dense_push(uint32_t) {}
void rb_tip_dense_clear(void) {}
int rb_tip_extend(uint32_t, int) { return 0; }
// No tip hold outlives its commit: nothing holds when a movie begins.
void rb_finalize_tip_hold(void) {}
// No live realign: an aborted episode's run goes on from where it stands, under its cooldown.
void rb_schedule_live_realign(uint32_t, const char *) {}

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
void psx_netplay_rb_ownership_step(void) {}

const PsxNetplayRbCalls *psx_netplay_rb_calls_for_tests(void) { return &s_calls; }
void psx_netplay_rb_clear_calls_for_tests(void) { s_calls = PsxNetplayRbCalls{}; }

}  // extern "C"
