// Frame pacing: frame-to-frame deviation from the period (p50/p99/max), lateness against the
// deadline, drift of the deadline and re-anchors, (a) on an injected clock whose sleeps
// overshoot by 0..300 us with random frame work and one 13-period stall, (b) on the real clock
// at 59.94 Hz (PSX_BENCH_PACING_FRAMES frames, 180 by default; 10000 by hand).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "frame_pacing.h"
#include "host_time.h"
#include "psx_bench.h"
#include "psx_env.h"
#include "psx_fake_clock.h"

namespace {

constexpr double kNtscMs = 1000.0 / (60000.0 / 1001.0);

struct PacingFigures {
    std::vector<double> deviation_us;  // |interval - period| per frame
    double late_max_us = 0;            // wake-up after the deadline, worst
    double late_in_margin_max_us = 0;  // the same for frames whose sleeps overshot < 200 us
    int reanchors = 0;
    int64_t drift_ticks = 0;           // deadline against anchor + frames x period
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[(size_t)((double)(v.size() - 1) * p)];
}

void report(benchmark::State &state, const PacingFigures &f, uint64_t freq) {
    state.counters["p50_us"] = percentile(f.deviation_us, 0.50);
    state.counters["p99_us"] = percentile(f.deviation_us, 0.99);
    state.counters["max_us"] = percentile(f.deviation_us, 1.0);
    state.counters["late_max_us"] = f.late_max_us;
    state.counters["late_in_margin_max_us"] = f.late_in_margin_max_us;
    state.counters["reanchors"] = f.reanchors;
    state.counters["drift_us"] = (double)f.drift_ticks * 1e6 / (double)freq;
}

// Runs frames through the pacer; work(i) does frame i's work and returns the largest sleep
// overshoot of its wait in microseconds (0 on the real clock).
template <class Work, class Overshoot>
PacingFigures pace_frames(int frames, Work work, Overshoot last_overshoot) {
    PacingFigures f;
    const uint64_t freq = psx_host_counter_frequency();
    const uint64_t period = (uint64_t)(kNtscMs / 1000.0 * (double)freq);
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, kNtscMs);
    uint64_t anchor = deadline, since_anchor = 0, prev_wake = psx_host_counter();
    f.deviation_us.reserve((size_t)frames);
    for (int i = 0; i < frames; i++) {
        work(i);
        const uint64_t due = deadline;
        frame_pacer_wait(&deadline, kNtscMs);
        const uint64_t wake = psx_host_counter();
        if (deadline != due + period) {
            f.reanchors++;
            anchor = deadline;
            since_anchor = 0;
        } else {
            since_anchor++;
            const double late = wake > due ? (double)(wake - due) * 1e6 / (double)freq : 0;
            f.late_max_us = std::max(f.late_max_us, late);
            if (last_overshoot() < 200) f.late_in_margin_max_us = std::max(f.late_in_margin_max_us, late);
        }
        const double interval = (double)(wake - prev_wake);
        f.deviation_us.push_back(std::abs(interval - (double)period) * 1e6 / (double)freq);
        prev_wake = wake;
    }
    f.drift_ticks = (int64_t)deadline - (int64_t)(anchor + since_anchor * period);
    return f;
}

struct Overshoots {
    std::mt19937 rng{132};
    unsigned frame_max = 0;
    static unsigned next(void *user) {
        Overshoots *o = (Overshoots *)user;
        const unsigned us = o->rng() % 301;
        o->frame_max = std::max(o->frame_max, us);
        return us;
    }
};

void BM_PacerInjectedClock(benchmark::State &state) {
    PacingFigures f;
    for (auto _ : state) {
        PsxFakeClock clock;
        clock.record_sleeps = false;
        Overshoots o;
        clock.overshoot_us = Overshoots::next;
        clock.overshoot_user = &o;
        std::mt19937 work_rng(137);
        f = pace_frames(
            10000,
            [&](int i) {
                o.frame_max = 0;
                clock.advance_us(i == 5000 ? 13 * 16684 : work_rng() % 16000);
            },
            [&] { return o.frame_max; });
    }
    report(state, f, 1000000000ull);
    if (f.reanchors != 1 || f.drift_ticks != 0 || f.late_in_margin_max_us > 5.0)
        state.SkipWithError("pacing goals missed: want one re-anchor, no drift, frames inside the margin on time");
}
BENCHMARK(BM_PacerInjectedClock)->Iterations(1)->Unit(benchmark::kMillisecond);

double thread_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Goals on an idle machine: p99 <= 100 us, worst <= 1 ms, no drift, <= 5 % of a core waiting.
// A shared, loaded machine misses them at times, so they are reported (goals_met), not enforced.
void BM_PacerRealClock(benchmark::State &state) {
    const int frames = (int)psx_env_int("PSX_BENCH_PACING_FRAMES", 180, 2, 1000000);
    PacingFigures f;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = thread_cpu_seconds();
        const uint64_t t0 = psx_host_counter();
        f = pace_frames(frames, [](int) {}, [] { return 0u; });
        cpu = thread_cpu_seconds() - c0;
        wall = (double)(psx_host_counter() - t0) / 1e9;
    }
    report(state, f, psx_host_counter_frequency());
    const double cpu_pct = wall > 0 ? cpu * 100.0 / wall : 0;
    state.counters["frames"] = frames;
    state.counters["wait_cpu_pct"] = cpu_pct;
    const bool met = percentile(f.deviation_us, 0.99) <= 100 && percentile(f.deviation_us, 1.0) <= 1000 &&
                     f.drift_ticks == 0 && f.reanchors == 0 && cpu_pct <= 5.0;
    state.counters["goals_met"] = met;
}
BENCHMARK(BM_PacerRealClock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
