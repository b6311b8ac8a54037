// One launcher frame of the Controller page: the pad assignment of 8 Gamepad players against 8
// connected pads, then the 8 x 24 pad and key label getters (goal: under 50 us), with the binds
// files opened 0 times over the timed frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher_binds.h"
#include "launcher_files.h"
#include "launcher_model.h"
#include "launcher_pad_profiles.h"
#include "zui_psx_binds.h"

namespace {

// Sets up a launcher model with eight gamepad players and eight made-up pads, then times repeated
// frames over that unchanged state. Each frame syncs the pad sources and asks for 192 pad labels
// and 192 key slots. The file-open counter is reset after loading and one untimed sync, so it
// covers just the timed frames.
void BM_LauncherBindsFrame(benchmark::State &state) {
    // A writable array is needed because mkdtemp replaces the X's in place; the two paths are
    // built after it and lie in a new, empty folder.
    char dir[] = "/tmp/psx-launcher-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const std::string config = std::string(dir) + "/config.ini", keybinds = std::string(dir) + "/keybinds.ini";
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.player_count = 8;
    settings.multitap = 1;
    settings.mouse_sensitivity = 0.1f;
    for (int p = 0; p < 8; p++) settings.input_source[p] = LAUNCHER_INPUT_GAMEPAD;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &settings, &info, nullptr);
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    LauncherPadInfo pads[8]{};
    for (int k = 0; k < 8; k++) {
        pads[k].device_id = 10 + k;
        std::snprintf(pads[k].name, sizeof pads[k].name, "Pad %d", k + 1);
        // The index forms the last four digits, so k = 3 ends in 0003 and no two pads share a
        // GUID.
        std::snprintf(pads[k].guid, sizeof pads[k].guid, "0300000000000000000000000000%04d", k);
    }
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 8);
    const char *input = launcher_binds_psx_pad_path();
    const char *binds = launcher_binds_keybinds_path();
    char label[32];
    launcher_file_reset_open_count();
    for (auto _ : state) {
        launcher_binds_sync_psx_pad_sources(m.get(), pads, 8);
        for (int p = 0; p < 8; p++)
            for (int i = 0; i < 24; i++) {
                // The same buffer is overwritten for every label; DoNotOptimize keeps each result
                // from being discarded as unused.
                zui_psx_pad_binds_label(input, m->settings.pad_guid[p], i, label, sizeof label);
                benchmark::DoNotOptimize(label);
                benchmark::DoNotOptimize(zui_psx_binds_get_slot(binds, p, i, 0));
            }
    }
    state.counters["file_opens"] = static_cast<double>(launcher_file_open_count());
    // The count is a total over all timed frames, so a single open in any one of them marks the
    // run as an error.
    if (launcher_file_open_count() != 0) state.SkipWithError("the frame opened a binds file");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherBindsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
