// Frame generation's pacing on an injected clock, and the cost of the view fit with placement
// beside the software rasteriser drawing the same triangles.
//
// Pacing: 10,000 guest frames of a 30 fps game (each buffer shown on two VBlanks) on a 120 Hz
// and a 144 Hz display; the render thread's tick comes 0-3 ms late, generated frames cost a
// random 0.5-14 ms (some over the budget) and the guest stalls once for 50 ms. Reported: frames
// per run, how far each generated frame lands from its display slot (p50, p99, max, in ms), the
// due times' drift from their run's cadence, doubled or skipped slots, the latest phase a frame
// landed at, ends, flushes and breaker trips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "frame_gen_internal.h"
#include "frame_gen_scene.h"
#include "render_thread.h"
#include "gpu_backend.h"
#include "sw_renderer.h"

namespace {

uint64_t s_now;
uint64_t clock_now(void) { return s_now; }
std::mt19937 s_rng;
uint64_t s_cost_ns;
int32_t s_area[4];
std::vector<uint64_t> s_drawn;   // when each generated frame was drawn

const FgGenOps kOps = {
    nullptr,
    [](void *, int32_t out[FG_STATE_WORDS]) {
        std::memset(out, 0, sizeof(int32_t) * FG_STATE_WORDS);
        std::memcpy(&out[12], s_area, sizeof s_area);
    },
    [](void *, int *scale, int *ww, int *wo) { *scale = 1, *ww = 0, *wo = 0; },
    nullptr,
    [](void *, int) { return 1; },
    nullptr, nullptr, nullptr,
    [](void *) { return 1; },
    nullptr, nullptr,
    [](void *, int, uint64_t *ns) {
        *ns = s_cost_ns;
        return 1;
    },
    nullptr, nullptr, nullptr,
    [](void *, const FgDrawJob *) {
        s_drawn.push_back(s_now);
        return 1;
    },
    nullptr,
};

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}

void BM_Pacing(benchmark::State &state) {
    const double refresh = (double)state.range(0);
    const double period_ns = 1e9 / refresh;
    std::vector<double> dev_ms, drift_ns, phase;
    uint64_t runs = 0, planned = 0, doubled = 0, skipped = 0;
    for (auto _ : state) {
        s_rng.seed(7);
        s_now = 1000000000ull;
        rt_set_clock(clock_now);
        fg_state_reset();
        fg_set_ops(&kOps);
        fg_configure(refresh, 59.94);
        fg_set_enabled(1);
        std::uniform_int_distribution<uint64_t> late(0, 3000000), cost(500000, 14000000);
        dev_ms.clear();
        drift_ns.clear();
        phase.clear();
        runs = planned = doubled = skipped = 0;
        double vblank = (double)s_now;
        for (int f = 0; f < 10000; ++f) {
            const int *buf = f % 2 ? kFgBufB : kFgBufA;
            const int32_t area[4] = {buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1};
            std::memcpy(s_area, area, sizeof area);
            fg_scene_frame(buf, f % 40);
            for (int p = 0; p < 2; ++p) {
                if (f == 5000 && p == 0) vblank += 50e6;   // the guest stalls once
                s_now = (uint64_t)vblank;
                fg_pace_note_now();
                s_drawn.clear();
                s_cost_ns = cost(s_rng);
                fg_scene_present(buf);
                if (fg_state().pending) {
                    const uint64_t t0 = fg_state().t0, step = fg_state().step_ns;
                    runs++;
                    planned += (uint64_t)fg_state().n;
                    uint64_t due = fg_state().due;
                    const uint64_t anchor = due;   // the run's cadence: one step per frame from here
                    int k = 0;
                    while (fg_state().pending) {
                        const uint64_t at = due + late(s_rng);
                        if (at >= (uint64_t)(vblank + 1e9 / 59.94)) break;   // the next present ends it
                        s_now = at;
                        drift_ns.push_back(std::fabs((double)due - (double)(anchor + (uint64_t)k * step)));
                        due = fg_tick(nullptr, at);
                        k++;
                        if (!due) break;
                    }
                    // Each drawn frame against its display slot.
                    std::vector<int64_t> slots;
                    for (uint64_t d : s_drawn) {
                        const double rel = (double)(d - t0) / period_ns;
                        const int64_t slot = (int64_t)std::floor(rel + 0.5);
                        slots.push_back(slot);
                        dev_ms.push_back(std::fabs(rel - (double)slot) * period_ns * 1e-6);
                        phase.push_back((double)(d - t0 + step) / (double)fg_state().flip_ns);
                    }
                    for (size_t i = 1; i < slots.size(); ++i) {
                        doubled += slots[i] == slots[i - 1];
                        skipped += slots[i] > slots[i - 1] + 1;
                    }
                }
                vblank += 1e9 / 59.94;
            }
        }
    }
    state.counters["runs"] = (double)runs;
    state.counters["frames_per_run"] = runs ? (double)planned / (double)runs : 0;
    state.counters["slot_dev_p50_ms"] = pct(dev_ms, 0.5);
    state.counters["slot_dev_p99_ms"] = pct(dev_ms, 0.99);
    state.counters["slot_dev_max_ms"] = pct(dev_ms, 1.0);
    state.counters["drift_max_ns"] = drift_ns.empty() ? 0 : *std::max_element(drift_ns.begin(), drift_ns.end());
    state.counters["doubled"] = (double)doubled;
    state.counters["skipped"] = (double)skipped;
    state.counters["phase_max"] = phase.empty() ? 0 : *std::max_element(phase.begin(), phase.end());
    state.counters["generated"] = (double)fg_state().generated.load();
    state.counters["end_phase"] = (double)fg_state().end_phase;
    state.counters["end_ahead"] = (double)fg_state().end_ahead;
    state.counters["end_bp"] = (double)fg_state().end_bp;
    state.counters["flushed"] = (double)fg_state().flushed;
    state.counters["trips"] = (double)fg_state().brk.trips;
    state.counters["np_brk"] = (double)fg_state().np_brk;
    state.counters["np_room"] = (double)fg_state().np_room;
    fg_set_ops(nullptr);
    fg_state_reset();
    rt_set_clock(nullptr);
}
BENCHMARK(BM_Pacing)->Arg(120)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two frames of n triangles in one view, the second turned and moved a little.
struct FitLists {
    std::vector<FgPrim> a, b;
    FgPrimList la{}, lb{};
    std::vector<FgMark> marks;
    std::vector<float> px, py;
    explicit FitLists(int n) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> xy(-400, 400), z(900, 3000);
        const float c = std::cos(0.02f), s = std::sin(0.02f);
        for (int i = 0; i < n; ++i) {
            FgPrim p{}, q{};
            p.view = q.view = 1;
            p.x2 = q.x2 = 319;
            p.y2 = q.y2 = 239;
            for (int k = 0; k < 3; ++k) {
                const float x = xy(rng), y = xy(rng), zz = z(rng);
                const float x2 = c * x + s * zz + 5, z2 = -s * x + c * zz + 20;
                p.src[k] = q.src[k] = (uint32_t)(3 * i + k + 1);
                p.v[3 * k] = x, p.v[3 * k + 1] = y, p.v[3 * k + 2] = zz;
                q.v[3 * k] = x2, q.v[3 * k + 1] = y, q.v[3 * k + 2] = z2;
                p.h[k] = q.h[k] = 300;
                p.sx[k] = x * 300 / zz + 160, p.sy[k] = y * 300 / zz + 120;
                q.sx[k] = x2 * 300 / z2 + 160, q.sy[k] = y * 300 / z2 + 120;
            }
            a.push_back(p);
            b.push_back(q);
        }
        la = FgPrimList{a.data(), (uint32_t)n, (uint32_t)n};
        lb = FgPrimList{b.data(), (uint32_t)n, (uint32_t)n};
        marks.resize(3 * (size_t)n);
        px.resize(3 * (size_t)n);
        py.resize(3 * (size_t)n);
        fg_cam_defaults(&params);
    }
    // The second frame fitted to the first, then placed half way.
    void fit_and_place(benchmark::State &state) {
        if (!fg_cam_fit(&lb, &la, &params, &fit, marks.data())) state.SkipWithError(fit.reason);
        fg_cam_place(&la, &fit, marks.data(), 0.5, px.data(), py.data(), margins);
        benchmark::DoNotOptimize(px.data());
    }
    FgFitParams params;
    FgFit fit;
    float margins[16];
};

void BM_FitAndPlace(benchmark::State &state) {
    FitLists l((int)state.range(0));
    for (auto _ : state) l.fit_and_place(state);
}
BENCHMARK(BM_FitAndPlace)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// The software rasteriser drawing the same triangles (flat, into 1x VRAM).
struct SoftwareVram {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    SoftwareVram() {
        sw_renderer_init(vram.data());
        SW_BACKEND.set_draw_area(0, 0, 319, 239);
    }
};

void software_draw(const FitLists &l) {
    for (const FgPrim &p : l.a)
        SW_BACKEND.draw_flat_triangle((int)p.sx[0], (int)p.sy[0], (int)p.sx[1], (int)p.sy[1], (int)p.sx[2],
                                      (int)p.sy[2], 0x7FFF);
}

void BM_SoftwareDrawsTheList(benchmark::State &state) {
    FitLists l((int)state.range(0));
    SoftwareVram sw;
    for (auto _ : state) {
        software_draw(l);
        benchmark::DoNotOptimize(sw.vram.data());
    }
}
BENCHMARK(BM_SoftwareDrawsTheList)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// The two in turns within each iteration, so that both run under the same load: "ratio" is the
// median over iterations of the fit with placement's time over the rasteriser's (the goal is at
// most 0.5), "fit_us" and "sw_us" their medians.
void BM_FitAndPlaceBesideSoftware(benchmark::State &state) {
    FitLists l((int)state.range(0));
    SoftwareVram sw;
    std::vector<double> ratio, fit_us, sw_us;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = clock::now();
        l.fit_and_place(state);
        const auto t1 = clock::now();
        software_draw(l);
        benchmark::DoNotOptimize(sw.vram.data());
        const auto t2 = clock::now();
        fit_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        sw_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        ratio.push_back(fit_us.back() / sw_us.back());
    }
    const auto median = [](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + (ptrdiff_t)(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ratio"] = median(ratio);
    state.counters["fit_us"] = median(fit_us);
    state.counters["sw_us"] = median(sw_us);
}
BENCHMARK(BM_FitAndPlaceBesideSoftware)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace
