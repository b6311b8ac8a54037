// One seeded stream of 5,000 calls a frame through the software rasteriser, the OpenGL renderer
// directly, and the OpenGL renderer on its render thread, in the same iteration. Printed: the
// emulator thread's ns per call for each (the render thread's goal: at most 0.2 of the software
// figure), the render thread's replay time per frame, and what a borrow of the context and its
// return at the next frame boundary cost on an idle ring.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_gl_surfaceless.h"
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gpu_services.h"
#include "psx_bench.h"
#include "psx_gpu_stream.h"
#include "render_thread.h"
#include "sw_renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

std::vector<GpuOp> frame_stream(void) {
    GpuStreamSpec spec;
    spec.seed = 57;
    spec.count = 5000;
    spec.max_extent = 32;   // a frame of small primitives, as a game draws them
    return gpu_stream_make(spec);
}

void BM_GlThread(benchmark::State &state) {
    if (!bench_gl_open_surfaceless(state, 1)) return;
    gr_set_backend(1);
    uint16_t *vram = gpu_get_vram();
    GL_BACKEND.init(vram);
    std::vector<uint16_t> sw_vram(1024 * 512);
    const std::vector<GpuOp> ops = frame_stream();
    const double calls = (double)ops.size();
    double sw = 0, direct = 0, threaded = 0, replay = 0, borrow = 0, give_back = 0;
    for (auto _ : state) {
        sw_renderer_init(sw_vram.data());
        Clock::time_point t0 = Clock::now();
        for (const GpuOp &o : ops) gpu_op_apply(SW_BACKEND, o);
        sw += ns_since(t0);
        sw_renderer_rebind_vram(g_glr.vram);

        t0 = Clock::now();
        for (const GpuOp &o : ops) gpu_op_apply(GL_BACKEND, o);
        flush_batches(SITE_FRAME);
        g_gl.Finish();
        direct += ns_since(t0);

        if (!gl_renderer_render_thread_start(2)) {
            state.SkipWithError("the render thread did not start");
            break;
        }
        RtStats before{}, after{};
        rt_get_stats(&before);
        t0 = Clock::now();
        for (const GpuOp &o : ops) gpu_op_apply(GL_RT_BACKEND, o);
        gl_renderer_render_thread_frame_boundary();
        threaded += ns_since(t0);
        rt_drain();
        rt_get_stats(&after);
        replay += (double)(after.render_busy_ns - before.render_busy_ns);
        // On the idle ring: the borrow (with the render thread's flush) and its return at the
        // next boundary (the 1 MiB copy, the mirrors and the release).
        t0 = Clock::now();
        gl_renderer_render_thread_sync("bench");
        borrow += ns_since(t0);
        t0 = Clock::now();
        gl_renderer_render_thread_frame_boundary();
        give_back += ns_since(t0);
        gl_renderer_render_thread_stop();
    }
    const double n = (double)state.iterations();
    state.counters["sw_ns_per_call"] = sw / n / calls;
    state.counters["gl_ns_per_call"] = direct / n / calls;
    state.counters["rt_ns_per_call"] = threaded / n / calls;
    state.counters["rt_to_sw"] = threaded / sw;
    state.counters["rt_to_gl"] = threaded / direct;
    state.counters["replay_us_per_frame"] = replay / n / 1000.0;
    state.counters["borrow_us"] = borrow / n / 1000.0;
    state.counters["return_us"] = give_back / n / 1000.0;
    gr_set_backend(0);
    gl_renderer_shutdown();
}

BENCHMARK(BM_GlThread)->Unit(benchmark::kMillisecond);

}  // namespace
