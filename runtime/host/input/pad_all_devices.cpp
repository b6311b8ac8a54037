// Developer all-device mode (PSX_DEV_INPUT): every connected gamepad and the keyboard drive
// player 1 at once. Gamepads not open yet are opened here and stay open.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_stdinc.h>

#include <cctype>
#include <cmath>
#include <string>

#include "host_input_config.h"
#include "host_settings.h"
#include "jogcon_ffb.h"
#include "pad_capture.h"
#include "psx_env.h"

namespace {

// Merges the input of all gamepads SDL lists into one set of controls. Each query walks the list
// anew, so pads plugged in later join by themselves; buttons are combined, sticks come from the
// last pad that is off centre, and the yes-or-no queries stop at the first hit. The mode switch is
// read from the environment once and then remembered.
int s_enabled = -1;   // -1 not read yet

bool switch_on(std::string v) {
    const size_t b = v.find_first_not_of(" \t\r\n");
    const size_t e = v.find_last_not_of(" \t\r\n");
    // Text that is only whitespace has no first character, and substr at npos would throw, hence
    // the separate case.
    v = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    // The cast matters because tolower is undefined for negative char values.
    for (char &c : v) c = (char)tolower((unsigned char)c);
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Calls fn for every gamepad SDL lists, with the mapping of its own GUID; false from fn stops.
template <typename Fn> void for_each_gamepad(Fn fn) {
    int n = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&n);
    if (!ids) return;
    for (int i = 0; i < n; i++) {
        // Looks for an open handle first, since opening again would raise SDL's reference count on
        // each walk.
        SDL_Gamepad *g = SDL_GetGamepadFromID(ids[i]);
        if (!g) g = SDL_OpenGamepad(ids[i]);
        if (!g) continue;
        char guid[40];
        SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[i]), guid, sizeof guid);
        if (!fn(g, controller_map_for_guid(guid))) break;
    }
    // The list belongs to the caller, so the loop leaves by break and never by return.
    SDL_free(ids);
}

}  // namespace

bool dev_any_input_enabled(void) {
    if (s_enabled < 0) s_enabled = switch_on(psx_env_text("PSX_DEV_INPUT", ""));
    return s_enabled != 0;
}

void dev_any_input_test_forget(void) { s_enabled = -1; }

void dev_any_controller_sticks(uint8_t sticks[4]) {
    const HostSettings &set = host_settings();
    for_each_gamepad([&](SDL_Gamepad *g, const PsxControllerMap &) {
        for (int s = 0; s < 2; s++) {
            uint8_t x, y;
            psx_stick_to_dualshock(SDL_GetGamepadAxis(g, (SDL_GamepadAxis)(2 * s)),
                                   SDL_GetGamepadAxis(g, (SDL_GamepadAxis)(2 * s + 1)), set.controller_deadzone,
                                   set.controller_anti_deadzone, &x, &y);
            // A centred stick writes nothing. The caller must therefore fill sticks beforehand,
            // and an idle pad cannot cancel another's deflection.
            if (x != 0x80 || y != 0x80) sticks[2 * s] = x, sticks[2 * s + 1] = y;
        }
        return true;
    });
}

uint32_t dev_any_controller_word(bool analog) {
    uint32_t word = 0xFFFFFFFFu;
    for_each_gamepad([&](SDL_Gamepad *g, const PsxControllerMap &map) {
        // Pressed buttons are 0 bits, so AND merges them: 0xFFFFFFF7 and 0xFFFFBFFF give
        // 0xFFFFBFF7, with both pressed. Without pads the word stays all ones.
        word &= controller_pad_buttons(map, g, analog, host_settings().controller_deadzone, 0);
        return true;
    });
    return word;
}

bool dev_any_left_stick_moved(void) {
    bool moved = false;
    for_each_gamepad([&](SDL_Gamepad *g, const PsxControllerMap &) {
        // Doubles avoid overflow, as two squares of -32768 add up to 2^31, too big for an int. The
        // distance is what counts: 6000 and 8000 give 10000, past a deadzone of 9000 that neither
        // axis exceeds alone.
        const double x = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX), y = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTY);
        moved = std::sqrt(x * x + y * y) > host_settings().controller_deadzone;
        return !moved;
    });
    return moved;
}

bool dev_any_dpad_active(void) {
    bool active = false;
    for_each_gamepad([&](SDL_Gamepad *g, const PsxControllerMap &map) {
        active = controller_map_dpad_active(map, g, host_settings().controller_deadzone);
        return !active;
    });
    return active;
}
