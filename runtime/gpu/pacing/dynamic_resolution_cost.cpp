// The render-thread-cost controller: the render thread's cost per frame against the frame
// budget, and the emulator thread's waits on it.
#include "dynamic_resolution_internal.h"

namespace {

// A NaN also becomes 0, since the comparison is false for it.
double max0(double v) { return v > 0 ? v : 0; }

// Abandons the open window together with the evidence built on earlier ones: a pending step check,
// collected headroom and the run of windows over budget. The held count rises only if samples were
// really lost.
void drop_window(DynrtState *s) {
    if (s->win_samples) s->held_windows++;
    s->win_interval = s->win_elapsed = s->win_cost = s->win_bp = s->win_generated = 0;
    s->win_samples = s->win_frames = 0;
    s->check_pending = 0;
    s->headroom_s = 0;
    s->over_run = 0;
}

// Stores the load and its prediction as they stand before the step. The prediction cannot be made
// later, because the scaled share it uses may have been relearned by then.
void put_under_check(DynrtState *s, int from, int to, int down) {
    s->check_pending = 1;
    s->check_from = from;
    s->check_to = to;
    s->check_windows = 0;
    s->check_down = down;
    s->check_load_before = s->load;
    s->check_bp_before = s->bp_share;
    s->check_predicted = dynrt_predict(s, s->load, from, to);
}

// kCheckReturn ends the sample at the current level; kCheckGoOn lets the same window also be used
// for a new decision.
enum CheckOutcome { kCheckGoOn, kCheckReturn };

// The check of a pending step at the first two closed windows after it.
CheckOutcome check_step(DynrtState *s, double now) {
    const DynrtParams &p = s->params;
    if (!s->check_pending) return kCheckGoOn;
    // The first window after a step is only counted; the second is the one that judges it.
    if (++s->check_windows < 2) {
        dyn_forget_relapses(&s->levels[s->level], now, p.relapse_reset_s, p.relapse_block_s);
        return kCheckReturn;
    }
    s->check_pending = 0;
    // A queue that went from full to nearly empty counts as success, even if the measured cost
    // hardly fell.
    const bool drained = s->check_bp_before >= p.queue_full_share && s->bp_share < p.queue_empty_share;
    // Both are savings in load. From 1.2 with 0.9 predicted, 0.3 is expected; a load of 1.1 now
    // means 0.1 was gained. With an nrb_ratio of 0.5 at least 0.15 was needed, so the step fails.
    const double predicted = s->check_load_before - s->check_predicted, actual = s->check_load_before - s->load;
    if (s->check_down && predicted > 0 && actual < p.nrb_ratio * predicted && !drained) {
        s->descent_armed = 0;
        // A first failure is only remembered, and this window may still lead to another step down.
        // A second one undoes both.
        if (!s->strike_armed) {
            s->strike_armed = 1;
            s->strike_level = s->check_from;
            s->strike_time = now;
            s->reason = "down step removed less than predicted (one strike)";
            return kCheckGoOn;
        }
        s->strike_armed = 0;
        // The block returns to its base length if the last verdict is old enough; otherwise it
        // keeps the value doubled below, up to the maximum.
        if (now - s->nrb_verdict > p.nrb_reset_s) s->nrb_block = p.nrb_block_s;
        s->nrb_verdict = now;
        // Goes back to the higher of the two starting levels: after 6 to 5 and then 5 to 4 both
        // failed, that is 6.
        const int from = s->strike_level > s->check_from ? s->strike_level : s->check_from;
        const int target = dyn_clamp(from, s->floor, s->ceiling);
        s->down_blocked_until = now + s->nrb_block;
        s->nrb_block = s->nrb_block * 2 < p.nrb_block_max_s ? s->nrb_block * 2 : p.nrb_block_max_s;
        if (target != s->level) {
            s->undos++;
            s->level = target;
            s->last_change = now;
        }
        s->headroom_s = 0;
        s->over_run = 0;
        s->reason = "two down steps did not lower the cost: undone, down steps blocked";
        return kCheckReturn;
    }
    if (s->check_down) s->strike_armed = 0;
    // Failed down steps have returned or branched off above, apart from the first strike, which
    // returns too; so the share is learned only from steps whose effect was not rejected.
    s->scaled_share = dyn_learn_share(s->scaled_share, p.share_rate, s->check_load_before, s->load, s->check_from,
                                      s->check_to);
    return kCheckGoOn;
}

// The caller has ensured that the level is above the floor, so one step down stays in range.
int step_down(DynrtState *s, double now, const char *reason) {
    const DynrtParams &p = s->params;
    int target = s->level - 1;
    const bool armed = s->descent_armed != 0;
    if (armed && (s->load >= p.over_interval_load || s->over_run >= p.over_windows)) {
        target = dynrt_descent_target(s, s->load, s->level);
        const bool ran_out = target <= s->floor;
        // Counts as a fast descent only if it skips a level or lands on the floor; otherwise the
        // caller's reason is kept.
        if (target < s->level - 1 || ran_out) {
            s->fast_downs++;
            reason = "fast descent (predicted from area)";
        }
    }
    // Remembers that the descent has acted, so that the first window no longer over budget can
    // disarm it.
    s->descent_used = armed;
    // This and the relapse record need the level being left, so both come before the assignment.
    put_under_check(s, s->level, target, 1);
    s->relapses += dyn_relapse(&s->levels[s->level], now, p.relapse_window_s, p.relapse_block_max_s);
    s->level = target;
    s->downs++;
    s->over_run = 0;
    s->last_change = s->last_down = s->decision_time = now;
    s->reason = reason;
    return target;
}

int up_test(DynrtState *s, double now, double interval_sum) {
    const DynrtParams &p = s->params;
    if (s->level >= s->ceiling) {
        s->headroom_s = 0;
        return s->level;
    }
    // Tests the load predicted for the next level up, not the present one. A single window that
    // fails the test throws away all headroom collected so far.
    if (s->bp_share < p.queue_empty_share && dynrt_predict(s, s->load, s->level, s->level + 1) <= p.up_load)
        s->headroom_s += interval_sum;
    else s->headroom_s = 0;
    // The small tolerance absorbs rounding in the summed intervals: ten additions of 0.1 come out
    // just under 1.
    if (s->headroom_s >= p.up_headroom_s - 1e-9 && now - s->last_change >= p.up_min_gap_s &&
        now >= s->levels[s->level + 1].up_blocked_until) {
        // Climbing ends the fast descent, so a later overload goes down one level at a time.
        s->descent_armed = 0;
        put_under_check(s, s->level, s->level + 1, 0);
        s->levels[s->level + 1].up_time = now;
        s->reason = "headroom";
        s->ups++;
        s->headroom_s = 0;
        s->last_change = s->decision_time = now;
        s->level++;
    }
    return s->level;
}

// Over budget or queue full: one more window over, and a step down unless held back.
int over_budget(DynrtState *s, double now, bool wait_for_run, const char *reason) {
    const DynrtParams &p = s->params;
    if (s->level <= s->floor) {
        s->reason = "over budget at the floor";
        return s->level;
    }
    // While down steps are blocked the run of windows over budget keeps counting, so a step can
    // follow as soon as the block ends.
    if (now < s->down_blocked_until) return s->level;
    if (wait_for_run && s->over_run < p.over_windows) return s->level;
    return step_down(s, now, reason);
}

}  // namespace

// The values are matched to the fields by position, so the list must follow the order of the
// struct's declaration.
void dynrt_default_params(DynrtParams *out) {
    if (!out) return;
    *out = DynrtParams{0.25, 0.15, 2, 1.0, 0.05, 0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20, 320, 300, 2.0,
                       10, 10, 160, 60, 0.8, 0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

const char *dynrt_init(DynrtState *s, const DynrtParams *params, int floor, int ceiling, int start) {
    if (!s) return "start";
    dyn_init_state(s, params, dynrt_default_params, floor, ceiling, start);
    s->strike_time = kDynNone;
    // Has to follow the state's initialisation, because arming reads the descent window from the
    // parameters.
    dynrt_arm_descent(s);
    return "start";
}

// Adds one sample to the open window and returns the level to use. Until the window is long enough
// the level stays put; then the totals become a load, a pending step is judged, and at most one
// new step is chosen.
int dynrt_sample(DynrtState *s, double now, const DynrtSample *x) {
    if (!s) return 0;
    const DynrtParams &p = s->params;
    // Written as a negated comparison so that a NaN interval is refused along with zero and
    // negative ones.
    if (s->forced || !x || !(x->interval_s > 0)) return s->level;
    if (x->discard) {
        drop_window(s);
        return s->level;
    }
    if (now < s->hold_until) {
        if (s->win_samples) drop_window(s);
        return s->level;
    }
    // Waiting for the render thread is not a gap, so it is subtracted first. With an interval of
    // 0.02 s and a gap_factor of 4, 0.10 s elapsed is a gap, but not if 0.05 s of it was waiting.
    if (x->elapsed_s - max0(x->backpressure_s) > p.gap_factor * x->interval_s) {
        const double until = now + max0(p.gap_hold_s);
        if (until > s->hold_until) s->hold_until = until;
        drop_window(s);
        s->reason = "gap";
        return s->level;
    }
    s->win_samples++;
    s->win_interval += x->interval_s;
    s->win_elapsed += x->elapsed_s;
    if (x->frames > 0 && x->render_cost_s >= 0) {
        s->win_frames += x->frames;
        s->win_cost += x->render_cost_s;
        const double generated = max0(x->generated_cost_s);
        // Capped at the render cost, so that the real load computed from the difference cannot be
        // negative.
        s->win_generated += x->render_cost_s < generated ? x->render_cost_s : generated;
    }
    if (x->backpressure_s > 0) s->win_bp += x->backpressure_s;
    if (s->win_interval < p.window_s - 1e-9) return s->level;

    // The totals are copied and cleared before any decision, so the next window starts empty
    // whichever return is taken.
    const double interval_sum = s->win_interval, elapsed = s->win_elapsed, cost = s->win_cost;
    const double bp = s->win_bp, generated = s->win_generated;
    const int samples = s->win_samples, frames = s->win_frames;
    s->windows++;
    s->win_interval = s->win_elapsed = s->win_cost = s->win_bp = s->win_generated = 0;
    s->win_samples = s->win_frames = 0;
    // Too few rendered frames say nothing reliable about cost, so a pending check is dropped
    // unjudged and both streaks restart.
    if (frames <= 0 || frames < p.min_frame_share * samples) {
        s->thin_windows++;
        s->over_run = 0;
        s->headroom_s = 0;
        s->check_pending = 0;
        return s->level;
    }
    // The budget is the mean interval: 30 samples over 0.6 s give 0.02 s. With 25 frames costing
    // 0.45 s, a frame takes 0.018 s and the load is 0.9.
    const double budget = interval_sum / samples, per_frame = cost / frames, mean_elapsed = elapsed / samples;
    s->load = per_frame / budget;
    s->real_load = ((cost - generated) / frames) / budget;
    s->bp_share = elapsed > 0 ? bp / elapsed : 0;
    s->guest_hz = elapsed > 0 ? samples / elapsed : 0;
    s->closed = 1;
    if (s->descent_armed) {
        // The deadline runs from the first usable window after arming, not from the arming itself;
        // 0 marks it as not yet set.
        if (s->descent_deadline == 0) s->descent_deadline = now + p.descent_window_s;
        if (now > s->descent_deadline) s->descent_armed = 0;
    }
    // Frames come late although the queue is nearly empty and rendering is cheap by comparison.
    // The delay then lies outside the render thread, and a lower resolution would not cure it.
    s->guest_bound = s->bp_share < p.queue_empty_share && mean_elapsed > p.late_factor * budget &&
                     mean_elapsed * p.guest_bound_cost > per_frame;
    if (s->guest_bound) s->guest_bound_windows++;
    // Uses the load just computed and may change the level, so it must come before the decisions
    // below.
    if (check_step(s, now) == kCheckReturn) return s->level;
    if (s->strike_armed && now - s->strike_time > p.strike_expiry_s) s->strike_armed = 0;
    dyn_forget_relapses(&s->levels[s->level], now, p.relapse_reset_s, p.relapse_block_s);

    if (s->guest_bound) {
        s->over = 0;
        s->over_run = 0;
        if (s->descent_used) s->descent_armed = 0;
        s->reason = "guest-bound (no step)";
        return up_test(s, now, interval_sum);
    }
    if (s->load >= 1 - p.budget_margin) {
        s->over = 1;
        s->headroom_s = 0;
        s->over_run++;
        // A full queue or a load beyond a whole interval acts at once; a milder overload has to
        // last for over_windows windows.
        if (s->bp_share >= p.queue_full_share)
            return over_budget(s, now, false, "queue full (render thread behind)");
        if (s->load >= p.over_interval_load) return over_budget(s, now, false, "render cost over the interval");
        return over_budget(s, now, true, "render cost over budget");
    }
    // Reached with the cost within budget: the emulator thread still waits too long, so this
    // counts as over.
    if (s->bp_share >= p.queue_full_share) {
        s->over = 1;
        s->headroom_s = 0;
        s->over_run++;
        return over_budget(s, now, false, "queue full (render thread behind)");
    }
    s->over = 0;
    s->over_run = 0;
    if (s->descent_used) s->descent_armed = 0;
    return up_test(s, now, interval_sum);
}

void dynrt_hold(DynrtState *s, double now, double seconds) {
    if (!s) return;
    const double until = now + max0(seconds);
    // A hold can only be extended; a shorter one does not cut off a longer one already running.
    if (until > s->hold_until) s->hold_until = until;
    drop_window(s);
}

// A positive level is clamped and pinned until released. Zero or less releases it, and the
// controller continues from the level it was forced to.
int dynrt_force(DynrtState *s, int level) {
    if (!s) return 0;
    if (level > 0) {
        s->forced = s->level = dyn_clamp(level, s->floor, s->ceiling);
        s->reason = "forced";
    } else {
        s->forced = 0;
        s->reason = "force released";
    }
    drop_window(s);
    return s->level;
}

double dynrt_up_blocked_s(const DynrtState *s, int level, double now) {
    if (!s || level < 0 || level >= DYN_LEVELS) return 0;
    return max0(s->levels[level].up_blocked_until - now);
}

double dynrt_predict(const DynrtState *s, double load, int from, int to) {
    return s ? dyn_predict(s->scaled_share, load, from, to) : load;
}

// Takes cost as proportional to area and returns the highest lower level that fits. From level 8
// at load 1.5 with a descent_load of 0.9, level 7 gives 1.15 and level 6 gives 0.84, so 6 is
// chosen. The floor is the fallback, whether it fits or not.
int dynrt_descent_target(const DynrtState *s, double load, int level) {
    if (!s) return level;
    for (int t = level - 1; t >= s->floor + 1; t--)
        if (s->params.descent_load >= (double)t * t * load / ((double)level * level)) return t;
    return s->floor < level ? s->floor : level;
}

// A descent window of zero or less leaves the fast descent unarmed.
void dynrt_arm_descent(DynrtState *s) {
    if (!s || !(s->params.descent_window_s > 0)) return;
    s->descent_armed = 1;
    s->descent_used = 0;
    s->descent_deadline = 0;
}
