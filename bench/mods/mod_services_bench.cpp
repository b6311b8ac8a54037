// The mod runtime's services on the paths that run every frame or every access: the GPU's VBlank
// step with the mods layer's hooks installed beside the same step with none (no plug-in in
// either), the SPU mixing a second with an installed plan without PCM plug-ins beside no plan,
// psx_mod_read_word beside the bus read it wraps over the same RAM words, and the counters with
// 128 names (ns per call).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cpu_state.h"
#include "gpu.h"
#include "gpu_mod_hooks.h"
#include "mod_runtime_internal.h"
#include "psx_clock.h"
#include "psx_install.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_mod_plugin_api.h"
#include "spu.h"

namespace {

using namespace PSXZorvekV4;

CPUState s_cpu;

void boot() {
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    psx_machine_start(&cfg, &s_cpu, err, sizeof err);
    gpu_set_vblank_callback(nullptr);
    ModResolution plan;
    plan.ok = true;
    mod_runtime_install_plan_for_tests(plan, false);
}

void BM_GpuVblankTick(benchmark::State &state) {
    boot();
    const GpuModHooks installed = gpu_mod_hooks();
    if (!state.range(0)) gpu_set_mod_hooks(nullptr);
    for (auto _ : state) gpu_vblank_tick();
    gpu_set_mod_hooks(&installed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GpuVblankTick)->ArgName("mods")->Arg(0)->Arg(1);

void BM_SpuSecondWithPlan(benchmark::State &state) {
    boot();
    if (!state.range(0)) mod_runtime_install_plan_for_tests(ModResolution{}, false);
    for (auto _ : state) {
        psx_cycle_count = 0;
        spu_catch_up();
        for (uint64_t tenth = 1; tenth <= 10; tenth++) {
            psx_cycle_count = tenth * 4410 * 768;
            spu_catch_up();
            spu_output_flush();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpuSecondWithPlan)->ArgName("plan")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

template <uint32_t (*Read)(uint32_t)>
void read_words(benchmark::State &state) {
    boot();
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t a = 0x80010000u; a < 0x80014000u; a += 4) sum += Read(a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
void BM_BusReadWord(benchmark::State &state) { read_words<psx_read_word>(state); }
void BM_ModReadWord(benchmark::State &state) { read_words<psx_mod_read_word>(state); }
BENCHMARK(BM_BusReadWord);
BENCHMARK(BM_ModReadWord);

void BM_ModCounterAdd128Names(benchmark::State &state) {
    std::vector<std::string> names;
    for (int i = 0; i < 128; i++) names.push_back("bench.counter." + std::to_string(i));
    size_t i = 0;
    for (auto _ : state) {
        psx_mod_counter_add(names[i].c_str(), 1);
        i = (i + 1) & 127;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModCounterAdd128Names);

}  // namespace
