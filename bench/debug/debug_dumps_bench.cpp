// Cost of the trace-ring dumps and clears.
//  - BM_ClearsOnUnallocatedRings: every clear in a row, twice, before any server start, when no
//    ring the start allocates exists (goal: nothing allocated, and the second pass makes nothing
//    resident; the first also maps the pages of the code it runs). Registered first.
//  - BM_AllWritesFillAndClearResident: resident memory added by the first server start, after
//    writing the first MiB of the all-writes ring, and after its clear (goal: back within 1 MiB
//    of the start figure: a clear hands the pages back).
//  - BM_DumpOverReadyFormat/<0 wtrace_all_dump, 1 fntrace_dump>: a dump of 2048 entries end to
//    end (the command's reply, as the server sends it) against formatting the same entries into
//    a ready buffer, rounds alternating, timed by the thread's processor time; goal: the median
//    of the rounds' ratios "dump_over_ready" at most 2.
//  - BM_Dump/<0, 1>: the same dumps alone, for a side-by-side run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_debug_server.h"
#include "bench_guest_loop.h"
#include "bench_resident.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "debug_trace_rings.h"
#include "fntrace.h"

namespace {

CPUState s_cpu;
constexpr uint32_t kEntries = 2048;

size_t heap_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

void run_all_clears(void) {
#define RUN_CLEAR(name) handle_##name(1, "{}");
    DEBUG_CLEAR_HANDLERS(RUN_CLEAR)
#undef RUN_CLEAR
}

void BM_ClearsOnUnallocatedRings(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    long first = 0, second = 0;
    size_t heap = 0;
    for (auto _ : state) {
        // The first pass also maps the code it runs for the first time; the second is the clears' own.
        long r0 = bench_resident_kib();
        size_t h0 = heap_bytes();
        run_all_clears();
        heap = heap_bytes() - h0;
        first = bench_resident_kib() - r0;
        r0 = bench_resident_kib();
        h0 = heap_bytes();
        run_all_clears();
        heap += heap_bytes() - h0;
        second = bench_resident_kib() - r0;
    }
    state.counters["heap_bytes_delta"] = (double)heap;
    state.counters["first_pass_resident_kib"] = (double)first;
    state.counters["second_pass_resident_kib"] = (double)second;
    state.counters["wtrace_all_allocated"] = debug_trace_ring_data(DTR_WTRACE_ALL) ? 1 : 0;
}
BENCHMARK(BM_ClearsOnUnallocatedRings)->Iterations(1);

void BM_AllWritesFillAndClearResident(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    long start_kib = 0, filled_kib = 0, cleared_kib = 0;
    for (auto _ : state) {
        const long before = bench_resident_kib();
        bench_debug_server::start();
        const long started = bench_resident_kib();
        WtraceAllEntry e{};
        for (uint32_t i = 0; i < (1u << 20) / sizeof e; i++) {
            e.addr = i;
            debug_trace_ring_inject(DTR_WTRACE_ALL, &e);
        }
        const long filled = bench_resident_kib();
        handle_wtrace_all_reset(1, "{}");
        const long cleared = bench_resident_kib();
        start_kib = started - before;
        filled_kib = filled - started;
        cleared_kib = cleared - started;
    }
    state.counters["start_added_kib"] = (double)start_kib;
    state.counters["fill_added_kib"] = (double)filled_kib;
    state.counters["after_clear_over_start_kib"] = (double)cleared_kib;
}
BENCHMARK(BM_AllWritesFillAndClearResident)->Iterations(1);

// 2048 entries in the all-writes ring or the function trace.
void fill(int which) {
    if (which == 0) {
        debug_trace_ring_clear(DTR_WTRACE_ALL);
        for (uint32_t i = 0; i < kEntries; i++) {
            WtraceAllEntry e{};
            e.addr = 0x10000 + 4 * i;
            e.val_new = i * 2654435761u;
            e.pc = 0x80010000u + i;
            e.ra = 0x80020000u + i;
            e.frame = i / 8;
            e.w = 4;
            debug_trace_ring_inject(DTR_WTRACE_ALL, &e);
        }
        return;
    }
    fntrace_reset_rings();
    for (uint32_t s = 0; s < kEntries; s++)
        for (uint32_t f = 0; f < FNTRACE_FIELDS; f++) g_fntrace.ring[s][f] = 0x80010000u + s * 16 + f;
    g_fntrace.seq = kEntries;
}

void dump(int which) {
    debug_server_reply_begin();
    if (which == 0) handle_wtrace_all_dump(1, "{\"count\":2048}");
    else handle_fntrace_dump(1, "{\"count\":2048}");
    debug_server_reply_end();
}

// The same entries formatted into a buffer that is already there: the floor of a dump.
size_t format_ready(int which, char *buf, size_t size) {
    size_t pos = 0;
    if (which == 0) {
        for (uint32_t i = 0; i < kEntries; i++) {
            const WtraceAllEntry &e = *debug_trace_ring_slot<WtraceAllEntry>(DTR_WTRACE_ALL, i);
            pos += (size_t)snprintf(buf + pos, size - pos,
                                    "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                                    "\"frame\":%u,\"w\":%u}",
                                    i ? "," : "", (unsigned long long)e.seq, e.addr, e.val_new, e.pc, e.ra, e.frame, e.w);
        }
        return pos;
    }
    for (uint32_t i = 0; i < kEntries; i++) {
        const uint64_t s = kEntries - 1 - i;
        const uint32_t *r = g_fntrace.ring[s];
        pos += (size_t)snprintf(buf + pos, size - pos,
                                "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                                i ? "," : "", (unsigned long long)s, r[FNTRACE_F_TARGET], r[FNTRACE_F_RA], r[FNTRACE_F_A0],
                                r[FNTRACE_F_A1], r[FNTRACE_F_A2], r[FNTRACE_F_A3], r[FNTRACE_F_S3], r[FNTRACE_F_SP],
                                r[FNTRACE_F_FRAME]);
    }
    return pos;
}

void prepare(int which) {
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
    fill(which);
}

void BM_DumpOverReadyFormat(benchmark::State &state) {
    const int which = (int)state.range(0);
    prepare(which);
    static std::vector<char> ready(4u << 20);
    constexpr int kRounds = 31;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRounds; r++) {
            double t0 = thread_cpu_ns();
            dump(which);
            double t1 = thread_cpu_ns();
            benchmark::DoNotOptimize(format_ready(which, ready.data(), ready.size()));
            double t2 = thread_cpu_ns();
            ratios.push_back((t1 - t0) / (t2 - t1));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    uint64_t len = 0;
    debug_server_reply_data(&len);
    state.counters["dump_over_ready"] = ratios[ratios.size() / 2];
    state.counters["reply_bytes"] = (double)len;
}
BENCHMARK(BM_DumpOverReadyFormat)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Dump(benchmark::State &state) {
    const int which = (int)state.range(0);
    prepare(which);
    for (auto _ : state) dump(which);
    state.counters["entries_per_s"] = benchmark::Counter((double)kEntries * (double)state.iterations(),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dump)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
