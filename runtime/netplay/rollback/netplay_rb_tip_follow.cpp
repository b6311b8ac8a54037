// A follower's side of the tip extension: the owner's BEGIN of the running epoch with a later
// target or a redo request moves the target, refreshes and re-signs the rows, and then replays
// on, redoes from a snapshot, or (in the tip hold) defers the redo until the hold flushes it.
// Main thread.
#include "netplay_rb_internal.h"
#include "netplay_rb_tip_hold.h"

namespace {

// Only ever moves the hold's deadline later, so a BEGIN with an older target can't shorten it.
// With a runway of 8, target 104 gives 112, and a deadline of 115 would stay.
void raise_until(uint32_t tick) {
    RbTipHold &t = rb_tip();
    const uint32_t end = tick + znet_rb_get_tip_runway(rb_glue().rb);
    if (t.until < end) t.until = end;
}

// The rows of the new span from the wire, signed again, the local seals sent.
bool move_target(uint32_t m, uint32_t o, uint32_t t, int seat) {
    RbGlue &g = rb_glue();
    const int local = rb_local_seat();
    if (t > o) {
        if (seat >= 0) rb_host_prefresh_seal_range(seat, o + 1, t);
        if (local >= 0 && local != seat) rb_host_prefresh_seal_range(local, o + 1, t);
        if (seat >= 0) rb_host_prefresh_seal_range(seat, m, m);
        // A refused extension returns before any row is signed or seal sent, and the caller then
        // leaves the phase and the hold's timers alone.
        if (!znet_rb_extend_target(g.rb, t)) return false;
        znet_rb_resign_slot_range(g.rb, seat, o + 1, t);
        znet_rb_resign_slot_range(g.rb, seat, m, m);
    } else if (seat >= 0) {
        // With no new span the target stays and just the row at m is refreshed and signed again.
        rb_host_prefresh_seal_range(seat, m, m);
        znet_rb_resign_slot_range(g.rb, seat, m, m);
    }
    rb_export_local_seals();
    return true;
}

// Carries on from the state already reached at o: pending load and resume are dropped and the
// snapshot counts as applied, so o + 1 is the first tick to run. The phase is set to Replay before
// that tick is armed.
void verify_to_replay(uint32_t epoch, uint32_t o, uint32_t t) {
    RbGlue &g = rb_glue();
    g.pending_load_valid = 0;
    rb_tip().extend_rereplay = 0;
    g.pending_resume_valid = 0;
    g.episode_snap_applied = 1;
    rb_tip().extend_from_tick = o;
    znet_rb_set_phase(g.rb, ZNET_RB_REPLAY);
    if (o + 1 <= t) {
        znet_session_set_sim_tick(rb_session(), o + 1);
        if (rb_arm_rows_ready(o + 1)) rb_arm_replay_tick(o + 1);
        else rb_replay().needs_advance = 0;
    }
    rb_log("psxzorvek: rb tip-extend FOLLOW Verify→Replay epoch=%u %u→%u first=%u (no snap)", epoch, o, t, o + 1);
}

void redo(uint32_t epoch, uint32_t m, uint32_t o, uint32_t t, int seat, uint32_t ph) {
    RbTipHold &h = rb_tip();
    if (ph == ZNET_RB_COMMIT && t > o) {
        // The first deferral fixes the origin and later ones keep it. A hold at 100 extended to
        // 104 and then 108 still has rereplay_from 100, because nothing after 100 has been
        // replayed yet.
        if (!h.rereplay_pending) {
            h.rereplay_pending = 1;
            h.rereplay_from = o;
            h.extend_from_tick = o;
        } else if (h.rereplay_from) {
            h.extend_from_tick = h.rereplay_from;
        }
        // Keeps the earliest mismatch over all deferred BEGINs; zero stands for none, so it never
        // wins the comparison.
        if (m && (!h.rereplay_mismatch || m < h.rereplay_mismatch)) h.rereplay_mismatch = m;
        rb_log("psxzorvek: rb tip-extend FOLLOW rereplay DEFER epoch=%u from=%u tip=%u slot=%d", epoch, h.rereplay_from, t,
               seat);
        return;
    }
    // In the hold with no longer target there is nothing to gather, so the redo starts now and
    // replaces any deferred one. m = 97 gives start 97 and extend_from_tick 96; m = 0 falls back
    // to o + 1.
    if (ph == ZNET_RB_COMMIT) {
        h.rereplay_pending = 0;
        h.rereplay_from = h.rereplay_mismatch = 0;
        const uint32_t start = m ? m : o + 1;
        h.extend_from_tick = start - 1;
        rb_schedule_episode_rereplay(start);
        rb_log("psxzorvek: rb tip-extend FOLLOW flush-rereplay epoch=%u prefer_plus=%u tip=%u slot=%d", epoch, start, t,
               seat);
        return;
    }
    // In these two phases the redo is scheduled from o + 1 and m is not used.
    if (ph == ZNET_RB_SEAL || ph == ZNET_RB_BASELINE) {
        rb_schedule_episode_rereplay(o + 1);
        return;
    }
    const uint32_t start = m ? m : o + 1;
    // A repeated BEGIN for the target already under repair must not restart that replay.
    if (t <= o && ph == ZNET_RB_REPLAY && h.extend_rereplay && znet_rb_get_target_tick(rb_glue().rb) == t) {
        rb_log("psxzorvek: rb tip-extend FOLLOW rereplay SKIP epoch=%u prefer_plus=%u tip=%u (already repairing)", epoch,
               start, t);
        return;
    }
    h.extend_from_tick = start - 1;
    rb_schedule_episode_rereplay(start);
    rb_log("psxzorvek: rb tip-extend FOLLOW rereplay epoch=%u %u→%u prefer_plus=%u (phase=%d)", epoch, o, t, start,
           (int)ph);
}

}  // namespace

void rb_tip_extend_follow(uint32_t epoch, uint32_t m, uint32_t t, int seat, uint32_t flags) {
    RbGlue &g = rb_glue();
    RbTipHold &h = rb_tip();
    // Both are read before move_target, which changes the target; everything below compares with
    // the old values.
    const uint32_t o = znet_rb_get_target_tick(g.rb), ph = znet_rb_get_phase(g.rb);
    const bool holding = ph == ZNET_RB_COMMIT;
    psx_netplay_rb_fmv_defer_rewind();
    if (psx_netplay_rb_lockstep_no_invent()) {
        if (holding) {
            rb_log("psxzorvek: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (tip-hold commit)", epoch, o, t);
            rb_finalize_tip_hold();
        } else {
            rb_log("psxzorvek: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (keep target)", epoch, o, t);
        }
        return;
    }
    // A redo is also needed without the flag when the live run in the hold has passed the old
    // target: with o = 100 and sim 103, ticks 101 to 103 have already run.
    const bool rereplay = (flags & 2) || (holding && o < rb_sim_tick());
    if (t > o && !znet_rb_can_extend_target(g.rb, t)) {
        if (!holding) return;
        rb_log("psxzorvek: rb tip-extend FOLLOW SPAN CAP epoch=%u %u→%u — tip-hold commit", epoch, o, t);
        // A deferred redo gets its chance first; the hold is committed only if the flush did
        // nothing and the hold is still open.
        if (!rb_flush_tip_hold_deferred_rereplay() && rb_tip_holding()) rb_finalize_tip_hold();
        return;
    }
    rb_post_reset(epoch);
    if (!move_target(m, o, t, seat)) return;
    rb_log("psxzorvek: rb tip-extend FOLLOW epoch=%u %u→%u slot=%d rereplay=%d", epoch, o, t, seat, rereplay ? 1 : 0);
    if (!rereplay) {
        // This path returns early, so the hold's deadline and quiet timer are left as they were.
        if (ph == ZNET_RB_VERIFY && t > o) {
            verify_to_replay(epoch, o, t);
            return;
        }
        if (!holding) return;
    } else {
        redo(epoch, m, o, t, seat, ph);
    }
    raise_until(t);
    // Extensions taken inside the hold are counted for the release rule; outside it the quiet
    // timer is restarted instead.
    if (holding) h.coalesce_n++;
    else h.quiet_t0_ms = 0;
    h.block_quiet = 0;
}
