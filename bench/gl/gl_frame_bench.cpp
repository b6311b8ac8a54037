// One frame of a plain game (the guest program triangle_frames: a background fill and 100
// triangles, every other one textured) through the OpenGL renderer and the software rasteriser
// in the same run, at internal scale 1 and 4: the processor time of the whole process per frame
// (the driver's threads too: llvmpipe shades on its own), the frame drawn to glFinish, and the
// work the frame asked of the driver (draw calls, full-surface passes, bytes uploaded and read
// back, framebuffer switches). Every iteration draws the next frame of the program.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_gl_surfaceless.h"
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "psx_bench.h"
#include "psx_bench_gpu_scene.h"
#include "psx_gpu_stream.h"
#include "sw_renderer.h"

namespace {

using psx_bench_scene::apply_ops;
using psx_bench_scene::process_cpu_ms;

void BM_GlTriangleFrame(benchmark::State &state) {
    const int scale = (int)state.range(0);
    if (!bench_gl_open_surfaceless(state, scale)) return;
    std::vector<uint16_t> sw_vram(1024 * 512);
    const std::vector<GpuOp> texture = psx_bench_scene::make_triangle_texture();
    sw_renderer_set_scale(scale);
    sw_renderer_init(sw_vram.data());
    apply_ops(SW_BACKEND, texture);
    sw_renderer_set_scale(1);   // what the OpenGL renderer keeps it at
    GL_BACKEND.init(gpu_get_vram());
    apply_ops(GL_BACKEND, texture);
    apply_ops(GL_BACKEND, psx_bench_scene::make_triangle_frame(0));   // programs and buffers made
    flush_batches(SITE_FRAME);
    g_gl.Finish();
    double sw_cpu = 0, gl_cpu = 0;
    GpuRendererWork w0{}, w1{};
    gl_renderer_work(&w0);
    int frame = 1;
    for (auto _ : state) {
        const std::vector<GpuOp> ops = psx_bench_scene::make_triangle_frame(frame++);
        sw_renderer_set_scale(scale);
        sw_renderer_init(sw_vram.data());
        double t0 = process_cpu_ms();
        apply_ops(SW_BACKEND, ops);
        sw_cpu += process_cpu_ms() - t0;

        sw_renderer_set_scale(1);
        t0 = process_cpu_ms();
        apply_ops(GL_BACKEND, ops);
        flush_batches(SITE_FRAME);
        g_gl.Finish();
        gl_cpu += process_cpu_ms() - t0;
    }
    gl_renderer_work(&w1);
    const double n = (double)state.iterations();
    state.counters["sw_cpu_ms"] = sw_cpu / n;
    state.counters["gl_cpu_ms"] = gl_cpu / n;
    state.counters["cpu_ratio"] = gl_cpu / sw_cpu;
    psx_bench_scene::put_work_counters(state, w0, w1, n);
    sw_renderer_set_scale(1);
    gl_renderer_shutdown();
}

BENCHMARK(BM_GlTriangleFrame)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
