// One seeded scene (2000 textured and 500 Gouraud triangles, 200 sprites, 100 lines, fills,
// copies and a transfer) through the OpenGL renderer and through the software rasteriser, in
// the same run, at internal scale 1 and 4. For each: the frame (every call, then GL drawn to
// glFinish) and the emulation thread's time in the slots per primitive, and GL's ratio to the
// software figure, with the driver's work and without it (own); plus the buffer uploads per
// batch flush. Each repetition measures both
// renderers, so their ratio compares the same moment of the machine. The same scene recorded
// for the render thread against direct submission.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_gl_surfaceless.h"
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "psx_bench.h"
#include "psx_bench_gpu_scene.h"
#include "psx_gpu_stream.h"
#include "sw_renderer.h"

namespace {

using psx_bench_scene::make_scene;
using Clock = std::chrono::steady_clock;

// Buffer uploads into the batches' vertex buffers, counted through the entry-point table.
decltype(g_gl.BufferData) s_real_buffer_data;
uint64_t s_batch_uploads;
void counting_buffer_data(GLenum target, GLsizeiptr size, const void *data, GLenum usage) {
    GLint bound = 0;
    g_gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    if ((GLuint)bound == g_glr.geo_vbo || (GLuint)bound == g_glr.tex_vbo) s_batch_uploads++;
    s_real_buffer_data(target, size, data, usage);
}
void *count_uploads(const char *name, void *loaded) {
    if (std::strcmp(name, "BufferData")) return loaded;
    s_real_buffer_data = reinterpret_cast<decltype(s_real_buffer_data)>(loaded);
    return reinterpret_cast<void *>(&counting_buffer_data);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// An entry point that does nothing and answers zero: with the whole table made of them the
// slots run this renderer's own work alone (llvmpipe runs vertex and geometry shading, binning
// and the waits before sampling a drawn surface on the calling thread, which a GPU does not).
template <typename F>
struct Noop;
template <typename R, typename... A>
struct Noop<R (*)(A...)> {
    static R call(A...) { return R(); }
};
GlApi null_driver(void) {
    GlApi api{};
#define PSX_GL_NOOP(n) api.n = &Noop<decltype(api.n)>::call;
    PSX_GL_SYSTEM_ENTRIES(PSX_GL_NOOP)
    PSX_GL_REQUIRED_ENTRIES(PSX_GL_NOOP)
    PSX_GL_OPTIONAL_ENTRIES(PSX_GL_NOOP)
#undef PSX_GL_NOOP
    return api;
}

void BM_GlScene(benchmark::State &state) {
    const int scale = (int)state.range(0);
    gl_api_set_filter(count_uploads);
    if (!bench_gl_open_surfaceless(state, scale)) {
        gl_api_set_filter(nullptr);
        return;
    }
    uint16_t *vram = gpu_get_vram();
    std::vector<uint16_t> sw_vram(1024 * 512);
    int prims = 0;
    const std::vector<GpuOp> scene = make_scene(&prims);
    double sw_slots = 0, sw_frame = 0, gl_slots = 0, gl_frame = 0, own_slots = 0;
    const GlApi null_api = null_driver();
    uint64_t flushes = 0, uploads = 0;
    for (auto _ : state) {
        sw_renderer_set_scale(scale);
        sw_renderer_init(sw_vram.data());
        Clock::time_point t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(SW_BACKEND, o);
        sw_slots += ms_since(t0);
        sw_frame += ms_since(t0);

        sw_renderer_set_scale(1);   // what the OpenGL renderer keeps it at
        GL_BACKEND.init(vram);
        flush_uploads_if_any();
        g_gl.Finish();
        const uint64_t flushes0 = g_glr.uploads, uploads0 = s_batch_uploads;
        t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_BACKEND, o);
        gl_slots += ms_since(t0);
        flush_batches(SITE_FRAME);
        g_gl.Finish();
        gl_frame += ms_since(t0);
        flushes += g_glr.uploads - flushes0;
        uploads += s_batch_uploads - uploads0;

        // The same slots again with the driver doing nothing: the renderer's own work.
        const GlApi api = g_gl;
        g_gl = null_api;
        t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_BACKEND, o);
        flush_batches(SITE_FRAME);
        own_slots += ms_since(t0);
        g_gl = api;
    }
    const double n = (double)state.iterations();
    state.counters["sw_frame_ms"] = sw_frame / n;
    state.counters["gl_frame_ms"] = gl_frame / n;
    state.counters["frame_ratio"] = gl_frame / sw_frame;
    state.counters["sw_slot_us"] = 1000.0 * sw_slots / n / prims;
    state.counters["gl_slot_us"] = 1000.0 * gl_slots / n / prims;
    state.counters["slot_ratio"] = gl_slots / sw_slots;
    state.counters["own_slot_us"] = 1000.0 * own_slots / n / prims;
    state.counters["own_slot_ratio"] = own_slots / sw_slots;
    state.counters["flushes"] = (double)flushes / n;
    state.counters["uploads_per_flush"] = flushes ? (double)uploads / (double)flushes : 0.0;
    sw_renderer_set_scale(1);
    gl_renderer_shutdown();
    gl_api_set_filter(nullptr);
}

BENCHMARK(BM_GlScene)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The scene's calls recorded into the render thread's ring (a consumer that only takes the
// records) against the same calls submitted to GL directly, with llvmpipe's work and without it
// (own: the renderer's work alone, as beside a GPU), the emulation thread's time in the slots
// per primitive in the same iteration, and the ring's records and bytes per frame.
void take_record(void *, const RtCmdHeader *, const void *) {}

void BM_GlRecord(benchmark::State &state) {
    if (!bench_gl_open_surfaceless(state, 1)) return;
    gr_set_backend(1);
    uint16_t *vram = gpu_get_vram();
    int prims = 0;
    const std::vector<GpuOp> scene = make_scene(&prims);
    const GlApi null_api = null_driver();
    double direct = 0, own = 0, recorded = 0;
    uint64_t records = 0, bytes = 0;
    for (auto _ : state) {
        GL_BACKEND.init(vram);
        flush_uploads_if_any();
        g_gl.Finish();
        Clock::time_point t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_BACKEND, o);
        direct += ms_since(t0);
        flush_batches(SITE_FRAME);
        g_gl.Finish();
        const GlApi api = g_gl;
        g_gl = null_api;
        t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_BACKEND, o);
        own += ms_since(t0);
        flush_batches(SITE_FRAME);
        g_gl = api;

        if (!gl_rth_start(take_record, nullptr, 32u << 20, 8)) {
            state.SkipWithError("the render thread did not start");
            break;
        }
        RtStats before{}, after{};
        rt_get_stats(&before);
        t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_RT_BACKEND, o);
        gl_rth_frame_boundary();
        recorded += ms_since(t0);
        rt_get_stats(&after);
        records += after.records - before.records;
        bytes += after.bytes - before.bytes;
        gl_rth_stop();
    }
    const double n = (double)state.iterations();
    state.counters["direct_slot_us"] = 1000.0 * direct / n / prims;
    state.counters["record_slot_us"] = 1000.0 * recorded / n / prims;
    state.counters["own_slot_us"] = 1000.0 * own / n / prims;
    state.counters["record_ratio"] = recorded / direct;
    state.counters["record_own_ratio"] = recorded / own;
    state.counters["records_per_frame"] = (double)records / n;
    state.counters["bytes_per_frame"] = (double)bytes / n;
    gr_set_backend(0);
    gl_renderer_shutdown();
}

BENCHMARK(BM_GlRecord)->Unit(benchmark::kMillisecond);

// Live scale changes 1 -> 4 and 4 -> 1 with the scene on the surface, each to glFinish, against
// one frame of the scene at 4x drawn the same way; the phases as dyn_apply times them (the GL
// work they queue finishes in the next phase or in the total).
void BM_GlDynres(benchmark::State &state) {
    gl_renderer_set_dithering(0);
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_dynamic_resolution(1);
    GL_BACKEND.set_scale(4);
    if (!gl_renderer_init_surfaceless()) {
        gl_renderer_set_dynamic_resolution(0);
        psx_bench_skip_expected(state, "no OpenGL context on the surfaceless EGL platform");
        return;
    }
    GL_BACKEND.init(gpu_get_vram());
    int prims = 0;
    const std::vector<GpuOp> scene = make_scene(&prims);
    double frame = 0, up = 0, down = 0, up_seed = 0, up_rects = 0, down_seed = 0, down_rects = 0;
    GlDynresStats st{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_BACKEND, o);
        flush_batches(SITE_FRAME);
        g_gl.Finish();
        frame += ms_since(t0);
        t0 = Clock::now();
        gl_renderer_dyn_apply(1);
        g_gl.Finish();
        down += ms_since(t0);
        gl_renderer_dynres_stats(&st);
        down_seed += st.last_seed_ms, down_rects += st.last_rects_ms;
        t0 = Clock::now();
        gl_renderer_dyn_apply(4);
        g_gl.Finish();
        up += ms_since(t0);
        gl_renderer_dynres_stats(&st);
        up_seed += st.last_seed_ms, up_rects += st.last_rects_ms;
    }
    const double n = (double)state.iterations();
    state.counters["frame4_ms"] = frame / n;
    state.counters["up_ms"] = up / n;
    state.counters["down_ms"] = down / n;
    state.counters["up_ratio"] = up / frame;
    state.counters["down_ratio"] = down / frame;
    state.counters["up_seed_ms"] = up_seed / n;
    state.counters["up_rects_ms"] = up_rects / n;
    state.counters["down_seed_ms"] = down_seed / n;
    state.counters["down_rects_ms"] = down_rects / n;
    gl_renderer_shutdown();
    gl_renderer_set_dynamic_resolution(0);
}

BENCHMARK(BM_GlDynres)->Unit(benchmark::kMillisecond);


// The scene at 4x through the high-resolution window (VRAM at 1x, a tile over columns [0, 320)
// at 4x) against the full 4x surface, each frame to glFinish in the same run; the goal is a
// window frame within 1.5 times the full one.
double window_frame_ms(const std::vector<GpuOp> &scene, bool window, int iterations) {
    if (window) setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    gl_renderer_set_dithering(0);
    gl_renderer_set_accurate_blending(1);
    GL_BACKEND.set_scale(4);
    const int ok = gl_renderer_init_surfaceless();
    unsetenv("PSX_GL_HIRES_WINDOW");
    if (!ok) return -1.0;
    if (window != (g_glr.hiw != 0) || (window && !hiw_ensure(0, 320))) {
        gl_renderer_shutdown();
        return -1.0;
    }
    double total = 0;
    for (int i = 0; i < iterations; i++) {
        GL_BACKEND.init(gpu_get_vram());
        if (window) hiw_ensure(0, 320);
        flush_uploads_if_any();
        g_gl.Finish();
        const Clock::time_point t0 = Clock::now();
        for (const GpuOp &o : scene) gpu_op_apply(GL_BACKEND, o);
        flush_batches(SITE_FRAME);
        g_gl.Finish();
        total += ms_since(t0);
    }
    gl_renderer_shutdown();
    return total / iterations;
}

void BM_GlWindow(benchmark::State &state) {
    int prims = 0;
    const std::vector<GpuOp> scene = make_scene(&prims);
    double full = 0, window = 0;
    for (auto _ : state) {
        const double f = window_frame_ms(scene, false, 3), w = window_frame_ms(scene, true, 3);
        if (f < 0 || w < 0) {
            psx_bench_skip_expected(state, "no OpenGL context or no window tile on the surfaceless EGL platform");
            return;
        }
        full += f;
        window += w;
    }
    const double n = (double)state.iterations();
    state.counters["full_frame_ms"] = full / n;
    state.counters["window_frame_ms"] = window / n;
    state.counters["window_ratio"] = window / full;
}

BENCHMARK(BM_GlWindow)->Unit(benchmark::kMillisecond);

}  // namespace
