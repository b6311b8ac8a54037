// The follower side of a peer's episode announcement: an extension of the running episode, the
// tie-break of two seats that began at once (the lower initiator bits keep theirs), refusals
// answered with a NACK, a BEGIN stashed while a local episode runs, a JOIN for a load the
// simulation has not reached, or a new follower episode sealed and exported. Also the owner's
// re-announcement while seal and baseline last. Main thread.
#include <cstdio>

#include "netplay_rb_internal.h"
#include "netplay_sched.h"

namespace {

const uint64_t kBeginRexmitMs = 40;
const uint32_t kRepeatLogEvery = 32;

struct BeginRecord {
    int valid;
    uint32_t epoch, mismatch, load, target;
    int seat;
    uint32_t flags;
};

struct Follower {
    BeginRecord stash;
    int stash_logged;
    BeginRecord join;
    int joining;
    uint32_t join_logged_epoch;
    int64_t last_commit_epoch;
    int64_t last_abort_epoch;
    uint64_t seal_wait_ms;
    uint64_t last_begin_rexmit_ms;
    uint32_t begin_rexmits;
    int begin_rexmit_logged;
    // Tie-break log latches.
    uint32_t win_our, win_peer, win_suppressed;
    RbFollowNack nack;
    uint32_t refused_epoch, refused_load, refused_repeats;
    int refused_valid;
};

Follower fresh(void) {
    Follower f{};
    f.join_logged_epoch = kRbNone;
    f.last_commit_epoch = f.last_abort_epoch = -1;
    f.win_our = f.win_peer = kRbNone;
    return f;
}

Follower s_f = fresh();

void arm_nack(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, int log) {
    s_f.nack = RbFollowNack{1, epoch, m, l, t, seat, 0};
    rb_send_follow_nack(epoch, m, l, seat, log);
    s_f.nack.sends = 1;
}

// A refusal of steps that print their own line: the NACK is armed and sent at once.
void refuse_logged(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat) { arm_nack(epoch, m, l, t, seat, 1); }

}  // namespace

// A refusal by reason: repeats of one (epoch, load) are counted and print once per 32; one NACK
// is sent while it is pending, and a repeat after it is done sends it again. 1 for a new refusal
// whose NACK was already pending, else 0.
int rb_follow_refuse_nack(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, const char *why) {
    const bool repeat = s_f.refused_valid && s_f.refused_epoch == epoch && s_f.refused_load == l;
    const bool said = why && *why;
    if (repeat) {
        if (++s_f.refused_repeats % kRepeatLogEvery == 0)
            rb_log("psxzorvek: rb follow REFUSED (+%u similar epoch=%u load=%u)%s%s", s_f.refused_repeats, epoch, l,
                   said ? " — " : "", said ? why : "");
    } else {
        if (s_f.refused_valid && s_f.refused_repeats)
            rb_log("psxzorvek: rb follow REFUSED (+%u similar epoch=%u load=%u)", s_f.refused_repeats,
                   s_f.refused_epoch, s_f.refused_load);
        s_f.refused_valid = 1;
        s_f.refused_epoch = epoch;
        s_f.refused_load = l;
        s_f.refused_repeats = 0;
        if (said) rb_log("psxzorvek: rb follow REFUSED epoch=%u load=%u — %s", epoch, l, why);
    }
    if (s_f.nack.pending && s_f.nack.epoch == epoch && s_f.nack.load == l) return repeat ? 0 : 1;
    arm_nack(epoch, m, l, t, seat, repeat ? 0 : 1);
    return 0;
}

namespace {

void stash(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, uint32_t flags) {
    s_f.stash = BeginRecord{1, epoch, m, l, t, seat, flags};
    if (!s_f.stash_logged)
        rb_log("psxzorvek: rb BEGIN stashed epoch=%u load=%u target=%u (local episode still active — apply when idle)",
               epoch, l, t);
    s_f.stash_logged = 1;
}

// 1 when the BEGIN was settled by the tie-break (dropped), 0 to go on.
bool tie_break(uint32_t epoch) {
    RbGlue &g = rb_glue();
    const uint32_t ours = znet_rb_get_epoch_id(g.rb);
    const uint32_t p = epoch & 7, o = ours & 7;
    const uint32_t phase = znet_rb_get_phase(g.rb);
    if ((phase == ZNET_RB_SEAL || phase == ZNET_RB_BASELINE) && p < o) {
        rb_log("psxzorvek: rb tie-break YIELD our epoch=%u to peer epoch=%u (slot %u beats %u%s)", ours, epoch, p, o,
               g.episode_snap_applied ? "; post-snap" : "");
        g.abort_wire_class = 0;
        rb_replay().yielding = 1;
        rb_abort_episode("tie-break yield (dual initiation)");
        rb_replay().yielding = 0;
        g.rewind_cooldown_until = 0;
        return false;
    }
    if (o < p) {
        if (s_f.win_our == ours && s_f.win_peer == epoch) {
            s_f.win_suppressed++;
            return true;
        }
        if (s_f.win_suppressed) rb_log("psxzorvek: rb tie-break WIN (suppressed %u repeats)", s_f.win_suppressed);
        s_f.win_suppressed = 0;
        s_f.win_our = ours;
        s_f.win_peer = epoch;
        rb_log("psxzorvek: rb tie-break WIN our epoch=%u over peer epoch=%u (slot %u beats %u) — drop", ours, epoch, o, p);
        return true;
    }
    return false;
}

// The frontier a follower may load from: 1 when l lies behind it (or it cannot be judged).
bool within_frontier(uint32_t l, uint32_t *frontier) {
    RbGlue &g = rb_glue();
    if (ZNetHashConfirm *w = rb_window()) znet_hc_heal_stale_gap(w);
    if (g.snaps && rbe_snap_ring_count(g.snaps)) rb_heal_agreed_watermark_if_aged_out();
    rb_advance_agreed_watermark_from_hc();
    ZNetHashConfirm *w = rb_window();
    uint32_t h = 0;
    if (g.agreed_valid)
        h = g.agreed_through;
    else if (w && rb_hc_confirms(znet_hc_resolved_through(w)))
        h = znet_hc_resolved_through(w);
    else
        return true;
    if (g.snaps && rbe_snap_ring_count(g.snaps) && h < rbe_snap_ring_oldest_tick(g.snaps)) return true;
    const uint32_t core = znet_rb_resolved_through(g.rb);
    if (core > h) h = core;
    *frontier = h;
    return h >= l;
}

// The movie's gate of a peer's episode: 0 when refused (logged, the NACK armed). The lockstep
// window is one of ticks: a peer that mispredicted past its end was right to invent there, even
// while this side's own tick still lies inside it.
bool movie_gate(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, uint32_t flags) {
    rb_in_fmv_defer_rewind_window();
    const bool mk = rb_media_kf_enabled(), lockstep = rb_in_fmv_lockstep_window() && !rb_fmv_lockstep_over_at(m);
    const char *hold = rb_fmv().unmatched_desync ? " [DESYNC hold]" : "";
    if ((!(flags & 4) && lockstep && !rb_want_heal_kf(m, l)) || ((flags & 4) && !mk && lockstep)) {
        rb_log("psxzorvek: rb follow REFUSED epoch=%u load=%u — FMV lockstep%s", epoch, l, hold);
        refuse_logged(epoch, m, l, t, seat);
        return false;
    }
    if ((flags & 4) && !mk) {
        rb_log("psxzorvek: rb follow REFUSED epoch=%u — MEDIA-KF disabled but peer requested media episode", epoch);
        refuse_logged(epoch, m, l, t, seat);
        return false;
    }
    return true;
}

void follow_media_state(uint32_t m, uint32_t l, uint32_t t, uint32_t flags) {
    RbFmv &f = rb_fmv();
    if (!rb_media_kf_enabled()) {
        f.post_fmv_heal_kf = 0;
        return;
    }
    if (!(flags & 4)) {
        if (rb_want_heal_kf(m, l)) f.media_kf_episode = 1;
        f.post_fmv_heal_kf = 0;
        return;
    }
    f.media_kf_episode = 1;
    if (l <= t && t <= l + 4 && l < m && rb_post_fmv_heal_eligible()) {
        f.post_fmv_heal_kf = 1;
        f.heal_fork_tick = m;
    }
}

void start(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, uint32_t flags) {
    RbGlue &g = rb_glue();
    if (epoch >> 3 > g.epoch) g.epoch = epoch >> 3;
    ZNetRbEpisode ep{};
    ep.epoch_id = epoch;
    ep.mismatch_tick = m;
    ep.load_tick = l;
    ep.target_tick = t;
    ep.corrected_seat = seat;
    ep.from_peer_notice = 1;
    ep.corr_flags = (uint8_t)(flags & 1);
    if (!znet_rb_begin_episode(g.rb, &ep)) return;
    psx_netplay_timesync_on_episode_boundary();
    rb_clear_episode_wire_state();
    follow_media_state(m, l, t, flags);
    g.episode_snap_applied = 0;
    g.pending_resume_valid = 0;
    g.empty_span_verify_pending = 0;
    s_f.nack.pending = 0;
    if (s_f.stash.valid && s_f.stash.epoch == epoch) s_f.stash.valid = 0;
    s_f.stash_logged = 0;
    rb_ownership().replay_catchup_cap = t;
    znet_rb_seal_inputs(g.rb, l, t);
    s_f.seal_wait_ms = rb_now_ms();
    rb_export_local_seals();
    rb_log("psxzorvek: rb follow epoch=%u mismatch=%u load=%u target=%u media_kf=%d (snaps=%u local_slot=%d)", epoch, m,
           l, t, rb_fmv().media_kf_episode, g.snaps ? (unsigned)rbe_snap_ring_count(g.snaps) : 0u, rb_local_seat());
    rb_unstash_seal_rows(epoch);
    if (znet_rb_get_phase(g.rb) != ZNET_RB_SEAL) return;
    if (znet_rb_all_peer_seal_rows_complete(g.rb))
        rb_enter_awaiting_baseline();
    else
        rb_apply_stashed_baseline();
}

}  // namespace

void rb_begin_follower(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, uint32_t flags) {
    RbGlue &g = rb_glue();
    if (!g.rb) return;
    const bool active = rb_episode_active();
    const uint32_t ours = active ? znet_rb_get_epoch_id(g.rb) : 0;
    if (active && ours == epoch && znet_rb_get_load_tick(g.rb) == l) {
        const uint32_t o = znet_rb_get_target_tick(g.rb);
        if (t > o || ((flags & 2) && t >= o)) {
            rb_tip_extend_follow(epoch, m, t, seat, flags);
            return;
        }
    }
    if (active && ours != epoch && rb_tip_holding()) {
        rb_log("psxzorvek: rb tip-hold yield FOLLOW new epoch=%u (was epoch=%u) — tip-hold commit", epoch, ours);
        rb_finalize_tip_hold();
    }
    if (rb_episode_active() && ours != epoch && (ours & 7) != (epoch & 7) && tie_break(epoch)) return;
    if (!rb_episode_active()) {
        if ((int64_t)epoch == s_f.last_commit_epoch) {
            rb_follow_refuse_nack(epoch, m, l, t, seat, "already committed (zombie epoch)");
            return;
        }
        // A BEGIN repeated before the abort reached its owner, or reordered behind it.
        if ((int64_t)epoch == s_f.last_abort_epoch) {
            rb_follow_refuse_nack(epoch, m, l, t, seat, "already aborted (zombie epoch)");
            return;
        }
        // A load both digests agree on is no zombie: the owner's view of the agreement only lags
        // this side's (a frame commit or frontier still in flight).
        if (g.agreed_valid && l < g.agreed_through && !s_f.joining && !rb_hc_confirms(l)) {
            char why[64];
            std::snprintf(why, sizeof why, "behind agreed tip=%u (zombie load)", g.agreed_through);
            rb_follow_refuse_nack(epoch, m, l, t, seat, why);
            return;
        }
    } else {
        if (znet_rb_get_epoch_id(g.rb) != epoch && (int64_t)epoch != s_f.last_commit_epoch)
            stash(epoch, m, l, t, seat, flags);
        return;
    }
    if (!movie_gate(epoch, m, l, t, seat, flags)) return;
    const bool media = rb_media_kf_enabled() && ((flags & 4) || rb_want_heal_kf(m, l));
    if (media && (!g.snaps || !rbe_snap_ring_has(g.snaps, l))) {
        rb_log("psxzorvek: rb follow skip-snap load=%u (ownership chain tip)", l);
    } else if (!g.snaps || !rbe_snap_ring_has(g.snaps, l)) {
        if (rb_sim_tick() <= l) {
            if (!(s_f.join.valid && s_f.join_logged_epoch == epoch))
                rb_log("psxzorvek: rb follow DEFER epoch=%u load=%u — not reached yet (sim=%u); joining when it arrives",
                       epoch, l, rb_sim_tick());
            s_f.join_logged_epoch = epoch;
            s_f.join = BeginRecord{1, epoch, m, l, t, seat, flags};
            return;
        }
        rb_log("psxzorvek: rb follow REFUSED epoch=%u load=%u — snap missing (ring count=%u newest=%u)", epoch, l,
               g.snaps ? (unsigned)rbe_snap_ring_count(g.snaps) : 0u, g.snaps ? rbe_snap_ring_newest_tick(g.snaps) : 0u);
        refuse_logged(epoch, m, l, t, seat);
        return;
    }
    uint32_t frontier = 0;
    const bool media_span = rb_media_kf_enabled() &&
                            ((flags & 4) || rb_fmv_tick_unsafe_for_episode(l) || rb_fmv_tick_unsafe_for_episode(m));
    if (!within_frontier(l, &frontier)) {
        if (!media_span) {
            rb_log("psxzorvek: rb follow REFUSED epoch=%u load=%u — past frontier=%u (unconfirmed tip)", epoch, l,
                   frontier);
            refuse_logged(epoch, m, l, t, seat);
            return;
        }
        rb_log("psxzorvek: rb follow MEDIA-KF allow load=%u past frontier=%u (keyframe reconciles)", l, frontier);
    }
    start(epoch, m, l, t, seat, flags);
}

int rb_apply_stashed_begin(void) {
    RbGlue &g = rb_glue();
    if (!s_f.stash.valid || !g.rb || rb_episode_active()) return 0;
    const BeginRecord b = s_f.stash;
    s_f.stash.valid = 0;
    if ((int64_t)b.epoch == s_f.last_commit_epoch) return 0;
    rb_log("psxzorvek: rb BEGIN unstash epoch=%u load=%u target=%u", b.epoch, b.load, b.target);
    rb_begin_follower(b.epoch, b.mismatch, b.load, b.target, b.seat, b.flags);
    return rb_episode_active() ? 1 : 0;
}

int rb_apply_due_join(void) {
    RbGlue &g = rb_glue();
    if (!s_f.join.valid || !g.rb || rb_episode_active() || rb_sim_tick() <= s_f.join.load) return 0;
    const BeginRecord b = s_f.join;
    s_f.join.valid = 0;
    if ((int64_t)b.epoch == s_f.last_commit_epoch) return 0;
    rb_log("psxzorvek: rb follow JOIN epoch=%u load=%u (sim=%u)", b.epoch, b.load, rb_sim_tick());
    s_f.joining = 1;
    rb_begin_follower(b.epoch, b.mismatch, b.load, b.target, b.seat, b.flags);
    s_f.joining = 0;
    return rb_episode_active() ? 1 : 0;
}

void rb_maybe_rexmit_begin(void) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !rb_episode_active() || znet_rb_is_from_peer_notify(g.rb)) return;
    const uint32_t phase = znet_rb_get_phase(g.rb);
    if ((phase != ZNET_RB_SEAL && phase != ZNET_RB_BASELINE) || rb_baseline().peer_ok) return;
    const uint64_t now = rb_now_ms();
    if (s_f.begin_rexmits && now - s_f.last_begin_rexmit_ms < kBeginRexmitMs) return;
    s_f.last_begin_rexmit_ms = now;
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb);
    const uint32_t load = znet_rb_get_load_tick(g.rb), target = znet_rb_get_target_tick(g.rb);
    if (s_f.begin_rexmits++ && !s_f.begin_rexmit_logged) {
        s_f.begin_rexmit_logged = 1;
        rb_log("psxzorvek: rb BEGIN rexmit epoch=%u load=%u target=%u", epoch, load, target);
    }
    const int seat = znet_rb_get_corrected_slot(g.rb);
    znet_session_send_rb_sync(s, epoch, znet_rb_get_mismatch_tick(g.rb), load, target, (uint8_t)(seat < 0 ? 0 : seat), 1,
                              rb_begin_flags());
}

RbFollowNack &rb_follow_nack(void) { return s_f.nack; }
uint64_t rb_seal_wait_ms(void) { return s_f.seal_wait_ms; }
void rb_set_seal_wait_ms(uint64_t ms) { s_f.seal_wait_ms = ms; }
void rb_set_last_commit_epoch(uint32_t epoch) {
    s_f.last_commit_epoch = epoch;
    rb_drop_stashed_begin(epoch);
}

void rb_drop_stashed_begin(uint32_t epoch) {
    if (s_f.stash.valid && s_f.stash.epoch == epoch) s_f.stash.valid = 0;
}
void rb_set_last_abort_epoch(uint32_t epoch) { s_f.last_abort_epoch = epoch; }

int rb_begin_stashed(uint32_t *epoch) {
    if (!s_f.stash.valid) return 0;
    if (epoch) *epoch = s_f.stash.epoch;
    return 1;
}

int rb_join_pending(uint32_t *epoch, uint32_t *load) {
    if (!s_f.join.valid) return 0;
    if (epoch) *epoch = s_f.join.epoch;
    if (load) *load = s_f.join.load;
    return 1;
}

void rb_follower_clear_episode(void) {
    s_f.begin_rexmits = 0;
    s_f.begin_rexmit_logged = 0;
    s_f.last_begin_rexmit_ms = 0;
    s_f.seal_wait_ms = 0;
}

void rb_follower_reset(void) {
    s_f = fresh();
}
