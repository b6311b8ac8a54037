// A render pass's cost: a whole transaction with a span that does nothing, at 2 and 8 MiB of
// RAM, with its four phase times and the heap it grew after the first pass, beside a plain copy
// of the same RAM in and out; and the state hash verification takes twice a pass.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "render_pass.h"

namespace {
CPUState s_ctx;

void boot(bool ram_8mb) {
    static std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    PsxMachineConfig cfg{};
    cfg.bios_bytes = rom.data();
    cfg.bios_size = rom.size();
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_ctx, err, sizeof err)) abort();
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);   // as a mod's start-up asks for it
    psx_ram_apply_size_request();
    render_pass_reset_session();
}

int nothing(CPUState *, void *, uint32_t) { return 1; }

size_t heap_in_use(void) {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_RamCopyInOut(benchmark::State &state) {
    boot(state.range(0) == 8);
    const uint32_t n = memory_get_ram_bytes();
    std::vector<uint8_t> copy(n);
    for (auto _ : state) {
        std::memcpy(copy.data(), memory_get_ram_ptr(), n);
        benchmark::ClobberMemory();
        std::memcpy(memory_get_ram_ptr(), copy.data(), n);
        benchmark::ClobberMemory();
    }
    state.counters["ram_mib"] = n >> 20;
}

void BM_Pass(benchmark::State &state) {
    boot(state.range(0) == 8);
    const RenderPassRequest r{16, 0x8000, 0, 0, 320, 240};
    if (!render_transaction(&s_ctx, &r, nothing, nullptr, RENDER_PASS_MODE_PLAIN)) abort();   // the first one grows
    const size_t heap = heap_in_use();
    for (auto _ : state) benchmark::DoNotOptimize(render_transaction(&s_ctx, &r, nothing, nullptr, RENDER_PASS_MODE_PLAIN));
    RenderPassStats st;
    render_pass_get_stats(&st);
    state.counters["ram_mib"] = memory_get_ram_bytes() >> 20;
    state.counters["begin_ms"] = st.avg_begin_ms;
    state.counters["guest_ms"] = st.avg_guest_ms;
    state.counters["end_ms"] = st.avg_end_ms;
    state.counters["restore_ms"] = st.avg_restore_ms;
    state.counters["heap_growth_bytes"] = (double)(heap_in_use() - heap);
    if (st.passes != (uint64_t)state.iterations() + 1) state.SkipWithError("a pass failed");
}

void BM_StateHash(benchmark::State &state) {
    boot(state.range(0) == 8);
    for (auto _ : state) benchmark::DoNotOptimize(state_hash(&s_ctx));
}
}  // namespace

BENCHMARK(BM_RamCopyInOut)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateHash)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
