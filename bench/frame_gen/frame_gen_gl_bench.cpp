// Drawing a generated frame on llvmpipe (EGL surfaceless, scale 1 and 2): the replay of a
// capture list of N flat triangles at generated, sub-pixel positions (the precise path) beside
// the real frame's drawing of the same records at their recorded positions, both to glFinish in
// the same repetition, and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_gl_surfaceless.h"
#include "frame_gen_list_maker.h"
#include "gl_frame_gen_internal.h"
#include "gl_internal.h"
#include "gpu.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A wall of triangles over a 320 x 240 display, each its own colour; generated positions a
// third of a pixel off the recorded ones.
struct Scene {
    FgListMaker m;
    std::vector<float> px, py;
    explicit Scene(int count) {
        m.disp[2] = 320;
        m.disp[3] = 240;
        m.rec(RTH_FILL, {0, 0, 320, 240, 0});
        for (int i = 0; i < count; ++i) {
            const int x0 = (i * 37) % 300, y0 = (i * 53) % 220;
            const int x[3] = {x0, x0 + 20, x0}, y[3] = {y0, y0, y0 + 20};
            m.flat(x, y, (uint16_t)(i * 2654435761u >> 17 & 0x7FFF));
            for (int k = 0; k < 3; ++k) px.push_back((float)x[k] + 0.33f), py.push_back((float)y[k] + 0.33f);
        }
        m.done();
    }
};

void BM_GeneratedFrameAgainstRealDrawing(benchmark::State &state) {
    const int count = (int)state.range(0), scale = (int)state.range(1);
    if (!bench_gl_open_surfaceless(state, scale)) return;
    GL_BACKEND.init(gpu_get_vram());
    GL_BACKEND.set_texture_filter(0);
    Scene s(count);
    FgDrawJob job{};
    job.t = 0.5;
    job.px = s.px.data();
    job.py = s.py.data();
    double real_ms = 0, gen_ms = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        GL_BACKEND.set_draw_offset(0, 0);
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0);
        for (uint32_t i = 0; i < s.m.list.prims.count; ++i) {
            const FgPrim &p = s.m.list.prims.p[i];
            GL_BACKEND.draw_flat_triangle((int)p.sx[0], (int)p.sy[0], (int)p.sx[1], (int)p.sy[1], (int)p.sx[2],
                                          (int)p.sy[2], (uint16_t)(i * 2654435761u >> 17 & 0x7FFF));
        }
        flush_batches(SITE_FRAME_GEN);
        g_gl.Finish();
        real_ms += ms_since(t0);
        t0 = Clock::now();
        gl_fg_replay_list(s.m.list, job, GlFgWide{});
        g_gl.Finish();
        gen_ms += ms_since(t0);
    }
    const double n = (double)state.iterations();
    state.counters["real_ms"] = real_ms / n;
    state.counters["generated_ms"] = gen_ms / n;
    state.counters["ratio"] = real_ms > 0 ? gen_ms / real_ms : 0;
    gl_renderer_shutdown();
}
BENCHMARK(BM_GeneratedFrameAgainstRealDrawing)
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Args({4000, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
