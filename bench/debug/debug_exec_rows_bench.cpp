// Cost of the execution rows.
//  - BM_FnEntryDumpOverReadyFormat: fn_entry_dump of 2048 injected records end to end against
//    formatting the same records into a buffer that is already there ("dump_over_ready", the
//    median of rounds' ratios; goal at most 2).
//  - BM_DirtyRamStatsFullTable: dirty_ram_stats over the full 262144-entry table, every slot in
//    use (ms per reply).
//  - BM_GuestFreeze/<armed>: the interpreted guest loop with the dispatch freeze disarmed (0)
//    and armed on an address it never reaches (1); BM_FreezeArmedVersusDisarmed alternates the
//    two in rounds ("armed_over_disarmed_paired_median", goal at most 1.01).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_debug_server.h"
#include "bench_guest_loop.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "debug_trace_rings.h"
#include "interp_watches.h"

namespace {

CPUState s_cpu;
constexpr uint32_t kEntries = 2048;

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

void run_command(const char *name, const char *line) {
    debug_server_reply_begin();
    debug_server_find_command(name)(1, line);
    debug_server_reply_end();
}

size_t format_ready(char *buf, size_t size) {
    size_t pos = 0;
    for (uint32_t i = 0; i < kEntries; i++) {
        const FnEntryRecord &e = *debug_trace_ring_slot<FnEntryRecord>(DTR_FN_ENTRY, i);
        pos += (size_t)snprintf(buf + pos, size - pos,
                                "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                                "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
                                i ? "," : "", (unsigned long long)e.seq, e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1, e.s0,
                                e.s1, e.s2, e.s3, e.depth, e.frame, (unsigned long long)e.exit_seq);
    }
    return pos;
}

void BM_FnEntryDumpOverReadyFormat(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
    debug_trace_ring_clear(DTR_FN_ENTRY);
    for (uint32_t i = 0; i < kEntries; i++) {
        FnEntryRecord e{};
        e.func = 0x80010000u + 16 * i;
        e.ra = 0x80020000u + i;
        e.a0 = i * 2654435761u;
        e.depth = i % 9;
        e.frame = i / 8;
        e.exit_seq = i;
        debug_trace_ring_inject(DTR_FN_ENTRY, &e);
    }
    static std::vector<char> ready(4u << 20);
    constexpr int kRounds = 31;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRounds; r++) {
            const double t0 = thread_cpu_ns();
            run_command("fn_entry_dump", "{\"count\":2048}");
            const double t1 = thread_cpu_ns();
            benchmark::DoNotOptimize(format_ready(ready.data(), ready.size()));
            const double t2 = thread_cpu_ns();
            ratios.push_back((t1 - t0) / (t2 - t1));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    uint64_t len = 0;
    debug_server_reply_data(&len);
    state.counters["dump_over_ready"] = ratios[ratios.size() / 2];
    state.counters["reply_bytes"] = (double)len;
}
BENCHMARK(BM_FnEntryDumpOverReadyFormat)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DirtyRamStatsFullTable(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    DirtyRamPcSlot *slots = dirty_ram_pc_table_slots();
    for (uint32_t i = 0; i < DIRTY_RAM_PC_SLOTS; i++) slots[i] = {0x10000u + 4 * i, 1 + i % 5, 10, 1, 0, 0, 0};
    for (auto _ : state) run_command("dirty_ram_stats", "{}");
    uint64_t len = 0;
    debug_server_reply_data(&len);
    state.counters["reply_bytes"] = (double)len;
    dirty_ram_dispatch_reset();
}
BENCHMARK(BM_DirtyRamStatsFullTable)->Unit(benchmark::kMillisecond);

void arm(int armed) { insn_freeze_arm(armed ? 0x000A0000u : 0, 3); }

void BM_GuestFreeze(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    arm((int)state.range(0));
    uint64_t insns = 0;
    for (auto _ : state) insns += bench_guest_loop::run(&s_cpu, 200000);
    arm(0);
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuestFreeze)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FreezeArmedVersusDisarmed(benchmark::State &state) {
    constexpr int kRounds = 15;
    constexpr uint32_t kIterations = 400000;
    bench_guest_loop::boot(&s_cpu);
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; round++) {
            double ns[2] = {0, 0};
            for (int k = 0; k < 2; k++) {
                const int armed = (round & 1) ? 1 - k : k;
                arm(armed);
                const double t0 = thread_cpu_ns();
                const uint64_t guest = bench_guest_loop::run(&s_cpu, kIterations);
                ns[armed] = (thread_cpu_ns() - t0) / (double)guest;
            }
            ratios.push_back(ns[1] / ns[0]);
        }
    }
    arm(0);
    std::sort(ratios.begin(), ratios.end());
    state.counters["armed_over_disarmed_paired_median"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_FreezeArmedVersusDisarmed)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
