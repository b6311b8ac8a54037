// One VBlank's pad sampling into the SIO ports with two SDL virtual gamepads held (goal: at
// most 50 us), reported with the allocations it makes per sampling.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "cpu_state.h"
#include "host_input_config.h"
#include "pad_ext.h"
#include "player_devices.h"
#include "psx_install.h"
#include "psx_machine.h"

namespace {
// Counts calls to the replaced global operator new while one thread repeatedly samples two virtual
// pads into the ports. The machine is started and both pads are attached, assigned to players and
// given held inputs before the timed loop. The counter is process-wide, so the benchmark takes the
// difference around the loop to leave setup out. Direct malloc calls do not pass through it.
std::atomic<uint64_t> s_allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t n) {
    s_allocations++;
    // A zero-byte request asks malloc for 1 byte, because malloc(0) may return null and that would
    // be thrown as bad_alloc.
    if (void *p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

namespace {

SDL_Joystick *attach(const char *name) {
    SDL_VirtualJoystickDesc d;
    // This clears the descriptor and stores its size as the version, so it has to precede the
    // field assignments.
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.vendor_id = 0x1234;
    d.product_id = 0x5678;
    d.name = name;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    return id ? SDL_OpenJoystick(id) : nullptr;
}

void BM_SamplePadIntoSioTwoGamepads(benchmark::State &state) {
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    if (!SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    static CPUState ctx;
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &ctx, err, sizeof err)) abort();
    SDL_Joystick *a = attach("Bench Pad A"), *b = attach("Bench Pad B");
    if (!a || !b) {
        state.SkipWithError("no virtual gamepads");
        return;
    }
    g_players[0].source_kind = g_players[1].source_kind = PLAYER_SOURCE_GAMEPAD;
    g_players[1].pad_mode = 2;
    refresh_player_devices();
    SDL_SetJoystickVirtualButton(a, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualAxis(a, SDL_GAMEPAD_AXIS_LEFTX, 20000);
    SDL_SetJoystickVirtualAxis(b, SDL_GAMEPAD_AXIS_LEFTY, -20000);
    // SDL applies virtual button and axis values during a joystick update, so the held state is
    // current before the first timed sampling.
    SDL_UpdateJoysticks();
    const uint64_t before = s_allocations;
    for (auto _ : state) sample_pad_into_sio(-1);
    // An average: 300 allocations over 100 iterations would report 3.
    state.counters["allocs_per_sample"] =
        benchmark::Counter((double)(s_allocations - before) / (double)state.iterations());
    close_player(g_players[0]);
    close_player(g_players[1]);
    SDL_CloseJoystick(a);
    SDL_CloseJoystick(b);
    SDL_Quit();
}
BENCHMARK(BM_SamplePadIntoSioTwoGamepads)->Unit(benchmark::kMicrosecond);

}  // namespace
