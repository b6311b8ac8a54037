// An episode that cannot end in agreement is aborted and, where a snapshot both sides share is
// known, realigned: that snapshot is loaded at the next safe point and live play goes on from it
// without a new episode. The abort's reason decides the class the peer is told and the rewind
// cooldown; the fork cap keeps the next load below a tick that failed; repeated failures at one
// tick are storms with long cooldowns. A peer's abort with a realign tick is honoured here too.
// Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay_rb_internal.h"
#include "netplay_sched.h"

namespace {

// The cooldowns are durations in ticks: callers add them to the live tick, so with live=1000 a
// storm holds rewinds back until 1600.
const uint32_t kStormCooldownTicks = 600;
const uint32_t kNoTipCooldownTicks = 90;
const uint32_t kFirstCooldownTicks = 24;
const uint32_t kRepeatCooldownTicks = 48;
// Three mismatches in a row under one key are tolerated; the fourth, which takes the streak to 4,
// is the storm.
const uint32_t kForkStormAfter = 3;
const uint32_t kLiveAheadCatchup = 8;
// Longest reason text kept. decide() adds 64 characters for its live, streak and class suffix.
const size_t kWhyChars = 160;

// Outlives single episodes: the streaks in it compare one abort with the next.
RbRealign s_realign;

// Aborts are classified by the words in their reason, so rewording a reason changes its handling.
// The blank in "post " matters too: it keeps "post-FMV" from matching.
bool has(const char *why, const char *what) { return std::strstr(why, what) != nullptr; }

// The number after key in why (0 when none).
uint32_t number_after(const char *why, const char *key) {
    // Takes the first match and stops at the first non-digit: "sim=120 load=118" gives 120 for
    // "sim=".
    const char *p = std::strstr(why, key);
    return p ? (uint32_t)std::strtoul(p + std::strlen(key), nullptr, 10) : 0;
}

// A cap of 0 means no cap. The comparison is strict, so the tick that failed is itself refused.
bool below_cap(uint32_t t) {
    const uint32_t cap = rb_glue().bl_fork_cap;
    return !cap || t < cap;
}

bool ring_holds(uint32_t t) {
    const RbGlue &g = rb_glue();
    return g.snaps && rbe_snap_ring_has(g.snaps, t);
}

// The cap only moves down here: with a cap of 200 a failed load at 180 makes it 180, and a later
// failure at 190 changes nothing. A load of 0 is ignored, since storing it would mean no cap.
void lower_cap(uint32_t load, const char *what) {
    RbGlue &g = rb_glue();
    if (!load || !below_cap(load)) return;
    g.bl_fork_cap = load;
    rb_log("psxzorvek: rb fork cap — next load must be < %u (%s)", load, what);
}

// Lifts the cap only when it stands exactly at this load; one set at another tick stays in force.
void clear_cap_at(uint32_t load) {
    RbGlue &g = rb_glue();
    if (load && g.bl_fork_cap == load) g.bl_fork_cap = 0;
}

// The class and realign tick are stored before the abort runs, so that it finds them in place. A
// realign tick of 0 offers none.
void abort_with(uint32_t cls, uint32_t realign, const char *why) {
    RbGlue &g = rb_glue();
    g.abort_wire_class = cls;
    g.abort_wire_realign_tick = realign;
    rb_abort_episode(why);
}

// Without a binding or a seat pointer this side counts as host.
bool is_host(void) {
    const RbGlue &g = rb_glue();
    return !g.bound || !g.binding.local_seat || *g.binding.local_seat == 0;
}

int seat_count(void) {
    const RbGlue &g = rb_glue();
    return g.binding.seats ? *g.binding.seats : 2;
}

// Baseline failures at one fork tick: 1 when this one made it a storm (the episode is then
// ended and the long cooldown set).
bool fork_storm(bool tip, uint32_t t, const char *why, uint32_t live) {
    RbRealign &s = s_realign;
    // The cap is the preferred key, because the caller has already lowered it to the failing load.
    // A failure at a lower load therefore gives a new key and starts the count again at 1.
    const uint32_t key = rb_glue().bl_fork_cap ? rb_glue().bl_fork_cap : (tip ? t : 0);
    if (key != s.fork_streak_tick) {
        s.fork_streak_tick = key;
        s.fork_streak = 1;
        return false;
    }
    if (++s.fork_streak <= kForkStormAfter) return false;
    rb_log("psxzorvek: rb DESYNC — unrecoverable fork at tick=%u (%u consecutive baseline mismatches: %s) — keep-live, "
           "cooldown %u ticks",
           tip && t ? t : key, s.fork_streak, why, kStormCooldownTicks);
    abort_with(2, 0, why);
    rb_raise_rewind_cooldown(live + kStormCooldownTicks, "DESYNC fork storm");
    return true;
}

// Three outcomes: a "post " reason with a tip realigns at once and clears the cooldown; another
// reason with a tip realigns under a short cooldown; without a tip the live state is kept and
// nothing is loaded. The abort comes before the scheduling, so the queued load is written after
// the episode has ended.
void decide(bool tip, uint32_t t, const char *why, uint32_t live, bool catchup, bool post) {
    RbReplay &r = rb_replay();
    char text[kWhyChars + 64];
    if (post && tip) {
        r.bl_mismatch_streak = 0;
        abort_with(0, t, why);
        rb_schedule_live_realign(t, why);
        std::snprintf(text, sizeof text, "%s (live=%u streak=%u class=%u)", why, live, r.bl_mismatch_streak, 0u);
        rb_clear_rewind_cooldown(text);
    } else if (tip) {
        uint32_t cls = 1, ticks = kFirstCooldownTicks;
        // Only these reasons, which point to differing state, build the streak. At live=1000 the
        // first gives class 1 and a cooldown until 1024, the next in a row class 2 and until 1048.
        // Another reason, such as an initiator that never sent GO, sets the streak back to 0.
        if (has(why, "baseline") || has(why, "resim core") || has(why, "FMV media") || has(why, "post ") ||
            has(why, "desync")) {
            if (++r.bl_mismatch_streak > 1) cls = 2, ticks = kRepeatCooldownTicks;
        } else {
            r.bl_mismatch_streak = 0;
        }
        abort_with(cls, t, why);
        rb_schedule_live_realign(t, why);
        std::snprintf(text, sizeof text, "%s (live=%u streak=%u class=%u)", why, live, r.bl_mismatch_streak, cls);
        rb_raise_rewind_cooldown(live + ticks, text);
    } else {
        r.bl_mismatch_streak++;
        abort_with(3, 0, why);
        if (catchup)
            rb_log("psxzorvek: rb realign SKIPPED — no snap below fork cap %u (%s); keep-live", rb_glue().bl_fork_cap,
                   why);
        std::snprintf(text, sizeof text, "%s (live=%u streak=%u class=%u)", why, live, r.bl_mismatch_streak, 3u);
        rb_raise_rewind_cooldown(live + kNoTipCooldownTicks, text);
        // Nothing was queued to load on this path, so the catch-up below is not armed.
        return;
    }
    if (catchup) np_sched_arm_absurd_invent_catchup();
}

// A replay divergence while a post-movie heal runs: the matched pin is kept, no cooldown.
void heal_divergence(uint32_t parsed, uint32_t load, uint32_t live, const char *why) {
    const uint32_t tick = parsed ? parsed : s_realign.resim_diverge_tick;
    rb_log("psxzorvek: rb §114 resim diverge during heal sim=%u load=%u — keep matched pin (no load-1 realign)", tick,
           load);
    // The same pin is loaded again, so a cap standing at it must go; otherwise rb_pick_realign_tip
    // would refuse that tick.
    clear_cap_at(load);
    rb_abort_episode(why);
    rb_post_fmv_platform_nondet_enter(load, tick, live, why);
    if (load && ring_holds(load)) rb_schedule_live_realign(load, "§114 platform nondet keep pin");
}

// 1 when the divergence was settled by the heal escalation or the storm.
bool resim_escalation(uint32_t load, uint32_t live, const char *why) {
    RbRealign &s = s_realign;
    const uint32_t tick = s.resim_diverge_tick;
    // The escalation is tried only on the first divergence at a tick, only while the heal loop
    // count is 0 and not at the tick the last heal forked from, so that a heal which diverges
    // again does not restart itself.
    if (s.resim_diverge_streak == 1 && psx_netplay_rb_post_fmv_heal_eligible() && tick != rb_post_fmv_heal_fork_tick() &&
        rb_post_fmv_heal_loop_count() == 0) {
        rb_log("psxzorvek: rb post-FMV heal escalate (resim diverge sim=%u load=%u — next begin apply-only KF)", tick,
               load);
        clear_cap_at(load);
        psx_netplay_rb_request_post_fmv_heal_kf();
        abort_with(1, 0, why);
        rb_clear_rewind_cooldown("post-FMV heal escalate");
        // Only the host begins the new rewind, so the two sides do not each start one. The
        // keyframe request and the cleared cooldown have to come before it.
        if (is_host() && tick) psx_netplay_rb_begin_rewind(tick, seat_count() >= 2 ? 1 : 0);
        return true;
    }
    // A first divergence goes back to the caller for an ordinary realign; the second at the same
    // tick is already a storm.
    if (s.resim_diverge_streak <= 1) return false;
    rb_log("psxzorvek: rb DESYNC — resim diverge storm sim=%u (%u× same tick; matched baseline nondeterminism) — §114 "
           "keep-live KF stream, cooldown %u ticks",
           tick, s.resim_diverge_streak, kStormCooldownTicks);
    abort_with(2, 0, why);
    clear_cap_at(load);
    rb_post_fmv_platform_nondet_enter(load, tick, live, "resim diverge storm");
    // The load tick is kept as the realign point even in a storm, since its baseline matched and
    // the replay from it was what differed.
    if (load && ring_holds(load)) rb_schedule_live_realign(load, "§114 resim storm keep pin");
    rb_raise_rewind_cooldown(live + kStormCooldownTicks, "DESYNC resim diverge storm");
    return true;
}

}  // namespace

RbRealign &rb_realign(void) { return s_realign; }
void rb_realign_reset(void) { s_realign = RbRealign{}; }

void rb_raise_rewind_cooldown(uint32_t until, const char *why) {
    RbGlue &g = rb_glue();
    // A cooldown is only ever extended here: with 1048 set, a request for 1024 leaves 1048. The
    // log shows the value in force, not the one asked for.
    if (until > g.rewind_cooldown_until) g.rewind_cooldown_until = until;
    rb_replay().promote_sweep = 1;
    rb_log("psxzorvek: rb rewind cooldown until sim=%u (%s)", g.rewind_cooldown_until, why);
}

// Candidates go from best to weakest evidence: the matched baseline, the agreed tick, then the
// nearest snapshot below the cap. Each must pass the cap, so callers lower it first. On false
// *tick is untouched.
bool rb_pick_realign_tip(uint32_t *tick) {
    const RbGlue &g = rb_glue();
    const bool ring = g.snaps && rbe_snap_ring_count(g.snaps);
    uint32_t pin = 0;
    uint64_t size = 0;
    if (s_realign.baseline_matched) {
        // The verification pins its own tip, which is what the peers disagree about: only a pin
        // at or before the matched baseline is shared.
        if (rb_pin_blob(&pin, &size) && pin <= g.episode_load_tick && below_cap(pin)) {
            *tick = pin;
            return true;
        }
        // Without a usable pin the ring may still hold the load tick whose baselines matched.
        if (ring && below_cap(g.episode_load_tick) && rbe_snap_ring_has(g.snaps, g.episode_load_tick)) {
            *tick = g.episode_load_tick;
            return true;
        }
    }
    if (g.agreed_valid && ring && below_cap(g.agreed_through) && rbe_snap_ring_has(g.snaps, g.agreed_through)) {
        *tick = g.agreed_through;
        return true;
    }
    const uint32_t cap = g.bl_fork_cap;
    if (!cap || !ring) return false;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g.snaps);
    if (oldest >= cap) return false;
    // Walks down from just under the cap: with cap 100 and snapshots at 90 and 96 it tries 99, 98,
    // 97 and takes 96. The check that oldest is below the cap and the exit at oldest bound the
    // loop and keep i from wrapping below 0.
    for (uint32_t i = cap - 1;; --i) {
        if (rbe_snap_ring_has(g.snaps, i)) {
            rb_log("psxzorvek: rb realign tip below fork cap %u → %u", cap, i);
            *tick = i;
            return true;
        }
        if (i == oldest) return false;
    }
}

// Hashes, agreements and snapshots later than t describe a run that is being given up. Left in
// place, they would count as proof for the ticks played anew after the load.
void rb_realign_invalidate_evidence(uint32_t t) {
    RbGlue &g = rb_glue();
    if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, t);
    if (g.agreed_valid && g.agreed_through > t) g.agreed_through = t;
    // The span start is clamped along with its end so that it cannot pass it: 130..150 clamped to
    // 120 becomes 120..120.
    if (g.agreed_valid && g.agreed_span_lo > t) g.agreed_span_lo = t;
    if (g.peer_resolved_through > t) g.peer_resolved_through = t;
    for (uint32_t &f : g.peer_frontier)
        if (f > t) f = t;
    if (g.local_advertised_through > t) g.local_advertised_through = t;
    if (g.auth_snap_through > t) g.auth_snap_through = t;
    const int dropped = g.snaps ? rbe_snap_ring_drop_after(g.snaps, t) : 0;
    rb_log("psxzorvek: rb realign evidence clamp tick=%u (snaps_dropped=%u)", t, (unsigned)(dropped > 0 ? dropped : 0));
}

void rb_schedule_live_realign(uint32_t t, const char *why) {
    RbGlue &g = rb_glue();
    uint32_t pin = 0;
    uint64_t size = 0;
    // The tick can come from the pin or from the ring; a pin of size 0 does not count. With
    // neither, the function returns before it changes any state and live play goes on as it was.
    const bool from_pin = rb_pin_blob(&pin, &size) && pin == t && size;
    if (!from_pin && !ring_holds(t)) {
        rb_log("psxzorvek: rb realign SKIPPED tick=%u — snap missing (%s)", t, why);
        return;
    }
    g.pending_load_tick = t;
    // While this is set, psx_netplay_rb_try_admit refuses every tick and tries the load instead,
    // so no tick runs between the queueing and the load.
    g.live_realign_pending = 1;
    g.pending_load_valid = 1;
    g.pending_resume_valid = 0;
    rb_realign_invalidate_evidence(t);
    // The snapshot of t holds the state after t, so play goes on at t + 1: a load of 120 continues
    // at 121.
    if (ZNetSession *s = rb_session()) znet_session_set_sim_tick(s, t + 1);
    rb_log("psxzorvek: rb realign queued tick=%u → sim=%u pin=%d (%s)", t, t + 1, from_pin ? 1 : 0, why);
}

void rb_abort_episode_realign(const char *reason) {
    RbGlue &g = rb_glue();
    RbRealign &s = s_realign;
    char why[kWhyChars + 1];
    // A null reason becomes an empty text, which matches no class; a longer one is cut at 160
    // characters, so keywords and numbers have to stand early in it.
    std::snprintf(why, sizeof why, "%s", reason ? reason : "");
    const uint32_t live = rb_session() ? rb_sim_tick() : 0;
    const bool post = has(why, "post "), baseline = has(why, "baseline"), resim = has(why, "resim core"),
               media = has(why, "FMV media");
    const uint32_t load = g.rb ? znet_rb_get_load_tick(g.rb) : 0;
    bool catchup = false;
    if (media) {
        // An FMV media abort may come without an episode load tick; the "load=" number in its text
        // then stands in.
        lower_cap(load ? load : number_after(why, "load="), "FMV media load");
        catchup = baseline;
    } else if (baseline) {
        lower_cap(load, "baseline mismatch there");
        catchup = true;
    }
    const bool diag = post && rb_episode_active();
    uint32_t t = 0;
    if (resim) {
        const uint32_t parsed = number_after(why, "sim=");
        // A new tick starts the streak at 1; the same tick, or a reason without a number, adds to
        // it: sim=300, sim=300, sim=305 counts 1, 2, 1.
        if (parsed && parsed != s.resim_diverge_tick) {
            s.resim_diverge_tick = parsed;
            s.resim_diverge_streak = 1;
        } else {
            s.resim_diverge_streak++;
        }
        // Tested before the cap is lowered, because a heal goes on using this same load.
        if (rb_post_fmv_heal_kf() || rb_post_fmv_platform_nondet()) {
            heal_divergence(parsed, load, live, why);
            return;
        }
        lower_cap(load, "resim diverge there");
        if (resim_escalation(load, live, why)) return;
    } else if (!baseline) {
        // Baseline failures are left out of this reset, so one that falls between two divergences
        // at a tick does not break their count.
        s.resim_diverge_tick = s.resim_diverge_streak = 0;
    }
    // Picked only after the caps above were lowered, so the tip cannot be the load that has just
    // failed.
    const bool tip = rb_pick_realign_tip(&t);
    // Has to come before decide(), which ends the episode being described.
    if (diag) rb_log_post_diverge_diag(why);
    if (baseline || (resim && catchup)) {
        if (fork_storm(tip, t, why, live)) return;
        catchup = true;
    } else if (!g.bl_fork_cap) {
        // The fork streak is forgotten only once no cap is in force; until then an unrelated abort
        // leaves it standing.
        s.fork_streak = s.fork_streak_tick = 0;
    }
    decide(tip, t, why, live, catchup, post);
}

int rb_honor_peer_abort_realign(uint32_t r, int follow, const char *why) {
    RbGlue &g = rb_glue();
    if (!g.rb || !g.snaps || !r) return 0;
    const uint32_t cap = g.bl_fork_cap;
    // A peer tick at or above our cap is replaced by the one just below it: with cap 100, r=120
    // becomes 99. The search then goes down to the nearest snapshot held. A return of 0 means
    // nothing was changed.
    const uint32_t cand = !cap || r < cap ? r : cap - 1;
    if (!cand || !rbe_snap_ring_count(g.snaps) || rbe_snap_ring_oldest_tick(g.snaps) > cand) return 0;
    uint32_t snap = cand;
    while (!rbe_snap_ring_has(g.snaps, snap) && snap > rbe_snap_ring_oldest_tick(g.snaps)) --snap;
    if (!rbe_snap_ring_has(g.snaps, snap)) return 0;
    const uint32_t live = rb_sim_tick();
    // The peer rewinds to before what this side held as agreed, so that agreement is withdrawn.
    // With agreed 150, r=120 and a snapshot at 118, the agreement first drops to 120, then the
    // scheduling clamps it to 118 and play goes on at 119.
    if (g.agreed_valid && r < g.agreed_through) {
        rb_log("psxzorvek: rb peer abort realign honor %u (snap=%u, agreed was %u — unilateral tip rolled back)", r, snap,
               g.agreed_through);
        g.agreed_through = r;
        g.agreed_span_lo = snap < r ? snap : r;
        znet_rb_demote_resolved_through(g.rb, r);
        if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, r);
        // A pin past r and the matched flag belong to the withdrawn run; left standing, they could
        // be chosen as the next realign tip.
        rb_pin_drop_from(r + 1);
        s_realign.baseline_matched = 0;
        rb_schedule_live_realign(snap, why);
    } else if (follow) {
        rb_log("psxzorvek: rb peer abort realign follow %u (snap=%u)", r, snap);
        rb_schedule_live_realign(snap, why);
    } else {
        // A realign would put the simulation at snap + 1, so there is nothing to gain unless live
        // is already past that.
        if (live <= snap + 1) return 0;
        rb_log("psxzorvek: rb peer abort realign live-ahead %u (snap=%u live=%u)", r, snap, live);
        rb_schedule_live_realign(snap, why);
        // More than 8 ticks ahead arms the catch-up whatever the reason: with snap=100 that is
        // from live=109 on. The early return keeps it from being armed twice.
        if (live > snap + kLiveAheadCatchup) {
            np_sched_arm_absurd_invent_catchup();
            return 1;
        }
    }
    if (has(why, "baseline")) np_sched_arm_absurd_invent_catchup();
    return 1;
}

extern "C" int psx_netplay_rb_rewind_suppressed(void) {
    const RbGlue &g = rb_glue();
    // Without a session there is no tick to compare with, so any cooldown that is set suppresses.
    // Otherwise the end is exclusive: a cooldown until 1048 holds through 1047.
    if (!g.bound || !rb_session()) return g.rewind_cooldown_until != 0;
    return rb_sim_tick() < g.rewind_cooldown_until;
}
