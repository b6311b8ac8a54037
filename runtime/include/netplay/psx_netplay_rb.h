// Room netplay (runtime/netplay): the rollback glue. In rollback mode the session binds its
// variables here and the glue drives znet's rollback core: machine snapshots in a ring at a
// cadence, taken and loaded at the interrupt safe point, the guest resumed at a safe PC, and
// episodes begun on a mismatch with a load tick every peer holds. The accessors the rest of the
// session reads answer 0 without a core or a session. Main thread.
#pragma once
#include <cstdint>

#include "znet_hash_confirm.h"
#include "znet_input_hist.h"

struct CPUState;
struct ZNetSession;

// The session's variables, read through the pointers on every use.
struct PsxNetplayRbBinding {
    ZNetSession *const *session_var;
    CPUState *const *cpu_var;
    ZNetInputHistory *input_history;
    ZNetHashConfirm *hash_confirm;
    const uint32_t *bios_checksum;
    const uint32_t *entry_pc;
    const int32_t *seats;
    const int32_t *local_seat;
    const int32_t *input_delay;
    // Before a replayed tick's sealed rows are applied; may be null.
    int (*publish_hist_sio)(uint32_t tick);
    // One seat's sealed row into its pad port; the replay applies rows only when it is set.
    void (*apply_frame_slot)(int slot, uint32_t tick, uint16_t buttons, int8_t stick0, int8_t stick1, uint8_t kind,
                             uint8_t stick2, uint8_t stick3);
};

extern "C" {

// Null clears the copy; the core stays.
void psx_netplay_rb_bind(const PsxNetplayRbBinding *binding);
// Ring and core for the bound session (once per session, after the bind).
void psx_netplay_rb_start(void);
// A load barrier restarted the session's ticks from 0: the snapshot ring and the rollback core
// start again (the match length stays), so that no tick before the load is taken for a new one.
void psx_netplay_rb_restart(void);
void psx_netplay_rb_shutdown(void);
// The per-session transient state; core and ring stay.
void psx_netplay_rb_cold_reset(void);
// The snapshot cadence: a snapshot of tick is taken at the next safe point when it is due.
void psx_netplay_rb_request_snap(uint32_t tick);
// The safe point: a pending snapshot is taken, a pending live realign applied.
void psx_netplay_rb_poll(CPUState *cpu, uint32_t pc_hint);
// Where a snapshot taken at a tick's end resumes: the running safe point's resume point, else
// the context's PC.
uint32_t psx_netplay_rb_tick_resume_pc(const CPUState *cpu);
// An applied load's resume at the safe point; does not return when the guest resumes.
void psx_netplay_rb_flush_resume(void);
// The admission while an episode runs or a load is pending: 1 runs the current (replayed) tick.
int psx_netplay_rb_try_admit(void);
// The run loop met pc 0 while a resume is active: 1 with a safe pc.
int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *out);
int psx_netplay_rb_top_level_resume_active(void);
// The CPU context with its PC word zeroed, for digests that must not depend on the resume point.
void psx_netplay_rb_cpu_for_present_digest(void *out, const CPUState *cpu);
// The end-of-frame work of a replayed tick: its snapshot, the session's advance, the next tick.
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_ownership_step(void);
void psx_netplay_rb_poll_replay_stall(void);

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
// A load was applied and the guest not resumed at its PC yet.
int psx_netplay_rb_resume_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_platform_fork_accepted(uint32_t tick);
uint32_t psx_netplay_rb_episode_count(void);   // committed
uint32_t psx_netplay_rb_aborted_count(void);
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
int psx_netplay_rb_fmv_unlock_grace_active(void);
// 1 once after a rewind cooldown ends: the inputs of the cooldown are promoted again.
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_clear_fmv_desync_hold(const char *reason);
// Media keyframes (state transfers of kind 3): the follower's answer to the host's probe of its
// snapshot of the load tick (1: this side holds the same blob and uses it), the install of a
// finished transfer (1 when handled), and whether the episode still waits for its keyframe.
int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum);
int psx_netplay_rb_media_kf_on_ready(const uint8_t *data, uint32_t size);
int psx_netplay_rb_media_kf_busy(void);
// Replay and verification.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer);
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
int psx_netplay_rb_boot_dig0_gate(void);
// The last tick from start on whose input every seat has for real (at most start + 127; start - 1
// when start's is not complete), and how many of the ticks after the simulated one are, limited
// to the episode's target while one runs.
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start);
uint32_t psx_netplay_rb_confirmed_remaining(void);
// A match that ends after ticks ticks (0: no end): an episode's target stops at its last tick.
void psx_netplay_rb_set_match_ticks(uint32_t ticks);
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
