// The swap at the end of every OpenGL present: counted, timed on the render thread (the frame
// cost and frame generation's estimate read it), and with "PSX_PRESENT_TIMING" on, the
// milliseconds between swaps gathered in 64 buckets.
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdlib>

#include "gl_internal.h"
#include "gl_xr.h"
#include "gl_present_internal.h"
#include "gl_present_thread.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_swap.h"
#include "gl_renderer_frame_gen.h"

namespace {
struct SwapState {
    uint64_t total = 0;
    uint64_t render_thread_ns = 0;
    uint64_t last_tick = 0;                // 0: no swap timed yet
    std::atomic<uint64_t> gap_ms[64] = {};
};
SwapState s_swap;

int timing_on(void) {
    static const int on = [] {
        const char *v = std::getenv("PSX_PRESENT_TIMING");
        return v && v[0] == '1';
    }();
    return on;
}

uint64_t ns_since(uint64_t t0) {
    return (uint64_t)((double)(SDL_GetPerformanceCounter() - t0) * 1e9 / (double)SDL_GetPerformanceFrequency());
}
}  // namespace

void gl_window_swap(void) {
    gl_present_compose_telemetry();
    const int shown = g_glr.seam->swap();
    const GlRendererHooks *h = gl_hooks();
    if (h && h->telemetry_present) h->telemetry_present(shown);
    if (!timing_on()) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The first swap has nothing before it: it starts the measure and is not a gap.
    if (s_swap.last_tick) {
        const uint64_t ms = (now - s_swap.last_tick) * 1000 / SDL_GetPerformanceFrequency();
        s_swap.gap_ms[ms < 63 ? ms : 63].fetch_add(1, std::memory_order_relaxed);
    }
    s_swap.last_tick = now;
}

void gl_present_swap(void) {
    if (gl_pt_on()) return gl_present_thread_swap();
    gl_window_swap();
}

void gl_swap_now(void) {
    gl_xr_swap_step();   // the native surface reads the picture before the swap
    // A real frame that frame generation holds back stays in its image instead of the window;
    // when it cannot be held it is shown.
    int w = 0, h = 0;
    if (gl_frame_gen_holding(&w, &h) && gl_frame_gen_hold_window(w, h)) return;
    s_swap.total++;
    // The host's ledger times the swap only while dynamic resolution is on.
    const int ledger = gl_renderer_dynamic_resolution();
    const uint64_t tick0 = ledger ? gl_clock_now() : 0;
    if (!rt_on_render_thread()) {
        gl_present_swap();
        if (ledger) gl_ledger_add_swap(gl_clock_now() - tick0);
        return;
    }
    const uint64_t t0 = SDL_GetPerformanceCounter();
    gl_present_swap();
    if (ledger) gl_ledger_add_swap(gl_clock_now() - tick0);
    const uint64_t ns = ns_since(t0);
    s_swap.render_thread_ns += ns;
    fg_note_swap((double)ns * 1e-9);
}

uint64_t gl_swaps_total(void) { return s_swap.total; }

uint64_t gl_swap_render_thread_ns(void) { return s_swap.render_thread_ns; }

int gl_swap_timing_on(void) { return timing_on(); }

void gl_swap_gaps(uint64_t out[64]) {
    for (int i = 0; i < 64; i++) out[i] = s_swap.gap_ms[i].load(std::memory_order_relaxed);
}
