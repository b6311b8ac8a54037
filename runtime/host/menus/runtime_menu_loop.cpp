#include "psx_menu_host.h"

#include <SDL3/SDL.h>

#include "debug_server.h"
#include "dynres.h"
#include "host_keymap.h"
#include "host_prompt.h"
#include "host_settings.h"
#include "host_vblank.h"
#include "menu_loop_common.h"
#include "player_devices.h"
#include "psx_host_audio.h"
#include "psx_runtime_menu.h"

int runtime_menu_chord_was;

namespace {

// Gamepad buttons in the order of the menu codes they send: back, up, down, left, right, accept.
constexpr SDL_GamepadButton kMenuButtons[6] = {SDL_GAMEPAD_BUTTON_EAST,      SDL_GAMEPAD_BUTTON_DPAD_UP,
                                               SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                                               SDL_GAMEPAD_BUTTON_DPAD_RIGHT, SDL_GAMEPAD_BUTTON_SOUTH};

struct PadEdges {
    bool buttons[6];
    bool stick;   // left-stick press while Back is held
};

bool button(SDL_Gamepad *g, SDL_GamepadButton b) { return g && SDL_GetGamepadButton(g, b); }

PadEdges sample(SDL_Gamepad *g) {
    PadEdges s{};
    for (int i = 0; i < 6; i++) s.buttons[i] = button(g, kMenuButtons[i]);
    s.stick = button(g, SDL_GAMEPAD_BUTTON_BACK) && button(g, SDL_GAMEPAD_BUTTON_LEFT_STICK);
    return s;
}

int key_code(SDL_Keycode k) {
    switch (k) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: return 1;
    case SDLK_RETURN:
    case SDLK_SPACE: return 6;
    case SDLK_UP: return 2;
    case SDLK_DOWN: return 3;
    case SDLK_LEFT: return 4;
    case SDLK_RIGHT: return 5;
    default: return -1;
    }
}

void runtime_menu_event(const SDL_Event &e) {
    if (e.type == SDL_EVENT_QUIT) {
        psx_runtime_menu_close();
        menu_loop_common_event(e);
        return;
    }
    if (e.type == SDL_EVENT_KEY_DOWN) {
        const SDL_KeyboardEvent &k = e.key;
        if (!k.repeat &&
            host_keymap_match_event(HOST_KEYMAP_OPEN_LAUNCHER, (int32_t)k.key, (int32_t)k.scancode, (int)k.mod)) {
            psx_runtime_menu_close();
            return;
        }
        if (const int code = key_code(k.key); code >= 0) psx_runtime_menu_input(code, k.repeat ? 1 : 0);
        return;
    }
    menu_loop_common_event(e);
}

void gamepad_pass(PadEdges *prev) {
    SDL_Gamepad *g = g_players[0].gamepad;
    const PadEdges now = sample(g);
    if (now.stick && !prev->stick) psx_runtime_menu_close();
    for (int i = 0; i < 6 && psx_runtime_menu_is_open(); i++)
        if (now.buttons[i] && !prev->buttons[i]) psx_runtime_menu_input(i + 1, 0);
    *prev = now;
}

}  // namespace

void runtime_menu_host_loop(void) {
    const HostSettings &set = host_settings();
    if (!psx_runtime_menu_is_open()) return;
    menu_loop_enter(0);
    psx_host_audio_pause(1);
    PadEdges prev = sample(g_players[0].gamepad);
    // Headless runs present only into the hidden OpenGL context, which this build never makes.
    const int present = !set.headless;
    while (psx_runtime_menu_is_open()) {
        // Debug clients are served while the guest is held, as while paused.
        debug_server_poll();
        const uint32_t now = menu_loop_now_ms();
        if (!set.headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) runtime_menu_event(e);
        }
        if (psx_runtime_menu_is_open()) gamepad_pass(&prev);
        menu_loop_present_pass(now, present);
    }
    SDL_Gamepad *g = g_players[0].gamepad;
    runtime_menu_chord_was = button(g, SDL_GAMEPAD_BUTTON_BACK) && button(g, SDL_GAMEPAD_BUTTON_LEFT_STICK);
    psx_host_audio_pause(0);
    present_session_reset();
    g_host_audio.audio_cycle_resync = 1;
    dynres_request_hold(2.0);
    menu_loop_leave();
}
