// Which snapshot an episode loads: a tick every peer holds and agrees on. The agreement
// watermark, the peers' resolved frontier and its gate, and the walk below the mismatch with its
// plain fallback. Main thread.
#include "netplay_rb_internal.h"
#include "psx_netplay.h"

namespace {

// Bounds the walk in rb_choose_load_tick_inner: from a start at tick 1000 the lowest tick tried is
// 745, so that walk looks at 256 ticks at most.
const uint32_t kWalkSpan = 255;
const uint64_t kHoldoffMs = 300;

uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }

bool holds(uint32_t t) { return rbe_snap_ring_has(rb_glue().snaps, t) != 0; }

// The window's resolved-through tick when it confirms it, else 0.
uint32_t confirmed_floor(void) {
    ZNetHashConfirm *w = rb_window();
    const uint32_t d = w ? znet_hc_resolved_through(w) : 0;
    return d && rb_hc_confirms(d) ? d : 0;
}

// Walking t down from hi to lo: the first t held, aligned and confirmed; 0 for none.
uint32_t newest_confirmed_aligned(uint32_t hi, uint32_t lo, uint32_t stop_at_or_below, bool stop) {
    // Both ends are tried, and the exit tests run before the decrement, so t cannot wrap below 0.
    // With hi under lo the lo test does not fire and the walk goes on to 0 or to the stop tick.
    for (uint32_t t = hi;; --t) {
        if (stop && t <= stop_at_or_below) return 0;
        if (holds(t) && rb_aligned(t) && rb_hc_confirms(t)) return t;
        if (t == lo || t == 0) return 0;
    }
}

void set_agreed(uint32_t t) {
    // Collapses the agreed span to one tick, so older ticks of the former span no longer pass as
    // agreed in the chooser. Setting agreed_valid is left to the caller.
    RbGlue &g = rb_glue();
    g.agreed_through = g.agreed_span_lo = t;
}

// The plain fallback: the newest interval snapshot an interval below the newest tick, or any
// held tick below the mismatch. The snapshot of the mismatched tick holds that tick's
// mispredicted input: the walks start below it (only a mismatch at tick 0 may load tick 0).
int plain_fallback(uint32_t m, uint32_t *load) {
    const RbGlue &g = rb_glue();
    const uint32_t a = g.snap_interval ? g.snap_interval : 1, n_newest = rbe_snap_ring_newest_tick(g.snaps);
    const uint32_t top = m ? m - 1 : 0;
    // The first candidate lies an interval under the newest tick and also under the mismatch. With
    // interval 8, newest 100 and m 98, top is 97, n is 92 and the aligned walk starts at 88. The
    // n_newest < a test keeps the subtraction from wrapping.
    const uint32_t n = n_newest < a || n_newest - a > top ? top : n_newest - a;
    if (a <= 1) {
        for (uint32_t t = n;; --t) {
            if (holds(t)) return *load = t, 1;
            if (t == 0) break;
        }
    } else {
        for (uint32_t t = n / a * a;; t -= a) {
            if (holds(t)) return *load = t, 1;
            if (t < a) break;
        }
    }
    // Starts again from top, not from n, to reach the newest ticks and the unaligned ones that the
    // first pass stepped over. If this fails too, *load stays untouched.
    for (uint32_t t = top;; --t) {
        if (holds(t)) return *load = t, 1;
        if (t == 0) break;
    }
    return 0;
}

}  // namespace

bool rb_aligned(uint32_t t) {
    const uint32_t a = rb_glue().snap_interval;
    // Intervals 0 and 1 both make every tick aligned; testing them first also avoids a modulo by
    // zero.
    return a <= 1 || t % a == 0;
}

bool rb_hc_confirms(uint32_t t) {
    ZNetHashConfirm *w = rb_window();
    return w && znet_hc_confirm_through(w, t);
}

bool rb_holdoff_in_effect(void) {
    const uint64_t t0 = rb_glue().post_tip_hold_holdoff_t0_ms, now = rb_now_ms();
    // A zero start time means no holdoff. A clock reading before t0 counts as inside it, since the
    // unsigned difference would otherwise look huge and end it. With t0 at 1000, 1299 is inside
    // and 1300 is not.
    return t0 && (now < t0 || now - t0 < kHoldoffMs);
}

void rb_raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t from, uint32_t interval, const char *label,
                                            uint32_t hc) {
    RbGlue &g = rb_glue();
    uint32_t found = 0;
    bool any = false;
    for (uint32_t t = from;; --t) {
        if (holds(t) && (interval <= 1 || t % interval == 0)) {
            found = t;
            any = true;
            break;
        }
        if (t <= oldest || t == 0) break;
    }
    // A valid watermark is raised here, never lowered. The snapshot found is held and on the
    // interval, but no hash confirmation is asked for.
    if (!any || (g.agreed_valid && g.agreed_through >= found)) return;
    const uint32_t before = g.agreed_valid ? g.agreed_through : 0;
    set_agreed(found);
    g.agreed_valid = 1;
    rb_log("psxzorvek: rb agreed %s %u→%u (hc=%u oldest=%u)", label, before, found, hc, oldest);
}

void rb_advance_agreed_watermark_from_hc(void) {
    RbGlue &g = rb_glue();
    ZNetHashConfirm *w = rb_window();
    if (!g.agreed_valid || !g.snaps || !w || rb_episode_active() || g.pending_load_valid || g.pending_resume_valid ||
        g.live_realign_pending || rb_holdoff_in_effect() || !rbe_snap_ring_count(g.snaps))
        return;
    const uint32_t d = znet_hc_resolved_through(w);
    if (d <= g.agreed_through || !rb_hc_confirms(d)) return;
    // With d 130, newest 124, agreed 96 and interval 8, the walk starts at 124, can first succeed
    // at 120, and gives up at 96 because a tick there would be no advance.
    const uint32_t t = newest_confirmed_aligned(min_u(d, rbe_snap_ring_newest_tick(g.snaps)),
                                                rbe_snap_ring_oldest_tick(g.snaps), g.agreed_through, true);
    if (!t) return;
    rb_log("psxzorvek: rb agreed ADVANCE %u→%u (hc=%u live confirm)", g.agreed_through, t, d);
    set_agreed(t);
    if (g.bl_fork_cap && t >= g.bl_fork_cap) {
        rb_log("psxzorvek: rb fork cap %u retired (agreed %u live confirm)", g.bl_fork_cap, t);
        g.bl_fork_cap = 0;
    }
    rb_advertise_agreed_resolved(t);
}

void rb_heal_agreed_watermark_if_aged_out(void) {
    RbGlue &g = rb_glue();
    ZNetHashConfirm *w = rb_window();
    if (!w || !rbe_snap_ring_count(g.snaps)) return;
    znet_hc_heal_stale_gap(w);
    const uint32_t d = znet_hc_resolved_through(w);
    const uint32_t o = rbe_snap_ring_oldest_tick(g.snaps), n = rbe_snap_ring_newest_tick(g.snaps);
    if (!g.agreed_valid) {
        // An unconfirmed watermark is set up only when the window has no confirmed tick at or
        // above the oldest snapshot. Otherwise agreed_valid stays 0 and the chooser works from the
        // confirmed ticks.
        if (!(rb_hc_confirms(d) && d >= o)) rb_raise_agreed_to_newest_interval_snap(o, n, g.snap_interval, "BOOTSTRAP", d);
        return;
    }
    for (uint32_t t = o; t <= min_u(g.agreed_through, n); ++t)
        if (holds(t)) return;
    if (rb_hc_confirms(d) && d > g.agreed_through) {
        if (const uint32_t t = newest_confirmed_aligned(min_u(d, n), 0, 0, false)) {
            rb_log("psxzorvek: rb agreed HEAL %u→%u (aged out of ring; hc=%u oldest=%u)", g.agreed_through, t, d, o);
            set_agreed(t);
            rb_advertise_agreed_resolved(t);
        }
    }
    // Last resort, skipped when the confirmed heal above has just lifted the watermark into the
    // ring. It takes a held interval snapshot without confirmation and does not advertise it to
    // the peers.
    if (g.agreed_through < o) rb_raise_agreed_to_newest_interval_snap(o, n, g.snap_interval, "HEAL-FORCE", d);
}

void rb_apply_peer_resolved(uint32_t seat, uint32_t tick) {
    RbGlue &g = rb_glue();
    if (!g.rb || !tick) return;
    const uint32_t peers = psx_netplay_peer_seats();
    uint32_t v = 0;
    if (!peers) {
        v = tick;
    } else if (seat <= 15 && (peers >> seat & 1)) {
        g.peer_frontier[seat] = max_u(g.peer_frontier[seat], tick);
        v = kRbNone;
        // The common frontier is that of the slowest peer: seats at 120 and 96 give 96. A seat
        // still at 0 makes v 0, and the function returns before it touches the shared frontier.
        for (uint32_t s = 0; s < 16; ++s)
            if (peers >> s & 1) v = min_u(v, g.peer_frontier[s]);
    } else if (__builtin_popcount(peers) == 1) {
        // With a single peer the notice is credited to that one, even when the seat number does
        // not match it.
        const int only = __builtin_ctz(peers);
        g.peer_frontier[only] = max_u(g.peer_frontier[only], tick);
        v = g.peer_frontier[only];
    } else {
        return;
    }
    if (!v) return;
    if (v > g.peer_resolved_through) {
        g.peer_resolved_through = v;
        g.peer_resolved_wait_t0_ms = 0;
        g.peer_resolved_gate_expired = 0;
        g.past_frontier_sticky = 0;
    }
    znet_rb_set_peer_convergence(g.rb, v);
    const RbReplay &r = rb_replay();
    // A peer resolved through the post target is already past the point this VERIFY waits on, so
    // its notice stands in for the POST.
    if (rb_episode_active() && znet_rb_get_phase(g.rb) == ZNET_RB_VERIFY && r.local_post_sent && r.post_target &&
        v >= r.post_target) {
        rb_log("psxzorvek: rb verify accept peer RESOLVED tip=%u (local_post=%u — POST may have been lost)", r.post_target,
               (unsigned)r.local_post_sent);
        rb_enter_tip_hold(r.post_target);
    }
}

void rb_advertise_agreed_resolved(uint32_t tick) {
    RbGlue &g = rb_glue();
    if (!tick || !g.rb) return;
    znet_rb_set_peer_convergence(g.rb, tick);
    const uint32_t before = g.local_advertised_through;
    if (ZNetSession *s = rb_session()) {
        for (int i = 0; i < 3; ++i) znet_session_send_rb_resolved(s, tick);
        g.local_advertised_through = tick;
        const uint64_t now = rb_now_ms();
        g.peer_resolved_hb_last_ms = now ? now : 1;
    }
    if (before < tick && g.peer_resolved_through < tick) {
        g.peer_resolved_wait_t0_ms = 0;
        g.peer_resolved_gate_expired = 0;
    }
}

// Asking has effects: the first refusal starts the clock, and the first call after kRbGateMs
// latches the gate open until the frontier rises or a newer tick is advertised. While no peer
// frontier is known, nothing is blocked. The sticky flag blocks without a timeout.
bool rb_peer_resolved_gate_blocks(uint32_t load) {
    RbGlue &g = rb_glue();
    if (!g.peer_resolved_through) return false;
    if (g.peer_resolved_through >= load) {
        g.past_frontier_sticky = 0;
        return false;
    }
    if (g.past_frontier_sticky) return true;
    if (g.peer_resolved_gate_expired) return false;
    const uint64_t now = rb_now_ms();
    if (!g.peer_resolved_wait_t0_ms) {
        g.peer_resolved_wait_t0_ms = now ? now : 1;
        return true;
    }
    if (now - g.peer_resolved_wait_t0_ms < kRbGateMs) return true;
    rb_log("psxzorvek: rb peer RESOLVED stall force — waited %u ms want=%u peer=%u (open begin; NACK recoverable)",
           kRbGateMs, load, g.peer_resolved_through);
    g.peer_resolved_gate_expired = 1;
    g.peer_resolved_wait_t0_ms = 0;
    return false;
}

int rb_choose_load_tick_inner(uint32_t m, uint32_t *load) {
    RbGlue &g = rb_glue();
    ZNetHashConfirm *w = rb_window();
    if (!load || !rbe_snap_ring_count(g.snaps)) return 0;
    if (w) {
        znet_hc_heal_stale_gap(w);
        rb_heal_agreed_watermark_if_aged_out();
    }
    rb_advance_agreed_watermark_from_hc();
    const uint32_t o = rbe_snap_ring_oldest_tick(g.snaps), n = rbe_snap_ring_newest_tick(g.snaps);
    const uint32_t d = confirmed_floor();
    const uint32_t hc_iv = d && min_u(d, n) >= o ? newest_confirmed_aligned(min_u(d, n), o, 0, false) : 0;
    const bool wm = g.agreed_valid != 0;
    const uint32_t a = wm ? g.agreed_through : 0;
    const uint32_t base = wm ? a : hc_iv ? hc_iv : d;
    const uint32_t w0 = wm ? max_u(a, hc_iv) : base;
    const uint32_t r = g.peer_resolved_through;
    uint32_t wmark = 0;
    // During the holdoff neither the peers' frontier nor newer confirmed ticks raise the mark. It
    // stays at base, and drops to the commit frontier when that lies behind.
    if (rb_holdoff_in_effect()) {
        if (!wm && !hc_iv && !d) return plain_fallback(m, load);
        wmark = base;
        const uint32_t frontier = znet_rb_resolved_through(g.rb);
        if (g.rb && frontier && frontier < wmark) {
            if (g.said_clamp_holdoff != frontier)
                rb_log("psxzorvek: rb choose_load clamp %u→%u (commit frontier; tip-hold agreed holdoff)", wmark, frontier);
            g.said_clamp_holdoff = frontier;
            wmark = frontier;
        }
    } else {
        uint32_t hc_dense = 0;
        if (g.tip_dense && w0 < d && r >= d && holds(d)) {
            hc_dense = d;
            wmark = max_u(d, r);
        } else if (w0 || r) {
            // With agreed 96, hc_iv 104 and the peers resolved through 112, the mark rises from 96
            // to 112.
            wmark = max_u(w0, r);
        } else if (!wm) {
            return plain_fallback(m, load);
        }
        if (wmark > base) {
            if (g.said_raise != wmark)
                rb_log("psxzorvek: rb choose_load raise %u→%u (agreed=%u hc_iv=%u hc_dense=%u peer_resolved=%u)", base,
                       wmark, a, hc_iv, hc_dense, r);
            g.said_raise = wmark;
        }
    }
    if (rb_peer_resolved_gate_blocks(wmark)) {
        // While the gate blocks, the mark is cut to what the window or the peers vouch for: agreed
        // 120, hc_iv 104 and r 96 give 104.
        const uint32_t gate = max_u(hc_iv, r);
        if (gate < wmark) {
            if (g.said_clamp_gate != gate)
                rb_log("psxzorvek: rb choose_load clamp %u→%u (peer RESOLVED; hc_iv=%u)", wmark, gate, hc_iv);
            g.said_clamp_gate = gate;
            wmark = gate;
        }
    }
    if (m == 0) return plain_fallback(m, load);
    if (wmark < o) return plain_fallback(m, load);
    // Keeps the load strictly below the mismatch; m is nonzero by now, so m - 1 cannot wrap. If h
    // falls under the oldest snapshot, the loop does not run.
    const uint32_t h = min_u(wmark, m - 1);
    const uint32_t lo = max_u(o, h < kWalkSpan ? 0 : h - kWalkSpan);
    for (uint32_t t = h; t >= lo; --t) {
        if (holds(t)) {
            // With a watermark, a tick passes inside the agreed span, or when aligned and either
            // confirmed by the window or reached by the peers, or when the window confirms it at
            // or under d. With interval 8, agreed 96 and r 112, held tick 112 passes on the peers'
            // word, while 110 needs the window.
            const bool ok = wm ? (g.agreed_span_lo <= t && t <= a) || (rb_aligned(t) && (rb_hc_confirms(t) || r >= t)) ||
                                     (d && t <= d && rb_hc_confirms(t))
                               : rb_hc_confirms(t) || rb_aligned(t);
            if (ok) return *load = t, 1;
        }
        // lo can be 0, where t >= lo holds for any unsigned t; this exit stops the wrap.
        if (t == 0) break;
    }
    // Once a watermark exists, finding nothing acceptable is reported as 0 instead of loading a
    // snapshot the peers may not share.
    return wm ? 0 : plain_fallback(m, load);
}
