// The dynamic-resolution driver: sets the two controllers up for the session, measures each
// presented frame less the time that is not drawing, holds the controllers while measurements
// mean nothing, hands over between them when the render thread starts or stops, and steps the
// renderer to the level they choose.
#include <cstdlib>
#include <cstring>

#include "dynres.h"
#include "dynres_internal.h"
#include "host_settings.h"
#include "host_time.h"
#include "host_video_settings.h"

namespace {

// The one driver state, shared by every function here and handed out by dynres_driver. It has no
// lock, so calls must not overlap.
DynresDriver s_d;

double ticks_s(uint64_t ticks) { return (double)ticks / (double)psx_host_counter_frequency(); }

// The floor's preset value as a level: a factor, the display's lines, or a line count.
int floor_level(int preset, int display_lines, int ref, int ceiling) {
    // The factor presets run downwards from 1X to 32X. A preset of -104 in that range gives -100 +
    // 104 = 4, or the ceiling if that is lower.
    if (preset <= PSX_IR_FACTOR_1X && preset >= PSX_IR_FACTOR_32X) {
        const int n = -100 - preset;
        return n < ceiling ? n : ceiling;
    }
    // Values that match no case leave the target at 0, which ends as level 1.
    long long target = 0;
    if (preset == PSX_IR_MATCH_DISPLAY || preset == PSX_IR_AUTO) target = display_lines;
    else if (preset >= 2) target = preset;
    if (target <= ref) return 1;
    // Rounds up so that the level covers the target: 1080 lines over a reference of 240 give 1319
    // / 240 = 5, where 4 would reach just 960. ref must be above 0, which setup_floor sees to.
    const long long n = (target + ref - 1) / ref;
    return n > ceiling ? ceiling : (int)n;
}

int setup_floor(int ceiling) {
    const HostSettings &set = host_settings();
    int lines = dynres_hooks().display_lines();
    // A limit of 0 or below means no limit.
    if (set.video_match_max_lines > 0 && lines > set.video_match_max_lines) lines = set.video_match_max_lines;
    const int ref = set.video_ref_lines > 0 ? set.video_ref_lines : 240;
    // A non-zero environment value outranks the stored one. If the outcome is to match the
    // display, an internal resolution in effect takes its place before the level is worked out.
    int preset = set.video_dynres_min_env ? set.video_dynres_min_env : set.video_dynres_min;
    if (preset == PSX_IR_MATCH_DISPLAY && effective_internal_resolution()) preset = effective_internal_resolution();
    const int level = floor_level(preset, lines, ref, ceiling);
    return level > 0 ? level : 1;
}

void open_trace(void) {
    const char *path = std::getenv("PSX_DYNRES_TRACE");
    if (!path || !path[0]) return;
    // A failed open leaves the pointer null and the session runs untraced; the writers test it
    // before use.
    s_d.trace = std::fopen(path, "w");
    if (s_d.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", s_d.trace);
}

// Asks the renderer, not the controllers, because a step can be refused and the two may then
// differ.
int current_scale(void) {
    GlDynresStats st{};
    dynres_hooks().stats(&st);
    return st.level;
}

// Compares whole texts, so these must stay equal to the reasons dynres_find_hold hands out; a
// reworded reason would no longer arm the descent.
bool arms_descent(const char *reason) {
    return reason && (!std::strcmp(reason, "savestate load") || !std::strcmp(reason, "game entry") ||
                      !std::strcmp(reason, "window resize"));
}

// The counters are running totals and samples are differences, so they are read afresh at a
// handover. Otherwise the first sample would include everything counted since the last reading.
void take_render_thread_baselines(void) {
    const DynresHooks &h = dynres_hooks();
    h.render_thread_costs(s_d.rt_costs);
    s_d.rt_wait_ns = h.render_thread_wait_ns();
    h.frame_gen_costs(&s_d.fg_generated, &s_d.fg_measured, &s_d.fg_cost_ns);
}

// The frame's time that was not the renderer's work, in seconds.
struct FrameTimes {
    double t, elapsed, nominal, pacer, interp_wait, pass_cost, swap, interp_excess, steps;
};

// Turns the running totals into amounts for the frame just ended, then makes the current totals
// the new baseline. It therefore has to run once per tick, and a second call would measure almost
// nothing.
FrameTimes measure(uint64_t now, const DynresLedger &ledger) {
    FrameTimes f{};
    const DynresLedger &was = s_d.last_ledger;
    f.t = ticks_s(now);
    f.elapsed = ticks_s(now - s_d.last_tick);
    f.nominal = dynres_hooks().pacer_period_s();
    f.pacer = ticks_s(s_d.pacer_acc - s_d.last_pacer);
    f.interp_wait = ticks_s(ledger.interp_wait - was.interp_wait);
    f.pass_cost = ticks_s(ledger.pass_cost - was.pass_cost);
    f.swap = ticks_s(ledger.swap - was.swap);
    const uint64_t presents = ledger.interp_presents - was.interp_presents;
    // One present belongs to the frame itself and the others are extra. With 3 presents taking 6
    // ms together, 6 * 2 / 3 = 4 ms are excess.
    if (presents > 1)
        f.interp_excess = ticks_s(ledger.interp_present - was.interp_present) * (double)(presents - 1) / (double)presents;
    // A late frame's swap is real load, unless a render pass accounts for the time.
    if (f.elapsed > f.nominal * s_d.res.params.late_factor && ledger.pass_cost == was.pass_cost) f.swap = 0;
    // Time spent changing levels since the last measurement, cleared so that it is taken off just
    // one frame.
    f.steps = ticks_s(s_d.step_acc);
    s_d.step_acc = 0;
    s_d.last_tick = now;
    s_d.last_pacer = s_d.pacer_acc;
    s_d.last_ledger = ledger;
    return f;
}

// The exact comparison works as long as the controller stores the very time it was passed; a
// decision from an earlier sample then gives an empty column.
const char *decision_at(const char *reason, double decided, double t) { return reason && decided == t ? reason : ""; }

// While the mode is unchanged this just extends the hold of the controller in charge. When the
// render thread has started or stopped, the other controller is set up afresh at the renderer's
// present scale, so the handover itself changes no level.
void hold_controllers(double t, const DynresHold &hold, int rt_on) {
    const DynresHooks &h = dynres_hooks();
    double seconds = hold.seconds;
    if (rt_on == s_d.rt_mode) {
        if (rt_on) {
            // A short hold is capped: 2 seconds become 0.5, while 0.3 stays.
            if (hold.short_hold && seconds > 0.5) seconds = 0.5;
            if (arms_descent(hold.reason)) dynrt_arm_descent(&s_d.rt);
            if (seconds > 0) dynrt_hold(&s_d.rt, t, seconds);
            if (hold.reason) s_d.hold_reason = hold.reason;
            else if (t >= s_d.rt.hold_until) s_d.hold_reason = "";
        } else {
            if (seconds > 0) dynres_hold(&s_d.res, t, seconds);
            if (hold.reason) s_d.hold_reason = hold.reason;
            else if (t >= s_d.res.hold_until) s_d.hold_reason = "";
        }
        return;
    }
    const int scale = current_scale();
    if (rt_on) {
        // Measuring is switched on before the baselines are read further down, so both belong to
        // the same stretch.
        h.render_thread_measure(1);
        // The state is cleared before its parameters are read: they go in as a copy.
        const int forced = s_d.rt.forced;
        const DynrtParams params = s_d.rt.params;
        dynrt_init(&s_d.rt, &params, s_d.res.floor, s_d.res.ceiling, scale);
        // Setting the controller up again drops a forced level, so it is put back.
        if (forced > 0) dynrt_force(&s_d.rt, forced);
        take_render_thread_baselines();
        // A handover always holds, even when no hold was asked for: 0.5 seconds for a short one,
        // else at least 1, so 0.2 becomes 1 and 3 stays 3.
        seconds = hold.short_hold ? 0.5 : (seconds > 1.0 ? seconds : 1.0);
        if (arms_descent(hold.reason)) dynrt_arm_descent(&s_d.rt);
        dynrt_hold(&s_d.rt, t, seconds);
        s_d.hold_reason = hold.reason ? hold.reason : "render thread started";
    } else {
        h.render_thread_measure(0);
        const int forced = s_d.res.forced;
        const DynresParams params = s_d.res.params;
        dynres_init(&s_d.res, &params, s_d.res.floor, s_d.res.ceiling, scale);
        if (forced > 0) dynres_force(&s_d.res, forced);
        // Going back, at least 1 second is held, whether or not the hold is a short one.
        dynres_hold(&s_d.res, t, seconds > 1.0 ? seconds : 1.0);
        s_d.hold_reason = hold.reason ? hold.reason : "render thread stopped";
    }
    // Stored last, because the mode test at the top compares with the previous tick's value.
    s_d.rt_mode = rt_on;
}

int sample_gpu_load(const FrameTimes &f, int busy) {
    DynresSample x{};
    x.interval_s = f.nominal;
    x.elapsed_s = f.elapsed;
    // What remains after the waits and extra costs is the drawing time: 16.7 ms elapsed with 8 ms
    // of pacing and 1 ms of swap leave 7.7 ms.
    x.busy_s = f.elapsed - f.pacer - f.interp_wait - f.swap - f.pass_cost - f.interp_excess - f.steps;
    x.discard = busy;
    const int level = dynres_sample(&s_d.res, f.t, &x);
    // The window count moves when the controller closes a window, so the trace gets a line per
    // window and not per frame.
    if (s_d.trace && s_d.res.windows != s_d.traced_windows) {
        s_d.traced_windows = s_d.res.windows;
        std::fprintf(s_d.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", f.t - s_d.t0, s_d.res.level, s_d.res.load, s_d.res.late,
                     s_d.res.vblank_hz, decision_at(s_d.res.reason, s_d.res.decision_time, f.t));
        std::fflush(s_d.trace);
    }
    return level;
}

void trace_render_thread_window(double t) {
    DynrtState &rt = s_d.rt;
    if (rt.windows == s_d.rt_traced_windows) return;
    s_d.rt_traced_windows = rt.windows;
    // The averages are worked out and the sums restarted even without a trace file, since they are
    // kept in the driver state. A window without frames gives 0 instead of a division by zero.
    s_d.cpu_ms_avg = s_d.cpu_frames ? s_d.cpu_ms_sum / (double)s_d.cpu_frames : 0.0;
    s_d.gpu_ms_avg = s_d.gpu_frames ? s_d.gpu_ms_sum / (double)s_d.gpu_frames : 0.0;
    s_d.cpu_ms_sum = s_d.gpu_ms_sum = 0;
    s_d.cpu_frames = s_d.gpu_frames = 0;
    if (!s_d.trace) return;
    // These rows have other columns than the header written by open_trace, so their own header
    // goes in once, before the first of them.
    if (!s_d.rt_header) {
        s_d.rt_header = 1;
        std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n", s_d.trace);
    }
    std::fprintf(s_d.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t - s_d.t0, rt.level, rt.load, rt.bp_share,
                 rt.guest_hz, s_d.cpu_ms_avg, s_d.gpu_ms_avg, rt.guest_bound, decision_at(rt.reason, rt.decision_time, t));
    std::fflush(s_d.trace);
}

// Samples by finished render-thread frames, which need not match ticks: a tick may see none or
// several. Slot 0 of costs counts frames, slots 1 to 3 are nanosecond totals and slot 4 counts the
// frames behind slot 3.
int sample_render_thread(const FrameTimes &f, int busy) {
    const DynresHooks &h = dynres_hooks();
    uint64_t costs[6] = {};
    h.render_thread_costs(costs);
    const uint64_t wait = h.render_thread_wait_ns();
    const int frames = (int)(costs[0] - s_d.rt_costs[0]);
    const double render_cost = (double)(costs[1] - s_d.rt_costs[1]) * 1e-9;
    const double backpressure = (double)(wait - s_d.rt_wait_ns) * 1e-9;
    s_d.cpu_ms_sum += (double)(costs[2] - s_d.rt_costs[2]) * 1e-6;
    s_d.gpu_ms_sum += (double)(costs[3] - s_d.rt_costs[3]) * 1e-6;
    s_d.cpu_frames += costs[0] - s_d.rt_costs[0];
    s_d.gpu_frames += costs[4] - s_d.rt_costs[4];
    std::memcpy(s_d.rt_costs, costs, sizeof costs);
    s_d.rt_wait_ns = wait;
    uint64_t generated = 0, measured = 0, cost_ns = 0;
    h.frame_gen_costs(&generated, &measured, &cost_ns);
    // The average changes only when new measurements came in; until then the last one prices the
    // generated frames. 6,000,000 ns over 3 measured frames give 2 ms, so 2 generated frames add 4
    // ms.
    if (measured > s_d.fg_measured)
        s_d.fg_avg_s = (double)(cost_ns - s_d.fg_cost_ns) * 1e-9 / (double)(measured - s_d.fg_measured);
    s_d.fg_acc_s += (double)(generated - s_d.fg_generated) * s_d.fg_avg_s;
    s_d.fg_generated = generated;
    s_d.fg_measured = measured;
    s_d.fg_cost_ns = cost_ns;
    double generation = 0;
    // The generation cost is saved up over ticks in which no frame finished and charged to the
    // next tick that has one. A busy tick throws it away, as its timings mean nothing.
    if (busy) {
        s_d.fg_acc_s = 0;
    } else if (frames > 0) {
        generation = s_d.fg_acc_s;
        s_d.fg_acc_s = 0;
    }
    const DynrtSample x{f.nominal, f.elapsed, frames, render_cost + generation, backpressure, busy, generation};
    // Taken before the sample, which may change the level.
    const int before = s_d.rt.level;
    const int level = dynrt_sample(&s_d.rt, f.t, &x);
    // A drop in level goes first. Without one, generation is held when the controller is over and
    // its load is within the margin of full: from 0.9 up with a margin of 0.1.
    if (level < before) h.frame_gen_hold(0, 0.25);
    else if (s_d.rt.over && s_d.rt.load >= 1.0 - s_d.rt.params.budget_margin) h.frame_gen_hold(1, 0.1);
    trace_render_thread_window(f.t);
    return level;
}

}  // namespace

DynresDriver &dynres_driver(void) { return s_d; }

void dynres_setup(void) {
    const DynresHooks &h = dynres_hooks();
    // The old trace has to be closed before the reset below, which loses the file pointer.
    if (s_d.trace) std::fclose(s_d.trace);
    s_d = DynresDriver{};
    s_d.hold_reason = "";
    const int gl = h.gl_active();
    const int ceiling = gl ? h.ceiling() : 0;
    // A ceiling of 1 leaves no range to move in, so neither controller is set up.
    if (!gl || ceiling <= 1) {
        if (gl && dynres_wanted())
            std::printf("psxzorvek: dynamic resolution off: the internal scale is fixed here (1x, the "
                        "high-resolution window, or dual raster)\n");
        return;
    }
    const int floor = setup_floor(ceiling);
    DynresParams rp;
    dynres_default_params(&rp);
    // Both controllers start at the ceiling and come down when the load asks for it.
    dynres_init(&s_d.res, &rp, floor, ceiling, ceiling);
    DynrtParams tp;
    dynrt_default_params(&tp);
    dynrt_init(&s_d.rt, &tp, floor, ceiling, ceiling);
    s_d.enabled = floor < ceiling;
    const char *force = std::getenv("PSX_DYNRES_FORCE");
    const int forced = force ? std::atoi(force) : 0;
    // Text that is not a number reads as 0 and forces nothing. A forced level enables the driver
    // even when floor and ceiling are equal, and the renderer gets the level the controller
    // returned.
    if (forced > 0) {
        const int level = dynres_force(&s_d.res, forced);
        dynrt_force(&s_d.rt, forced);
        s_d.enabled = 1;
        h.step(level);
    }
    open_trace();
    s_d.t0 = dynres_now_s();
    const int ref = host_settings().video_ref_lines;
    std::printf("psxzorvek: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                floor < ceiling ? "on" : "inert (floor = ceiling)", s_d.res.floor, s_d.res.ceiling,
                s_d.res.floor * ref, s_d.res.ceiling * ref);
}

void dynres_tick(void) {
    const DynresHooks &h = dynres_hooks();
    if (!s_d.enabled || !h.gl_active()) return;
    const uint64_t now = psx_host_counter();
    DynresLedger ledger{};
    h.ledger(&ledger);
    // The first tick has no earlier one to measure against, so it just sets the baselines.
    if (!s_d.last_tick) {
        s_d.last_tick = now;
        s_d.last_pacer = s_d.pacer_acc;
        s_d.last_ledger = ledger;
        return;
    }
    const FrameTimes f = measure(now, ledger);
    // A step taken since the last tick shows up in this frame's interval, so its trace line can be
    // written only now.
    if (s_d.step_pending) {
        s_d.step_interval_ms = f.elapsed * 1000.0;
        s_d.step_pending = 0;
        if (s_d.trace)
            std::fprintf(s_d.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", f.t - s_d.t0, s_d.step_to,
                         s_d.step_from, s_d.step_to, s_d.step_ms, s_d.step_interval_ms);
    }
    DynresHoldFacts facts{h.game_started(), h.fast_forward(), h.no_display(), h.overlay_compile(), h.resim(), 0, 0, 0};
    facts.have_window = h.window_size(&facts.w, &facts.h);
    const DynresHold hold = dynres_find_hold(facts, &s_d.holds);
    const int rt_on = h.render_thread_active() ? 1 : 0;
    // Must come before the sampling, since it sets up the controller that is about to be sampled
    // when the mode has changed.
    hold_controllers(f.t, hold, rt_on);
    const int level = rt_on ? sample_render_thread(f, hold.busy) : sample_gpu_load(f, hold.busy);
    // Comes after the measurement, so the cost of a step falls into the next frame, where it is
    // taken off as step time.
    dynres_apply_level(level);
}

// A new request replaces one still pending; the two are not added.
void dynres_request_hold(double seconds) { s_d.holds.pending = seconds; }

void dynres_add_pacer_wait(uint64_t ticks) {
    // Waits are not counted while the driver is disabled.
    if (s_d.enabled) s_d.pacer_acc += ticks;
}

void dynres_apply_level(int level) {
    const DynresHooks &h = dynres_hooks();
    const int from = current_scale();
    if (level == from) return;
    const uint64_t t0 = psx_host_counter();
    // A refused step records nothing, and as the scale still differs, the next tick that wants
    // this level tries again.
    if (!h.step(level)) return;
    const uint64_t spent = psx_host_counter() - t0;
    dynres_note_step_cost(&s_d.res, ticks_s(spent));
    s_d.step_from = from;
    s_d.step_to = level;
    s_d.step_ms = ticks_s(spent) * 1000.0;
    s_d.step_pending = 1;
    // Added up, not assigned, because several steps can fall between two ticks.
    s_d.step_acc += spent;
}

int dynres_enabled(void) { return s_d.enabled; }
void dynres_set_enabled(int on) { s_d.enabled = on ? 1 : 0; }
double dynres_load(void) { return s_d.rt_mode ? s_d.rt.load : s_d.res.load; }

// Forces both controllers, so either would already have the level if the render thread starts or
// stops. Returns the level from the one in charge, or -1 when the driver is disabled.
int psx_dynres_force(int level) {
    if (!s_d.enabled) return -1;
    const int res = dynres_force(&s_d.res, level);
    const int rt = dynrt_force(&s_d.rt, level);
    const int in_force = s_d.rt_mode ? rt : res;
    dynres_apply_level(in_force);
    return in_force;
}
