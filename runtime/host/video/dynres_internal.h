// The dynamic-resolution driver's inside: what it reads of the renderer and the session (one
// table of functions, so a test can script them with the host clock of its own), its state,
// and the hold rules. Main thread.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dynamic_resolution.h"
#include "gl_renderer.h"

// The host's time ledger kept by the OpenGL presenter, in host counter ticks.
struct DynresLedger {
    uint64_t pass_cost, interp_wait, interp_present, interp_presents, swap, swaps;
};

struct DynresHooks {
    // The renderer.
    int (*gl_active)(void);
    int (*ceiling)(void);   // 0 while dynamic resolution is off
    void (*stats)(GlDynresStats *out);
    int (*step)(int level);   // 1 when applied or queued for the render thread
    void (*ledger)(DynresLedger *out);
    int (*render_thread_active)(void);
    int (*render_thread_measure)(int on);
    void (*render_thread_costs)(uint64_t out[6]);
    uint64_t (*render_thread_wait_ns)(void);   // backpressure plus ring-full waits
    void (*frame_gen_costs)(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns);
    int (*frame_gen_hold)(int kind, double seconds);
    // The session.
    int (*game_started)(void);
    int (*fast_forward)(void);
    int (*no_display)(void);   // 24-bit or disabled display, or a movie decoded lately
    int (*overlay_compile)(void);
    int (*resim)(void);
    int (*window_size)(int *w, int *h);   // 1 with a window
    double (*pacer_period_s)(void);
    int (*display_lines)(void);
};

// What decides a tick's hold, and what it keeps from tick to tick.
struct DynresHoldFacts {
    int game_started, fast_forward, no_display, overlay_compile, resim;
    int have_window, w, h;
};
struct DynresHoldMemory {
    int game_started_seen;
    int last_w, last_h;   // 0 until first seen
    double pending;       // a "savestate load" hold asked for
};
struct DynresHold {
    const char *reason;   // null: none
    double seconds;
    int busy, short_hold;
};
// The table of hold reasons in its order; consumes the pending hold and notes what was seen.
DynresHold dynres_find_hold(const DynresHoldFacts &facts, DynresHoldMemory *memory);

struct DynresDriver {
    int enabled;
    DynresState res;
    uint64_t last_tick, last_pacer;
    DynresLedger last_ledger;
    uint64_t pacer_acc, step_acc;
    DynresHoldMemory holds;
    const char *hold_reason;
    uint64_t traced_windows;
    int step_from, step_to;
    double step_ms, step_interval_ms;
    int step_pending;
    FILE *trace;
    double t0;
    int rt_mode;
    DynrtState rt;
    uint64_t rt_costs[6], rt_wait_ns;
    uint64_t fg_generated, fg_measured, fg_cost_ns;
    double fg_avg_s, fg_acc_s;
    uint64_t rt_traced_windows;
    int rt_header;
    double cpu_ms_avg, gpu_ms_avg, cpu_ms_sum, gpu_ms_sum;
    uint64_t cpu_frames, gpu_frames;
};
DynresDriver &dynres_driver(void);

// Tests: null restores the renderer's and the session's own (the table in use is read back).
void dynres_set_hooks(const DynresHooks *hooks);
const DynresHooks &dynres_hooks(void);
double dynres_now_s(void);
