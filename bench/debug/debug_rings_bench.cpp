// Cost of the frame history, the rings and the guest cycle profile.
//  - BM_FirstServerStartResident: resident memory added by the first server start (goal under
//    32 MiB: the rings are demand-zero, so only touched pages count). Registered first, so it
//    measures the process's first start.
//  - BM_RecordFrame: one debug_server_record_frame with the display ring on (goal under 0.5 ms).
//  - BM_GuestProfile/<on>: the interpreted guest loop with the profile off (0) and at its default
//    period of 4096 cycles (1); goal: within 2 % of off.
//  - BM_UnknownDispatchRecord: one entry of the unknown-dispatch recorder, over 64 addresses
//    (the cost the dispatcher's unknown-target path pays per event).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench_debug_server.h"
#include "bench_guest_loop.h"
#include "bench_resident.h"
#include "debug_frame_history.h"
#include "debug_server.h"
#include "guest_cycle_profile.h"
#include "psx_clock.h"
#include "psx_machine.h"
#include "unknown_dispatch_recorder.h"
#include "debug_crash_trace.h"

namespace {

CPUState s_cpu;

void BM_FirstServerStartResident(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    static long added_kib = -1;
    for (auto _ : state) {
        if (added_kib < 0) {
            long before = bench_resident_kib();
            bench_debug_server::start();
            added_kib = bench_resident_kib() - before;
        }
    }
    state.counters["resident_added_mib"] = (double)added_kib / 1024.0;
}
BENCHMARK(BM_FirstServerStartResident)->Iterations(1);

void BM_RecordFrame(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
    psx_write_word(0x1F801814, 0x08000001);   // 320 wide
    psx_write_word(0x1F801814, 0x03000000);   // display on: every frame copies VRAM
    for (auto _ : state) {
        psx_frame_advance();
        debug_server_record_frame();
    }
    const DebugDisplaySlot *slot = debug_display_ring_slot((uint32_t)(psx_frame_count() - 1));
    state.counters["display_copied"] = slot && slot->valid ? 1 : 0;
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

void BM_GuestProfile(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    unsetenv("PSX_GCP_PERIOD");
    guest_cycle_profile_install();
    if (!state.range(0)) psx_cycle_sample_period = 0;
    uint64_t insns = 0, samples0 = guest_cycle_profile_total();
    for (auto _ : state) insns += bench_guest_loop::run(&s_cpu, 200000);
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    state.counters["samples"] = (double)(guest_cycle_profile_total() - samples0);
}
BENCHMARK(BM_GuestProfile)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnknownDispatchRecord(benchmark::State &state) {
    unknown_dispatch_reset();
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t phys = 0x100000u + 4u * (i++ & 63);
        psx_unknown_dispatch_record(0x80000000u | phys, phys, i, 0, 0);
    }
    benchmark::DoNotOptimize(crash_trace_unknown_seq_get());
    unknown_dispatch_reset();
}
BENCHMARK(BM_UnknownDispatchRecord);

}  // namespace
