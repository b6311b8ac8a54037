// The start of a rollback episode: whether one may begin now, its load tick and target, the
// core's episode record, the announcement to the peers; and its end by abort. Each refusal or
// deferral line is printed once per simulated tick or value. Main thread.
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "psx_run_loop.h"

namespace {

uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Prints how many repeats refuse() swallowed since its last full line, then starts the count
// again; with none there is no output.
void flush_refusals(void) {
    RbGlue &g = rb_glue();
    if (g.refused_repeats)
        rb_log("psxzorvek: rb begin REFUSED (+%u similar for mismatch=%u)", g.refused_repeats, g.last_refused_mismatch);
    g.refused_repeats = 0;
}

// The result is 0 on both paths, so the caller can return it as its own. Three refusals of
// mismatch 500 print one full line and count two repeats; a refusal of 510 then prints "+2 similar
// for mismatch=500" before its own line.
int refuse(uint32_t m, int seat) {
    RbGlue &g = rb_glue();
    if (m == g.last_refused_mismatch) {
        g.refused_repeats++;
        return 0;
    }
    flush_refusals();
    ZNetHashConfirm *w = rb_window();
    rb_log("psxzorvek: rb begin REFUSED mismatch=%u slot=%d — no confirmed snap (ring count=%u oldest=%u newest=%u hc=%u "
           "agreed=%u)",
           m, seat, (unsigned)rbe_snap_ring_count(g.snaps), rbe_snap_ring_oldest_tick(g.snaps),
           rbe_snap_ring_newest_tick(g.snaps), w ? znet_hc_resolved_through(w) : 0,
           g.agreed_valid ? g.agreed_through : 0);
    g.last_refused_mismatch = m;
    return 0;
}

// A floor of 0 means that no peer has refused a load. Otherwise a load must lie strictly above it:
// with floor 120, tick 121 passes and 120 does not.
bool nack_allows(uint32_t t) {
    const uint32_t floor = rb_glue().peer_nack_floor;
    return !floor || floor < t;
}

// A post-movie heal's keyframe carries the state whatever the fork cap: its load ignores it.
int heal_bypass(uint32_t m, uint32_t *load) {
    RbGlue &g = rb_glue();
    const RbFmv &f = rb_fmv();
    // The search starts from the mismatch itself instead of the fork cap, which is what lets the
    // load land at or above the cap. It needs media keyframes, a heal asked for or running, and at
    // least one snapshot.
    if (!rb_media_kf_enabled() || !(f.request_post_fmv_heal || f.post_fmv_heal_kf) || !rbe_snap_ring_count(g.snaps) ||
        !rb_choose_load_tick_inner(m, load))
        return 0;
    if (g.said_heal_bypass != g.bl_fork_cap)
        rb_log("psxzorvek: rb choose_load fork cap %u bypass load=%u (bisect window empty; MEDIA_KF heal transfers the pin)",
               g.bl_fork_cap, *load);
    g.said_heal_bypass = g.bl_fork_cap;
    return 1;
}

// The movie's gates of a new episode: 1 when it may begin (each refusal printed once per tick).
bool movie_gates(uint32_t m, uint32_t s) {
    RbFmv &f = rb_fmv();
    // Called for its side effect, the result being dropped: it runs the settle step and the desync
    // hold's expiry, so the movie fields read below match the current tick.
    rb_in_fmv_defer_rewind_window();
    const bool mk = rb_media_kf_enabled();
    // With media keyframes on, a heal or a platform nondeterminism episode may begin inside the
    // lockstep window, because its state comes with the keyframe. An ordinary mismatch is turned
    // away there.
    const bool media_ok = mk && (f.media_kf_episode || f.request_post_fmv_heal || f.post_fmv_heal_kf || f.platform_nondet);
    if (rb_in_fmv_lockstep_window() && !media_ok) {
        if (f.said_begin_fmv != s)
            rb_log("psxzorvek: rb begin REFUSED mismatch=%u — FMV lockstep (no tip episode; admit waits for wire)%s", m,
                   f.unmatched_desync ? " [DESYNC hold]" : "");
        f.said_begin_fmv = s;
        return false;
    }
    // Without keyframes the mismatch tick itself must lie outside the movie's range. With them the
    // check moves to movie_load_ok, which looks for a snapshot at the load.
    if (!mk && rb_fmv_tick_unsafe_for_episode(m)) {
        if (f.said_begin_fmv != s)
            rb_log("psxzorvek: rb begin REFUSED mismatch=%u — FMV media-range (lo=%u hi=%u settle_until=%u; no episode "
                   "into media)",
                   m, f.media_lo, f.media_hi, f.settle_until);
        f.said_begin_fmv = s;
        return false;
    }
    return true;
}

// A load in the movie's range needs media keyframes and the load's own snapshot.
bool movie_load_ok(uint32_t m, uint32_t load) {
    const RbFmv &f = rb_fmv();
    if (!rb_fmv_tick_unsafe_for_episode(load) && !rb_fmv_tick_unsafe_for_episode(m)) return true;
    if (!rb_media_kf_enabled()) {
        rb_log("psxzorvek: rb begin REFUSED mismatch=%u load=%u — FMV media-range load (lo=%u hi=%u settle_until=%u)", m,
               load, f.media_lo, f.media_hi, f.settle_until);
        return false;
    }
    if (!rbe_snap_ring_has(rb_glue().snaps, load)) {
        rb_log("psxzorvek: rb begin REFUSED mismatch=%u load=%u — MEDIA-KF needs snap at load", m, load);
        return false;
    }
    return true;
}

// A post-movie heal only applies the host's keyframe: its target is its load. 0 when the heal
// keeps failing at one fork (it becomes platform nondeterminism and nothing begins).
bool post_fmv_heal(uint32_t m, uint32_t load, uint32_t s, uint32_t *target) {
    RbGlue &g = rb_glue();
    RbFmv &f = rb_fmv();
    // For anything but a heal this is a pass-through: true, with the target untouched.
    if (!f.request_post_fmv_heal || !rb_post_fmv_heal_eligible()) return true;
    // Counts begins of a heal at one and the same fork. The first sets the count to 1, the second
    // and third raise it to 2 and 3, and the fourth makes it 4, which ends the loop. A different
    // fork starts again at 1.
    if (f.heal_loop_fork && m == f.heal_loop_fork) {
        if (++f.heal_loop_count > 3) {
            const uint32_t live = rb_session() ? s : m;
            rb_log("psxzorvek: rb DESYNC — post-FMV heal loop storm fork=%u (%u×) — tip+1 platform nondet; §114 "
                   "keep-live KF stream, cooldown %u ticks",
                   m, f.heal_loop_count, 600u);
            f.request_post_fmv_heal = f.post_fmv_heal_kf = 0;
            // Must come before the cooldown is raised: it calls rb_clear_rewind_cooldown, which
            // would undo a cooldown set earlier.
            rb_post_fmv_platform_nondet_enter(load, m, live, "heal loop storm");
            if (live + 600 > g.rewind_cooldown_until) g.rewind_cooldown_until = live + 600;
            rb_replay().promote_sweep = 1;
            rb_log("psxzorvek: rb rewind cooldown until sim=%u (%s)", g.rewind_cooldown_until,
                   "DESYNC post-FMV heal loop storm");
            return false;
        }
    } else {
        f.heal_loop_fork = m;
        f.heal_loop_count = 1;
    }
    if (*target == load)
        rb_log("psxzorvek: rb begin post-FMV heal KF apply-only load=%u mismatch=%u loop=%u", load, m, f.heal_loop_count);
    else
        rb_log("psxzorvek: rb begin post-FMV heal KF CAP target %u→%u (apply-only; mismatch=%u load=%u loop=%u)", *target,
               load, m, load, f.heal_loop_count);
    // From here the heal counts as running and no longer as requested. heal_fork_tick records the
    // mismatch, which after_release() wants passed before it drops the sticky state.
    f.post_fmv_heal_kf = 1;
    f.heal_fork_tick = m;
    f.request_post_fmv_heal = 0;
    g.peer_ahead_light_episode = 0;
    *target = load;
    return true;
}

// The load tick of mismatch m: 1 with *load, else 0 (the refusal is the caller's).
int choose_load(uint32_t m, uint32_t *load) {
    RbGlue &g = rb_glue();
    const uint32_t cap = g.bl_fork_cap;
    // A cap of 0 means that no baseline has failed, so the plain search from the mismatch is
    // enough and just the NACK floor can veto its result.
    if (!cap) {
        if (!rb_choose_load_tick_inner(m, load)) return 0;
        if (g.peer_nack_floor && g.peer_nack_floor >= *load) {
            if (g.said_nack != *load)
                rb_log("psxzorvek: rb choose_load refuse load=%u ≤ peer NACK floor %u", *load, g.peer_nack_floor);
            g.said_nack = *load;
            return 0;
        }
        return 1;
    }
    uint32_t l = 0;
    // Under a cap the search starts from the lower of mismatch and cap, and the result must lie
    // strictly below the cap. With cap 200 and mismatch 230 the search is asked for 200: a load of
    // 195 is taken, a load of 200 refused, since the cap marks a baseline that did not match.
    if (rbe_snap_ring_count(g.snaps) && rb_choose_load_tick_inner(m < cap ? m : cap, &l)) {
        if (g.peer_nack_floor && g.peer_nack_floor >= l) {
            if (g.said_nack != l)
                rb_log("psxzorvek: rb choose_load refuse load=%u ≤ peer NACK floor %u (fork cap %u — no mutually-loadable "
                       "snap)",
                       l, g.peer_nack_floor, cap);
            g.said_nack = l;
        } else if (l < cap) {
            if (g.said_bisect != l) rb_log("psxzorvek: rb choose_load bisect load=%u (< fork cap %u)", l, cap);
            g.said_bisect = l;
            *load = l;
            return 1;
        } else {
            if (g.said_cap_refuse != cap)
                rb_log("psxzorvek: rb choose_load refuse load=%u ≥ fork cap %u (no provably-safe snap below the "
                       "mismatched baseline)",
                       l, cap);
            g.said_cap_refuse = cap;
        }
    }
    // Reached when the capped search found nothing usable; a post-movie heal may still get a load,
    // anything else gets 0.
    return heal_bypass(m, load);
}

// Two corrections of the chosen load, in this order: up towards what the peer has resolved, then
// to the tick a peer-ahead request forces. The second wins when both apply, and it may also lower
// the load.
void adjust_load(uint32_t m, uint32_t *load) {
    RbGlue &g = rb_glue();
    const uint32_t r = g.peer_resolved_through;
    if (*load < r && m && r < m && g.snaps) {
        // Walks down from the peer's resolved tick and stops at the first snapshot above the NACK
        // floor. With load 90, resolved 97, mismatch 100 and snapshots at 92 and 95, the load
        // becomes 95. If none is found the load stays.
        for (uint32_t i = r < m - 1 ? r : m - 1; i > *load; --i) {
            if (rbe_snap_ring_has(g.snaps, i) && r >= i && nack_allows(i)) {
                rb_log("psxzorvek: rb begin raise load %u→%u (peer_resolved=%u — avoid zombie load)", *load, i, r);
                *load = i;
                break;
            }
        }
    }
    // The forced tick must lie before the mismatch and above the NACK floor. It needs a snapshot,
    // or must be the very tick both sides agreed on.
    const uint32_t f = g.peer_ahead_force_load;
    if (f && f < m && nack_allows(f) &&
        (rbe_snap_ring_has(g.snaps, f) || (g.agreed_valid && g.agreed_through == f)) && *load != f) {
        rb_log("psxzorvek: rb begin peer-ahead force load %u→%u", *load, f);
        *load = f;
    }
}

// The target stopped at the newest remote tip (never below the mismatch or the load, unless the
// span cap already is).
uint32_t cap_at_remote_tips(uint32_t m, uint32_t load, uint32_t target) {
    // The floor is itself held to the target, so this step cannot raise it. Mismatch 100, load 96
    // and target 120 give 110 when the lowest remote tip is 110, but 100 when that tip is 90.
    const uint32_t floor = max_u(m, load) < target ? max_u(m, load) : target;
    const uint32_t capped = rb_cap_at_remote_tips(floor, target);
    if (capped < target)
        rb_log("psxzorvek: rb begin TIP CAP mismatch=%u load=%u target %u→%u (newest input every peer sent)", m, load,
               target, capped);
    return capped;
}

// A match that ends at a tick count never runs past its last tick: the span stops there.
uint32_t cap_at_match_end(uint32_t m, uint32_t load, uint32_t target) {
    // A tick count of 0 means no end. The caller has already refused a mismatch or load at or past
    // the end, so the last tick returned here cannot fall below either.
    const uint32_t ticks = rb_glue().match_ticks;
    if (!ticks || target < ticks) return target;
    rb_log("psxzorvek: rb begin END CAP mismatch=%u load=%u target %u→%u (the match's last tick)", m, load, target,
           ticks - 1);
    return ticks - 1;
}

// A media-keyframe episode: one touching a movie or its aftermath, or a heal.
void mark_media_episode(uint32_t m, uint32_t load) {
    RbFmv &f = rb_fmv();
    // An eligible episode whose mismatch and load both lie outside the movie's range becomes a
    // heal even if none was requested.
    bool v = rb_post_fmv_heal_eligible() && !rb_fmv_tick_unsafe_for_episode(load) && !rb_fmv_tick_unsafe_for_episode(m);
    if (f.post_fmv_heal_kf) {
        rb_want_heal_kf(m, load);
        v = true;
    }
    if (v || rb_want_heal_kf(m, load)) {
        rb_media_kf_clear_episode();
        f.media_kf_episode = 1;
    }
    // Narrower than media_kf_episode: an episode that merely touches the movie carries a keyframe
    // but is not recorded as a heal. The episode's light flag is worked out earlier, from the
    // value before this line.
    f.post_fmv_heal_kf = v;
}

}  // namespace

// Without a tip hold to repair it later, a committed span must hold every seat's real input: a
// peer seals its own row of a tick it has not sampled yet as an invented idle row, and both sides
// would replay and commit that. A target stops at the newest tick every remote seat has sent, and
// never below floor.
uint32_t rb_cap_at_remote_tips(uint32_t floor, uint32_t target) {
    ZNetSession *s = rb_session();
    const uint32_t mask = rb_peer_mask();
    uint32_t capped = target;
    for (int seat = 0; seat < 8; ++seat) {
        // A seat without a known tip does not lower the target. The floor is applied last and
        // therefore wins: target 120 with tips 114 and 117 gives 114 over floor 100, but 116 over
        // floor 116.
        uint32_t tip = 0;
        if ((mask >> seat & 1) && znet_session_remote_tip(s, seat, &tip) && tip < capped) capped = tip;
    }
    return max_u(capped, floor);
}

// Bit 0 marks a light episode and bit 2 a media keyframe, so both together are 5. The media flag
// must be settled by mark_media_episode before this is read for the announcement.
uint8_t rb_begin_flags(void) {
    const RbGlue &g = rb_glue();
    return (uint8_t)((znet_rb_get_corr_flags(g.rb) & 1) | (rb_fmv().media_kf_episode ? 4 : 0));
}

// Drops what an earlier episode left in the tip, baseline, seal, replay and follower parts. It
// runs on abort and again after the core accepts a new episode, before that episode's own marks
// are made.
void rb_clear_episode_wire_state(void) {
    rb_media_kf_clear_episode();
    rb_tip_state_clear();
    rb_realign().baseline_matched = 0;
    rb_replay_clear_episode();
    rb_baseline_clear_episode();
    rb_seals_clear_episode();
    rb_follower_clear_episode();
}

// Works in a fixed order: count the abort and tell the peers while the core still holds the epoch,
// then clear the local state, and reset the core last. The wire class and realign tick must be set
// by the caller beforehand, as they are put back to 1 and 0 after the send.
void rb_abort_episode(const char *reason) {
    RbGlue &g = rb_glue();
    rb_log("psxzorvek: rb episode ABORT — %s", reason);
    if (rb_episode_active()) {
        RbReplay &r = rb_replay();
        if (r.yielding) r.yielded++;
        else r.aborted++;
        rb_set_last_abort_epoch(znet_rb_get_epoch_id(g.rb));
    }
    ZNetSession *s = rb_session();
    // An abort that came from a peer is not sent back. The message goes out three times, so losing
    // one or two does not leave the peer in the episode.
    if (rb_episode_active() && s && !g.abort_from_peer)
        for (int i = 0; i < 3; ++i)
            znet_session_send_rb_sync(s, znet_rb_get_epoch_id(g.rb), g.abort_wire_class, g.abort_wire_realign_tick, 0, 0,
                                      2, 0);
    g.abort_wire_class = 1;
    g.abort_wire_realign_tick = 0;
    psx_netplay_timesync_on_episode_boundary();
    // A live realign still needs its pending load after the abort; in other cases the load belongs
    // to the dead episode and is dropped.
    if (!g.live_realign_pending) g.pending_load_valid = 0;
    g.pending_resume_valid = 0;
    g.empty_span_verify_pending = 0;
    g.episode_snap_applied = 0;
    psx_scheduler_top_level_resume_clear();
    rb_clear_episode_wire_state();
    g.peer_ahead_light_episode = 0;
    rb_fmv().post_fmv_heal_kf = 0;
    RbOwnership &o = rb_ownership();
    o.replay_catchup_cap = o.chain_hops = o.chain_origin_tip = 0;
    if (rb_episode_active()) {
        znet_rb_set_phase(g.rb, ZNET_RB_END);
        znet_rb_session_reset(g.rb);
    }
}

extern "C" {

// Returns 0 when nothing begins, 1 for a new episode, or the nonzero result of rb_tip_extend. The
// path is: handle a running episode, pass the movie and cooldown gates, pick the load, pick and
// cap the target, then register, seal and announce. A refusal before registration sends no
// announcement.
int psx_netplay_rb_begin_rewind(uint32_t m, int seat) {
    rb_note_rewind_call(m, seat);
    RbGlue &g = rb_glue();
    ZNetSession *session = rb_session();
    if (!g.bound || !session || !g.rb) return 0;
    // This fork was accepted as a platform difference, so rewinding to it again would repeat the
    // same heal. The pending heal request is dropped with it.
    if (g.platform_accepted_fork && m == g.platform_accepted_fork) {
        if (g.said_platform_fork != m)
            rb_log("psxzorvek: rb begin REFUSED mismatch=%u — §115 platform fork already accepted", m);
        g.said_platform_fork = m;
        rb_fmv().request_post_fmv_heal = 0;
        return 0;
    }
    if (rb_episode_active()) {
        // Growing the held episode is tried first. If that fails outside a tip hold, the running
        // episode goes on undisturbed. In a hold, an edge of the same or an unknown seat waits,
        // while one of another seat commits the hold and falls through to a fresh episode.
        if (const int took = rb_tip_extend(m, seat)) return took;
        if (!rb_tip_holding()) return 0;
        const int corr = znet_rb_get_corrected_slot(g.rb);
        if (seat < 0 || corr < 0 || seat == corr) {
            psx_netplay_rb_tip_hold_block_quiet(1);
            return 0;
        }
        rb_log("psxzorvek: rb tip-hold yield different seat corr=%d edge_slot=%d mismatch=%u — tip-hold commit", corr,
               seat, m);
        rb_finalize_tip_hold();
        rb_log("psxzorvek: rb tip-hold yielded — begin fresh episode mismatch=%u slot=%d", m, seat);
    }
    const uint32_t s = rb_sim_tick();
    // Empties the queue of the peers' resolved reports before the gates below read
    // peer_resolved_through. The sender is asked for right after each take because it refers to
    // the last one taken.
    for (uint32_t tick = 0; znet_session_take_rb_resolved(session, &tick);)
        rb_apply_peer_resolved((uint32_t)znet_session_rb_last_take_from(session), tick);
    if (!movie_gates(m, s)) return 0;
    const RbFmv &f = rb_fmv();
    RbOwnership &own = rb_ownership();
    // The cooldown holds back ordinary mismatches. Ownership chains, requested heals and platform
    // nondeterminism pass through it.
    if (s < g.rewind_cooldown_until && !own.chain && !f.request_post_fmv_heal && !f.platform_nondet) {
        if (g.said_cooldown != s)
            rb_log("psxzorvek: rb begin COOLDOWN mismatch=%u sim=%u until=%u streak=%u", m, s, g.rewind_cooldown_until,
                   rb_replay().bl_mismatch_streak);
        g.said_cooldown = s;
        return 0;
    }
    uint32_t load = 0;
    if (!choose_load(m, &load)) return refuse(m, seat);
    if (!own.chain) adjust_load(m, &load);
    else if (m && rbe_snap_ring_has(g.snaps, m - 1) && load != m - 1) {
        rb_log("psxzorvek: rb ownership force load %u→%u (chain tip; skip-snap=%d)", load, m - 1, 0);
        load = m - 1;
    }
    const uint32_t frontier = znet_rb_resolved_through(g.rb);
    if (rb_holdoff_in_effect() && frontier && frontier < load) {
        if (g.said_defer_holdoff != s)
            rb_log("psxzorvek: rb begin DEFER mismatch=%u load=%u frontier=%u — tip-hold agreed holdoff", m, load, frontier);
        g.said_defer_holdoff = s;
        return 0;
    }
    ZNetHashConfirm *w = rb_window();
    // Hash confirmation can stand in for the peer's resolved report: with load 200 and confirmed
    // digests through 205, the gate below lets the load through although the report is behind.
    const uint32_t hc_floor = w && rb_hc_confirms(znet_hc_resolved_through(w)) ? znet_hc_resolved_through(w) : 0;
    if (rb_peer_resolved_gate_blocks(load) && hc_floor < load) {
        if (g.said_defer_gate != s)
            rb_log("psxzorvek: rb begin DEFER mismatch=%u load=%u frontier=%u hc_floor=%u — peer RESOLVED", m, load,
                   g.peer_resolved_through, hc_floor);
        g.said_defer_gate = s;
        return 0;
    }
    flush_refusals();
    // A load was found, so the run of refusals is over. With the marker reset, a later refusal
    // prints in full even for the same mismatch.
    g.last_refused_mismatch = kRbNone;
    if (!movie_load_ok(m, load)) return 0;
    uint32_t target = max_u(znet_rb_suggest_target(g.rb, m, s), load);
    if (own.chain) target = max_u(target, own.chain_frontier);
    // A peer-ahead load wants a short replay: the target is cut to kRbPeerAheadDepth past the
    // load, and the ownership chain is dropped because its frontier would ask for the longer span.
    if (g.peer_ahead_force_load && load + kRbPeerAheadDepth < target) {
        rb_log("psxzorvek: rb begin peer-ahead light CAP target %u→%u (load=%u depth=%u)", target, load + kRbPeerAheadDepth,
               load, kRbPeerAheadDepth);
        target = load + kRbPeerAheadDepth;
        own.chain = 0;
        own.chain_frontier = own.replay_catchup_cap = own.chain_hops = own.chain_origin_tip = 0;
        g.peer_ahead_light_episode = 1;
        g.peer_ahead_force_load = 0;
    }
    if (load + kRbMaxSpan < target) {
        rb_log("psxzorvek: rb begin SPAN CAP mismatch=%u load=%u target %u→%u (max_span=%u)", m, load, target,
               load + kRbMaxSpan, kRbMaxSpan);
        target = load + kRbMaxSpan;
    }
    target = cap_at_remote_tips(m, load, target);
    // Stands before the end cap on purpose. With 3600 match ticks a mismatch at 3600 is refused
    // here, while one at 3599 goes on with target 3599; without this test the cap could put the
    // target below the load.
    if (g.match_ticks && max_u(m, load) >= g.match_ticks) {
        rb_log("psxzorvek: rb begin REFUSED mismatch=%u load=%u — past the match's last tick %u", m, load,
               g.match_ticks - 1);
        return 0;
    }
    target = cap_at_match_end(m, load, target);
    // Comes after the caps, as a heal pulls the target down to the load and a later step must not
    // work from the longer span.
    if (!post_fmv_heal(m, load, s, &target)) return 0;
    const uint32_t agreed = g.agreed_valid ? g.agreed_through : 0;
    ZNetRbEpisode ep{};
    // The counter sits above three bits of seat number, so two seats that begin at the same count
    // get different ids: count 5 at seat 2 gives 42. The counter advances even if the core then
    // refuses the episode.
    ep.epoch_id = ++g.epoch << 3 | ((uint32_t)rb_local_seat() & 7);
    ep.mismatch_tick = m;
    ep.load_tick = load;
    ep.target_tick = target;
    ep.corrected_seat = seat;
    // Light needs an agreed tick, a span the core accepts as a light candidate, no heal, and both
    // ends outside the movie's range.
    ep.corr_flags = g.agreed_valid && !f.post_fmv_heal_kf && !rb_fmv_tick_unsafe_for_episode(load) && !rb_fmv_tick_unsafe_for_episode(target) &&
                            znet_rb_is_light_tip_candidate_ex(load, target, agreed, znet_rb_get_light_tip_max_depth(g.rb))
                        ? 1
                        : 0;
    // Read by rb_post_fmv_heal_end as the fork of the heal that is ending.
    g.last_begin_mismatch = m;
    if (!znet_rb_begin_episode(g.rb, &ep)) return 0;
    psx_netplay_timesync_on_episode_boundary();
    // Leftovers go first and the media marks follow; in the other order the clearing would run
    // over the new episode's marks.
    rb_clear_episode_wire_state();
    mark_media_episode(m, load);
    rb_set_seal_wait_ms(rb_now_ms());
    g.episode_snap_applied = 0;
    g.pending_resume_valid = 0;
    g.empty_span_verify_pending = 0;
    own.replay_catchup_cap = target;
    znet_rb_seal_inputs(g.rb, load, target);
    // Sent after sealing and marking, so the flags describe this episode. An unknown seat of -1
    // goes out as 0, because the field is unsigned.
    znet_session_send_rb_sync(session, ep.epoch_id, m, load, target, (uint8_t)(seat < 0 ? 0 : seat), 1,
                              rb_begin_flags());
    rb_export_local_seals();
    rb_log("psxzorvek: rb begin epoch=%u mismatch=%u load=%u target=%u slot=%d light=%u media_kf=%d heal=%d (snaps=%u "
           "%u..%u local_slot=%d)",
           ep.epoch_id, m, load, target, seat, (unsigned)ep.corr_flags, f.media_kf_episode, f.post_fmv_heal_kf,
           (unsigned)rbe_snap_ring_count(g.snaps),
           rbe_snap_ring_oldest_tick(g.snaps), rbe_snap_ring_newest_tick(g.snaps), rb_local_seat());
    // The peers' rows may already be here, in which case the wait for seals is over at once.
    if (znet_rb_all_peer_seal_rows_complete(g.rb)) rb_enter_awaiting_baseline();
    return 1;
}

}  // extern "C"
