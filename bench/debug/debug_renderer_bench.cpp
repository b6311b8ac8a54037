// Cost of the renderer diagnostics on llvmpipe (EGL surfaceless; a machine without such a context
// skips them as expected).
//  - BM_RingOverReadyFormat/<0 gl_present_ring, 1 gl_coh_ring>: 4096 records listed end to end (the
//    command's reply, as the server sends it) against formatting the same records into a ready
//    buffer, rounds alternating, timed by the thread's processor time; goal: the median of the
//    rounds' ratios "ring_over_ready" at most 2.
//  - BM_VramDiff: gl_vram_diff over the whole VRAM (a figure, no goal).
//  - BM_DynresCheckThreeSteps: dynres_check "2,3,2" at a ceiling of 4 (a figure, no goal).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_debug_server.h"
#include "bench_gl_surfaceless.h"
#include "bench_guest_loop.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "gpu.h"

namespace {

CPUState s_cpu;
constexpr int kRecords = 4096;

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// The renderer up with a small window, and more than 4096 presents and coherence events made.
bool open_with_records(benchmark::State &state, int scale) {
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
    if (!bench_gl_open_surfaceless(state, scale)) return false;
    GL_BACKEND.init(gpu_get_vram());
    gl_present_offscreen_window(64, 64);
    for (int i = 0; i <= kRecords; i++) {
        GL_BACKEND.fill_rect(0, 0, 16, 16, (uint16_t)(i & 0x7FFF));
        gl_renderer_present_vram(0, 0, 64, 64, 0, 1);
    }
    return true;
}

double run(const char *name, const char *line) {
    const DebugServerHandler h = debug_server_find_command(name);
    const double t0 = thread_cpu_ns();
    debug_server_reply_begin();
    h(1, line);
    debug_server_reply_end();
    return thread_cpu_ns() - t0;
}

// The same records as the listing formats them, into a buffer that is already there.
size_t format_ready(int which, char *buf, size_t size) {
    size_t pos = 0;
    const uint64_t total = which == 0 ? gl_renderer_pres_total() : gl_renderer_coh_total();
    for (uint64_t i = total - kRecords; i < total; i++) {
        if (which == 0) {
            GlPresentRecord r{};
            if (!gl_renderer_pres_get(i, &r)) continue;
            pos += (size_t)std::snprintf(buf + pos, size - pos,
                                         "%s[%llu,%u,\"%s\",%u,[%u,%u,%u,%u],[%u,%u,%u,%u],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                                         pos ? "," : "", (unsigned long long)i, r.frame, "vram", r.ms, r.src[0],
                                         r.src[1], r.src[2], r.src[3], r.dst[0], r.dst[1], r.dst[2], r.dst[3],
                                         r.win_rgb[0], r.win_rgb[1], r.win_rgb[2], r.gl_error, r.src_rgb[0],
                                         r.src_rgb[1], r.src_rgb[2], r.src_valid);
            continue;
        }
        uint8_t r[16];
        if (!gl_renderer_coh_get(i, r)) continue;
        uint32_t frame;
        int16_t x[4];
        std::memcpy(&frame, r, 4);
        std::memcpy(x, r + 6, 8);
        pos += (size_t)std::snprintf(buf + pos, size - pos, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", pos ? "," : "",
                                     (unsigned long long)i, frame, "fill", x[0], x[1], x[2] - x[0] + 1, x[3] - x[1] + 1);
    }
    return pos;
}

void BM_RingOverReadyFormat(benchmark::State &state) {
    const int which = (int)state.range(0);
    state.SetLabel(which == 0 ? "gl_present_ring" : "gl_coh_ring");
    if (!open_with_records(state, 1)) return;
    static std::vector<char> ready(2u << 20);
    constexpr int kRounds = 31;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRounds; r++) {
            const double listed = run(which == 0 ? "gl_present_ring" : "gl_coh_ring", "{\"n\":4096}");
            const double t0 = thread_cpu_ns();
            benchmark::DoNotOptimize(format_ready(which, ready.data(), ready.size()));
            ratios.push_back(listed / (thread_cpu_ns() - t0));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    uint64_t len = 0;
    debug_server_reply_data(&len);
    state.counters["ring_over_ready"] = ratios[ratios.size() / 2];
    state.counters["reply_bytes"] = (double)len;
    gl_renderer_shutdown();
}
BENCHMARK(BM_RingOverReadyFormat)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VramDiff(benchmark::State &state) {
    if (!open_with_records(state, 1)) return;
    for (auto _ : state) run("gl_vram_diff", "{}");
    gl_renderer_shutdown();
}
BENCHMARK(BM_VramDiff)->Unit(benchmark::kMillisecond);

void BM_DynresCheckThreeSteps(benchmark::State &state) {
    gl_renderer_set_dynamic_resolution(1);
    if (!open_with_records(state, 4)) return;
    for (auto _ : state) run("dynres_check", "{\"seq\":\"2,3,2\"}");
    uint64_t len = 0;
    const char *reply = debug_server_reply_data(&len);
    if (!reply || !std::strstr(reply, "\"mismatches\":0")) state.SkipWithError("the check did not pass");
    gl_renderer_shutdown();
    gl_renderer_set_dynamic_resolution(0);
}
BENCHMARK(BM_DynresCheckThreeSteps)->Unit(benchmark::kMillisecond);

}  // namespace
