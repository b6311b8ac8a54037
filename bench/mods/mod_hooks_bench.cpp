// The mod runtime on the guest's hot paths. Dispatches of one interpreted guest function with
// no hook and with 1,000 entry hooks of the plan's plug-in at other addresses (alias:1 puts one
// where the table's quick test passes, so that every entry searches the table), with the heap
// allocations per dispatch counted by this program's own operator new. The interpreter's guest
// loop with no immediate site, with one live site and with 4,096, none of them in the loop:
// every interpreted word then takes the full step (one site) and the patch lookup (4,096).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "bench_guest_loop.h"
#include "cpu_state.h"
#include "game_config.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "psx_dispatch.h"
#include "psx_mod_sites.h"

namespace {
uint64_t s_allocations;
}  // namespace

// Out of line: inlined, GCC pairs the malloc inside new with the delete and calls it a mismatch.
__attribute__((noinline)) void *operator new(size_t size) {
    s_allocations++;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

using namespace PSXZorvekV4;

constexpr uint32_t kFunc = 0x80140000;   // v0 = 7; return (away from the guest loop)
constexpr uint32_t kReturn = 0x80141000;
constexpr uint32_t kHooks = 0x80200000;  // where the sites stand, away from the loop
CPUState s_cpu;

void hook(CPUState *cpu, uint32_t) { cpu->gpr[R_V1]++; }

// The plan of one plug-in holding `count` entry hooks, or no plan: half of them below the
// function and half above it; with `alias`, one of them 256 KiB on, where the table's quick test
// cannot tell it from the function, so that every dispatch searches the whole table.
void install_hooks(int count, bool alias) {
    mod_clear_plugins_for_tests();
    ModResolution plan;
    if (count) {
        if (alias) mod_register_function_entry_plugin("bench-hooks", kFunc + 0x40000, hook);
        for (int i = alias ? 1 : 0; i < count; i++)
            mod_register_function_entry_plugin("bench-hooks", kFunc + 16 * (uint32_t)(i - count / 2) + 8, hook);
        plan.ok = true;
        plan.plugins.push_back({});
        plan.plugins.back().id = "bench-hooks";
    }
    mod_runtime_install_plan_for_tests(std::move(plan), false);
}

void BM_DispatchWithEntryHooks(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    const uint32_t code[] = {0x24020007, 0x03E00008, 0x00000000};
    for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kFunc + 4 * i, code[i]);
    install_hooks((int)state.range(0), state.range(1) != 0);
    const uint64_t allocations = s_allocations;
    for (auto _ : state) {
        s_cpu.gpr[R_RA] = kReturn;
        psx_dispatch_impl(&s_cpu, kFunc, kReturn);
        benchmark::DoNotOptimize(s_cpu.gpr[R_V0]);
    }
    state.counters["allocations_per_dispatch"] =
        benchmark::Counter((double)(s_allocations - allocations) / (double)state.iterations());
    state.SetItemsProcessed(state.iterations());
    install_hooks(0, false);
    mod_clear_plugins_for_tests();
}
BENCHMARK(BM_DispatchWithEntryHooks)->ArgNames({"hooks", "alias"})->Args({0, 0})->Args({1000, 0})->Args({1000, 1});

// `count` sites of group 0 after the loop, the selector chosen as an activation does.
void install_sites(int count) {
    std::vector<ModImmediateSite> sites((size_t)count);
    for (int i = 0; i < count; i++) sites[(size_t)i] = {kHooks + 4 * (uint32_t)i, 0x24080001, 0, {2}};
    psx_mod_immediate_set_sites(sites.data(), sites.size());
    psx_mod_immediate_reset();
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(0, count ? 1 : 0);
    psx_mod_immediate_end_activation();
}

void BM_InterpretedLoopImmediateSites(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    install_sites((int)state.range(0));
    uint64_t insns = 0;
    for (auto _ : state) insns += bench_guest_loop::run(&s_cpu, 1000000);
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    install_sites(0);
}
BENCHMARK(BM_InterpretedLoopImmediateSites)->ArgName("sites")->Arg(0)->Arg(1)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
