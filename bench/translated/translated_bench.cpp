// Compiled test game against the interpreter on the same program, and the fixed per-block work
// of compiled code (block charge, batch flush, interrupt safe point) on its own.
#include <benchmark/benchmark.h>

#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_translated_helpers.h"
#include "tgame_machine.h"
#include "testgame.h"

namespace {
// Blocks one run of tg_main executes compiled: main 6, tg_sum 10, the alias 3, tg_mix 2,
// tg_chain 1, tg_tail 2 (chained and through the veneer).
constexpr int64_t kBlocksPerRun = 24;

// The machine with the bus's own callbacks: the accesses are not recorded, so the figures are
// the machine's and not the recording's.
void run_program(benchmark::State &state, bool compiled) {
    TgMachine m(compiled, false);
    CPUState start = m.cpu;
    for (auto _ : state) {
        m.cpu = start;
        m.log.clear();
        m.run(TG_MAIN);
        benchmark::DoNotOptimize(m.cpu.gpr[R_V0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocksPerRun);
}

void BM_TestGameCompiled(benchmark::State &state) { run_program(state, true); }
void BM_TestGameInterpreted(benchmark::State &state) { run_program(state, false); }

void BM_BlockOverhead(benchmark::State &state) {
    TgMachine m(true);
    uint32_t pc = TG_SUM_LOOP;
    for (auto _ : state) {
        psx_cpu_charge(7);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(&m.cpu, pc);
        if (psx_cycle_count > (1ull << 39)) psx_cycle_count = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(BM_TestGameCompiled);
BENCHMARK(BM_TestGameInterpreted);
BENCHMARK(BM_BlockOverhead);
