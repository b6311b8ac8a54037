// Hot paths of the machine core: RAM loads and stores through the CPU callbacks, I/O accesses
// with and without a device catch-up, and the block-end charge + flush + safe point.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_install.h"
#include "psx_translated_helpers.h"
#include "psx_cpu_context.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "timers.h"

namespace {
CPUState s_ctx;

void boot(void) {
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_ctx, err, sizeof err)) abort();
    psx_devices_service_to_now();
}

void BM_RamLoadCallback(benchmark::State &state) {
    boot();
    uint32_t a = 0x80010000, sum = 0;
    for (auto _ : state) {
        sum += s_ctx.read_word(a);
        a = 0x80010000 + ((a + 4) & 0xFFFC);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_RamStoreCallback(benchmark::State &state) {
    boot();
    uint32_t a = 0x80010000, v = 0;
    for (auto _ : state) {
        s_ctx.write_word(a, v++);
        a = 0x80010000 + ((a + 4) & 0xFFFC);
    }
}

// Each access follows a charge, so the devices must be caught up first.
void BM_MmioWithCatchUp(benchmark::State &state) {
    boot();
    uint32_t sum = 0;
    for (auto _ : state) {
        psx_cycle_count += 8;
        sum += s_ctx.read_word(0x1F801100);
    }
    benchmark::DoNotOptimize(sum);
}

// Back-to-back accesses at the same cycle: the devices are already in sync.
void BM_MmioNoCatchUp(benchmark::State &state) {
    boot();
    uint32_t sum = 0;
    for (auto _ : state) sum += s_ctx.read_word(0x1F801100);
    benchmark::DoNotOptimize(sum);
}

// One block end with nothing pending: charge, flush, safe point (fast path B).
void BM_ChargeFlushSafePoint(benchmark::State &state) {
    boot();
    s_ctx.cop0[PSX_COP0_SR] = 0x401;
    for (auto _ : state) {
        psx_cpu_charge(3);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(&s_ctx, 0x80010010);
    }
}

BENCHMARK(BM_RamLoadCallback);
BENCHMARK(BM_RamStoreCallback);
BENCHMARK(BM_MmioWithCatchUp);
BENCHMARK(BM_MmioNoCatchUp);
BENCHMARK(BM_ChargeFlushSafePoint);
}  // namespace
