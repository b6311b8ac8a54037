// Drawing a generated frame on llvmpipe (EGL surfaceless, scale 1 and 2): the replay of a
// capture list of N flat triangles at generated, sub-pixel positions (the precise path) beside
// the real frame's drawing of the same records at their recorded positions, both to glFinish in
// the same repetition, and their ratio (goal: at most 1.5); and a reprojected generated frame
// beside the full replay of its list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_gl_surfaceless.h"
#include "frame_gen_list_maker.h"
#include "frame_gen_scene.h"
#include "gl_frame_gen_internal.h"
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gl_renderer_frame_gen.h"
#include "gpu.h"
#include "render_thread.h"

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

namespace {

// A reprojected generated frame (the warp with the other frame, the resolve; its real frame's z
// pass once, counted apart) beside the full replay of the same list, both to glFinish, drawn
// at each generated frame of a turning wall at 30 fps planned for a 120 Hz display.
struct RpTimes {
    double rp_ms = 0, zpass_ms = 0, replay_ms = 0;
    int frames = 0, zpasses = 0;
    GLuint fbo = 0, tex = 0, rb = 0;
};
RpTimes s_rp;
uint64_t s_rp_now = 1000000000ull;
uint64_t rp_clock(void) { return s_rp_now; }

// A guest frame as the capture sees it: a wall of 210 triangles over the whole display, each
// after its source record, turned by 5 degrees a frame about the camera's vertical axis.
void wall_frame(const int buf[4], int frame) {
    const uint32_t area[4] = {(uint32_t)buf[0], (uint32_t)buf[1], (uint32_t)(buf[0] + buf[2] - 1),
                              (uint32_t)(buf[1] + buf[3] - 1)};
    fg_capture(20, 0, area, sizeof area);
    const uint32_t fill[5] = {(uint32_t)buf[0], (uint32_t)buf[1], (uint32_t)buf[2], (uint32_t)buf[3], 0};
    fg_capture(7, 0, fill, sizeof fill);
    const double a = frame * 0.0873;
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 15; ++col)
            for (int half = 0; half < 2; ++half) {
                const int cs[2][3] = {{col, col + 1, col}, {col + 1, col + 1, col}};
                const int rs[2][3] = {{row, row, row + 1}, {row, row + 1, row + 1}};
                std::vector<uint32_t> src, tri;
                double v[3][3], sx[3], sy[3];
                for (int k = 0; k < 3; ++k) {
                    const double X = cs[half][k] * 160 - 1200, Y = rs[half][k] * 160 - 560;
                    v[k][0] = std::cos(a) * X, v[k][1] = Y, v[k][2] = 1800 - std::sin(a) * X;
                    sx[k] = 400 * v[k][0] / v[k][2] + 160 + buf[0];
                    sy[k] = 400 * v[k][1] / v[k][2] + 120 + buf[1];
                    src.push_back(0x3000u + (uint32_t)(rs[half][k] * 16 + cs[half][k]));
                }
                for (int k = 0; k < 3; ++k) fg_scene_put(src, sx[k]), fg_scene_put(src, sy[k]);
                for (int k = 0; k < 3; ++k)
                    for (int c = 0; c < 3; ++c) fg_scene_put(src, v[k][c]);
                for (int k = 0; k < 3; ++k) fg_scene_put(src, 400);
                for (int k = 0; k < 3; ++k) fg_scene_put(tri, sx[k]), fg_scene_put(tri, sy[k]);
                tri.push_back((uint32_t)(row * 37 + col * 11 + half * 5) & 0x7FFF);
                fg_capture(FG_REC_SOURCE, 0, src.data(), (uint32_t)(src.size() * 4));
                fg_capture(9, 0, tri.data(), (uint32_t)(tri.size() * 4));
            }
}

int timed_draw(const FgDrawJob *job) {
    const FgList *l = fg_list(job->source);
    if (!job->reproject || !job->fit || !l) return 0;
    const int S = g_glr.hr_scale;
    if (!s_rp.fbo && !make_colour_depth_target(l->w * S, l->h * S, &s_rp.tex, &s_rp.rb, &s_rp.fbo)) return 0;
    FgRpStats before{};
    rp_stats(&before);
    g_gl.Finish();
    auto t0 = Clock::now();
    if (!rp_resources() || !fg_reproject(*job, job->t, s_rp.fbo, 0, 0, l->w, l->h, 0, S)) return 0;
    g_gl.Finish();
    FgRpStats after{};
    rp_stats(&after);
    const double ms = ms_since(t0);
    if (after.zpasses > before.zpasses) {
        s_rp.zpass_ms += ms;
        s_rp.zpasses++;
    } else {
        s_rp.rp_ms += ms;
        s_rp.frames++;
        t0 = Clock::now();
        gl_fg_replay_list(*l, *job, GlFgWide{});
        g_gl.Finish();
        s_rp.replay_ms += ms_since(t0);
    }
    return 1;
}

void BM_ReprojectedFrameAgainstReplay(benchmark::State &state) {
    const int scale = (int)state.range(0);
    if (!bench_gl_open_surfaceless(state, scale)) return;
    GL_BACKEND.init(gpu_get_vram());
    GL_BACKEND.set_texture_filter(0);
    s_rp = RpTimes{};
    rt_set_clock(rp_clock);
    gl_frame_gen_set_replay_present([](int, const void *, uint32_t) {});
    gl_frame_gen_set_draw(timed_draw);
    gl_renderer_frame_gen_configure(120.0, 59.94);
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);   // every flip planned, whatever the frames cost
    gl_renderer_set_frame_generation(1);
    unsetenv("PSX_FRAME_GEN_FORCE");
    gl_renderer_set_frame_generation_method(1);
    int f = 0;
    for (auto _ : state) {
        const int *buf = f % 2 ? kFgBufB : kFgBufA;
        GL_BACKEND.set_draw_area(buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1);
        wall_frame(buf, f++);
        for (int p = 0; p < 2; ++p) {
            fg_scene_present(buf);
            for (uint64_t due = fg_next_due_ns(); due; due = fg_next_due_ns()) fg_tick(nullptr, due > s_rp_now ? due : s_rp_now);
            s_rp_now += (uint64_t)kFgVblankNs;
        }
    }
    const double n = s_rp.frames ? (double)s_rp.frames : 1.0;
    state.counters["reprojected_ms"] = s_rp.rp_ms / n;
    state.counters["replay_ms"] = s_rp.replay_ms / n;
    state.counters["zpass_frame_ms"] = s_rp.zpasses ? s_rp.zpass_ms / s_rp.zpasses : 0;
    state.counters["ratio"] = s_rp.replay_ms > 0 ? s_rp.rp_ms / s_rp.replay_ms : 0;
    state.counters["frames"] = s_rp.frames;
    FgRpStats st{};
    rp_stats(&st);
    state.counters["zn"] = st.zn;
    state.counters["older"] = st.older;
    gl_renderer_set_frame_generation(0);
    gl_frame_gen_set_draw(nullptr);
    gl_frame_gen_set_replay_present(nullptr);
    rt_set_clock(nullptr);
    gl_renderer_shutdown();
    s_rp.fbo = s_rp.tex = s_rp.rb = 0;
}
BENCHMARK(BM_ReprojectedFrameAgainstReplay)->Arg(1)->Arg(2)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace
