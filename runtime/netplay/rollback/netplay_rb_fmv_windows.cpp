// Movie windows: while MDEC pictures, a 24-bit display or an XA stream play, and for a settle and
// lockstep window after them, no input is invented and rewinds are deferred; after the movie the
// hash confirmation must show the cores matching again, else a desync hold keeps invention off.
// Also the post-movie heal and platform-nondeterminism states and the queries other parts read.
// Main thread.
#include <cstdio>
#include <cstdlib>

#include "cdrom.h"
#include "gpu.h"
#include "mdec.h"
#include "netplay_commits_link.h"
#include "netplay_rb_internal.h"
#include "znet_session_stats.h"

namespace {

const uint32_t kMdecRecentFrames = 8;
const uint32_t kHeartbeatTicks = 32;
// For a movie that ends at tick 1000, these windows give settling until 1024, lockstep at least
// until 1180, release at 1300 at the latest, and heal requests through 1364.
const uint32_t kSettleTicks = 24;
const uint32_t kLockstepTicks = 180;
const uint32_t kLockstepCapTicks = 300;   // after the media end: the latest release
const uint32_t kConfirmStreak = 16;       // confirmed ticks that show the cores match again
const uint32_t kUnlockGraceTicks = 64;
const uint32_t kUnmatchedGraceTicks = 128;
const uint32_t kDesyncHoldTicks = 600;
const uint32_t kHealWindowTicks = 364;    // after the media end: a heal may still be asked for
// Matches post_fmv_heal, which gives up on its fourth begin at one fork: from that count on a new
// request is ignored unless platform nondeterminism is on.
const uint32_t kHealLoopLimit = 4;
const uint32_t kStickyTicks = 300;
const uint32_t kKfStreamTicks = 16;

RbFmv s_fmv;

// Any one of the three signs is enough, as a movie may show pictures without XA sound or keep the
// sound running between pictures.
bool real_media(void) {
    return gpu_display_is_depth24() || mdec_recently_active(kMdecRecentFrames) || cdrom_xa_stream_active();
}
bool (*s_media_source)(void) = real_media;

// The log markers start at kRbNone rather than 0 so that a first line at tick 0 is still printed.
// A media_kf_switch of -1 leaves the choice to the environment.
RbFmv fresh(void) {
    RbFmv f{};
    f.hb_sim = f.ext_log = f.sticky_hold_log_sim = f.miss_log = f.said_begin_fmv = kRbNone;
    f.media_kf_switch = -1;
    return f;
}

// Without a bound session the queries do not compare ticks. Several of them then answer by whether
// a limit was set at all.
bool unbound(void) { return !rb_glue().bound || !rb_session(); }

uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }
// Stops at the largest tick instead of wrapping; a wrapped sum would be small and lose against the
// older limit in max_u.
uint32_t sat_add(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// Extends the cooldown but does not shorten it: a request until 1900 leaves a limit of 2000 in
// place.
void raise_cooldown(uint32_t until, const char *why) {
    RbGlue &g = rb_glue();
    if (until > g.rewind_cooldown_until) g.rewind_cooldown_until = until;
    rb_replay().promote_sweep = 1;
    rb_log("psxzorvek: rb rewind cooldown until sim=%u (%s)", g.rewind_cooldown_until, why);
}

void media_heartbeat(uint32_t sim) {
    // The step runs from many queries, so the same tick can come by repeatedly; hb_sim lets one
    // line through for it.
    if (sim % kHeartbeatTicks || s_fmv.hb_sim == sim) return;
    s_fmv.hb_sim = sim;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    rb_log("psxzorvek: rb FMV media sim=%u depth24=%d mdec=%d xa=%d fmv_pend=%d cd_reading=%d mode=%02x present_pend=%d",
           sim, gpu_display_is_depth24(), mdec_recently_active(kMdecRecentFrames), (int)cdrom_xa_stream_active(),
           (int)cdrom_fmv_stream_pending(), (int)cd.reading, (unsigned)cd.mode_reg, gpu_vblank_present_pending());
}

void on_media(uint32_t sim) {
    RbFmv &f = s_fmv;
    if (!f.was_in_fmv) {
        f.was_in_fmv = 1;
        f.media_lo = sim;
        rb_log("psxzorvek: rb FMV rewind-defer ON (depth24/mdec; no invent)");
        // A tip hold cannot go on into the movie, so what it holds is committed on the movie's
        // first tick.
        if (rb_tip_holding()) {
            rb_log("psxzorvek: rb FMV mid TipHold — tip-hold commit through=%u", psx_netplay_rb_episode_target());
            rb_finalize_tip_hold();
        }
    }
    f.media_hi = max_u(f.media_hi, sim);
    // A start of 0 counts as unset, and a start beyond the current tick means the simulation went
    // back, so the range is reopened from here.
    if (!f.media_lo || f.media_lo > sim) f.media_lo = sim;
    media_heartbeat(sim);
}

// Runs once, on the first step without media, and fixes the windows that the later steps and
// queries compare against. Streak and release flag start over, so confirmation gained before this
// movie does not release its lockstep.
void on_media_end(uint32_t sim) {
    RbFmv &f = s_fmv;
    f.was_in_fmv = 0;
    f.media_hi = max_u(f.media_hi, sim);
    f.media_end_sim = sim;
    f.settle_until = sim + kSettleTicks;
    f.lockstep_until = sim + kLockstepTicks;
    f.core_match_streak = f.confirm_seen = 0;
    f.lockstep_released = 0;
    if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, sim);
    rb_log("psxzorvek: rb FMV settle until sim=%u invent_hold=%u dense_lockstep min=%u max=%u confirm=%u (no invent "
           "through lockstep MIN — covers loading tip+1; hc primed)",
           f.settle_until, f.lockstep_until, f.lockstep_until, sim + kLockstepCapTicks, kConfirmStreak);
}

// 0 when a mismatch showed after the release (nothing more this time), else 1.
bool count_confirmation(void) {
    RbFmv &f = s_fmv;
    ZNetHashConfirm *w = rb_window();
    if (!w) return true;
    // A mismatch throws the streak away. Before the release the result is still true, because
    // lockstep_step must go on running to reach its latest release tick.
    if (znet_hc_peek_mismatch(w, nullptr, nullptr, nullptr)) {
        f.core_match_streak = 0;
        return !f.lockstep_released;
    }
    if (!znet_hc_confirm_through(w, f.media_end_sim)) return true;
    // The same resolved tick is seen many times, so just the advance is added. With the movie's
    // end at 1000, resolved 1006 gives a streak of 6, and resolved 1010 later adds 4, not 10.
    const uint32_t through = znet_hc_resolved_through(w), base = max_u(f.media_end_sim, f.confirm_seen);
    if (through > base) {
        f.core_match_streak += through - base;
        f.confirm_seen = through;
    }
    return true;
}

// After the release the streak goes on growing, and 16 confirmed ticks lift the desync hold and
// then the sticky heal state.
void after_release(uint32_t sim) {
    RbFmv &f = s_fmv;
    char why[64];
    std::snprintf(why, sizeof why, "cores rematched streak=%u sim=%u", f.core_match_streak, sim);
    if (f.unmatched_desync && f.core_match_streak >= kConfirmStreak) rb_clear_fmv_desync_hold(why);
    if (!f.heal_sticky_until || f.core_match_streak < kConfirmStreak) return;
    // Matching ticks before the heal's fork say nothing about the fork itself, so the sticky state
    // stays until the simulation has passed it.
    if (!f.heal_fork_tick || f.heal_fork_tick < sim) {
        rb_log("psxzorvek: rb post-FMV heal sticky cleared (%s)", why);
        f.heal_sticky_until = f.heal_fork_tick = f.heal_loop_fork = f.heal_loop_count = 0;
    } else if (f.sticky_hold_log_sim != sim) {
        f.sticky_hold_log_sim = sim;
        rb_log("psxzorvek: rb post-FMV heal sticky hold (tip rematch sim=%u fork=%u — need walk past fork before clear)",
               sim, f.heal_fork_tick);
    }
}

// Marks the lockstep as released but keeps the window closed for another grace ticks: a release at
// 1180 with grace 64 still allows no invented input before 1244.
void release(uint32_t sim, uint32_t cap, uint32_t grace, const char *suffix, const char *text) {
    RbFmv &f = s_fmv;
    f.lockstep_released = 1;
    f.lockstep_until = max_u(f.lockstep_until, sim + grace);
    rb_replay().promote_sweep = 1;
    rb_log("psxzorvek: rb FMV lockstep RELEASE sim=%u streak=%u cap=%u dense_until=%u (unlock_grace=%u; promote_sweep%s; "
           "%s)",
           sim, f.core_match_streak, cap, f.lockstep_until, kUnlockGraceTicks, suffix, text);
}

// Decides between release, one more tick of waiting, and giving up. For a movie ended at 1000
// nothing happens before 1180. From then on a streak of 16 releases; a shorter one waits until
// 1300, where the desync hold starts.
void lockstep_step(uint32_t sim) {
    RbFmv &f = s_fmv;
    if (sim < f.media_end_sim + kLockstepTicks) return;
    const uint32_t cap = f.media_end_sim + kLockstepCapTicks;
    const uint32_t streak = f.core_match_streak;
    if (streak >= kConfirmStreak) {
        release(sim, cap, kUnlockGraceTicks, sim < cap ? "; cores matched" : "; MAX",
                "invent off through unlock_grace §113");
        return;
    }
    if (sim < cap) {
        // The window grows by one tick at a time, so it can close as soon as the cores confirm,
        // and it stops at the cap: at tick 1200 it reaches 1201.
        const uint32_t until = cap < sim + 1 ? cap : sim + 1;
        if (until > f.lockstep_until) {
            f.lockstep_until = until;
            if (f.ext_log != sim)
                rb_log("psxzorvek: rb FMV lockstep EXTEND until=%u sim=%u streak=%u (waiting core confirm)", until, sim,
                       streak);
            f.ext_log = sim;
        }
        return;
    }
    // The hold is armed before the release so that after_release can lift it once the streak is
    // complete. Otherwise it expires 600 ticks after the arm tick; the cooldown raised next has
    // the same length.
    f.unmatched_desync = 1;
    f.unmatched_desync_arm_sim = sim;
    raise_cooldown(sim + kDesyncHoldTicks, "FMV lockstep MAX unmatched (cores never confirmed)");
    rb_log("psxzorvek: rb DESYNC — FMV lockstep MAX unmatched sim=%u streak=%u cap=%u — invent/begin held until cores "
           "rematch (confirm=%u) or invent-hold expires (+%u ticks) / netplay save",
           sim, streak, cap, kConfirmStreak, kDesyncHoldTicks);
    release(sim, cap, kUnmatchedGraceTicks, "; MAX unmatched", "DESYNC hold — invent off until rematch");
}

// The settle step and the desync hold's expiry, run by every window query.
void settle_and_expire(void) {
    rb_fmv_tick_settle();
    RbFmv &f = s_fmv;
    // Platform nondeterminism is exempt from the expiry, since there the hold lasts until it is
    // cleared explicitly.
    if (f.unmatched_desync && f.unmatched_desync_arm_sim && rb_sim_tick() >= f.unmatched_desync_arm_sim + kDesyncHoldTicks &&
        !f.platform_nondet)
        rb_clear_fmv_desync_hold("invent-hold expired (no rematch)");
}

// The last tick of the movie's aftermath an episode may not touch; 0 with nothing recorded.
uint32_t unsafe_upper(void) {
    // Takes the latest of the recorded limits: a movie last seen and ended at 1000 gives 1024.
    const RbFmv &f = s_fmv;
    uint32_t u = 0;
    if (f.media_hi) u = max_u(u, f.media_hi + kSettleTicks);
    if (f.media_hi || f.media_end_sim) u = max_u(u, f.settle_until);
    if (f.media_end_sim) u = max_u(u, f.media_end_sim + kSettleTicks);
    return u;
}

}  // namespace

RbFmv &rb_fmv(void) { return s_fmv; }
void rb_fmv_reset(void) { s_fmv = fresh(); }
void rb_fmv_set_media_source_for_tests(bool (*source)(void)) { s_media_source = source ? source : real_media; }
// A negative value hands the choice back to the environment; 0 is off and a positive value is on.
void rb_fmv_set_media_kf_for_tests(int on) { s_fmv.media_kf_switch = on; }

bool rb_media_active(void) { return s_media_source(); }

bool rb_media_kf_enabled(void) {
    // Read once and kept, so a change of the variable during the run has no effect. Keyframes are
    // on unless the value starts with '0'.
    static const bool on = [] {
        const char *v = std::getenv("PSX_NET_FMV_MEDIA_KF");
        return !(v && v[0] == '0');
    }();
    return s_fmv.media_kf_switch < 0 ? on : s_fmv.media_kf_switch != 0;
}

// Driven by the queries and not by a fixed call per tick, so it has to bear repeated calls:
// was_in_fmv catches each edge once and confirm_seen keeps ticks from being counted twice.
void rb_fmv_tick_settle(void) {
    RbFmv &f = s_fmv;
    const uint32_t sim = rb_sim_tick();
    if (rb_media_active()) {
        on_media(sim);
        return;
    }
    if (f.was_in_fmv) on_media_end(sim);
    // No movie has ended yet, so there is no window to work on.
    if (!f.media_end_sim) return;
    if (!count_confirmation()) return;
    if (f.lockstep_released) after_release(sim);
    else lockstep_step(sim);
}

bool rb_in_fmv_defer_rewind_window(void) {
    settle_and_expire();
    // While the movie plays, keyframes make rewinds possible and the answer follows the switch.
    // Afterwards the desync hold or the settle window decides.
    if (rb_media_active()) return !rb_media_kf_enabled();
    return s_fmv.unmatched_desync || rb_sim_tick() < s_fmv.settle_until;
}

// Wider than the defer window: it covers the movie even with keyframes on, the sticky heal hold,
// and everything up to lockstep_until including the grace.
bool rb_in_fmv_lockstep_window(void) {
    settle_and_expire();
    const uint32_t sim = rb_sim_tick();
    if (rb_media_active() || s_fmv.unmatched_desync) return true;
    if (rb_post_fmv_heal_sticky_invent_hold(sim)) return true;
    return sim < s_fmv.lockstep_until;
}

// Answers for a given tick, which may differ from the current one. It is false until the release,
// because up to then lockstep_until can still move.
bool rb_fmv_lockstep_over_at(uint32_t tick) {
    settle_and_expire();
    const RbFmv &f = s_fmv;
    if (rb_media_active() || f.unmatched_desync || !f.lockstep_released) return false;
    return tick >= f.lockstep_until && !rb_post_fmv_heal_sticky_invent_hold(tick);
}

// Inside the sticky window invention is held back just while the remote side is ahead, when real
// input exists to wait for. Without a session the hold stands.
bool rb_post_fmv_heal_sticky_invent_hold(uint32_t sim) {
    if (sim >= s_fmv.heal_sticky_until) return false;
    if (unbound()) return true;
    ZNetSessionStats st{};
    znet_session_get_stats(rb_session(), &st);
    return st.remote_lead > 0;
}

bool rb_fmv_tick_unsafe_for_episode(uint32_t tick) {
    if (rb_media_active() || s_fmv.unmatched_desync) return true;
    // The range includes both ends: a movie from 700 to 1000 blocks 700 through 1024. An upper end
    // of 0 means that no movie was recorded.
    const uint32_t u = unsafe_upper();
    return u && s_fmv.media_lo <= tick && tick <= u;
}

// Broader than the unsafe test, as it looks at load and mismatch both and also says yes for a heal
// that is requested or running.
bool rb_want_heal_kf(uint32_t mismatch, uint32_t load) {
    if (!rb_media_kf_enabled()) return false;
    const RbFmv &f = s_fmv;
    if (rb_media_active() || f.unmatched_desync) return true;
    const uint32_t u = unsafe_upper();
    if (u && f.media_lo <= load && load <= u) return true;
    return f.request_post_fmv_heal || f.post_fmv_heal_kf || rb_fmv_tick_unsafe_for_episode(mismatch);
}

bool rb_post_fmv_heal_eligible(void) {
    if (!rb_media_kf_enabled() || rb_media_active()) return false;
    const RbFmv &f = s_fmv;
    if (f.unmatched_desync) return true;
    // Before the release a heal can be asked for through the window after the movie, 1364 for an
    // end at 1000. If the lockstep reaches further, the bound becomes its end plus 64 ticks.
    if (f.media_end_sim && !f.lockstep_released) {
        if (unbound()) return true;
        uint32_t bound = f.media_end_sim + kHealWindowTicks;
        if (f.lockstep_until > bound) bound = f.lockstep_until + kUnlockGraceTicks;
        if (rb_sim_tick() <= bound) return true;
    }
    // Past that window the sticky state is what keeps a heal possible.
    return unbound() ? f.heal_sticky_until != 0 : rb_sim_tick() < f.heal_sticky_until;
}

// Ends platform nondeterminism along with the hold and lifts the rewind cooldown too. The sticky
// heal fields are left for after_release to judge.
void rb_clear_fmv_desync_hold(const char *reason) {
    RbFmv &f = s_fmv;
    f.unmatched_desync = 0;
    f.unmatched_desync_arm_sim = 0;
    if (f.platform_nondet || f.platform_keep_tick || f.platform_kf_next_sim) {
        rb_log("psxzorvek: rb §114 platform nondet cleared (%s)", reason);
        f.platform_nondet = 0;
        f.platform_keep_tick = f.platform_kf_next_sim = f.platform_kf_stream_count = 0;
    }
    rb_log("psxzorvek: rb FMV DESYNC invent-hold cleared (%s)", reason);
    rb_clear_rewind_cooldown(reason);
}

void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char *reason) {
    RbFmv &f = s_fmv;
    f.platform_nondet = 1;
    // A live tick of 0 falls back to the tip. The arm tick is then kept at 1 or more, because the
    // expiry test reads 0 as not armed.
    const uint32_t l = live ? live : tip;
    f.unmatched_desync = 1;
    f.unmatched_desync_arm_sim = l ? l : 1;
    if (tip) {
        f.platform_keep_tick = tip;
        const uint32_t fk = fork ? fork : tip;
        // The limits are extended, not replaced: tip 2000 gives 2300 unless a later one already
        // stands. With a tip the lockstep window grows as well; with just a fork it does not.
        f.heal_sticky_until = max_u(f.heal_sticky_until, sat_add(tip, kStickyTicks));
        f.heal_fork_tick = fk;
        rb_log("psxzorvek: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)",
               f.heal_sticky_until, fk, tip);
        f.lockstep_until = max_u(f.lockstep_until, sat_add(tip, kStickyTicks));
    } else if (fork) {
        f.heal_sticky_until = max_u(f.heal_sticky_until, sat_add(fork, kStickyTicks));
        f.heal_fork_tick = fork;
        rb_log("psxzorvek: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)",
               f.heal_sticky_until, fork, fork);
    }
    f.heal_loop_count = 0;
    f.request_post_fmv_heal = 0;
    f.post_fmv_heal_kf = 0;
    // Sets the first tick of the keyframe stream, 16 ticks past the live one.
    f.platform_kf_next_sim = l + kKfStreamTicks;
    rb_clear_rewind_cooldown("§114 platform nondet");
    rb_log("psxzorvek: rb §114 platform nondet keep-live pin=%u fork=%u live=%u — invent off until rematch; KF stream "
           "iv=%u (%s)",
           f.platform_keep_tick, fork, live, kKfStreamTicks, reason);
}

// Ends the heal cycle by taking the fork as it is. Hash confirmation restarts after the later of
// the two ticks, and the recorded fork makes psx_netplay_rb_begin_rewind refuse that mismatch from
// now on.
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char *reason) {
    RbFmv &f = s_fmv;
    RbGlue &g = rb_glue();
    if (ZNetHashConfirm *w = rb_window(); w && (through || fork)) znet_hc_prime_after(w, max_u(through, fork));
    if (fork || through) g.platform_accepted_fork = fork ? fork : through;
    f.request_post_fmv_heal = f.post_fmv_heal_kf = 0;
    f.platform_kf_stream_count = 0;
    if (f.platform_nondet || f.platform_keep_tick || f.platform_kf_next_sim) {
        f.platform_nondet = 0;
        f.platform_keep_tick = f.platform_kf_next_sim = 0;
        rb_log("psxzorvek: rb §114 platform nondet cleared (%s)", reason);
    }
    if (f.heal_sticky_until) {
        f.heal_sticky_until = f.heal_fork_tick = f.heal_loop_fork = f.heal_loop_count = 0;
        rb_log("psxzorvek: rb post-FMV heal sticky cleared (%s)", reason);
    }
    // Cleared directly, as rb_clear_fmv_desync_hold would also call rb_clear_rewind_cooldown.
    if (f.unmatched_desync) f.unmatched_desync = 0, f.unmatched_desync_arm_sim = 0;
    psx_netplay_hc_fork_recovery_clear();
    rb_log("psxzorvek: rb §115 platform fork accepted through=%u fork=%u (%s) — invent unlocked; no re-heal for this "
           "tip+1",
           through, fork, reason);
}

uint32_t rb_fmv_media_snap_interval(void) {
    static const uint32_t interval = [] {
        const char *v = std::getenv("PSX_NET_FMV_SNAP_INTERVAL");
        if (!v || !*v) return 0u;   // unset: by the keyframe switch
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // Whole numbers from 1 to 16 are taken as they are; other text falls back to 4, so "8"
        // gives 8 while "20" and "3x" give 4. An unset or empty variable gives 2 with keyframes
        // and 4 without.
        return *end || n < 1 || n > 16 ? 4u : (uint32_t)n;
    }();
    return interval ? interval : rb_media_kf_enabled() ? 2u : 4u;
}

bool rb_post_fmv_heal_kf(void) { return s_fmv.post_fmv_heal_kf != 0; }
bool rb_post_fmv_platform_nondet(void) { return s_fmv.platform_nondet != 0; }
uint32_t rb_post_fmv_heal_fork_tick(void) { return s_fmv.heal_fork_tick; }
uint32_t rb_post_fmv_heal_loop_count(void) { return s_fmv.heal_loop_count; }

// A heal episode's end at tip: past the platform keep tick the platform fork is accepted, else
// platform nondeterminism is entered from the fork the episode began at.
void rb_post_fmv_heal_end(uint32_t tip, const char *accept_reason, const char *enter_reason) {
    s_fmv.post_fmv_heal_kf = 0;
    // A fresh run of 16 confirmed ticks is needed after the heal; matches from before it must not
    // lift the hold.
    s_fmv.core_match_streak = 0;
    const uint32_t begun = rb_glue().last_begin_mismatch;
    const uint32_t fork = begun == kRbNone ? s_fmv.heal_fork_tick : begun;
    // A heal that ends at 2000 enters platform nondeterminism with keep tick 2000. If the next one
    // ends at 2010, healing has not held and the fork is accepted; one ending at 2000 again enters
    // the state anew.
    if (s_fmv.platform_nondet && s_fmv.platform_keep_tick && s_fmv.platform_keep_tick < tip)
        rb_post_fmv_platform_accept(tip, fork, accept_reason);
    else
        rb_post_fmv_platform_nondet_enter(tip, fork, tip, enter_reason);
}

extern "C" {

int psx_netplay_rb_fmv_defer_rewind(void) { return rb_in_fmv_defer_rewind_window(); }
int psx_netplay_rb_fmv_media_active(void) { return rb_media_active(); }
int psx_netplay_rb_lockstep_no_invent(void) { return rb_in_fmv_lockstep_window(); }

int psx_netplay_rb_fmv_settle_active(void) {
    rb_fmv_tick_settle();
    return unbound() ? s_fmv.settle_until != 0 : rb_sim_tick() < s_fmv.settle_until;
}

int psx_netplay_rb_fmv_desync_hold(void) {
    settle_and_expire();
    return s_fmv.unmatched_desync;
}

void psx_netplay_rb_clear_fmv_desync_hold(const char *reason) {
    if (s_fmv.unmatched_desync) rb_clear_fmv_desync_hold(reason);
}

int psx_netplay_rb_post_fmv_heal_eligible(void) { return rb_post_fmv_heal_eligible(); }

int psx_netplay_rb_post_fmv_heal_sticky(void) {
    return unbound() ? s_fmv.heal_sticky_until != 0 : rb_sim_tick() < s_fmv.heal_sticky_until;
}

// The request is counted before any gate, so ignored ones show up in the tests' record. It only
// sets a flag; the heal itself begins with the next psx_netplay_rb_begin_rewind that gets through.
void psx_netplay_rb_request_post_fmv_heal_kf(void) {
    rb_note_heal_kf_call();
    if (!rb_media_kf_enabled() || rb_media_active()) return;
    RbFmv &f = s_fmv;
    const bool sticky = unbound() ? f.heal_sticky_until != 0 : rb_sim_tick() < f.heal_sticky_until;
    if (!f.unmatched_desync && !rb_post_fmv_heal_eligible() && !sticky) return;
    if (f.heal_loop_count >= kHealLoopLimit && f.heal_loop_fork && !f.platform_nondet) return;
    f.request_post_fmv_heal = 1;
    rb_log("psxzorvek: rb post-FMV heal KF requested (hc-fork / silent core fork; sticky_until=%u loop=%u platform=%d)",
           f.heal_sticky_until, f.heal_loop_count, f.platform_nondet);
}

int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick) {
    // Brings the movie state up to date for the range test below; its own answer is not used.
    rb_in_fmv_defer_rewind_window();
    return rb_media_kf_enabled() ? 0 : rb_fmv_tick_unsafe_for_episode(tick);
}

// Reading clears the flag, so a single caller gets each sweep; releases and cooldowns raised
// before that call merge into one.
int psx_netplay_rb_take_promote_sweep(void) {
    RbReplay &r = rb_replay();
    const int sweep = r.promote_sweep;
    r.promote_sweep = 0;
    return sweep;
}

// True between the release and the end of the grace added to lockstep_until, when the cores count
// as matched or given up but input is still not invented.
int psx_netplay_rb_fmv_unlock_grace_active(void) {
    if (unbound()) return s_fmv.lockstep_released && s_fmv.lockstep_until;
    return s_fmv.lockstep_released && rb_sim_tick() < s_fmv.lockstep_until;
}

void psx_netplay_rb_poll_replay_stall(void) {
    const RbReplay &r = rb_replay();
    if (!rb_resimulating() || !r.replay_progress_ms) return;
    const uint64_t now = rb_now_ms();
    // Wall-clock time, not ticks, as a stalled replay makes no ticks. The first comparison guards
    // the unsigned subtraction: a progress stamp later than now would otherwise look like a huge
    // delay and abort the episode.
    if (now >= r.replay_progress_ms && now - r.replay_progress_ms >= 5000)
        rb_abort_episode("replay stall (no finish_frame after resume)");
}

}  // extern "C"
