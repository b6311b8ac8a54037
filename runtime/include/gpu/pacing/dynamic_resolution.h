// Dynamic-resolution controllers: each picks the internal-scale level (1..32) from a stream of
// per-frame samples, between a floor and a ceiling. The GPU-load controller (dynres_) judges the
// share of the frame budget the host spends drawing; the render-thread-cost controller (dynrt_)
// judges the render thread's cost per frame and the emulator thread's waits on it. Pure
// functions on a state the caller owns: the caller passes the time in seconds.
// Cost model: going from level f to t multiplies the cost by (t²/f²) × s + (1 − s), s being the
// share of the cost that scales with the pixels, learned from the steps taken.
#pragma once
#include <cstdint>

enum { DYN_LEVELS = 33 };   // per-level histories, levels 0..32

struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s, busy_load;
    int busy_late_min;
    double busy2_load, down_target_load, down_min_gap_s;
    int down_urgent_late;
    double nrb_ratio, undo_delay_s, nrb_block_s, nrb_block_max_s, nrb_reset_s;
    double up_load, up_headroom_s, up_after_up_s, up_after_down_s;
    double relapse_window_s, relapse_block_s, relapse_block_max_s, relapse_reset_s;
    double scaled_share, share_rate, step_cost_s;
};

struct DynrtParams {
    double window_s, budget_margin;
    int over_windows;
    double over_interval_load, queue_full_share, queue_empty_share, late_factor, guest_bound_cost;
    double up_load, up_headroom_s, up_min_gap_s;
    double nrb_ratio, nrb_block_s, nrb_block_max_s, nrb_reset_s, strike_expiry_s;
    double relapse_window_s, relapse_block_s, relapse_block_max_s, relapse_reset_s;
    double scaled_share, share_rate, gap_factor, gap_hold_s, min_frame_share, descent_window_s, descent_load;
};

struct DynresSample {
    double interval_s, elapsed_s, busy_s;
    int discard;
};

struct DynrtSample {
    double interval_s, elapsed_s;
    int frames;
    double render_cost_s, backpressure_s;
    int discard;
    double generated_cost_s;
};

// Relapse history of one level.
struct DynLevelHistory {
    double up_time;            // last step up into the level
    double up_blocked_until;
    double relapse_block;
};

struct DynresState {
    DynresParams params;
    int floor, ceiling, level, forced;
    double scaled_share;
    double win_interval, win_busy, win_elapsed;
    int win_samples, win_late;
    double load, vblank_hz;
    int late, closed;
    double prev_load;
    double hold_until;
    double headroom_s;
    int ready;
    double last_change, last_down;
    int last_change_up;
    DynLevelHistory levels[DYN_LEVELS];
    double down_blocked_until, nrb_block, nrb_verdict;
    int check_pending, check_from, check_to, check_windows, check_down;
    double check_load_before, check_predicted;
    int undo_level;
    double undo_time;
    double step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char *reason;
    double decision_time;
};

struct DynrtState {
    DynrtParams params;
    int floor, ceiling, level, forced;
    double scaled_share;
    double win_interval, win_elapsed, win_cost, win_bp, win_generated;
    int win_samples, win_frames;
    double load, bp_share, guest_hz, real_load;
    int closed, guest_bound, over, over_run;
    double hold_until, headroom_s, last_change, last_down;
    DynLevelHistory levels[DYN_LEVELS];
    double down_blocked_until, nrb_block, nrb_verdict;
    int check_pending, check_from, check_to, check_windows, check_down;
    double check_load_before, check_predicted, check_bp_before;
    int strike_armed, strike_level;
    double strike_time;
    int descent_armed, descent_used;
    double descent_deadline;   // 0 = not yet set
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char *reason;
    double decision_time;
};

void dynres_default_params(DynresParams *out);
void dynrt_default_params(DynrtParams *out);
const char *dynres_init(DynresState *s, const DynresParams *params, int floor, int ceiling, int start);
const char *dynrt_init(DynrtState *s, const DynrtParams *params, int floor, int ceiling, int start);
int dynres_sample(DynresState *s, double now, const DynresSample *sample);
int dynrt_sample(DynrtState *s, double now, const DynrtSample *sample);
void dynres_hold(DynresState *s, double now, double seconds);
void dynrt_hold(DynrtState *s, double now, double seconds);
int dynres_force(DynresState *s, int level);
int dynrt_force(DynrtState *s, int level);
double dynres_note_step_cost(DynresState *s, double seconds);
double dynres_up_blocked_s(const DynresState *s, int level, double now);
double dynrt_up_blocked_s(const DynrtState *s, int level, double now);
double dynres_predict(const DynresState *s, double load, int from, int to);
double dynrt_predict(const DynrtState *s, double load, int from, int to);
int dynrt_descent_target(const DynrtState *s, double load, int level);
void dynrt_arm_descent(DynrtState *s);
