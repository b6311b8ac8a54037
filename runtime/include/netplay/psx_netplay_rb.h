// Room netplay (runtime/netplay): what the session asks of the rollback glue, and the rollback
// accessors the rest of the session reads. There is no rollback core yet: every query answers 0
// (the tip runway too), every request is refused or does nothing, and the calls that would start
// or feed rollback work are counted in a record the tests read. Main thread.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// Accessors (0 without a core or a session).
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_tip_runway(void);
uint32_t psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
void psx_netplay_rb_tip_hold_block_quiet(int flag);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_platform_fork_accepted(uint32_t tick);
uint32_t psx_netplay_rb_episode_count(void);
uint64_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
uint32_t psx_netplay_rb_snap_count(void);
int psx_netplay_rb_rewind_suppressed(void);
// The movie window's flags.
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_sticky(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
// Replay and verification.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer);
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
int psx_netplay_rb_boot_dig0_gate(void);
// Episodes: 1 when one began.
int psx_netplay_rb_begin_rewind(uint32_t tick, int seat);

// The calls the glue was given since the record was last cleared.
struct PsxNetplayRbCalls {
    uint32_t rewinds;           // psx_netplay_rb_begin_rewind
    uint32_t rewind_tick;       // the last one's tick and seat
    int rewind_seat;
    uint32_t heal_kf_requests;
    uint32_t dig0_local_notes;
    uint32_t dig0_local;        // the last digest noted
    uint32_t dig0_peer_notes;
    uint32_t dig0_peer;
};
const PsxNetplayRbCalls *psx_netplay_rb_calls_for_tests(void);
void psx_netplay_rb_clear_calls_for_tests(void);

}  // extern "C"
