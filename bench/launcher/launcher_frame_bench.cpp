// The scripted launcher loop's per-frame work without the draw: 8 virtual gamepads polled, the
// pad assignment of 8 Gamepad players, the job poll and the script step (goal: under 200 us,
// 1.2 % of a 16.7 ms frame), with the binds files opened 0 times over the timed frames.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher_binds.h"
#include "launcher_debug.h"
#include "launcher_files.h"
#include "launcher_input.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_pad_profiles.h"

namespace {

void BM_LauncherBareFrame(benchmark::State &state) {
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) return state.SkipWithError(SDL_GetError());
    std::vector<SDL_JoystickID> ids;
    for (int k = 0; k < 8; k++) {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.name = "Bench Pad";
        ids.push_back(SDL_AttachVirtualJoystick(&d));
    }
    SDL_UpdateJoysticks();
    char dir[] = "/tmp/psx-launcher-frame-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const std::string config = std::string(dir) + "/config.ini", keybinds = std::string(dir) + "/keybinds.ini";
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.player_count = 8;
    settings.multitap = 1;
    for (int p = 0; p < 8; p++) settings.input_source[p] = LAUNCHER_INPUT_GAMEPAD;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &settings, &info, nullptr);
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    LauncherPadInfo pads[8];
    launcher_binds_sync_psx_pad_sources(m.get(), pads, launcher_input_poll(pads, 8, 0));
    launcher_debug_load("wait:1000000000");
    launcher_file_reset_open_count();
    int listed = 0;
    for (auto _ : state) {
        SDL_UpdateJoysticks();
        listed = launcher_input_poll(pads, 8, 0);
        launcher_binds_sync_psx_pad_sources(m.get(), pads, listed);
        launcher_model_poll_prepare_disc(m.get());
        launcher_debug_step(nullptr, m.get());
    }
    state.counters["pads"] = listed;
    state.counters["file_opens"] = static_cast<double>(launcher_file_open_count());
    if (launcher_file_open_count() != 0) state.SkipWithError("the frame opened a binds file");
    if (listed != 8) state.SkipWithError("not every pad was listed");
    launcher_debug_load(nullptr);
    launcher_input_shutdown();
    for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherBareFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
