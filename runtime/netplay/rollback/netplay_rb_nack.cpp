// A follower's refusal sent with its confirmed frontier; and the owner's answer to one
// (RB_SYNC_NACK): the follower is ahead (it confirmed
// the span already) and the owner reopens a short episode from its frontier, or it is behind
// (no snapshot at the load, or input it cannot confirm) and the owner demotes its frontier and
// realigns, or, far past the load without a snapshot applied, only demotes the peer's frontier.
// Main thread.
#include <cstdio>

#include "netplay_commits_link.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"

namespace {

// Both ends of a refused follow run here. rb_send_follow_nack picks a confirmed tick this side can
// still back and sends it beside the refused load. On the side that opened the episode,
// rb_on_follow_nack compares the two ticks and goes to peer_ahead or peer_behind. Both move the
// frontiers first, then abort the episode with a class and realign tick left in the glue, and may
// afterwards realign Live; peer_ahead also tries to open a new rewind.
const uint32_t kDeepKeepLive = 8;

// t, t-1, ... 0: the first tick the ring holds, else t.
uint32_t walk_down(uint32_t t) {
    const RbeSnapRing *ring = rb_glue().snaps;
    if (!ring) return t;
    // With ticks 40 and 44 held, t=43 gives 40. Zero is tested before the decrement because the
    // unsigned counter would wrap. A miss returns t itself, so a caller that needs a real snapshot
    // must ask the ring again.
    for (uint32_t i = t;; --i) {
        if (rbe_snap_ring_has(ring, i)) return i;
        if (!i) return t;
    }
}

void abort_with(uint32_t cls, uint32_t realign, const char *why) {
    RbGlue &g = rb_glue();
    // rb_abort_episode takes just a reason, so the class and realign tick have to be in the glue
    // before the call. A realign of 0 names no tick.
    g.abort_wire_class = cls;
    g.abort_wire_realign_tick = realign;
    rb_abort_episode(why);
}

int other_seat(void) { return rb_local_seat() == 0 ? 1 : 0; }

// Reached when the peer's frontier is at or past the load, so replaying from that load would ask
// it to undo confirmed ticks. The agreed state is raised to its frontier, the episode is dropped,
// and a new one is tried with that frontier as the forced load.
void peer_ahead(int sender, uint32_t load, uint32_t frontier, bool applied, uint32_t live) {
    RbGlue &g = rb_glue();
    const int seats = g.binding.seats ? *g.binding.seats : 2;
    const int reopen = seats == 1 ? rb_local_seat() : other_seat();
    if (load > g.peer_nack_floor) {
        g.peer_nack_floor = load;
        rb_log("psxzorvek: rb peer NACK floor=%u (peer frontier=%u ahead — zombie/evicted)", load, frontier);
    }
    if (sender >= 0) rb_apply_peer_resolved((uint32_t)sender, frontier);
    // Agreement is raised here but not lowered: an agreed tick already at or past the peer's
    // frontier stays as it is.
    if (!g.agreed_valid || g.agreed_through < frontier) {
        g.agreed_valid = 1;
        g.agreed_span_lo = g.agreed_through = frontier;
    }
    rb_advertise_agreed_resolved(frontier);
    char why[96];
    std::snprintf(why, sizeof why, "peer follow NACK load=%u (peer tip=%u ahead)", load, frontier);
    abort_with(1, 0, why);
    // If this episode's snapshot was loaded, the machine no longer stands on its live state and
    // has to be realigned, to the newest held tick at or below the frontier. Otherwise Live was
    // not touched and plays on.
    if (applied) {
        uint32_t t = frontier;
        while (t >= 1 && !rbe_snap_ring_has(g.snaps, t)) --t;
        if (t >= 1) {
            rb_log("psxzorvek: rb NACK peer-ahead realign load=%u → %u (frontier=%u)", load, t, frontier);
            rb_schedule_live_realign(t, why);
        }
    } else {
        rb_log("psxzorvek: rb NACK keep-live peer-ahead load=%u frontier=%u live=%u (no rewind)", load, frontier, live);
    }
    rb_clear_rewind_cooldown(why);
    psx_netplay_hc_fork_recovery_clear();
    // The mismatch must lie after the load. With frontier=120 and live=118 it becomes 121; with
    // live=130 it stays 130.
    const uint32_t m = live > frontier + 1 ? live : frontier + 1;
    g.peer_ahead_force_load = frontier;
    rb_log("psxzorvek: rb peer-ahead light reopen mismatch=%u load=%u depth≤%u", m, frontier, kRbPeerAheadDepth);
    if (!psx_netplay_rb_begin_rewind(m, reopen)) {
        // A refused begin must not leave the forced load or the light flag behind, or a later,
        // unrelated episode would pick them up.
        g.peer_ahead_force_load = 0;
        g.peer_ahead_light_episode = 0;
        rb_log("psxzorvek: rb peer-ahead light reopen deferred (begin refused)");
    }
}

void keep_live_line(uint32_t demote, uint32_t realign, uint32_t live) {
    rb_log("psxzorvek: rb NACK keep-live demote=%u realign_wire=%u live=%u (snap never applied — no local rewind)", demote,
           realign, live);
}

// The closed hole nearest the live tick in the other seat's wire input after d: 1 with hs..he.
bool closed_hole(uint32_t d, uint32_t live, uint32_t *hs, uint32_t *he) {
    ZNetSession *s = rb_session();
    // Each later closed hole overwrites the earlier one. With d=10, live=16 and ticks 12, 13 and
    // 15 missing, the result is 15..15. A gap still open at the live tick is not reported, as its
    // input may yet arrive.
    bool found = false, in_hole = false;
    uint32_t start = 0;
    for (uint32_t t = d + 1; t <= live; ++t) {
        ZNetInputFrame f{};
        const bool present = znet_session_peek_remote_input(s, other_seat(), np_sched_wire_for_sim(t), &f) && f.valid;
        if (!present && !in_hole) {
            in_hole = true;
            start = t;
        } else if (present && in_hole) {
            in_hole = false;
            *hs = start;
            *he = t - 1;
            found = true;
        }
    }
    return found;
}

void peer_behind(uint32_t load, uint32_t frontier, bool applied, uint32_t live) {
    RbGlue &g = rb_glue();
    // The demote tick is the one before the load, or the peer's frontier when that is nonzero and
    // lower, then moved down to a held snapshot. Load=100 and frontier=90 with 88 as the nearest
    // snapshot give d=88.
    uint32_t d = load ? load - 1 : 0;
    if (frontier && frontier < d) d = frontier;
    char why[64];
    std::snprintf(why, sizeof why, "peer follow NACK load=%u", load);
    if (d) d = walk_down(d);
    // Nothing was loaded and Live is more than kDeepKeepLive ticks past d, so going back would
    // cost a long replay. The peer's recorded frontier is lowered, but Live and the hash window
    // stay. With d=88, live=97 comes here and live=96 does not.
    if (!applied && load < live && d && d < live && live - d > kDeepKeepLive) {
        const uint32_t soft = walk_down(load ? load - 1 : 0);
        if (g.agreed_valid && g.agreed_through >= load) g.agreed_span_lo = g.agreed_through = soft;
        if (frontier) {
            // Zero stands for no peer frontier known, so it is replaced as well as a value that is
            // too high.
            if (!g.peer_resolved_through || g.peer_resolved_through > frontier) g.peer_resolved_through = frontier;
            for (uint32_t &f : g.peer_frontier)
                if (f > frontier) f = frontier;
            g.peer_resolved_gate_expired = 0;
            g.peer_resolved_wait_t0_ms = 0;
            g.past_frontier_sticky = 1;
            znet_rb_demote_resolved_through(g.rb, frontier);
        }
        rb_pin_drop_from(load);
        abort_with(1, 0, why);
        rb_log("psxzorvek: rb NACK keep-live deep frontier=%u soft_agreed=%u live=%u load=%u (no demote Live; sticky peer "
               "gate)", frontier, soft, live, load);
        rb_clear_rewind_cooldown(why);
        return;
    }
    // From here the demotion is a full one: agreement, the core's resolved tick and the hash
    // window all go back to d, and pins from the load on are dropped, so that nothing still
    // vouches for the refused span.
    if (g.agreed_valid && g.agreed_through >= load) g.agreed_span_lo = g.agreed_through = d;
    znet_rb_demote_resolved_through(g.rb, d);
    if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, d);
    rb_pin_drop_from(load);
    // Without a snapshot at d there is nothing to go back to. The abort carries no realign tick,
    // and a 24-tick cooldown keeps the same rewind from being tried at once.
    if (!d || !g.snaps || !rbe_snap_ring_has(g.snaps, d)) {
        abort_with(1, 0, why);
        keep_live_line(d, 0, live);
        g.rewind_cooldown_until = live + 24;
        return;
    }
    // Live has not passed the refused load, so this side needs no rewind; the peer still gets d as
    // its realign tick.
    if (!applied && live <= load) {
        abort_with(0, d, why);
        keep_live_line(d, d, live);
        rb_clear_rewind_cooldown(why);
        return;
    }
    uint32_t r = d, hs = 0, he = 0;
    if (rb_session() && live > d && (!g.binding.seats || *g.binding.seats >= 2) && closed_hole(d, live, &hs, &he)) {
        rb_log("psxzorvek: rb wire hole %u..%u after demote=%u — realign there would stall", hs, he, d);
        const uint32_t newest = rbe_snap_ring_newest_tick(g.snaps);
        if (newest < he && !newest) {
            abort_with(1, 0, why);
            keep_live_line(d, 0, live);
            g.rewind_cooldown_until = live + 24;
            return;
        }
        if (newest < he) {
            r = newest;
        } else {
            // Replaying across a hole would stop at the missing input, so the realign moves to the
            // first snapshot at or after the hole's end. With a hole of 93..95 and snapshots at
            // 90, 96 and 100, r becomes 96 instead of 90.
            r = newest;
            for (uint32_t t = he; t <= newest; ++t)
                if (t && rbe_snap_ring_has(g.snaps, t)) {
                    r = t;
                    break;
                }
        }
        rb_log("psxzorvek: rb NACK hole-guard realign_to=%u (demote=%u hole_end=%u)", r, d, he);
    }
    abort_with(0, r, why);
    rb_log("psxzorvek: rb NACK realign (%s) demote=%u realign=%u live_was=%u load=%u",
           applied ? "snap was applied" : "live past refused load", d, r, live, load);
    rb_schedule_live_realign(r, why);
    rb_clear_rewind_cooldown(why);
}

}  // namespace

void rb_send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, int seat, int log) {
    const RbGlue &g = rb_glue();
    // A frontier older than the oldest snapshot is no use to the owner as a load, so it is not
    // offered. An empty ring leaves the bound at 0, which lets any agreed tick pass.
    const uint32_t oldest = g.snaps && rbe_snap_ring_count(g.snaps) ? rbe_snap_ring_oldest_tick(g.snaps) : 0;
    uint32_t frontier = 0;
    if (g.agreed_valid && (!g.snaps || g.agreed_through >= oldest)) {
        frontier = g.agreed_through;
    } else if (ZNetHashConfirm *w = rb_window()) {
        const uint32_t d = znet_hc_resolved_through(w);
        // The window's own tick is the second choice and must also pass rb_hc_confirms; failing
        // that, 0 is sent, meaning no confirmed frontier.
        if ((!g.snaps || d >= oldest) && rb_hc_confirms(d)) frontier = d;
    }
    if (ZNetSession *s = rb_session())
        znet_session_send_rb_sync(s, epoch, mismatch, load, frontier, (uint8_t)(seat < 0 ? 0 : seat), 0, 0);
    if (log) rb_log("psxzorvek: rb follow NACK epoch=%u load=%u frontier=%u", epoch, load, frontier);
}

void rb_on_follow_nack(int sender, uint32_t epoch, uint32_t load, uint32_t frontier) {
    RbGlue &g = rb_glue();
    // Answered only by the side that opened this very epoch. Repeats of the refusal are expected,
    // and once the first has ended the episode the later ones stop here.
    if (!rb_episode_active() || znet_rb_get_epoch_id(g.rb) != epoch || znet_rb_is_from_peer_notify(g.rb)) return;
    const bool applied = g.episode_snap_applied != 0;
    const uint32_t live = rb_sim_tick();
    // Equality counts as ahead, since the load itself is already confirmed there. A load of 0 goes
    // to peer_behind.
    if (load && frontier >= load) peer_ahead(sender, load, frontier, applied, live);
    else peer_behind(load, frontier, applied, live);
}
