// Cost of the parity and device-event traces.
//  - BM_ResetOfUntouchedRingsResident: resident memory added by resetting the traces' rings
//    before anything recorded (goal 0: a reset hands pages back, never clears them by hand; the
//    first reset's figure also holds the code pages it runs for the first time), and what the
//    rings hold once every page was written and reset again. Registered first, so the rings are
//    untouched when it runs.
//  - BM_GuestTraces/<mode>: the interpreted guest loop with both traces disarmed (0), the
//    device-event trace armed (1) and the parity trace armed with six watches (2: every store
//    takes the slow path and every dispatch the watched one).
//  - BM_DeviceArmedVersusDisarmed: the goal "armed within 2 % of disarmed": rounds of the same
//    guest work alternate between the two (the order swapped every round), timed by the
//    emulation thread's processor time; "armed_over_disarmed_paired_median" is the median of
//    the rounds' ratios.
//  - BM_ParityRecord: one parity_trace_record with six watched words (ns per event), and
//    BM_ParityStore / BM_DeviceNote: one noted store and one device event. Each reports
//    "heap_bytes_delta", which must stay 0: no recording path allocates.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_guest_loop.h"
#include "bench_resident.h"
#include "device_trace.h"
#include "fntrace.h"
#include "parity_trace.h"

namespace {

CPUState s_cpu;
constexpr uint32_t kWatch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

void disarm_both(void) {
    parity_trace_arm(0);
    device_trace_arm(0);
}

void BM_ResetOfUntouchedRingsResident(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    long first_kib = 0, untouched_kib = 0, touched_kib = 0, after_kib = 0;
    for (auto _ : state) {
        // The first reset also maps the pages of the code it runs; the second is the rings' own.
        long before = bench_resident_kib();
        parity_trace_reset();
        device_trace_reset();
        first_kib = bench_resident_kib() - before;
        before = bench_resident_kib();
        parity_trace_reset();
        device_trace_reset();
        untouched_kib = bench_resident_kib() - before;
        device_trace_arm(1);
        for (uint32_t i = 0; i < DEVICE_TRACE_EVENTS; i++) device_trace_note(i % 11, i);
        parity_trace_config(0, 0, 136, 0, kWatch, 6);
        parity_trace_arm(1);
        for (uint32_t i = 0; i < PARITY_TRACE_RECORDS; i++) parity_trace_record(0, i, 0, 0, i, parity_rw_cb, nullptr);
        touched_kib = bench_resident_kib() - before;
        parity_trace_reset();
        device_trace_reset();
        after_kib = bench_resident_kib() - before;
        disarm_both();
    }
    state.counters["first_reset_added_kib"] = (double)first_kib;
    state.counters["untouched_reset_added_kib"] = (double)untouched_kib;
    state.counters["written_rings_kib"] = (double)touched_kib;
    state.counters["after_reset_kib"] = (double)after_kib;
}
BENCHMARK(BM_ResetOfUntouchedRingsResident)->Iterations(1);

void arm_mode(int mode) {
    disarm_both();
    if (mode == 1) device_trace_arm(1);
    if (mode == 2) {
        parity_trace_config(0, 0, 136, 0, kWatch, 6);
        parity_trace_arm(1);
    }
}

void BM_GuestTraces(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    arm_mode((int)state.range(0));
    uint64_t insns = 0;
    for (auto _ : state) insns += bench_guest_loop::run(&s_cpu, 200000);
    disarm_both();
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuestTraces)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One function per mode, so that an instruction-counting profiler reports them apart.
volatile int s_measured_mode;
__attribute__((noinline)) uint64_t measured_disarmed(uint32_t iterations) {
    s_measured_mode = 0;
    return bench_guest_loop::run(&s_cpu, iterations);
}
__attribute__((noinline)) uint64_t measured_armed(uint32_t iterations) {
    s_measured_mode = 1;
    return bench_guest_loop::run(&s_cpu, iterations);
}

void BM_DeviceArmedVersusDisarmed(benchmark::State &state) {
    constexpr int kRounds = 15;
    constexpr uint32_t kIterations = 400000;
    bench_guest_loop::boot(&s_cpu);
    std::vector<double> ratios;
    uint64_t events = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; round++) {
            double ns[2] = {0, 0};
            for (int k = 0; k < 2; k++) {
                const int armed = (round & 1) ? 1 - k : k;
                arm_mode(armed);
                const uint64_t before = device_trace_total();
                const double t0 = thread_cpu_ns();
                const uint64_t guest = armed ? measured_armed(kIterations) : measured_disarmed(kIterations);
                ns[armed] = (thread_cpu_ns() - t0) / (double)guest;
                events += device_trace_total() - before;
            }
            ratios.push_back(ns[1] / ns[0]);
        }
    }
    disarm_both();
    std::sort(ratios.begin(), ratios.end());
    state.counters["armed_over_disarmed_paired_median"] = ratios[ratios.size() / 2];
    state.counters["device_events"] = (double)events;
}
BENCHMARK(BM_DeviceArmedVersusDisarmed)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParityRecord(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    parity_trace_config(0, 0, 136, 0, kWatch, 6);
    parity_trace_arm(1);
    uint32_t pc = 0x80010000u;
    const size_t heap0 = mallinfo2().uordblks;
    for (auto _ : state) {
        parity_trace_record(0, pc, 0x80011000u, 0x801FFF00u, pc, parity_rw_cb, nullptr);
        pc += 4;
    }
    state.counters["heap_bytes_delta"] = (double)mallinfo2().uordblks - (double)heap0;
    benchmark::DoNotOptimize(parity_trace_total());
    disarm_both();
}
BENCHMARK(BM_ParityRecord);

void BM_ParityStore(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    parity_trace_config(0, 0, 136, 0, kWatch, 6);
    parity_trace_arm(1);
    uint32_t i = 0;
    const size_t heap0 = mallinfo2().uordblks;
    for (auto _ : state) {
        parity_trace_note_write(kWatch[i % 6] + (i & 3), 4, 0x80010000u);
        i++;
    }
    state.counters["heap_bytes_delta"] = (double)mallinfo2().uordblks - (double)heap0;
    disarm_both();
}
BENCHMARK(BM_ParityStore);

void BM_DeviceNote(benchmark::State &state) {
    device_trace_arm(1);
    uint32_t i = 0;
    const size_t heap0 = mallinfo2().uordblks;
    for (auto _ : state) {
        device_trace_note(i % 11, i);
        i++;
    }
    state.counters["heap_bytes_delta"] = (double)mallinfo2().uordblks - (double)heap0;
    benchmark::DoNotOptimize(device_trace_total());
    disarm_both();
}
BENCHMARK(BM_DeviceNote);

}  // namespace
