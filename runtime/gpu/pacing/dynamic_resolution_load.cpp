// The GPU-load controller: the share of each frame's budget the host spends drawing.
#include "dynamic_resolution_internal.h"

namespace {

double max0(double v) { return v > 0 ? v : 0; }

void drop_window(DynresState *s) {
    if (s->win_samples) s->held_windows++;
    s->win_interval = s->win_busy = s->win_elapsed = 0;
    s->win_samples = s->win_late = 0;
    s->check_pending = 0;
    s->prev_load = -1;
    s->headroom_s = 0;
    s->ready = 0;
}

void put_under_check(DynresState *s, int from, int to, int down, double load_before) {
    s->check_pending = 1;
    s->check_from = from;
    s->check_to = to;
    s->check_windows = 0;
    s->check_down = down;
    s->check_load_before = load_before;
    s->check_predicted = dynres_predict(s, load_before, from, to);
}

// The change of level (a step up, a step down or an undo) and its bookkeeping.
int change_level(DynresState *s, double now, int level, int up, const char *reason) {
    s->level = level;
    s->prev_load = -1;
    s->last_change_up = up;
    s->reason = reason;
    s->last_change = s->decision_time = now;
    if (up) {
        s->headroom_s = 0;
        s->ready = 0;
    }
    return level;
}

// The second closed window after a step ends its check.
void check_step(DynresState *s, double now) {
    const DynresParams &p = s->params;
    if (!s->check_pending || ++s->check_windows < 2) return;
    s->check_pending = 0;
    const double predicted = s->check_load_before - s->check_predicted, actual = s->check_load_before - s->load;
    if (s->check_down && predicted > 0 && actual < p.nrb_ratio * predicted) {
        if (now - s->nrb_verdict > p.nrb_reset_s) s->nrb_block = p.nrb_block_s;
        s->down_blocked_until = now + s->nrb_block;
        s->nrb_block = s->nrb_block * 2 < p.nrb_block_max_s ? s->nrb_block * 2 : p.nrb_block_max_s;
        s->nrb_verdict = now;
        s->undo_level = s->check_from;
        s->undo_time = now + p.undo_delay_s;
        s->reason = "down step did not lower the load (not resolution-bound)";
        return;
    }
    s->scaled_share = dyn_learn_share(s->scaled_share, p.share_rate, s->check_load_before, s->load, s->check_from,
                                      s->check_to);
}

int step_down(DynresState *s, double now) {
    const DynresParams &p = s->params;
    s->headroom_s = 0;
    s->ready = 0;
    if (s->level <= s->floor || now < s->down_blocked_until ||
        (now - s->last_down < p.down_min_gap_s && s->late < p.down_urgent_late))
        return s->level;
    int target = s->floor;
    for (int t = s->level - 1; t >= s->floor; t--)
        if (dynres_predict(s, s->load, s->level, t) <= p.down_target_load) {
            target = t;
            break;
        }
    s->relapses += dyn_relapse(&s->levels[s->level], now, p.relapse_window_s, p.relapse_block_max_s);
    put_under_check(s, s->level, target, 1, s->load);
    s->downs++;
    s->last_down = now;
    return change_level(s, now, target, 0, s->late >= p.busy_late_min ? "busy with late frames" : "busy for two windows");
}

void judge_headroom(DynresState *s, double now, double interval_sum) {
    const DynresParams &p = s->params;
    if (s->late == 0 && dynres_predict(s, s->load, s->level, s->level + 1) <= p.up_load) s->headroom_s += interval_sum;
    else s->headroom_s = 0;
    const double gap = s->last_change_up ? p.up_after_up_s : p.up_after_down_s;
    s->ready = s->headroom_s >= p.up_headroom_s - 1e-9 && now - s->last_change >= gap &&
               now >= s->levels[s->level + 1].up_blocked_until;
}

}  // namespace

void dynres_default_params(DynresParams *out) {
    if (!out) return;
    *out = DynresParams{0.5, 1.1, 4.0, 1.0, 0.9, 2, 0.92, 0.8, 2.0, 6, 0.3, 1.0, 30, 480, 300,
                        0.75, 3.0, 3.0, 5.0, 10, 10, 160, 60, 0.6, 0.3, 0.004};
}

const char *dynres_init(DynresState *s, const DynresParams *params, int floor, int ceiling, int start) {
    if (!s) return "start";
    dyn_init_state(s, params, dynres_default_params, floor, ceiling, start);
    s->prev_load = -1;
    s->undo_time = kDynNone;
    s->step_cost = s->params.step_cost_s;
    return "start";
}

int dynres_sample(DynresState *s, double now, const DynresSample *x) {
    if (!s) return 0;
    const DynresParams &p = s->params;
    if (s->forced || !x || !(x->interval_s > 0)) return s->level;
    if (x->discard) {
        drop_window(s);
        return s->level;
    }
    if (now < s->hold_until) {
        if (s->win_samples) drop_window(s);
        return s->level;
    }
    if (x->elapsed_s > p.gap_factor * x->interval_s) {
        const double until = now + max0(p.gap_hold_s);
        if (until > s->hold_until) s->hold_until = until;
        drop_window(s);
        s->reason = "gap";
        return s->level;
    }
    const double busy = max0(x->busy_s);
    if (s->ready && x->interval_s - busy >= s->step_cost && s->level < s->ceiling) {
        // The quick step up between windows: the open window keeps its sums.
        put_under_check(s, s->level, s->level + 1, 0, s->load);
        s->levels[s->level + 1].up_time = now;
        s->ups++;
        return change_level(s, now, s->level + 1, 1, "headroom");
    }
    s->win_interval += x->interval_s;
    s->win_busy += busy;
    s->win_elapsed += x->elapsed_s;
    s->win_samples++;
    if (x->elapsed_s > p.late_factor * x->interval_s) s->win_late++;
    if (s->win_interval < p.window_s - 1e-9) return s->level;

    const double interval_sum = s->win_interval;
    s->load = s->win_busy / s->win_interval;
    s->late = s->win_late;
    s->vblank_hz = s->win_elapsed > 0 ? s->win_samples / s->win_elapsed : 0;
    s->closed = 1;
    s->windows++;
    s->win_interval = s->win_busy = s->win_elapsed = 0;
    s->win_samples = s->win_late = 0;

    check_step(s, now);
    if (s->undo_level && now >= s->undo_time) {
        const int to = dyn_clamp(s->undo_level, s->floor, s->ceiling);
        s->undo_level = 0;
        if (to != s->level) {
            s->undos++;
            return change_level(s, now, to, 1, "undo");
        }
    }
    dyn_forget_relapses(&s->levels[s->level], now, p.relapse_reset_s, p.relapse_block_s);
    const double prev = s->prev_load;
    s->prev_load = s->load;
    if (s->check_pending || s->undo_level) return s->level;
    if ((s->load >= p.busy_load && s->late >= p.busy_late_min) || (s->load > p.busy2_load && prev > p.busy2_load))
        return step_down(s, now);
    if (s->level >= s->ceiling) {
        s->headroom_s = 0;
        s->ready = 0;
        return s->level;
    }
    judge_headroom(s, now, interval_sum);
    return s->level;
}

void dynres_hold(DynresState *s, double now, double seconds) {
    if (!s) return;
    const double until = now + max0(seconds);
    if (until > s->hold_until) s->hold_until = until;
    drop_window(s);
}

int dynres_force(DynresState *s, int level) {
    if (!s) return 0;
    if (level > 0) {
        s->forced = s->level = dyn_clamp(level, s->floor, s->ceiling);
        s->reason = "forced";
        s->undo_level = 0;
    } else {
        s->forced = 0;
        s->reason = "force released";
    }
    drop_window(s);
    return s->level;
}

double dynres_note_step_cost(DynresState *s, double seconds) {
    if (!s || !(seconds > 0)) return 0;
    const double previous = s->step_cost;
    s->step_cost += (seconds - s->step_cost) * 0.3;
    return previous;
}

double dynres_up_blocked_s(const DynresState *s, int level, double now) {
    if (!s || level < 0 || level >= DYN_LEVELS) return 0;
    return max0(s->levels[level].up_blocked_until - now);
}

double dynres_predict(const DynresState *s, double load, int from, int to) {
    return s ? dyn_predict(s->scaled_share, load, from, to) : load;
}
