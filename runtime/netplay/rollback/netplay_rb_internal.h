// The rollback glue's own state and the steps its parts share, for the rollback room only. One
// record per process (rb_glue()); start, shutdown and the cold reset set it as their lists say.
// Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_netplay_rb.h"
#include "rbe_snap_ring.h"
#include "znet_rb_quorum.h"
#include "znet_rollback.h"
#include "znet_session.h"

const uint32_t kRbNone = 0xFFFFFFFFu;
const uint32_t kRbRingDepth = 40;
const uint32_t kRbMaxSpan = 24;
const uint32_t kRbPeerAheadDepth = 4;
const uint32_t kRbGateMs = 500;
const int kRbMediaCrcSlots = 32;

struct RbMediaCrc {
    uint32_t tick;
    uint32_t size;
    uint32_t checksum;
};

struct RbGlue {
    int bound;
    PsxNetplayRbBinding binding;
    ZNetRollback *rb;
    RbeSnapRing *snaps;
    uint32_t pending_save_tick;
    int pending_save_valid;
    uint32_t pending_load_tick;
    int pending_load_valid;
    uint32_t pending_resume_pc;
    int pending_resume_valid;
    uint32_t auth_snap_through;
    int episode_snap_applied;
    uint32_t episode_load_tick;
    int empty_span_verify_pending;
    int live_realign_pending;
    uint32_t last_good_bb_pc;
    RbMediaCrc media_crc[kRbMediaCrcSlots];
    int media_crc_head;
    int media_crc_n;
    uint64_t stat_replay_ticks;
    uint64_t stat_replay_ticks_total;
    uint32_t episode_count;
    uint32_t epoch;
    // Snapshot messages printed once until the next success (the stale one once per session).
    int logged_stale, logged_no_pc, logged_saved, logged_failed;
    // The saver's telemetry.
    uint32_t tele_n;
    double tele_ms;
    uint64_t tele_bytes;
    uint64_t tele_dirty_rows;
    uint32_t tele_incr;
    // Agreement and the peers' resolved frontier.
    int agreed_valid;
    uint32_t agreed_through;
    uint32_t agreed_span_lo;
    uint32_t peer_frontier[16];
    uint32_t peer_resolved_through;
    uint32_t local_advertised_through;
    uint64_t peer_resolved_hb_last_ms;
    uint64_t peer_resolved_wait_t0_ms;
    int peer_resolved_gate_expired;
    int past_frontier_sticky;
    uint32_t bl_fork_cap;
    uint32_t peer_nack_floor;
    uint32_t peer_ahead_force_load;
    int peer_ahead_light_episode;
    uint32_t rewind_cooldown_until;
    uint64_t post_tip_hold_holdoff_t0_ms;
    uint32_t platform_accepted_fork;
    uint32_t last_begin_mismatch;
    // The ticks of a match that ends at a tick count (0: no end); no episode runs past its last.
    uint32_t match_ticks;
    // A refusal printed once per mismatch, its repeats counted.
    uint32_t last_refused_mismatch;
    uint32_t refused_repeats;
    // Each once-per-value line's last value (kRbNone: not printed yet).
    uint32_t said_platform_fork, said_cooldown, said_defer_holdoff, said_defer_gate, said_nack, said_bisect,
        said_cap_refuse, said_raise, said_clamp_holdoff, said_clamp_gate, said_heal_bypass;
    uint32_t abort_wire_class;
    uint32_t abort_wire_realign_tick;
    int abort_from_peer;
    uint32_t snap_interval;   // PSX_NET_SNAP_INTERVAL
    uint32_t tip_dense;       // PSX_NET_SNAP_DENSE
};
RbGlue &rb_glue(void);

// The bound session's pieces (null or 0 when unbound).
ZNetSession *rb_session(void);
CPUState *rb_cpu(void);
ZNetHashConfirm *rb_window(void);
uint32_t rb_sim_tick(void);
// A match that ends at a tick count never replays past its last tick: a raised target stops there.
uint32_t rb_cap_at_match_end(uint32_t tick);
int rb_local_seat(void);
uint64_t rb_now_ms(void);
// Every value of the glue back to the start's; keeps binding, core, ring and switches.
void rb_reset_state(void);

// The resume-PC rule and the game's two block remaps (BIOS PCs are never remapped).
bool rb_resume_pc_ok(uint32_t pc);
bool rb_resume_pc_ok_boot(uint32_t pc);   // items 1..4 and the BIOS window
uint32_t rb_remap_pc(uint32_t pc);
uint32_t rb_pick_snap_resume_pc(const CPUState *cpu, uint32_t hint);
void rb_note_good_bb_pc(uint32_t pc);
bool rb_in_bios(uint32_t pc);
bool rb_in_ram(uint32_t pc);

// The episode's phase and load tick (0 without a core).
bool rb_episode_active(void);
bool rb_resimulating(void);
bool rb_tip_holding(void);
// The safe-point load of a pending load (from the poll for a live realign, from the admission
// path for an episode).
void rb_try_apply_pending_load(CPUState *cpu);
// The resume PC of a snapshot of tick just restored into cpu (remapped; a game PC of tick 0 gives
// way to a BIOS one); 0 with the reason in why.
uint32_t rb_loaded_resume_pc(CPUState *cpu, uint32_t tick, char *why, size_t why_size);
void rb_abort_episode(const char *reason);
void rb_clear_episode_wire_state(void);
// The flags of the episode's RB_SYNC_BEGIN: bit 0 light tip, bit 2 media keyframe.
uint8_t rb_begin_flags(void);
// target lowered to the newest tick every remote seat has sent, never below floor.
uint32_t rb_cap_at_remote_tips(uint32_t floor, uint32_t target);

// The load-tick choice and the agreement watermark.
int rb_choose_load_tick_inner(uint32_t mismatch, uint32_t *load);
bool rb_peer_resolved_gate_blocks(uint32_t load);
void rb_apply_peer_resolved(uint32_t seat, uint32_t tick);
void rb_advertise_agreed_resolved(uint32_t tick);
void rb_advance_agreed_watermark_from_hc(void);
void rb_heal_agreed_watermark_if_aged_out(void);
void rb_raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t from, uint32_t interval, const char *label,
                                            uint32_t hc);
bool rb_aligned(uint32_t tick);
bool rb_hc_confirms(uint32_t tick);
bool rb_holdoff_in_effect(void);

// The snapshot ring's own unit: save with telemetry and audit, load, the audit line.
int netplay_snap_ring_save(RbeSnapRing *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry);
int netplay_snap_ring_load(RbeSnapRing *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry);
// A snapshot blob of tick checked against this machine, then loaded.
int netplay_snap_blob_load(const uint8_t *blob, uint64_t size, uint32_t tick, CPUState *cpu, uint32_t bios,
                           uint32_t entry);
void netplay_snap_audit_note(uint32_t tick, const uint8_t *blob, uint64_t size);

// The tip-dense FIFO, the baseline pin and the steps of the
// seals and baselines.
void rb_tip_dense_push(uint32_t tick);
void rb_tip_dense_clear(void);
bool rb_pin_holds(uint32_t tick);
void rb_pin_baseline_from_ring(uint32_t tick);
void rb_maybe_send_baseline(void);
void rb_export_local_seals(void);
void rb_enter_awaiting_baseline(void);
int rb_tip_extend(uint32_t mismatch, int seat);

// Follower episodes, input seals, baselines and the pin.
struct PsxNetPad;
// The session's frame of a seat at a wire tick: 1 with its pad when valid with a full payload.
bool rb_peek_pad(int seat, uint32_t wire, PsxNetPad *pad);
void rb_host_prefresh_seal_range(int seat, uint32_t first, uint32_t last);
int rb_arm_rows_ready(uint32_t tick);
void rb_seals_clear_episode(void);
void rb_begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int seat, uint32_t flags);
int rb_apply_stashed_begin(void);
void rb_maybe_rexmit_begin(void);
void rb_follower_clear_episode(void);
void rb_follower_reset(void);
// The JOIN of a BEGIN ahead of the simulation: 1 with it; applied once sim passes its load.
int rb_join_pending(uint32_t *epoch, uint32_t *load);
int rb_apply_due_join(void);
int rb_begin_stashed(uint32_t *epoch);
// The follower's refusal, re-sent by the pump while pending.
struct RbFollowNack {
    int pending;
    uint32_t epoch, mismatch, load, target;
    int seat;
    uint32_t sends;
};
RbFollowNack &rb_follow_nack(void);
// A follower's refusal of a peer's episode: logged (repeats once per 32) and its NACK armed.
int rb_follow_refuse_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int seat, const char *why);
// When the seal phase of the episode began or last saw a peer progress (its watchdog), 0 when none.
uint64_t rb_seal_wait_ms(void);
void rb_set_seal_wait_ms(uint64_t ms);
void rb_set_last_commit_epoch(uint32_t epoch);
void rb_set_last_abort_epoch(uint32_t epoch);
struct RbBaseline {
    int local_sent, local_ready_sent;
    uint32_t local_core, local_av, local_ext;
    int peer_ok, peer_ready;
    uint32_t peer_core, peer_av, peer_ext;
    ZNetRbQuorum q;
    uint64_t handshake_ms, last_burst_ms, last_seal_rexmit_ms;
    uint32_t seal_rexmits;
    uint32_t sends;    // RB_BASELINE sends tried this episode
    uint32_t forged;   // reports of a seat outside the peer mask that has several seats (this session)
    int rexmit_logged, seal_rexmit_logged, wait_logged;
};
RbBaseline &rb_baseline(void);
void rb_baseline_clear_episode(void);
void rb_send_baseline_burst(int ready, int log_rexmit);
int rb_accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                            uint32_t ext);
// A report of an epoch not yet active, kept per seat until its episode awaits baselines.
void rb_stash_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                            uint32_t ext);
void rb_apply_stashed_baseline(void);
void rb_bl_publish(void);
const uint8_t *rb_pin_blob(uint32_t *tick, uint64_t *size);
// 1 when the current machine was pinned (and stored in the ring) as the state of tick.
int rb_pin_baseline_from_cpu(uint32_t tick);
void rb_pin_drop(void);
// A copy of the blob becomes the pin of tick; 0 (no pin change) when it cannot be copied.
int rb_pin_from_bytes(uint32_t tick, const uint8_t *data, uint64_t size);
// The pin dropped when it holds tick or a later one.
void rb_pin_drop_from(uint32_t tick);
// Baselines, stash and pin dropped (session end).
void rb_baseline_reset(void);
// Replay and verification's steps these call: every peer's POST held; the POST exchange started
// again for a moved target.
bool rb_peer_post_ok(void);
void rb_post_reset(uint32_t epoch);
// The pump's seal rows of an epoch that arrived before its BEGIN, applied.
void rb_unstash_seal_rows(uint32_t epoch);

// The calls record the tests read.
void rb_note_rewind_call(uint32_t mismatch, int seat);
void rb_note_heal_kf_call(void);

// Lines of the glue: "psxzorvek: rb " lines to standard error, flushed at once.
void rb_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Replay, verification at the tip, the boot digest-0 gate and the message pump ----

// The replay's and the pump's own state (netplay_rb_replay.cpp); cleared with the glue's.
struct RbReplay {
    int needs_advance;
    uint64_t replay_progress_ms;
    int audit_valid;
    uint32_t audit_sim, audit_core;
    uint32_t post_target, post_digest, post_av;
    int local_post_sent, peer_post_ok;
    uint32_t peer_post_digest, peer_post_av;
    uint64_t verify_wait_ms;
    ZNetRbQuorum post_q;
    uint32_t rtt_ema_ms;
    uint32_t peer_progress_tip[8];
    int32_t peer_commit_epoch;
    uint32_t peer_commit_tick;
    int32_t peer_abort_last_epoch;
    uint32_t bl_mismatch_streak;
    int promote_sweep;
    // Once-per lines: the seal wait, the ready timeout, the admission stall, the POST wait; the
    // stale POST line once per target.
    int seal_wait_logged, ready_timeout_logged, stall_logged, verify_wait_logged, seal_stash_logged, bl_stash_logged;
    uint32_t said_post_stale;
    // Control messages dropped for a forged seat or an unknown sender.
    uint32_t forged_dropped;
    uint32_t aborted;   // episodes ended by an abort this session
    // Episodes given up to a peer's begun at the same time (dual initiation): that episode, which
    // this side then follows, repairs the span; not counted as aborted.
    uint32_t yielded;
    int yielding;
};
RbReplay &rb_replay(void);
void rb_replay_reset(void);
// An episode's replay and POST flags cleared at its start and end.
void rb_replay_clear_episode(void);

// Seal rows kept until their episode starts (drained by the follower's start).
const int kRbStashSlots = 8;
struct RbSealStash {
    uint32_t used, epoch, base, target;
    uint8_t seat;
    uint32_t first;
    ZNetInputRow rows[kRbMaxSpan];
    uint16_t count;
};
RbSealStash *rb_seal_stash(void);   // kRbStashSlots entries
void rb_pump_reset(void);
void rb_clear_rewind_cooldown(const char *why);
// A refusal to the initiator with this side's confirmed frontier (logged when log is set).
void rb_send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, int seat, int log);

// The participating remote seats (the running session's mask, else every bound seat but the
// local one).
uint32_t rb_peer_mask(void);
void rb_maybe_enter_replay(void);
void rb_arm_replay_tick(uint32_t tick);
void rb_log_resim_tick_audit(uint32_t tick, const char *label);
void rb_enter_verify_at_tip(uint32_t tip);
void rb_finish_post(uint32_t core, uint32_t av);
void rb_log_cpu_digest_split(const CPUState *cpu, const char *label);
// A POST match at tip: Live, an ownership chain or a tip hold.
void rb_ownership_on_post_match(uint32_t tip);
// An episode that cannot end in agreement: aborted by its reason's class, realigned where a
// shared snapshot is known.
void rb_abort_episode_realign(const char *why);
void rb_boot_gate_reset(void);
// The owner's answer to a follower's RB_SYNC_NACK of its episode (value 2 load, value 3 frontier).
void rb_on_follow_nack(int sender, uint32_t epoch, uint32_t load, uint32_t frontier);
// The realign after an abort: the snapshot of tick loaded at the next safe point, the session at
// tick + 1 at once.
void rb_schedule_live_realign(uint32_t tick, const char *why);

// ---- Realign and abort, episode ownership ----

struct RbRealign {
    int baseline_matched;   // the episode's baselines were equal
    uint32_t fork_streak, fork_streak_tick;
    uint32_t resim_diverge_tick, resim_diverge_streak;
};
RbRealign &rb_realign(void);
void rb_realign_reset(void);
// The snapshot to realign to: 1 with *tick.
bool rb_pick_realign_tip(uint32_t *tick);
// Everything learnt about ticks after tick is void.
void rb_realign_invalidate_evidence(uint32_t tick);
// A peer's abort with realign tick r: 1 when a realign was scheduled.
int rb_honor_peer_abort_realign(uint32_t r, int follow, const char *why);
// The rewind cooldown raised to until (never lowered), the inputs promoted again after it.
void rb_raise_rewind_cooldown(uint32_t until, const char *why);
// The lines of a POST divergence: the episode, its sealed rows and frame commits.
void rb_log_post_diverge_diag(const char *why);

struct RbOwnership {
    uint32_t chain_hops, chain_origin_tip;
    int chain;                   // set while the chain's episode is being started
    uint32_t chain_frontier;
    uint32_t replay_catchup_cap; // the highest target the ownership step raises to (0: none)
    uint32_t chain_suppress_until_tip;
    uint64_t chain_suppress_until_ms;
};
RbOwnership &rb_ownership(void);
void rb_ownership_reset(void);
void rb_ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char *reason, bool suppress);
void rb_prime_keeping_peer_commits(ZNetHashConfirm *w, uint32_t through);
// A stashed BEGIN of epoch dropped (kRbNone: none).
void rb_drop_stashed_begin(uint32_t epoch);

// The post-movie heal's state.
bool rb_post_fmv_heal_kf(void);
bool rb_post_fmv_platform_nondet(void);
uint32_t rb_post_fmv_heal_fork_tick(void);
uint32_t rb_post_fmv_heal_loop_count(void);
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char *why);
// A heal episode's end at tip: platform accepted past its keep tick, else the platform fork entered.
void rb_post_fmv_heal_end(uint32_t tip, const char *accept_reason, const char *enter_reason);

// The calls record of the boot gate's notes (peer 0: the local digest, 1: the peer's).
void rb_note_dig0_call(int peer, uint32_t digest);

// ---- Movie windows and media keyframes ----

// Ticks are session sim ticks, 0 = unset.
struct RbFmv {
    int was_in_fmv;                 // media was active at the previous evaluation
    uint32_t media_lo, media_hi;    // first and highest tick seen with media active
    uint32_t media_end_sim;
    uint32_t settle_until, lockstep_until;
    int lockstep_released;
    uint32_t confirm_seen;          // highest hash-confirmed tick counted
    uint32_t core_match_streak;     // confirmed ticks since the movie
    uint32_t dense_through;         // newest snapshot taken at the movie cadence
    int unmatched_desync;           // the desync hold
    uint32_t unmatched_desync_arm_sim;
    int request_post_fmv_heal;      // consumed by the next episode start
    int post_fmv_heal_kf;           // the current episode is a heal
    uint32_t heal_fork_tick, heal_sticky_until, heal_loop_count, heal_loop_fork;
    int platform_nondet;
    uint32_t platform_keep_tick, platform_kf_next_sim, platform_kf_stream_count;
    // The current episode's media keyframe (cleared at every episode start and end).
    int media_kf_episode, media_kf_ready, media_kf_host_armed, media_kf_sending;
    uint32_t media_crc_peer_match_through;
    // Once-per-tick or per-value lines.
    uint32_t hb_sim, ext_log, sticky_hold_log_sim, miss_log, said_begin_fmv;
    int media_kf_switch;            // tests: -1 the switch, else forced off (0) or on
};
RbFmv &rb_fmv(void);
void rb_fmv_reset(void);
void rb_media_kf_clear_episode(void);
// PSX_NET_FMV_MEDIA_KF: on unless it begins with "0".
bool rb_media_kf_enabled(void);
// Media is active: a 24-bit display, an MDEC decode within 8 frames or an XA stream.
bool rb_media_active(void);
void rb_fmv_tick_settle(void);
bool rb_in_fmv_defer_rewind_window(void);
bool rb_in_fmv_lockstep_window(void);
// The released lockstep window ended at or before tick: a peer invented there by the same rule.
bool rb_fmv_lockstep_over_at(uint32_t tick);
bool rb_fmv_tick_unsafe_for_episode(uint32_t tick);
bool rb_want_heal_kf(uint32_t mismatch, uint32_t load);
bool rb_post_fmv_heal_eligible(void);
bool rb_post_fmv_heal_sticky_invent_hold(uint32_t sim);
void rb_clear_fmv_desync_hold(const char *reason);
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char *reason);
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char *reason);
// The snapshot interval while media is active (PSX_NET_FMV_SNAP_INTERVAL).
uint32_t rb_fmv_media_snap_interval(void);
// The blob becomes the episode's keyframe: the pin of tick and a copy in the ring; 1 when set.
int rb_install_media_kf_bytes(uint32_t tick, const uint8_t *data, uint64_t size);
int rb_media_kf_seal_local(uint32_t tick);
// A keyframe probe or a snapshot taken in a movie: {tick, size, checksum} in the media checksum ring.
void rb_media_crc_note(uint32_t tick, uint32_t size, uint32_t checksum);
// The pump's first two steps: the host's keyframe and the platform keyframe stream.
void rb_media_kf_host_step(void);
void rb_platform_kf_stream_step(void);
// Tests drive a fake media signal and the keyframe switch.
void rb_fmv_set_media_source_for_tests(bool (*source)(void));
void rb_fmv_set_media_kf_for_tests(int on);

// ---- The tip hold and the tip extension ----

// The hold a verified episode enters at its target tip: 0 when the core refuses (it is not in
// verify with sealed inputs), else 1.
int rb_enter_tip_hold(uint32_t tip);
// The hold's commit through its target (or the deferred redo's start below it).
void rb_finalize_tip_hold(void);
// The pump's last step while holding: the release rule, then the commit or the deferred redo.
void rb_tip_hold_release_step(void);
// 1 when a peer's commit below the extension ended the episode (finalised or aborted).
int rb_maybe_abandon_tip_extend(void);
void rb_schedule_episode_rereplay(uint32_t mismatch);
// 1 when the live machine serves as the redo's start at tick.
int rb_tip_extend_keep_live(uint32_t tick);
// 1 when a deferred redo was turned into a scheduled one.
int rb_flush_tip_hold_deferred_rereplay(void);
// After a redo's load of tick: the replay armed from tick + 1 (an empty span verifies).
void rb_arm_rereplay_after_load(uint32_t tick);
// 1 while the pending load is a tip-extension redo's.
int rb_tip_extend_rereplay_armed(void);
void rb_tip_extend_rereplay_done(void);
// A follower's answer to its owner's BEGIN of the running epoch with a later target or a redo.
void rb_tip_extend_follow(uint32_t epoch, uint32_t mismatch, uint32_t target, int seat, uint32_t flags);
// Every tip-hold and tip-extension value back to none (episode boundaries, the glue's reset).
void rb_tip_state_clear(void);
