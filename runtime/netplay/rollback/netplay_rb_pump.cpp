// The rollback message pump: the peers' control messages drained every pass (resolved frontiers,
// episode notices, seal rows, baselines, POST digests), the frontier heartbeat, the stashes of
// messages that come before their episode, the resends of each phase and its watchdogs, and the
// round-trip estimate. A message's seat is the transport's sender: one whose declared seat
// differs, or that comes from outside the peer seats, is dropped and counted. Main thread.
#include <cstdio>

#include "netplay_commits_link.h"
#include "netplay_rb_internal.h"

namespace {

// One call to psx_netplay_rb_pump takes in what the peers have sent and then moves the current
// episode on. The drains check each message's sender and epoch, apply it to the running episode,
// and stash seal rows and baselines that came too early. The phase steps then resend what the peer
// may have missed and abort when a wait runs out. Timers, quorum and sent flags are shared through
// rb_replay() and rb_baseline(). The order inside the pump matters, since one step may change the
// phase that the next one reads.
const uint64_t kHeartbeatMs = 100;
const uint64_t kSealWatchdogMs = 4000, kBaselineWatchdogMs = 4000, kReplayWatchdogMs = 5000, kVerifyWatchdogMs = 4000;
// A longer wait says more about a stalled peer than about the network, so it is left out of the
// round-trip average.
const uint64_t kRttSampleMaxMs = 2000;

// Upper limit on repeats of one refusal, sent one per pump pass.
const uint32_t kNackSends = 24;

RbSealStash s_seal_stash[kRbStashSlots];

// Ticks without a new rewind after a peer's abort, by its class. Class 0 asks for none; class 1
// and unknown classes get 24.
uint32_t cooldown_ticks(uint32_t cls) {
    switch (cls) {
    case 0: return 0;
    case 2: return 48;
    case 3: return 90;
    default: return 24;
    }
}

// The seat a report counts for: the sender when it is a peer seat, the only peer seat of a
// two-seat match for another sender, else -1 (dropped and counted).
int report_seat(int sender) {
    const uint32_t mask = rb_peer_mask();
    if (sender >= 0 && sender < 8 && (mask >> sender & 1)) return sender;
    const int sole = znet_rb_quorum_sole_seat(mask);
    if (sole < 0) rb_replay().forged_dropped++;
    return sole;
}

// 1 when a seat with a watched entry shows newer input, counted only from a tip seen before.
bool seats_progressed(uint32_t seats, uint32_t cap) {
    ZNetSession *s = rb_session();
    RbReplay &r = rb_replay();
    bool progressed = false;
    for (int seat = 0; seat < 8; ++seat) {
        uint32_t tip = 0;
        // The scan has no early exit, so every watched seat's newest tip is recorded even after
        // one has shown progress. A first sighting only sets the starting point. A tip above a
        // nonzero cap is recorded too, but does not count as progress.
        if (!(seats >> seat & 1) || !znet_session_remote_tip(s, seat, &tip) || tip <= r.peer_progress_tip[seat]) continue;
        if (r.peer_progress_tip[seat] && (!cap || tip <= cap)) progressed = true;
        r.peer_progress_tip[seat] = tip;
    }
    return progressed;
}

void on_commit(int sender, uint32_t epoch, uint32_t tick) {
    RbReplay &r = rb_replay();
    // Commits arrive in several copies, and only the first for an epoch, or one with a higher
    // tick, goes on. Tick 0 is no commit.
    if (!tick || (r.peer_commit_epoch == (int32_t)epoch && r.peer_commit_tick >= tick)) return;
    r.peer_commit_epoch = (int32_t)epoch;
    r.peer_commit_tick = tick;
    if (sender >= 0) rb_apply_peer_resolved((uint32_t)sender, tick);
    if (rb_episode_active() && rb_maybe_abandon_tip_extend()) return;
    // A peer commits an episode only once every POST equals its own, this side's among them: a
    // side whose copy of that peer's POST was lost commits on the peer's word, not on a time-out.
    const RbGlue &g = rb_glue();
    // The peer's word ends the verify phase only if this side has sent its own digest, still lacks
    // the peer's, and both mean the same target. In any other phase the commit just raises the
    // peer's frontier.
    if (!rb_episode_active() || znet_rb_get_epoch_id(g.rb) != epoch || znet_rb_get_phase(g.rb) != ZNET_RB_VERIFY ||
        !r.local_post_sent || r.peer_post_ok || tick != znet_rb_get_target_tick(g.rb))
        return;
    rb_log("psxzorvek: rb peer COMMIT epoch=%u tick=%u in verify — every POST matched there", epoch, tick);
    rb_ownership_on_post_match(tick);
}

// A peer's abort: this side's episode of that epoch ends without an echo and realigns where the
// peer's realign tick, else this side's own tip, allows; the class sets the cooldown.
void on_abort(uint32_t epoch, uint32_t cls, uint32_t realign) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    // Acts once per epoch, so repeated copies cannot raise the streak or move the cooldown again.
    if (r.peer_abort_last_epoch == (int32_t)epoch) return;
    r.peer_abort_last_epoch = (int32_t)epoch;
    const uint32_t sim = rb_sim_tick();
    char why[64];
    if (rb_episode_active() && znet_rb_get_epoch_id(g.rb) == epoch) {
        std::snprintf(why, sizeof why, "peer abort epoch=%u class=%u", epoch, cls);
        uint32_t tip = 0;
        // The fallback tip and the applied flag are read before the abort, because ending the
        // episode may clear what they come from.
        const bool usable = rb_pick_realign_tip(&tip);
        const int applied = g.episode_snap_applied;
        g.abort_from_peer = 1;
        rb_abort_episode(why);
        g.abort_from_peer = 0;
        // The peer's realign tick comes first. This side's own tip is used only if that was not
        // honoured and a snapshot had been loaded; otherwise Live was not moved and needs no
        // realign.
        if (!rb_honor_peer_abort_realign(realign, applied, why) && applied && usable)
            rb_schedule_live_realign(tip, why);
        if (!cls) {
            r.bl_mismatch_streak = 0;
            rb_clear_rewind_cooldown(why);
            return;
        }
        r.bl_mismatch_streak++;
        // Class 2 counts as at least two mismatches: a streak of 0 goes to 1 and then straight to
        // 2.
        if (cls == 2 && r.bl_mismatch_streak < 2) r.bl_mismatch_streak = 2;
        // The cooldown counts from the tick read on entry, before any realign. At tick 500, class
        // 1 gives 524, class 2 gives 548 and class 3 gives 590.
        rb_raise_rewind_cooldown(sim + cooldown_ticks(cls), why);
        return;
    }
    std::snprintf(why, sizeof why, "peer abort (idle) epoch=%u class=%u", epoch, cls);
    // No episode of that epoch runs here, yet the peer may have gone back. If its tick is
    // honoured, the class is handled as above but the streak is not raised; if not, only classes 2
    // and 3 still set a cooldown.
    if (realign && rb_honor_peer_abort_realign(realign, 0, why)) {
        if (!cls) {
            r.bl_mismatch_streak = 0;
            rb_clear_rewind_cooldown(why);
        } else {
            rb_raise_rewind_cooldown(sim + cooldown_ticks(cls), why);
        }
        return;
    }
    if (cls == 2 || cls == 3) rb_raise_rewind_cooldown(sim + cooldown_ticks(cls), why);
}

void drain_sync(ZNetSession *s) {
    uint32_t w0, w1, w2, w3;
    uint8_t seat, kind, flags;
    while (znet_session_take_rb_sync(s, &w0, &w1, &w2, &w3, &seat, &kind, &flags)) {
        // The sender belongs to the message just taken, so it must be read before the next take.
        const int sender = znet_session_rb_last_take_from(s);
        // Messages claimed by the content exchange share this channel and must not reach the
        // switch, where they would be read as episode notices.
        if (psx_netplay_content_note(w0, w1, w2, w3, seat, kind, flags)) continue;
        switch (kind) {
        case 3: on_commit(sender, w0, w2); break;
        case 2: on_abort(w0, w1, w2); break;
        case 0: rb_on_follow_nack(sender, w0, w2, w3); break;
        default:
            // The low three bits of an epoch name the seat that opened it: epoch 42 belongs to
            // seat 2. A begin from another sender is dropped and counted.
            if ((int)(w0 & 7) != sender) {
                rb_replay().forged_dropped++;
                break;
            }
            rb_begin_follower(w0, w1, w2, w3, seat, flags);
        }
    }
}

void stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first,
                     const ZNetInputRow *rows, int count) {
    // The last slot is the default, so with a full stash a new message replaces that one and the
    // others stay.
    RbSealStash *e = &s_seal_stash[kRbStashSlots - 1];
    for (RbSealStash &slot : s_seal_stash)
        if (!slot.used) {
            e = &slot;
            break;
        }
    *e = RbSealStash{1, epoch, base, target, seat, first, {}, (uint16_t)count};
    // Rows are copied because the caller reuses its buffer for the next message. The caller has
    // already limited count to kRbMaxSpan.
    for (int i = 0; i < count; ++i) e->rows[i] = rows[i];
    RbReplay &r = rb_replay();
    if (!r.seal_stash_logged)
        rb_log("psxzorvek: rb seal_rows stashed epoch=%u slot=%u row_begin=%u n=%u (episode not active yet)", epoch,
               (unsigned)seat, first, (unsigned)count);
    r.seal_stash_logged = 1;
}

void drain_seal_rows(ZNetSession *s) {
    RbGlue &g = rb_glue();
    uint32_t epoch, base, target, first;
    uint8_t seat;
    ZNetInputRow rows[kRbMaxSpan];
    int count = 0;
    while (znet_session_take_rb_seal_rows(s, &epoch, &base, &target, &seat, &first, rows, &count)) {
        if ((int)seat != znet_session_rb_last_take_from(s) || count < 0 || count > (int)kRbMaxSpan) {
            rb_replay().forged_dropped++;
            continue;
        }
        if (rb_episode_active() && znet_rb_get_epoch_id(g.rb) == epoch) {
            znet_rb_apply_peer_seal_rows(g.rb, epoch, base, target, seat, first, rows, (uint32_t)count);
            // The phase is tested too, since late or repeated rows may arrive when the handshake
            // has already moved on, and entering the baseline wait twice would restart it.
            if (znet_rb_get_phase(g.rb) == ZNET_RB_SEAL && znet_rb_all_peer_seal_rows_complete(g.rb))
                rb_enter_awaiting_baseline();
        } else {
            stash_seal_rows(epoch, base, target, seat, first, rows, count);
        }
    }
}

void drain_baselines(ZNetSession *s) {
    RbGlue &g = rb_glue();
    uint32_t epoch, load, core, ready, av, ext;
    while (znet_session_take_rb_baseline(s, &epoch, &load, &core, &ready, &av, &ext)) {
        const int seat = report_seat(znet_session_rb_last_take_from(s));
        if (seat < 0) continue;
        if (rb_episode_active() && znet_rb_get_epoch_id(g.rb) == epoch) {
            // The report's seat is passed along, so that with several peers each baseline is
            // credited to its own sender.
            rb_accept_peer_baseline(seat, epoch, load, core, ready, av, ext);
            continue;
        }
        rb_stash_peer_baseline(seat, epoch, load, core, ready, av, ext);
        RbReplay &r = rb_replay();
        if (!r.bl_stash_logged)
            rb_log("psxzorvek: rb baseline stashed epoch=%u load=%u dig=%08x (episode not active yet)", epoch, load, core);
        r.bl_stash_logged = 1;
    }
}

void note_rtt(void) {
    RbReplay &r = rb_replay();
    const uint64_t now = rb_now_ms();
    // There is no sample if the wait clock has not started, as when the peer's digest came first,
    // or if the clock ran backwards.
    if (!r.verify_wait_ms || now < r.verify_wait_ms || now - r.verify_wait_ms > kRttSampleMaxMs) return;
    const uint32_t sample = (uint32_t)(now - r.verify_wait_ms);
    // The first sample is taken as it is; later ones weigh a quarter. An average of 80 with a
    // sample of 120 gives (240 + 120) / 4 = 90.
    r.rtt_ema_ms = r.rtt_ema_ms ? (3 * r.rtt_ema_ms + sample) / 4 : sample;
}

void drain_posts(ZNetSession *s) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    uint32_t epoch, tip, core, av;
    uint8_t flag;
    while (znet_session_take_rb_post(s, &epoch, &tip, &core, &av, &flag)) {
        const int sender = znet_session_rb_last_take_from(s);
        // Digests outside the verify phase are dropped, not stashed. verify_phase sends its digest
        // again on each pass while it waits, so a waiting peer repeats it.
        if (!rb_episode_active() || znet_rb_get_epoch_id(g.rb) != epoch || znet_rb_get_phase(g.rb) != ZNET_RB_VERIFY)
            continue;
        const uint32_t target = znet_rb_get_target_tick(g.rb);
        // The target may have been extended since the peer sent this, and digests of different
        // ticks cannot be compared. The log line appears once per target.
        if (tip != target) {
            if (r.said_post_stale != target)
                rb_log("psxzorvek: rb post ignore stale tip=%u (episode tip=%u dig_m=%08x)", tip, target, core);
            r.said_post_stale = target;
            continue;
        }
        const int seat = report_seat(sender);
        if (seat < 0) continue;
        // A new epoch starts an empty quorum, so reports left from an earlier episode cannot
        // complete it.
        if (r.post_q.epoch != epoch) znet_rb_quorum_reset(&r.post_q, rb_peer_mask(), epoch);
        const uint32_t report[4] = {core, av, 0, 0};
        znet_rb_quorum_note(&r.post_q, seat, epoch, report, 1);
        r.peer_post_ok = znet_rb_quorum_complete(&r.post_q);
        if (!r.peer_post_ok) continue;
        const uint32_t ref[4] = {r.post_digest, r.post_av, 0, 0};
        uint32_t view[4] = {};
        znet_rb_quorum_view(&r.post_q, r.local_post_sent ? ref : nullptr, view, nullptr);
        r.peer_post_digest = view[0];
        r.peer_post_av = view[1];
        // All peers may have reported before this side has its own digest. The result is then kept
        // in peer_post_ok, and the episode is not finished here.
        if (!r.local_post_sent) continue;
        note_rtt();
        rb_finish_post(core, av);
        return;   // the episode has ended
    }
}

void seal_phase(void) {
    RbGlue &g = rb_glue();
    rb_export_local_seals();
    rb_maybe_rexmit_begin();
    // One bit for each peer seat whose rows are incomplete. New input from one of these restarts
    // the watchdog, while activity from seats that have already delivered does not.
    uint32_t missing = 0;
    for (int seat = 0; seat < 8; ++seat)
        if ((rb_peer_mask() >> seat & 1) && !znet_rb_peer_seal_rows_complete(g.rb, seat)) missing |= 1u << seat;
    const uint64_t now = rb_now_ms();
    // Zero means that the seal wait has not been started, so there is nothing to time.
    if (!rb_seal_wait_ms()) return;
    if (seats_progressed(missing, 0)) rb_set_seal_wait_ms(now);
    else if (now - rb_seal_wait_ms() >= kSealWatchdogMs) rb_abort_episode("seal timeout (peer missing snap / NACK lost)");
}

// A peer that has left the episode (its abort lost, or this side joined an epoch it had
// dropped) plays on live and never sends its baseline: neither the seal nor the verify watchdog
// sees that wait.
void baseline_phase(void) {
    const RbBaseline &h = rb_baseline();
    // The clock runs only while this side's baseline is out and the peer's has not been accepted.
    // A handshake time of 0 means not started.
    if (h.local_sent && !h.peer_ok && h.handshake_ms && rb_now_ms() - h.handshake_ms >= kBaselineWatchdogMs)
        rb_abort_episode("baseline timeout (peer baseline missing)");
}

void replay_phase(void) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    const RbBaseline &h = rb_baseline();
    // The peer may still be waiting for a baseline that was lost. The side that joined repeats its
    // own throughout the replay, the opener only until the peer is ready, and both stop once the
    // POST is sent.
    if (h.local_sent && !r.local_post_sent) {
        if (znet_rb_is_from_peer_notify(g.rb)) rb_send_baseline_burst(1, 0);
        else if (!h.peer_ready) rb_send_baseline_burst(0, 0);
    }
    // Measured from the last noted progress, not from the start, so a long replay that keeps
    // moving is not cut off. Zero means not armed.
    if (r.replay_progress_ms && rb_now_ms() - r.replay_progress_ms >= kReplayWatchdogMs)
        rb_abort_episode("replay stall (no finish_frame after resume)");
}

void verify_phase(ZNetSession *s) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    if (!r.local_post_sent || r.peer_post_ok) return;
    if (!r.verify_wait_logged) rb_log("psxzorvek: rb verify wait peer POST core=%08x", r.post_digest);
    r.verify_wait_logged = 1;
    const uint32_t target = znet_rb_get_target_tick(g.rb);
    // Sent again on every pass while the wait lasts, because the peer drops digests that reach it
    // before its own verify phase.
    znet_session_send_rb_post(s, znet_rb_get_epoch_id(g.rb), target, r.post_digest, r.post_av, 1);
    const uint64_t now = rb_now_ms();
    if (!r.verify_wait_ms) {
        r.verify_wait_ms = now;
        return;
    }
    // Only input up to the target counts as progress. A peer playing on past it has left this
    // episode, and its newer input must not keep the wait alive until no watchdog could fire.
    if (seats_progressed(znet_rb_quorum_missing(&r.post_q), target)) r.verify_wait_ms = now;
    else if (now - r.verify_wait_ms >= kVerifyWatchdogMs) rb_abort_episode_realign("verify timeout (peer POST missing)");
}

void resend_follow_nack(void) {
    RbFollowNack &n = rb_follow_nack();
    if (!n.pending) return;
    if (n.sends < kNackSends) {
        rb_send_follow_nack(n.epoch, n.mismatch, n.load, n.seat, 0);
        n.sends++;
    }
    // Tested after the send, so the flag falls in the same pass as the last repeat.
    if (n.sends >= kNackSends) n.pending = 0;
}

// Without an episode this answers LIVE and does not ask the core, whose phase would then mean
// nothing.
uint32_t phase(void) { return rb_episode_active() ? znet_rb_get_phase(rb_glue().rb) : (uint32_t)ZNET_RB_LIVE; }

bool local_at(const ZNetHashConfirm *w, uint32_t t) {
    // Cells are reused every ZNET_HC_CELLS ticks, so the stored tick must be compared; a valid
    // cell alone may belong to an older tick.
    const uint32_t c = t % ZNET_HC_CELLS;
    return w->local_valid[c] && w->local_tick[c] == t;
}
bool peer_at(const ZNetHashConfirm *w, uint32_t t) {
    const uint32_t c = t % ZNET_HC_CELLS;
    return w->peer_valid[c] && w->peer_tick[c] == t;
}

// A frame commit is sent once: a lost one leaves its tick with this side's digest only, and the
// window's frontier would stop there for good. When the next tick both sides hold after such a
// hole agrees, the machines are equal there and nothing before it needs repair: the missing
// reports of the hole count as this side's digests.
void heal_lost_peer_commits(ZNetHashConfirm *w) {
    // The all-ones value is kept out because adding 1 to it would wrap to tick 0.
    if (!w->resolved || w->resolved_through == 0xFFFFFFFFu) return;
    const uint32_t next = w->resolved_through + 1;
    if (!local_at(w, next) || peer_at(w, next)) return;
    uint32_t agree = 0;
    // Looks for the first later tick that has a peer digest, within one turn of the ring and
    // without a gap in this side's own digests. Resolved 50, local 51 to 54 and peer 53 give
    // agree=53, and ticks 51 and 52 are filled.
    for (uint32_t t = next + 1; t < next + ZNET_HC_CELLS && local_at(w, t); ++t) {
        if (!peer_at(w, t)) continue;
        const uint32_t c = t % ZNET_HC_CELLS;
        // A differing digest means that the fork may lie inside the hole, so the hole is left open
        // for the normal repair.
        if (w->peer_digest[c] != w->local_digest[c] || w->mismatch[c]) return;
        agree = t;
        break;
    }
    if (!agree) return;
    const uint32_t mask = znet_hc_peer_mask(w) & 0xFF;
    for (uint32_t t = next; t < agree; ++t) {
        const uint32_t c = t % ZNET_HC_CELLS;
        if (peer_at(w, t)) continue;
        if (!mask) {
            znet_hc_note_peer(w, t, w->local_digest[c]);
            continue;
        }
        // The reported bits count only if the cell was collecting this tick. Seats that did report
        // keep their own digest, and only the missing ones are filled in.
        const uint8_t reported = w->collect_tick[c] == t ? w->reported[c] : 0;
        for (int seat = 0; seat < ZNET_HC_SEATS; ++seat)
            if ((mask >> seat & 1) && !(reported >> seat & 1))
                znet_hc_note_peer_from(w, seat, t, w->local_digest[c]);
    }
}

}  // namespace

void rb_clear_rewind_cooldown(const char *why) {
    rb_glue().rewind_cooldown_until = 0;
    // The pending promote sweep is dropped along with the cooldown.
    rb_replay().promote_sweep = 0;
    rb_log("psxzorvek: rb rewind cooldown cleared (%s)", why);
}

RbSealStash *rb_seal_stash(void) { return s_seal_stash; }

// Empties every used slot, whichever epoch is asked for: matching rows go to the core, and rows of
// other epochs are discarded so that they cannot fill the stash.
void rb_unstash_seal_rows(uint32_t epoch) {
    RbGlue &g = rb_glue();
    for (RbSealStash &e : s_seal_stash) {
        if (!e.used) continue;
        const RbSealStash r = e;
        // The slot is released before its copy is applied, so it is free again whatever the core
        // does with the rows.
        e.used = 0;
        if (r.epoch != epoch || !g.rb) continue;
        znet_rb_apply_peer_seal_rows(g.rb, r.epoch, r.base, r.target, r.seat, r.first, r.rows, r.count);
        rb_log("psxzorvek: rb seal_rows unstash epoch=%u slot=%u row_begin=%u n=%u", r.epoch, (unsigned)r.seat, r.first,
               (unsigned)r.count);
    }
}

void rb_pump_reset(void) {
    for (RbSealStash &e : s_seal_stash) e = RbSealStash{};
}

extern "C" {

// Stays 0 until a verify wait has given the first sample.
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return rb_replay().rtt_ema_ms; }

void psx_netplay_rb_pump(void) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb) return;
    rb_media_kf_host_step();
    rb_platform_kf_stream_step();
    for (uint32_t tick = 0; znet_session_take_rb_resolved(s, &tick);)
        rb_apply_peer_resolved((uint32_t)znet_session_rb_last_take_from(s), tick);
    if (ZNetHashConfirm *w = rb_window()) {
        // The window is mended before the watermark is advanced, so a hole closed in this pass
        // already counts towards the agreed tick.
        znet_hc_heal_stale_gap(w);
        heal_lost_peer_commits(w);
    }
    rb_advance_agreed_watermark_from_hc();
    const uint64_t now = rb_now_ms();
    // The advertised frontier is repeated at most every 100 ms while the peer's known one is
    // behind it, in case the first notice was lost. A clock that ran backwards also lets it
    // through.
    if (g.peer_resolved_through < g.local_advertised_through &&
        (!g.peer_resolved_hb_last_ms || now < g.peer_resolved_hb_last_ms || now - g.peer_resolved_hb_last_ms >= kHeartbeatMs))
        rb_advertise_agreed_resolved(g.local_advertised_through);
    // Episode notices go first, so that seal rows and baselines taken in the same pass find the
    // episode they belong to and need no stash.
    drain_sync(s);
    drain_seal_rows(s);
    drain_baselines(s);
    drain_posts(s);
    resend_follow_nack();
    if (phase() == ZNET_RB_SEAL) seal_phase();
    if (phase() == ZNET_RB_BASELINE) {
        rb_apply_stashed_baseline();
        rb_maybe_send_baseline();
        rb_maybe_enter_replay();
        // Asked again because the step above may have entered the replay, where the baseline
        // watchdog no longer applies.
        if (phase() == ZNET_RB_BASELINE) baseline_phase();
    }
    // Comes after the drains and the seal and baseline steps, so an episode that ended in this
    // pass makes room at once for a begin that was waiting.
    if (!rb_episode_active()) rb_apply_stashed_begin();
    rb_apply_due_join();
    if (phase() == ZNET_RB_REPLAY) replay_phase();
    if (phase() == ZNET_RB_VERIFY) {
        // An abandoned extension changes the episode's state, so the pass stops before a digest is
        // sent for the old target.
        if (rb_maybe_abandon_tip_extend()) return;
        verify_phase(s);
    }
    if (phase() == ZNET_RB_COMMIT && !rb_maybe_abandon_tip_extend()) rb_tip_hold_release_step();
}

}  // extern "C"
