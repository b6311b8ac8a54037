// The scripted launcher loop's per-frame work without the draw: 8 virtual gamepads polled, the
// pad assignment of 8 Gamepad players, the job poll and the script step (goal: under 200 us,
// 1.2 % of a 16.7 ms frame), with the binds files opened 0 times over the timed frames.
// The idle frame of the ImGui loop on a window (needs a display: run under xvfb-run): 600 smoke
// frames, one event wait each and no font rebuild at a fixed scale; its CPU time per frame (the
// process's, the GL driver's threads included) against the bare frame's (goal: within 3x).
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <time.h>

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
#include "psx_bench.h"
#include "launcher_frame.h"
#include "launcher_platform.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace {

// Times the launcher's frame in two ways: first by calling the input, binds, job and script steps
// by hand without a window, then by handing a real window to launcher_backend_run for a fixed
// number of smoke frames. Both prepare a LauncherModel with launcher_model_init and then
// launcher_binds_load, on paths inside a fresh temporary folder. Their verdicts come from
// process-wide counters, which are reset or read just before the measured part. A broken
// expectation ends in SkipWithError, so it shows as a failed benchmark and not as a slow one.
void BM_LauncherBareFrame(benchmark::State &state) {
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) return state.SkipWithError(SDL_GetError());
    std::vector<SDL_JoystickID> ids;
    for (int k = 0; k < 8; k++) {
        SDL_VirtualJoystickDesc d;
        // Zeroes the description and fills in its version field, which SDL checks when the
        // joystick is attached; the fields must be set after it.
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.name = "Bench Pad";
        ids.push_back(SDL_AttachVirtualJoystick(&d));
    }
    // Lets SDL take in the newly attached pads before the first poll.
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
    // The poll fills pads and returns their count. It runs as an argument, so the array is filled
    // before the sync reads it.
    launcher_binds_sync_psx_pad_sources(m.get(), pads, launcher_input_poll(pads, 8, 0));
    // A wait this long keeps the script pending, so launcher_debug_step has one to handle in each
    // timed frame.
    launcher_debug_load("wait:1000000000");
    // Files opened while loading the binds do not count; from here on a single open fails the
    // benchmark.
    launcher_file_reset_open_count();
    int listed = 0;
    for (auto _ : state) {
        SDL_UpdateJoysticks();
        // The sync needs this frame's list, so the poll comes first. listed keeps the last frame's
        // count for the check below.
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
    // Teardown runs against the order of setup: input first, then the pads, then the subsystems,
    // with the same flags that started them.
    launcher_input_shutdown();
    for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherBareFrame)->Unit(benchmark::kMicrosecond);

// This clock adds up the CPU time of all threads in the process and stands still while they sleep,
// so time blocked in an event wait costs nothing.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void BM_LauncherIdleFrame(benchmark::State &state) {
    if (!std::getenv("DISPLAY")) return psx_bench_skip_expected(state, "no display (run under xvfb-run)");
    constexpr int kFrames = 600;
    char dir[] = "/tmp/psx-launcher-idle-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const std::string config = std::string(dir) + "/config.ini", keybinds = std::string(dir) + "/keybinds.ini";
    // The last argument replaces a value already present in the environment.
    setenv("ZEZ_SMOKE_FRAMES", std::to_string(kFrames).c_str(), 1);
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "Idle bench", 1100, 880)) return state.SkipWithError("no window");
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    double cpu = 0;
    long frames = 0, waits = 0, builds = 0;
    for (auto _ : state) {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &settings, &info, nullptr);
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
        launcher_debug_load(nullptr);
        // The frame statistics and the build count are running totals, so each run is measured as
        // a difference from these snapshots, taken after the model is set up.
        const LuiFrameStats before = lui_frame_stats();
        const int built = lui_font_builds();
        const double t0 = process_cpu_seconds();
        launcher_backend_run(&p, m.get(), &theme);
        cpu += process_cpu_seconds() - t0;
        frames += lui_frame_stats().frames - before.frames;
        waits += lui_frame_stats().waits - before.waits;
        builds += lui_font_builds() - built;
    }
    const double runs = (double)state.iterations();
    state.counters["frames"] = (double)frames / runs;
    // Guards the division when no frame ran; 600 waits over 600 frames give 1.
    state.counters["waits_per_frame"] = frames ? (double)waits / (double)frames : 0;
    state.counters["font_builds_per_run"] = (double)builds / runs;
    // For example, 0.03 s of CPU over 600 frames is 50 us a frame.
    state.counters["cpu_us_per_frame"] = frames ? cpu * 1e6 / (double)frames : 0;
    if (waits != frames) state.SkipWithError("a frame did not wait once");
    // One build per run is allowed: with a single run a total of 1 passes, while 0 or 2 fails.
    if (builds != (long)runs) state.SkipWithError("the fonts were rebuilt at a fixed scale");
    launcher_platform_close(&p);
    unsetenv("ZEZ_SMOKE_FRAMES");
    std::filesystem::remove_all(dir);
}
// One iteration already holds all the smoke frames, so the library must not pick a count of its
// own.
BENCHMARK(BM_LauncherIdleFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
