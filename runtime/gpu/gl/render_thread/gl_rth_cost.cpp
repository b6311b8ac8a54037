// What one guest frame's records cost the render thread: CPU time without its idle waits and
// swaps, and GPU time through elapsed-time queries when the driver has them and
// "PSX_DYNRES_GPU_TIMER" does not begin with "0". A frame's cost is the larger of the two. GPU
// results are harvested in order a few frames late, from a ring of 8 pending slots; a frame
// interrupted by a borrow of the context is dropped with every pending slot. Frame generation's
// work between records is paused out of the frame and told each frame's cost.
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdlib>

#include "gl_internal.h"
#include "gl_rth_internal.h"
#include "gl_swap.h"
#include "render_thread.h"

namespace {
constexpr int kSlots = 8, kSegments = 4;

struct Cost {
    std::atomic<int> want{0};
    int queries = -1;   // -1 not decided yet; decided once a process
    // Render thread: the open frame and the pending query slots.
    int open = 0, tainted = 0, has_query = 0, paused = 0;
    uint64_t start_ns = 0, idle_at_start = 0, swap_at_start = 0, excluded_ns = 0;
    uint64_t paused_at = 0, swap_at_pause = 0;
    GLuint names[kSlots][kSegments] = {};
    int segments[kSlots] = {};
    int made = 0;   // the query names exist on the current context
    uint64_t cpu[kSlots] = {};
    uint64_t head = 0, tail = 0;
    // Totals, read by the emulator thread.
    std::atomic<uint64_t> frames{0}, cost_ns{0}, cpu_ns{0}, gpu_ns{0}, gpu_frames{0}, dropped{0};
};
Cost s_c;

uint64_t now_ns(void) {
    return (uint64_t)((double)SDL_GetPerformanceCounter() * 1e9 / (double)SDL_GetPerformanceFrequency());
}

int use_queries(void) {
    if (s_c.queries < 0) {
        const char *v = std::getenv("PSX_DYNRES_GPU_TIMER");
        const int have = g_gl.GenQueries && g_gl.BeginQuery && g_gl.EndQuery && g_gl.GetQueryObjectui64v;
        s_c.queries = have && !(v && v[0] == '0') ? 1 : 0;
    }
    if (s_c.queries && !s_c.made) {
        g_gl.GenQueries(kSlots * kSegments, &s_c.names[0][0]);
        s_c.made = 1;
    }
    return s_c.queries;
}

void add_frame(uint64_t cpu, uint64_t gpu, int with_gpu) {
    s_c.cpu_ns.fetch_add(cpu);
    if (with_gpu) {
        s_c.gpu_ns.fetch_add(gpu);
        s_c.gpu_frames.fetch_add(1);
    }
    s_c.cost_ns.fetch_add(gpu > cpu ? gpu : cpu);
    s_c.frames.fetch_add(1);
    if (const RthFgHooks *fg = rth_fg_on()) fg->real_cost((double)cpu * 1e-9, with_gpu ? (double)gpu * 1e-9 : -1.0);
}

GLuint slot_query(uint64_t slot, int segment) { return s_c.names[slot % kSlots][segment]; }

void harvest(void) {
    while (s_c.tail != s_c.head) {
        const int n = s_c.segments[s_c.tail % kSlots];
        GLuint64 ready = 0, sum = 0;
        g_gl.GetQueryObjectui64v(slot_query(s_c.tail, n - 1), GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        for (int i = 0; i < n; i++) {
            GLuint64 ns = 0;
            g_gl.GetQueryObjectui64v(slot_query(s_c.tail, i), GL_QUERY_RESULT, &ns);
            sum += ns;
        }
        add_frame(s_c.cpu[s_c.tail % kSlots], sum, 1);
        s_c.tail++;
    }
}
}  // namespace

int rthf_wanted(void) { return !s_c.open && s_c.want.load(std::memory_order_relaxed); }

void rthf_open(void) {
    s_c.open = 1;
    s_c.tainted = s_c.paused = 0;
    s_c.excluded_ns = 0;
    s_c.start_ns = now_ns();
    s_c.idle_at_start = rt_render_idle_ns();
    s_c.swap_at_start = gl_swap_render_thread_ns();
    s_c.has_query = use_queries() && s_c.head - s_c.tail < kSlots;
    if (s_c.has_query) {
        s_c.segments[s_c.head % kSlots] = 1;
        g_gl.BeginQuery(GL_TIME_ELAPSED, slot_query(s_c.head, 0));
    }
}

int rthf_is_open(void) { return s_c.open; }

void rthf_pause(int paused) {
    if (!s_c.open || paused == s_c.paused) return;
    s_c.paused = paused;
    if (paused) {
        s_c.paused_at = now_ns();
        s_c.swap_at_pause = gl_swap_render_thread_ns();
        if (s_c.has_query) g_gl.EndQuery(GL_TIME_ELAPSED);
        return;
    }
    s_c.excluded_ns += now_ns() - s_c.paused_at;
    // The swaps while paused are inside the excluded time already.
    s_c.swap_at_start += gl_swap_render_thread_ns() - s_c.swap_at_pause;
    if (!s_c.has_query) return;
    int &n = s_c.segments[s_c.head % kSlots];
    if (n < kSegments) {
        n++;
    } else {
        s_c.tainted = 1;   // the fourth segment runs again, so that every begin has its end
    }
    g_gl.BeginQuery(GL_TIME_ELAPSED, slot_query(s_c.head, n - 1));
}

void rthf_taint(void) {
    if (s_c.open) s_c.tainted = 1;
}

void rthf_close(void) {
    if (!s_c.open) return;
    rthf_pause(0);
    s_c.open = 0;
    if (s_c.has_query) g_gl.EndQuery(GL_TIME_ELAPSED);
    if (s_c.tainted) {
        s_c.tail = s_c.head = s_c.head + (s_c.has_query ? 1 : 0);
        s_c.dropped.fetch_add(1);
        return;
    }
    const uint64_t spent = now_ns() - s_c.start_ns;
    const uint64_t away = s_c.excluded_ns + (gl_swap_render_thread_ns() - s_c.swap_at_start) +
                          (rt_render_idle_ns() - s_c.idle_at_start);
    const uint64_t cpu = spent > away ? spent - away : 0;
    if (!s_c.has_query) {
        add_frame(cpu, 0, 0);
    } else {
        s_c.cpu[s_c.head % kSlots] = cpu;
        s_c.head++;
    }
    if (s_c.queries > 0) harvest();
}

// A new context needs its own query names; what was pending on the old one is forgotten.
void rthf_restart(void) {
    s_c.open = s_c.tainted = s_c.has_query = s_c.paused = 0;
    s_c.made = 0;
    s_c.head = s_c.tail = 0;
}

int rthf_set_want(int on) { return s_c.want.exchange(on != 0 ? 1 : 0); }

void rthf_totals(uint64_t out[6]) {
    out[0] = s_c.frames.load();
    out[1] = s_c.cost_ns.load();
    out[2] = s_c.cpu_ns.load();
    out[3] = s_c.gpu_ns.load();
    out[4] = s_c.gpu_frames.load();
    out[5] = s_c.dropped.load();
}

int rthf_measuring(void) { return s_c.want.load(std::memory_order_relaxed) || rth_fg_on(); }
