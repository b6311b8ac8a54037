// The seeded scene through the Vulkan renderer (lavapipe, no window) and through the software
// rasteriser in the same run, at internal scale 1 and 4. For each: the software frame, the
// Vulkan submission (every call into the slots, batching only) and the Vulkan frame (the calls,
// then the batches flushed and the queue waited for), per primitive and as ratios to the
// software frame; the plain and textured batch flushes, packs and one-shot submissions per frame; and the read-backs a
// steady frame made (none is the goal). Each repetition measures both renderers, so their
// ratio compares the same moment of the machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "psx_bench.h"
#include "psx_bench_gpu_scene.h"
#include "psx_gpu_stream.h"
#include "sw_renderer.h"
#include "vk_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_VkScene(benchmark::State &state) {
    const int scale = (int)state.range(0);
    if (!vk_renderer_init_headless(scale)) {
        psx_bench_skip_expected(state, "no Vulkan device");
        return;
    }
    const GpuBackend *vk = vk_backend_get();
    std::vector<uint16_t> sw_vram(1024 * 512), vk_vram(1024 * 512);
    int prims = 0;
    const std::vector<GpuOp> scene = psx_bench_scene::make_scene(&prims);
    double sw_ms = 0, submit_ms = 0, frame_ms = 0;
    uint64_t geo = 0, tex = 0, packs = 0, submits = 0, readbacks = 0;
    // One frame first: pipelines are made and staging buffers found before the timed ones.
    sw_renderer_set_scale(1);
    vk->init(vk_vram.data());
    for (const GpuOp &o : scene) gpu_op_apply(*vk, o);
    vk_renderer_sync_cpu();
    for (auto _ : state) {
        sw_renderer_set_scale(scale);
        sw_renderer_init(sw_vram.data());
        Clock::time_point t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(SW_BACKEND, o);
        sw_ms += ms_since(t0);

        sw_renderer_set_scale(1);   // the console VRAM the Vulkan renderer keeps beside its image
        sw_renderer_init(vk_vram.data());
        vk->init(vk_vram.data());
        vk_gpu_sync_internal();
        const VkPerfCounters before = g_vkr.c.perf;
        t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(*vk, o);
        submit_ms += ms_since(t0);
        flush_tex_batch();
        flush_geometry();
        vk_gpu_sync_internal();
        frame_ms += ms_since(t0);
        const VkPerfCounters &after = g_vkr.c.perf;
        geo += after.geo - before.geo;
        tex += after.tex - before.tex;
        packs += after.pack - before.pack;
        submits += after.submit - before.submit;
        readbacks += after.readback - before.readback;
    }
    const double n = (double)state.iterations();
    state.counters["sw_prim_ns"] = 1e6 * sw_ms / n / prims;
    state.counters["vk_submit_prim_ns"] = 1e6 * submit_ms / n / prims;
    state.counters["vk_frame_prim_ns"] = 1e6 * frame_ms / n / prims;
    state.counters["submit_ratio"] = submit_ms / sw_ms;
    state.counters["frame_ratio"] = frame_ms / sw_ms;
    state.counters["geo_flushes"] = (double)geo / n;
    state.counters["tex_flushes"] = (double)tex / n;
    state.counters["packs"] = (double)packs / n;
    state.counters["submits"] = (double)submits / n;
    state.counters["readbacks"] = (double)readbacks / n;
    sw_renderer_set_scale(1);
    vk_renderer_shutdown();
    g_vkr.d = VkDrawState{};
    g_vkr.u = VkUploadQueue{};
    sw_renderer_init(nullptr);
}

BENCHMARK(BM_VkScene)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
