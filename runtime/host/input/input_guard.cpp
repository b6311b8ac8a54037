// The save-state input guard and the debug server's synthetic key, button and mouse events.
#include "input_guard.h"

#include <SDL3/SDL.h>

#include "local_mouse.h"
#include "player_devices.h"
#include "psx_keybinds.h"

SavestateInputGuard g_savestate_input_guard;

namespace {

uint64_t (*s_ticks)(void) = SDL_GetTicks;

uint32_t now32(void) { return (uint32_t)s_ticks(); }

bool any_gamepad_button_down(void) {
    int count = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&count);
    bool down = false;
    for (int i = 0; i < count && !down; i++) {
        SDL_Gamepad *g = SDL_GetGamepadFromID(ids[i]);
        if (!g) g = SDL_OpenGamepad(ids[i]);   // stays open for later tests
        for (int b = 0; g && b <= 25 && !down; b++) down = SDL_GetGamepadButton(g, (SDL_GamepadButton)b);
    }
    SDL_free(ids);
    return down;
}

SDL_WindowID window_id(void) { return 0; }   // headless: no game window yet

}  // namespace

void input_guard_set_clock(uint64_t (*ticks)(void)) { s_ticks = ticks ? ticks : SDL_GetTicks; }

void savestate_input_guard_arm(void) {
    psx_local_mouse_reset();
    const uint32_t now = now32();
    g_savestate_input_guard.min_until = now + 90;
    g_savestate_input_guard.max_until = now + 700;
}

static bool savestate_input_guard_active(void) {
    const bool *keys = psx_input_keyboard_state();
    bool held = keys && (keys[40] || keys[88] || keys[44] || keys[15]);
    if (!held && keys) held = (psx_keybinds_pad_word(keys, 1) & 0xFFFF) != 0xFFFF;
    if (!held) held = any_gamepad_button_down();
    if (!held) g_savestate_input_guard.min_until = g_savestate_input_guard.max_until = 0;
    return held;
}

bool pad_ext_guard_active(void *) {
    if (g_savestate_input_guard.max_until == 0) return false;
    const uint32_t now = now32();
    if ((int32_t)(now - g_savestate_input_guard.max_until) >= 0) {
        g_savestate_input_guard.min_until = g_savestate_input_guard.max_until = 0;
        return false;
    }
    if ((int32_t)(now - g_savestate_input_guard.min_until) < 0) return true;
    return savestate_input_guard_active();
}

int psx_debug_push_host_key(const char *key_name, int down) {
    const SDL_Scancode sc = SDL_GetScancodeFromName(key_name ? key_name : "");
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.down = down != 0;
    e.key.windowID = window_id();
    return SDL_PushEvent(&e) ? 1 : 0;
}

int psx_debug_push_host_button(const char *button_name, int down) {
    const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(button_name ? button_name : "");
    if (b < 0) return 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = (SDL_JoystickID)g_players[0].instance_id;
    e.gbutton.button = (Uint8)b;
    e.gbutton.down = down != 0;
    return SDL_PushEvent(&e) ? 1 : 0;
}

int psx_debug_push_host_mouse(float x, float y, int wheel) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = window_id();
    e.motion.x = x;
    e.motion.y = y;
    if (!SDL_PushEvent(&e)) return 0;
    if (wheel != 0) {
        SDL_zero(e);
        e.type = SDL_EVENT_MOUSE_WHEEL;
        e.wheel.windowID = window_id();
        e.wheel.y = (float)wheel;
        e.wheel.mouse_x = x;
        e.wheel.mouse_y = y;
        return SDL_PushEvent(&e) ? 1 : 0;
    }
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.windowID = window_id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = true;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    const bool first = SDL_PushEvent(&e);
    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.down = false;
    const bool second = SDL_PushEvent(&e);
    return first && second ? 1 : 0;
}
