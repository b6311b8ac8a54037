// The rollback glue's later parts as neutral hooks until they exist: no movie windows. Each
// answers what "nothing of that part is going on" means. The calls that feed those parts are
// counted in a record the tests read.
#include "netplay_rb_internal.h"

namespace {
PsxNetplayRbCalls s_calls;
}  // namespace

bool rb_media_active(void) { return false; }
bool rb_fmv_tick_unsafe_for_episode(uint32_t) { return false; }
bool rb_post_fmv_heal_kf(void) { return false; }
bool rb_post_fmv_platform_nondet(void) { return false; }
uint32_t rb_post_fmv_heal_fork_tick(void) { return 0; }
uint32_t rb_post_fmv_heal_loop_count(void) { return 0; }
void rb_post_fmv_platform_nondet_enter(uint32_t, uint32_t, uint32_t, const char *) {}
void rb_post_fmv_heal_end(uint32_t, const char *, const char *) {}

void rb_note_dig0_call(int peer, uint32_t digest) {
    if (peer) {
        s_calls.dig0_peer_notes++;
        s_calls.dig0_peer = digest;
    } else {
        s_calls.dig0_local_notes++;
        s_calls.dig0_local = digest;
    }
}

void rb_note_rewind_call(uint32_t mismatch, int seat) {
    s_calls.rewinds++;
    s_calls.rewind_tick = mismatch;
    s_calls.rewind_seat = seat;
}

extern "C" {

// Kept for the session's rollback steps to come (the movie windows), which ask these of the glue.
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_sticky(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(uint32_t) { return 0; }
void psx_netplay_rb_request_post_fmv_heal_kf(void) { s_calls.heal_kf_requests++; }
void psx_netplay_rb_poll_replay_stall(void) {}

const PsxNetplayRbCalls *psx_netplay_rb_calls_for_tests(void) { return &s_calls; }
void psx_netplay_rb_clear_calls_for_tests(void) { s_calls = PsxNetplayRbCalls{}; }

}  // extern "C"
