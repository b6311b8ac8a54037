// The tip hold: a verified episode stays open while the live run goes on past its target, so
// that a correction shortly after extends it instead of opening another; its entry, the release
// step the pump runs every pass (the wire read once per seat, then the release rule), the commit,
// and the accessors the session reads. Main thread.
#include "netplay_rb_internal.h"
#include "netplay_rb_tip_hold.h"
#include "netplay_sched.h"
#include "psx_netplay.h"

namespace {

// The one hold state, shared with the follower's side through rb_tip(). Its millisecond stamps use
// zero for "not set".
RbTipHold s_tip;

// The 16-bit button word with nothing pressed: a pressed button clears its bit.
const uint32_t kNone16 = 0xFFFF;
const uint64_t kRttSampleMinMs = 4, kRttSampleMaxMs = 2000;
const int kResolvedSends = 8, kCommitSends = 3;

// Keeps a clock reading of zero from looking like an unset stamp by storing it as 1.
uint64_t stamp(uint64_t now) { return now ? now : 1; }

// Falls back to 2 seats when unbound or when the bound count is below 1, and caps at 8.
int seat_count(void) {
    const RbGlue &g = rb_glue();
    const int n = g.bound && g.binding.seats ? *g.binding.seats : 2;
    return n < 1 ? 2 : n > 8 ? 8 : n;
}

// Returns -1 when no seat is bound; read_wire then skips no seat.
int local_seat_or_none(void) {
    const RbGlue &g = rb_glue();
    return g.bound && g.binding.local_seat ? *g.binding.local_seat : -1;
}

// Looks the tick up under its wire number and joins the first two payload bytes, low byte first:
// FE FF becomes 0xFFFE. An absent, invalid or short frame gives 0xFFFFFFFF, which no real 16-bit
// word can equal.
uint32_t frame_word(int seat, uint32_t tick) {
    ZNetSession *s = rb_session();
    ZNetInputFrame f;
    const uint32_t wire = np_sched_wire_for_sim(tick);
    const int found =
        seat == rb_local_seat() ? znet_session_peek_input(s, seat, wire, &f) : znet_session_peek_remote_input(s, seat, wire, &f);
    if (!found || !f.valid || f.payload_len < 2) return 0xFFFFFFFFu;
    return (uint32_t)(f.payload[0] | f.payload[1] << 8);
}

// One pass over the remote seats: a button held at the target, and a release pending within the
// runway (a later wire frame whose buttons differ from the target's).
void read_wire(uint32_t through, uint32_t runway, int *held_remote, int *pending) {
    ZNetSession *s = rb_session();
    const int seats = seat_count(), local = local_seat_or_none();
    *held_remote = *pending = 0;
    for (int seat = 0; seat < seats; ++seat) {
        if (seat == local) continue;
        const uint32_t word = rb_tip_hold_word(seat, through);
        if (word == kNone16) continue;
        *held_remote = 1;
        // One pending change is enough, but the loop goes on to the next seat. A zero target or
        // runway leaves nothing to look ahead at.
        if (*pending || !through || !runway) continue;
        for (uint32_t t = through + 1; t <= through + runway; ++t) {
            ZNetInputFrame f;
            // Stops at the first gap, so a change beyond a frame that hasn't arrived is not
            // counted. With target 100 and runway 8 the scan covers 101 to 108 at most.
            if (!znet_session_peek_remote_input(s, seat, np_sched_wire_for_sim(t), &f)) break;
            if (!f.valid || f.payload_len < 2) break;
            if ((uint32_t)(f.payload[0] | f.payload[1] << 8) != word) {
                *pending = 1;
                break;
            }
        }
    }
}

// The highest tip over the seats that report one, or 0 if none does.
uint32_t highest_remote_tick(void) {
    ZNetSession *s = rb_session();
    uint32_t high = 0;
    for (int seat = 0; seat < seat_count(); ++seat) {
        uint32_t tip = 0;
        if (znet_session_remote_tip(s, seat, &tip) && tip > high) high = tip;
    }
    return high;
}

void log_note(const RbTipReleaseIn &in, const RbTipReleaseOut &out) {
    // The elapsed time is 64-bit but printed with %u, so it is capped rather than wrapped.
    const unsigned e = (unsigned)(in.elapsed_ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : in.elapsed_ms);
    const int held = in.held_local || in.held_remote;
    switch (out.note) {
    case kRbTipNoteThrash:
        rb_log("psxzorvek: rb tip-hold THRASH CAP %u ms (coalesce_n=%u) — commit through=%u", out.cap, in.coalesce_n,
               in.through);
        break;
    case kRbTipNoteCap:
        rb_log("psxzorvek: rb tip-hold %s CAP %u — commit through=%u held=%d pending=%d held_local=%d held_remote=%d "
               "remote_tip=%u sim=%u",
               out.label, out.cap, in.through, held, in.pending, in.held_local, in.held_remote, in.remote_tip, in.sim);
        break;
    case kRbTipNoteRaceDeferred:
        // The release step runs every pass, so each deferral note is printed once per target; the
        // said_ marks remember the last target it was printed for.
        if (s_tip.said_race == in.through) break;
        s_tip.said_race = in.through;
        rb_log("psxzorvek: rb tip-hold RACE deferred (rereplay pending) through=%u elapsed=%u ms remote_tip=%u — wait "
               "coalesce (cap %u ms)",
               in.through, e, in.remote_tip, 400u);
        break;
    case kRbTipNoteSafetyDeferred:
        if (s_tip.said_held == in.through) break;
        s_tip.said_held = in.through;
        rb_log("psxzorvek: rb tip-hold SAFETY deferred (digital held) through=%u elapsed=%u ms held_local=%d "
               "held_remote=%d remote_tip=%u",
               in.through, e, in.held_local, in.held_remote, in.remote_tip);
        break;
    case kRbTipNoteDeferPeer:
        if (s_tip.said_defer_peer == in.through) break;
        s_tip.said_defer_peer = in.through;
        if (in.rereplay_pending)
            rb_log("psxzorvek: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush after %u ms "
                   "coalesce",
                   in.through, e, in.remote_tip, 400u);
        else
            rb_log("psxzorvek: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush after %u ms "
                   "(bare peer-ahead; no ABSOLUTE 2000)",
                   in.through, e, in.remote_tip, 400u);
        break;
    case kRbTipNoteNone: break;
    }
}

}  // namespace

RbTipHold &rb_tip(void) { return s_tip; }

void rb_tip_state_clear(void) {
    RbTipHold &t = s_tip;
    t.until = 0;
    t.enter_ms = t.quiet_t0_ms = 0;
    t.block_quiet = 0;
    t.coalesce_n = 0;
    t.rereplay_pending = 0;
    t.rereplay_from = t.rereplay_mismatch = 0;
    t.extend_from_tick = 0;
    t.extend_rereplay = 0;
    // kRbNone rather than 0, so that a note for target 0 would still be printed.
    t.said_race = t.said_defer_peer = t.said_held = t.said_fmv_refuse = kRbNone;
}

int rb_tip_extend_rereplay_armed(void) { return s_tip.extend_rereplay; }
void rb_tip_extend_rereplay_done(void) { s_tip.extend_rereplay = 0; }

uint32_t rb_tip_hold_word(int seat, uint32_t tick) {
    uint32_t word = frame_word(seat, tick);
    ZNetInputHistory *h = rb_glue().bound ? rb_glue().binding.input_history : nullptr;
    ZNetInputRow row;
    // A valid row in the input history wins over the wire frame, which serves only when there is
    // no such row.
    if (h && znet_ih_get(h, seat, tick, &row) && row.valid) word = row.buttons;
    return word;
}

// Returns 0 before touching any state here if the session refuses the hold. Otherwise it records
// the agreement through tip, tells the peer, resets the hold's state, makes sure a snapshot of tip
// is pinned and returns 1.
int rb_enter_tip_hold(uint32_t tip) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    // The local post is copied up front, so the sends below carry the values that were verified.
    const uint32_t post_target = r.post_target, post_digest = r.post_digest, post_av = r.post_av;
    const int post_sent = r.local_post_sent;
    if (!znet_rb_enter_tip_hold(g.rb)) return 0;
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb), runway = znet_rb_get_tip_runway(g.rb);
    psx_netplay_timesync_on_episode_boundary();
    g.agreed_valid = 1;
    g.agreed_through = tip;
    g.agreed_span_lo = g.episode_load_tick;
    if (ZNetHashConfirm *w = rb_window()) rb_prime_keeping_peer_commits(w, tip);
    znet_rb_set_peer_convergence(g.rb, tip);
    const uint64_t now = rb_now_ms();
    uint32_t until = tip + runway;
    if (ZNetSession *s = rb_session()) {
        // Resolved goes out several times, and the post goes with it only if a local one had been
        // sent; a post target of zero falls back to tip.
        for (int i = 0; i < kResolvedSends; ++i) {
            znet_session_send_rb_resolved(s, tip);
            if (post_sent) znet_session_send_rb_post(s, epoch, post_target ? post_target : tip, post_digest, post_av, 1);
        }
        if (g.local_advertised_through < tip) g.local_advertised_through = tip;
        g.peer_resolved_hb_last_ms = stamp(now);
        const uint32_t sim = rb_sim_tick();
        // The deadline counts from the later of tip and the live tick, so a run already ahead
        // still gets a full runway: tip 100, sim 104, runway 8 gives 112.
        until = (tip > sim ? tip : sim) + runway;
    }
    s_tip.quiet_t0_ms = 0;
    s_tip.block_quiet = 0;
    s_tip.coalesce_n = 0;
    // A redo deferred in an earlier hold must not be flushed in this one.
    s_tip.rereplay_pending = 0;
    s_tip.rereplay_from = s_tip.rereplay_mismatch = 0;
    r.needs_advance = 0;
    s_tip.until = until;
    s_tip.enter_ms = stamp(now);
    uint32_t pin_tick = 0;
    uint64_t pin_size = 0;
    // A pin already taken at this tick is kept; otherwise the current CPU state is pinned. A
    // failed pin is only logged and the hold still goes ahead, though a later redo may then lack a
    // usable snapshot.
    if (rb_pin_blob(&pin_tick, &pin_size) && pin_tick == tip && pin_size) {
        if (g.auth_snap_through < tip) g.auth_snap_through = tip;
        rb_log("psxzorvek: rb tip-hold keep verify pin tip=%u bytes=%zu", tip, (size_t)pin_size);
    } else if (!rb_pin_baseline_from_cpu(tip)) {
        rb_log("psxzorvek: rb tip-hold pin FAILED tip=%u — flush may SNAP-STALE", tip);
    }
    // Seeds the round-trip estimate from the time spent waiting in verify, only while the estimate
    // is below 4 ms. A wait from 5000 to 5060 gives 60; samples under 4 or over 2000 ms are
    // dropped.
    if (post_sent && r.verify_wait_ms && r.rtt_ema_ms < kRttSampleMinMs && now >= r.verify_wait_ms) {
        const uint64_t sample = now - r.verify_wait_ms;
        if (sample >= kRttSampleMinMs && sample <= kRttSampleMaxMs) r.rtt_ema_ms = (uint32_t)sample;
    }
    // Comes after the sends and the sample above, which still rely on the post.
    rb_post_reset(epoch);
    rb_log("psxzorvek: rb tip-hold through=%u until=%u invent_slack=%u", tip, until, znet_rb_get_tip_seal_slack(g.rb));
    return 1;
}

// Commits the episode and closes it; does nothing without an active one. The target and epoch are
// read, and the peer told, before the session reset.
void rb_finalize_tip_hold(void) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    if (!g.rb || !rb_episode_active()) return;
    uint32_t through = znet_rb_get_target_tick(g.rb);
    // A deferred extension was never replayed, so its ticks can't be agreed. With target 108 and
    // rereplay_from 100 the commit is through 100.
    if (s_tip.rereplay_pending && s_tip.rereplay_from < through) {
        rb_log("psxzorvek: rb tip-hold commit clamp %u→%u (deferred extension dropped)", through, s_tip.rereplay_from);
        through = s_tip.rereplay_from;
    }
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb);
    g.episode_count++;
    g.agreed_valid = 1;
    // The agreed span shrinks to the single committed tick.
    g.agreed_span_lo = g.agreed_through = through;
    if (ZNetHashConfirm *w = rb_window()) rb_prime_keeping_peer_commits(w, through);
    rb_advertise_agreed_resolved(through);
    rb_log("psxzorvek: rb episode commit through=%u (tip-hold)", through);
    rb_set_last_commit_epoch(epoch);
    rb_drop_stashed_begin(epoch);
    if (ZNetSession *s = rb_session(); s && through)
        for (int i = 0; i < kCommitSends; ++i) znet_session_send_rb_sync(s, epoch, 0, through, 0, 0, 3, 0);
    znet_rb_session_reset(g.rb);
    r.needs_advance = 0;
    g.episode_snap_applied = 0;
    g.empty_span_verify_pending = 0;
    rb_clear_episode_wire_state();
    rb_pin_drop();
    r.bl_mismatch_streak = 0;
    g.bl_fork_cap = 0;
    g.peer_nack_floor = 0;
    // Starts the holdoff after the hold; stamp keeps the start time nonzero.
    g.post_tip_hold_holdoff_t0_ms = stamp(rb_now_ms());
    psx_netplay_timesync_on_episode_boundary();
}

// Gathers the inputs, lets rb_tip_release_decide judge them, stores the state it hands back and
// then acts. Does nothing without a session or outside the hold.
void rb_tip_hold_release_step(void) {
    RbGlue &g = rb_glue();
    if (!rb_session() || !rb_tip_holding()) return;
    RbTipReleaseIn in{};
    in.through = znet_rb_get_target_tick(g.rb);
    in.sim = rb_sim_tick();
    in.now_ms = rb_now_ms();
    in.has_entry = s_tip.enter_ms != 0;
    // The subtraction is unsigned, so a clock reading before the entry stamp must yield 0 instead
    // of a huge time that would look like an expired hold.
    in.elapsed_ms = in.has_entry && in.now_ms >= s_tip.enter_ms ? in.now_ms - s_tip.enter_ms : 0;
    in.quiet_t0_ms = s_tip.quiet_t0_ms;
    in.hold_until = s_tip.until;
    in.slack = znet_rb_get_tip_seal_slack(g.rb);
    in.runway = znet_rb_get_tip_runway(g.rb);
    in.coalesce_n = s_tip.coalesce_n;
    in.block_quiet = s_tip.block_quiet;
    in.rereplay_pending = s_tip.rereplay_pending;
    uint16_t live = 0;
    // The local side is judged by the pad as it is now, the remote side by the frames at the
    // target.
    in.held_local = local_seat_or_none() >= 0 && psx_netplay_live_pad_buttons(&live) && live != kNone16;
    read_wire(in.through, in.runway, &in.held_remote, &in.pending);
    in.remote_tip = highest_remote_tick();
    const RbTipReleaseOut out = rb_tip_release_decide(in);
    // Stored even when there is no commit, since the next pass feeds both values in again.
    s_tip.block_quiet = out.block_quiet;
    s_tip.quiet_t0_ms = out.quiet_t0_ms;
    log_note(in, out);
    if (!out.commit) return;
    // A deferred redo goes before the commit. The hold is checked again because the flush may have
    // ended it.
    if (!rb_flush_tip_hold_deferred_rereplay() && rb_tip_holding()) rb_finalize_tip_hold();
}

extern "C" {

// No slack while a redo is pending; otherwise the session's own value.
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) {
    return s_tip.rereplay_pending ? 0 : znet_rb_get_tip_seal_slack(rb_glue().rb);
}
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return s_tip.rereplay_pending; }
// Zero means no redo is waiting, so a leftover origin is not reported.
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return s_tip.rereplay_pending ? s_tip.rereplay_from : 0; }

// Ignored outside the hold. Setting the flag also drops a quiet period already being timed, so it
// has to begin anew; clearing the flag leaves the timer alone.
void psx_netplay_rb_tip_hold_block_quiet(int flag) {
    if (!rb_tip_holding()) return;
    s_tip.block_quiet = flag ? 1 : 0;
    if (flag) s_tip.quiet_t0_ms = 0;
}

}  // extern "C"
