// Compiled test game against the interpreter on the same program, the fixed per-block work of
// compiled code (block charge, batch flush, interrupt safe point) on its own, and the test
// game's loops run interpreted, compiled block by block and compiled, paired in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "fntrace.h"
#include "psx_interp.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_translated_helpers.h"
#include "psx_translated_shape.h"
#include "tgame_loops.h"
#include "tgame_machine.h"
#include "testgame.h"

namespace {
// Blocks one run of tg_main executes compiled: main 6, tg_sum 10, the alias 3, tg_mix 2,
// tg_chain 1, tg_tail 2 (chained and through the veneer).
constexpr int64_t kBlocksPerRun = 24;

// The machine with the bus's own callbacks: the accesses are not recorded, so the figures are
// the machine's and not the recording's. The game starts as a session's does, at its entry:
// from then on its text is trusted until a store changes it (the loader's marks are cleared),
// which is the state the game's own code runs in.
void run_program(benchmark::State &state, bool compiled) {
    TgMachine m(compiled, false);
    fntrace_set_game_range(TG_MAIN, 0);
    CPUState start = m.cpu;
    for (auto _ : state) {
        m.cpu = start;
        m.log.clear();
        m.run(TG_MAIN);
        benchmark::DoNotOptimize(m.cpu.gpr[R_V0]);
    }
    fntrace_set_game_range(0, 0);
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

// One loop of the test game, each round running one call in every mode (interpreted, compiled
// block by block, compiled; the order turns from round to round). Reports each mode's guest
// instructions per second and the median over the rounds of the interpreted call's time over
// the compiled one's (x_compiled) and over the block-by-block one's (x_blocks). devices:0 is
// the test machine's schedule, on which no device event falls inside a call, as in the test
// game's benchmarks; devices:1 the machine's own, whose device services every few thousand
// cycles every mode pays alike.
void BM_Loop(benchmark::State &state) {
    const TgLoop &loop = kTgLoops[state.range(0)];
    state.SetLabel(loop.name);
    TgMachine m(false, false);
    loop.setup(m, loop.size);
    if (state.range(1)) psx_devices_recompute_deadline();
    const CPUState start = m.cpu;
    auto call = [&](int mode) {
        m.use_tables(mode != 0);
        g_psx_block_repeat = mode == 2;
        m.cpu = start;
        auto t0 = std::chrono::steady_clock::now();
        m.run(loop.entry);
        auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(t1 - t0).count();
    };
    // Every mode runs the same guest instructions: the interpreter counts them.
    uint64_t i0 = g_dirty_ram_insns_run;
    call(0);
    const double insns = (double)(g_dirty_ram_insns_run - i0);

    double total[3] = {};
    std::vector<double> over_compiled, over_blocks;
    int round = 0;
    for (auto _ : state) {
        double t[3];
        for (int k = 0; k < 3; k++) {
            int mode = (round + k) % 3;
            t[mode] = call(mode);
        }
        round++;
        for (int k = 0; k < 3; k++) total[k] += t[k];
        over_compiled.push_back(t[0] / t[2]);
        over_blocks.push_back(t[0] / t[1]);
    }
    g_psx_block_repeat = 1;
    auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double calls = (double)state.iterations();
    state.counters["guest_insns_per_call"] = insns;
    state.counters["interp_insns_per_s"] = insns * calls / total[0];
    state.counters["blocks_insns_per_s"] = insns * calls / total[1];
    state.counters["compiled_insns_per_s"] = insns * calls / total[2];
    state.counters["x_blocks"] = median(over_blocks);
    state.counters["x_compiled"] = median(over_compiled);
}
}  // namespace

BENCHMARK(BM_TestGameCompiled);
BENCHMARK(BM_TestGameInterpreted);
BENCHMARK(BM_BlockOverhead);
BENCHMARK(BM_Loop)->ArgNames({"loop", "devices"})->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);
