// Dispatch rate with the override table full (128 entries): a guest function that no override
// takes (every dispatch searches the table), and the override registered last.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cpu_state.h"
#include "func_override.h"
#include "psx_dispatch.h"
#include "psx_install.h"
#include "psx_loadstore.h"
#include "psx_machine.h"

namespace {
constexpr uint32_t kFunc = 0x80100000;   // v0 = 7; return
constexpr uint32_t kReturn = 0x80101000;
constexpr uint32_t kTable = 0x80140000;
CPUState s_cpu;

int take(CPUState *cpu) {
    cpu->gpr[R_V0] = 9;
    return 1;
}

// arg 0: overrides installed; arg 1: 1 to dispatch the last override, 0 the plain function.
void BM_DispatchWithOverrides(benchmark::State &state) {
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) abort();
    const uint32_t code[] = {0x24020007, 0x03E00008, 0x00000000};
    for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kFunc + 4 * i, code[i]);
    int n = (int)state.range(0);
    for (int i = 0; i < n; i++)
        if (func_override_add("bench", kTable + 4 * (uint32_t)i, take, 0) != 0) abort();
    func_override_install();
    uint32_t target = state.range(1) ? kTable + 4 * (uint32_t)(n - 1) : kFunc;
    for (auto _ : state) {
        s_cpu.gpr[R_RA] = kReturn;
        psx_dispatch_impl(&s_cpu, target, kReturn);
        benchmark::DoNotOptimize(s_cpu.gpr[R_V0]);
    }
    state.SetItemsProcessed(state.iterations());
    psx_machine_reset();
}
BENCHMARK(BM_DispatchWithOverrides)->Args({0, 0})->Args({128, 0})->Args({128, 1});
}  // namespace
