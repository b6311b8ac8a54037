// Cost of the status rows against the handlers they are measured by, in-process (the reply as the
// server builds it), rounds alternating, timed by the thread's processor time; each counter is
// the median of the rounds' ratios.
//  - BM_StatusOverGetRegisters/<row>: irq_state, gpu_state, video_info, freeze_check over a
//    65536 window of an empty function-entry ring, spu_voices and dma_state against
//    get_registers. Goal: at most 2.
//  - BM_FreezeCheckFullWindow: freeze_check over 65536 injected entries of 64 functions against
//    get_registers (a figure, no goal: the window is read entry by entry).
//  - BM_MemWordsOverReadRam: mem_words of 256 words against read_ram of 1 KiB. Goal: at most 2.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "bench_debug_server.h"
#include "bench_guest_loop.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "debug_trace_rings.h"
#include "psx_install.h"

namespace {

CPUState s_cpu;

struct Row {
    const char *name, *line;
};
const Row kRows[] = {{"irq_state", "{}"},  {"gpu_state", "{}"},  {"video_info", "{}"},
                     {"freeze_check", "{\"window\":65536}"}, {"spu_voices", "{}"}, {"dma_state", "{}"}};

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

void prepare() {
    psx_runtime_install();
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
}

// Nanoseconds of n calls of the row's handler with the reply open.
double time_row(const char *name, const char *line, int n) {
    const DebugServerHandler h = debug_server_find_command(name);
    const double t0 = thread_cpu_ns();
    for (int i = 0; i < n; i++) {
        debug_server_reply_begin();
        h(1, line);
        debug_server_reply_end();
    }
    return thread_cpu_ns() - t0;
}

double median_ratio(const char *name, const char *line, const char *base, const char *base_line, int calls) {
    constexpr int kRounds = 31;
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; r++) {
        const double a = time_row(name, line, calls);
        const double b = time_row(base, base_line, calls);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[kRounds / 2];
}

void BM_StatusOverGetRegisters(benchmark::State &state) {
    prepare();
    debug_trace_ring_clear(DTR_FN_ENTRY);
    const Row &row = kRows[state.range(0)];
    state.SetLabel(row.name);
    double ratio = 0;
    for (auto _ : state) ratio = median_ratio(row.name, row.line, "get_registers", "{}", 200);
    state.counters["over_get_registers"] = ratio;
}
BENCHMARK(BM_StatusOverGetRegisters)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FreezeCheckFullWindow(benchmark::State &state) {
    prepare();
    debug_trace_ring_clear(DTR_FN_ENTRY);
    for (uint32_t i = 0; i < 65536; i++) {
        FnEntryRecord e{};
        e.func = 0x80010000u + 16 * (i % 64);
        debug_trace_ring_inject(DTR_FN_ENTRY, &e);
    }
    double ratio = 0;
    for (auto _ : state) ratio = median_ratio("freeze_check", "{\"window\":65536}", "get_registers", "{}", 10);
    state.counters["over_get_registers"] = ratio;
    debug_trace_ring_clear(DTR_FN_ENTRY);
}
BENCHMARK(BM_FreezeCheckFullWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemWordsOverReadRam(benchmark::State &state) {
    prepare();
    double ratio = 0;
    for (auto _ : state)
        ratio = median_ratio("mem_words", "{\"addr\":\"80010000\",\"count\":256}", "read_ram",
                             "{\"addr\":\"80010000\",\"len\":1024}", 200);
    state.counters["over_read_ram"] = ratio;
}
BENCHMARK(BM_MemWordsOverReadRam)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
