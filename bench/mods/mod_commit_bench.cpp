// The mod runtime's session start: a launch commit on a 64 MiB disc image the first time (the
// disc is measured) and again on the same path (the measured digest is reused; goal: at most
// 0.05x the first), and the activation of a plan with 100 plug-ins of 10 function-entry hooks
// each. The mods root and the image are made at start in a private folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_session.h"
#include "psx_mod_runtime.h"

namespace {

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

constexpr uint64_t kDiscBytes = 64ull * 1024 * 1024;

struct BenchRoot {
    fs::path dir, disc, exe;
    BenchRoot() {
        char tmpl[] = "/tmp/psxz-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        fs::create_directories(dir / "mods");
        disc = dir / "disc.iso";
        std::ofstream out(disc, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 13 / 7);
        for (uint64_t n = 0; n < kDiscBytes; n += block.size()) out.write(block.data(), (std::streamsize)block.size());
        exe = dir / "game.exe";
        std::ofstream(exe) << "program";
    }
    ~BenchRoot() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

BenchRoot &root() {
    static BenchRoot r;
    return r;
}

void initialize(benchmark::State &state) {
    std::string error;
    if (!mod_runtime_initialize(root().dir / "mods", "GAME", 0x80010000, root().exe, error)) state.SkipWithError(error.c_str());
}

void commit(benchmark::State &state) {
    std::string error;
    if (!mod_runtime_commit(root().disc, &error, true)) state.SkipWithError(error.c_str());
}

void BM_LaunchCommitFirst(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        initialize(state);
        state.ResumeTiming();
        commit(state);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kDiscBytes));
}
BENCHMARK(BM_LaunchCommitFirst)->Unit(benchmark::kMillisecond);

void BM_LaunchCommitSecond(benchmark::State &state) {
    initialize(state);
    commit(state);
    for (auto _ : state) commit(state);
}
BENCHMARK(BM_LaunchCommitSecond)->Unit(benchmark::kMillisecond);

void entry_hook(CPUState *, uint32_t) {}
void activation() {}

void BM_Activation100Plugins10Hooks(benchmark::State &state) {
    mod_clear_plugins_for_tests();
    ModResolution plan;
    plan.ok = true;
    for (int p = 0; p < 100; p++) {
        const std::string id = "bench-" + std::to_string(p);
        psx_mod_register_activation_plugin(id.c_str(), activation);
        for (uint32_t h = 0; h < 10; h++)
            psx_mod_register_function_entry_plugin(id.c_str(), 0x80020000u + (uint32_t)p * 0x100 + h * 4, entry_hook);
        ModResolution::Plugin entry;
        entry.id = id;
        entry.package = id;
        entry.feature = "main";
        plan.plugins.push_back(entry);
    }
    mod_runtime_install_plan_for_tests(plan, false);
    for (auto _ : state) mod_runtime_activate_plugins();
    if (mod_active_function_entry_hooks().size() != 1000) state.SkipWithError("the hook table is not 1,000 rows");
    mod_runtime_install_plan_for_tests(ModResolution{}, false);
    mod_clear_plugins_for_tests();
}
BENCHMARK(BM_Activation100Plugins10Hooks)->Unit(benchmark::kMicrosecond);

}  // namespace
