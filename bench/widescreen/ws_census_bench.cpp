// GP0 drawing commands per second with the primitive census on and off: small flat rectangles
// and shaded triangles, where the per-command cost of the record weighs most. The ring's first
// pass also pays for its pages (48 MiB touched for the first time), once per process: it is timed
// on its own, and the steady figures are taken after the ring has been written once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench_ws_machine.h"
#include "psx_bench.h"
#include "gpu.h"
#include "ws_engine.h"

namespace {

constexpr uint64_t kRingRecords = 2097152;

// 128 drawing commands.
void draw_batch(void) {
    for (int i = 0; i < 64; i++) {
        const uint32_t x = (uint32_t)(i * 4), y = (uint32_t)(i * 3);
        gpu_write_gp0(0x60123456);   // 4 x 4 flat rectangle
        gpu_write_gp0(x | y << 16);
        gpu_write_gp0(0x00040004);
        gpu_write_gp0(0x30FF0000);   // small shaded triangle
        gpu_write_gp0(x | y << 16);
        gpu_write_gp0(0x0000FF00);
        gpu_write_gp0((x + 6) | y << 16);
        gpu_write_gp0(0x000000FF);
        gpu_write_gp0(x | (y + 6) << 16);
    }
}

void BM_Gp0Draw(benchmark::State &state) {
    bench_ws_machine::boot();
    gpu_ws_census_set((int)state.range(0));
    while (state.range(0) && gpu_ws_census_seq() < kRingRecords) draw_batch();
    int64_t commands = 0;
    for (auto _ : state) {
        draw_batch();
        commands += 128;
    }
    state.counters["commands/s"] = benchmark::Counter((double)commands, benchmark::Counter::kIsRate);
    gpu_ws_census_set(1);
}

// Page faults this thread has taken.
double thread_faults(void) {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (double)u.ru_minflt + (double)u.ru_majflt;
}

// The first 2,097,152 records of the process, page faults included; "faults" counts those the
// drawing thread takes on the way.
void BM_Gp0DrawCensusFirstPass(benchmark::State &state) {
    bench_ws_machine::boot();
    gpu_ws_census_set(1);
    if (gpu_ws_census_seq() != 0) {
        psx_bench_skip_expected(state, "the ring's first pass was taken earlier in this process");
        return;
    }
    int64_t commands = 0;
    const double faults = thread_faults();
    for (auto _ : state) {
        while (gpu_ws_census_seq() < kRingRecords) {
            draw_batch();
            commands += 128;
        }
    }
    state.counters["faults"] = thread_faults() - faults;
    state.counters["commands/s"] = benchmark::Counter((double)commands, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Gp0DrawCensusFirstPass)->Iterations(1);
BENCHMARK(BM_Gp0Draw)->ArgName("census")->Arg(0)->Arg(1);

}  // namespace
