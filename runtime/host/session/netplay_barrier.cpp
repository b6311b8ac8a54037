// The program's netplay barrier: the shared wait with this machine's pad (the debug server's
// override, the neutral sample when headless, else the input player's own device) and the
// window's events (closing it or Escape leaves the match). A reason that ends the match is a
// soft exit. Main thread.
#include "netplay_barrier.h"

#include <SDL3/SDL.h>

#include "freeze_heartbeat.h"
#include "host_netplay_glue.h"
#include "host_overlay.h"
#include "host_settings.h"
#include "pad_capture.h"
#include "player_devices.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"

namespace {

struct BarrierHost {
    int input_override;
    bool headless;
};

void local_pad(void *user, PsxNetPad *pad) {
    const BarrierHost *h = (const BarrierHost *)user;
    if (h->input_override >= 0) {
        pad->buttons = (uint16_t)h->input_override;
        return;
    }
    if (h->headless) return;
    // The input player's card first, then the other; neither: the neutral sample.
    const int slot = psx_netplay_local_slot();
    const int card = slot < 0 ? (psx_netplay_input_player() ? 1 : 0) : (slot > 1 ? 1 : slot);
    PsxNetPad captured;
    int fallback = 0;
    if (capture_pad_slot_exclusive(card, &captured, card)) {
        *pad = captured;
    } else if (capture_pad_slot_exclusive(1 - card, &captured, card)) {
        *pad = captured;
        fallback = 1;
    }
    psx_netplay_normalize_pad(pad);
    psx_netplay_pad_trace_dev(card, fallback, (pad->buttons & 0x0008u) == 0, pad->buttons);
}

const char *events(void *user) {
    if (((const BarrierHost *)user)->headless) return nullptr;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (psx_host_input_sink_dispatch(&e)) continue;
        if (e.type == SDL_EVENT_QUIT) return "sdl_window_close";
        if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_ESCAPE) return "netplay_barrier_escape";
        if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) refresh_player_devices();
    }
    if (!psx_start_bisect_no_gc_update_in_admit()) SDL_UpdateGamepads();
    return nullptr;
}

}  // namespace

void netplay_barrier_admit(int input_override) {
    BarrierHost host = {input_override, host_settings().headless};
    if (!host.headless) {
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_EVENT_QUIT);
    }
    freeze_heartbeat_set_paused(1);   // waiting for the peers is no freeze
    const NetplayBarrierOps ops = {local_pad, events, &host};
    const char *reason = netplay_barrier_wait(&ops);
    freeze_heartbeat_set_paused(0);
    if (reason) netplay_soft_exit(reason);
}
