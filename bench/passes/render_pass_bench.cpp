// A render pass's cost: a whole transaction with a span that does nothing, at 2 and 8 MiB of
// RAM, with its four phase times and the heap it grew after the first pass, beside a plain copy
// of the same RAM in and out; the state hash verification takes twice a pass; and a stereo pair
// with and without the second eye reusing the first eye's checkpoint.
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

int eye_nothing(CPUState *, void *, int) { return 1; }

// range(0): RAM in MiB; range(1): 1 when the second eye reuses the first eye's checkpoint.
void BM_Pair(benchmark::State &state) {
    setenv("PSX_STEREO_BASELINE", state.range(1) ? "1" : "0", 1);
    setenv("PSX_STEREO_SHED", "0", 1);   // every pair is rendered, whatever it costs here
    boot(state.range(0) == 8);
    const RenderPairRequest r{16, 2, 0, 0, 320, 240};
    for (auto _ : state) benchmark::DoNotOptimize(psx_mod_render_stereo(&s_ctx, &r, eye_nothing, nullptr));
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    state.counters["ram_mib"] = memory_get_ram_bytes() >> 20;
    state.counters["checkpoint_reuses"] = (double)st.checkpoint_reuses;
    RenderPassStats ps;
    render_pass_get_stats(&ps);
    state.counters["begin_ms"] = ps.avg_begin_ms;
    state.counters["end_ms"] = ps.avg_end_ms;
    state.counters["restore_ms"] = ps.avg_restore_ms;
    if (st.pairs != (uint64_t)state.iterations()) state.SkipWithError("a pair failed");
    unsetenv("PSX_STEREO_BASELINE");
    unsetenv("PSX_STEREO_SHED");
}

void BM_StateHash(benchmark::State &state) {
    boot(state.range(0) == 8);
    for (auto _ : state) benchmark::DoNotOptimize(state_hash(&s_ctx));
}
}  // namespace

BENCHMARK(BM_RamCopyInOut)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pair)->Args({2, 0})->Args({2, 1})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateHash)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
