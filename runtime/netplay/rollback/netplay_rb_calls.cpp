// The record of the calls that the tests read: the boot gate's digest notes, the rewinds asked
// for and the post-movie heal requests.
#include "netplay_rb_internal.h"

namespace {
PsxNetplayRbCalls s_calls;
}  // namespace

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

const PsxNetplayRbCalls *psx_netplay_rb_calls_for_tests(void) { return &s_calls; }
void psx_netplay_rb_clear_calls_for_tests(void) { s_calls = PsxNetplayRbCalls{}; }

}  // extern "C"
