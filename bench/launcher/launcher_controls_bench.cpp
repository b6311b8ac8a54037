// One window-less frame of the controller page beside the landed Controller frame of
// launcher_binds_bench.cpp: the pad assignment of 8 Gamepad players against 8 connected pads, then
// the configuration view of player 1 with its full grid (/0 the gamepad grid of 24 pad inputs,
// /1 the keyboard grid of 48 key slots with its duplicate marks), with the heap allocations of a
// frame and the binds files opened 0 times over the timed frames (goal: within 5x the landed
// frame).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "launcher_binds.h"
#include "launcher_controls.h"
#include "launcher_files.h"
#include "launcher_model.h"
#include "launcher_pad_profiles.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace {

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

void BM_LauncherControllerPageFrame(benchmark::State &state) {
    char dir[] = "/tmp/psx-launcher-controls-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const std::string config = std::string(dir) + "/config.ini", keybinds = std::string(dir) + "/keybinds.ini";
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    io.DisplaySize = ImVec2(1920, 1080);
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    lui_set_theme(&theme);
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.player_count = 8;
    settings.multitap = 1;
    settings.mouse_sensitivity = 0.1f;
    for (int p = 0; p < 8; p++) settings.input_source[p] = LAUNCHER_INPUT_GAMEPAD;
    if (state.range(0) == 1) settings.input_source[0] = LAUNCHER_INPUT_KEYBOARD;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &settings, &info, nullptr);
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    LauncherPadInfo pads[8]{};
    for (int k = 0; k < 8; k++) {
        pads[k].device_id = 10 + k;
        std::snprintf(pads[k].name, sizeof pads[k].name, "Pad %d", k + 1);
        std::snprintf(pads[k].guid, sizeof pads[k].guid, "0300000000000000000000000000%04d", k);
    }
    auto frame = [&] {
        launcher_binds_sync_psx_pad_sources(m.get(), pads, 8);
        lui_connected_pads_set(pads, 8);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_controller_config_view(m.get(), theme);
        ImGui::End();
        ImGui::Render();
    };
    frame();
    frame();
    launcher_file_reset_open_count();
    const uint64_t before = allocations();
    for (auto _ : state) frame();
    state.counters["allocs_per_frame"] = (double)(allocations() - before) / (double)state.iterations();
    state.counters["file_opens"] = static_cast<double>(launcher_file_open_count());
    if (launcher_file_open_count() != 0) state.SkipWithError("the frame opened a binds file");
    lui_set_theme(nullptr);
    ImGui::DestroyContext(ctx);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherControllerPageFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
