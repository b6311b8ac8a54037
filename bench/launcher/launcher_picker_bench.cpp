// The built-in browser's per-frame listing of a folder of 1000 entries (900 files, a third of
// them passing the filter, and 100 folders): iterate, decide each type, filter and sort.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_pickers.h"

namespace fs = std::filesystem;

namespace {

void BM_BuiltinPickerListing(benchmark::State &state) {
    char tmpl[] = "/tmp/picker-bench-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root) {
        state.SkipWithError("no temp folder");
        return;
    }
    for (int i = 0; i < 100; ++i) fs::create_directory(fs::path(root) / ("Folder " + std::to_string(i)));
    static const char *const kExt[] = {".cue", ".bin", ".txt"};
    for (int i = 0; i < 900; ++i) {
        const std::string name = "Track " + std::to_string(i * 7919 % 900) + kExt[i % 3];
        if (FILE *f = std::fopen((fs::path(root) / name).c_str(), "w")) std::fclose(f);
    }
    PickRequest r;
    r.patterns = {"*.cue", "*.bin"};
    r.start_path = root;
    open_builtin_picker(nullptr, std::move(r));
    std::vector<PickerEntry> entries;
    for (auto _ : state) {
        builtin_picker_list(&entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = (double)entries.size();
    builtin_picker_finish(nullptr);
    fs::remove_all(root);
}
BENCHMARK(BM_BuiltinPickerListing)->Unit(benchmark::kMillisecond);

}  // namespace
