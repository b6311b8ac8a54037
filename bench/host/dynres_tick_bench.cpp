// The dynamic-resolution driver's tick on a scripted renderer and session (the test's clock, a
// frame of one period with half of it idle, the ledger of the presenter all zero), beside the
// GPU-load controller's own sample in the same run, and the allocations a tick makes (none are
// expected).
#include <cstdint>

#include "bench_operator_new.h"
#include "dynres.h"
#include "dynres_internal.h"
#include "host_settings.h"
#include "psx_bench.h"
#include "psx_fake_clock.h"

namespace {

constexpr double kPeriod = 1.0 / 60.0;
int s_level = 4, s_rt = 0;
uint64_t s_costs[6];

DynresHooks scripted(void) {
    DynresHooks h{};
    h.gl_active = [] { return 1; };
    h.ceiling = [] { return 4; };
    h.stats = [](GlDynresStats *out) {
        *out = GlDynresStats{};
        out->level = s_level;
        out->ceiling = 4;
    };
    h.step = [](int level) {
        s_level = level;
        return 1;
    };
    h.ledger = [](DynresLedger *out) { *out = DynresLedger{}; };
    h.render_thread_active = [] { return s_rt; };
    h.render_thread_measure = [](int) { return 0; };
    h.render_thread_costs = [](uint64_t out[6]) {
        for (int i = 0; i < 6; i++) out[i] = s_costs[i];
    };
    h.render_thread_wait_ns = []() -> uint64_t { return 0; };
    h.frame_gen_costs = [](uint64_t *g, uint64_t *m, uint64_t *c) { *g = *m = *c = 0; };
    h.frame_gen_hold = [](int, double) { return 0; };
    h.game_started = [] { return 1; };
    h.fast_forward = [] { return 0; };
    h.no_display = [] { return 0; };
    h.overlay_compile = [] { return 0; };
    h.resim = [] { return 0; };
    h.window_size = [](int *w, int *h) {
        *w = 1280;
        *h = 720;
        return 1;
    };
    h.pacer_period_s = [] { return kPeriod; };
    h.display_lines = [] { return 1080; };
    return h;
}

void run_ticks(benchmark::State &state, int render_thread) {
    PsxFakeClock clock;
    clock.read_cost_ns = 0;
    s_rt = render_thread;
    const DynresHooks h = scripted();
    dynres_set_hooks(&h);
    host_settings_update([](HostSettings &s) {
        s.video_dynres = 1;
        s.video_dynres_min = 240;
    });
    dynres_setup();
    const uint64_t before = bench_operator_new_calls();
    for (auto _ : state) {
        clock.now += (uint64_t)(kPeriod * 1e9);
        dynres_add_pacer_wait((uint64_t)(kPeriod * 0.5e9));
        s_costs[0] += 1;
        s_costs[1] += (uint64_t)(kPeriod * 0.5e9);
        dynres_tick();
    }
    state.counters["allocs_per_tick"] = (double)(bench_operator_new_calls() - before) / (double)state.iterations();
    dynres_set_hooks(nullptr);
    dynres_setup();
    host_settings_reset_for_test();
}

void BM_DynresTickGpuLoad(benchmark::State &state) { run_ticks(state, 0); }
BENCHMARK(BM_DynresTickGpuLoad);

void BM_DynresTickRenderThread(benchmark::State &state) { run_ticks(state, 1); }
BENCHMARK(BM_DynresTickRenderThread);

// The controller alone on the same frames: what the driver adds around it.
void BM_ControllerSampleOnly(benchmark::State &state) {
    DynresState s;
    dynres_init(&s, nullptr, 1, 4, 4);
    double t = 0;
    const DynresSample x{kPeriod, kPeriod, kPeriod * 0.5, 0};
    for (auto _ : state) {
        t += kPeriod;
        benchmark::DoNotOptimize(dynres_sample(&s, t, &x));
    }
}
BENCHMARK(BM_ControllerSampleOnly);

}  // namespace
