// The rollback glue's answers while no rollback core exists: no episode, no hold, no replay, no
// snapshot, nothing refused or deferred by a movie window; a rewind is refused. The calls that
// would start or feed rollback work are counted.
#include "psx_netplay_rb.h"

namespace {
PsxNetplayRbCalls s_calls;
}  // namespace

extern "C" {

// Kept for the session's rollback steps to come (admission, frame finish, wire reconciliation,
// diagnostics), which ask these of the glue.
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
uint32_t psx_netplay_rb_tip_runway(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
void psx_netplay_rb_tip_hold_block_quiet(int) {}
int psx_netplay_rb_load_pending(void) { return 0; }
int psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_platform_fork_accepted(uint32_t) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_sticky(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(uint32_t) { return 0; }
void psx_netplay_rb_request_post_fmv_heal_kf(void) { s_calls.heal_kf_requests++; }
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t, uint32_t, uint32_t) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t, uint32_t) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }

void psx_netplay_rb_boot_dig0_note_local(uint32_t digest) {
    s_calls.dig0_local_notes++;
    s_calls.dig0_local = digest;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest) {
    s_calls.dig0_peer_notes++;
    s_calls.dig0_peer = digest;
}

int psx_netplay_rb_begin_rewind(uint32_t tick, int seat) {
    s_calls.rewinds++;
    s_calls.rewind_tick = tick;
    s_calls.rewind_seat = seat;
    return 0;
}

const PsxNetplayRbCalls *psx_netplay_rb_calls_for_tests(void) { return &s_calls; }
void psx_netplay_rb_clear_calls_for_tests(void) { s_calls = PsxNetplayRbCalls{}; }

}  // extern "C"
