// The frame commit's cost: the core digest of a machine with 2 MiB of RAM beside zlib's crc32
// over the same 2 MiB, and the commit path of 32 ticks (one with the full set of digests) into
// the ring and a hash-confirm window, counting the heap allocations it makes per tick.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "cpu_state.h"
#include "netplay_commits_link.h"
#include "netplay_digests.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace {

std::atomic<uint64_t> s_allocations{0};
CPUState s_cpu;

void boot(void) {
    static bool booted = false;
    if (booted) return;
    booted = true;
    PsxMachineConfig cfg{};
    cfg.ram_bytes = 0x200000;
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) abort();
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0, n = memory_get_ram_bytes(); i < n; i++) ram[i] = (uint8_t)(i * 131 + (i >> 11));
}

void BM_CoreDigest2MiB(benchmark::State &state) {
    boot();
    for (auto _ : state) benchmark::DoNotOptimize(netplay_core_digest(&s_cpu));
    state.SetBytesProcessed((int64_t)state.iterations() * memory_get_ram_bytes());
}
BENCHMARK(BM_CoreDigest2MiB)->Unit(benchmark::kMicrosecond);

void BM_Crc32Of2MiB(benchmark::State &state) {
    boot();
    const uint8_t *ram = memory_get_ram_ptr();
    const uInt n = (uInt)memory_get_ram_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, ram, n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}
BENCHMARK(BM_Crc32Of2MiB)->Unit(benchmark::kMicrosecond);

// 32 ticks per iteration, the first a full-set tick (with its live-digest line).
void BM_CommitPath32Ticks(benchmark::State &state) {
    boot();
    static ZNetHashConfirm window;
    znet_hc_reset(&window);
    np_commits_reset();
    uint32_t tick = 0;
    uint64_t ticks = 0, allocations = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocations.load();
        for (int i = 0; i < 32; ++i) np_commit_write(tick++, &s_cpu, &window, nullptr);
        allocations += s_allocations.load() - before;
        ticks += 32;
    }
    state.SetItemsProcessed((int64_t)ticks);
    state.counters["allocs_per_tick"] = ticks ? (double)allocations / (double)ticks : 0.0;
    state.counters["per_tick_us"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommitPath32Ticks)->Unit(benchmark::kMillisecond);

}  // namespace

// The replaced global allocation functions count; the pair works on malloc and free, which GCC
// cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
