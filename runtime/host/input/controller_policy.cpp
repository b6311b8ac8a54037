// The presentation policy's registry and its resolution with the player's stick and D-pad.
#include "controller_policy.h"

#include <SDL3/SDL_gamepad.h>

#include <cmath>
#include <cstdio>

#include "host_input_config.h"
#include "host_settings.h"
#include "hotkey_keys.h"
#include "pad_capture.h"
#include "player_devices.h"
#include "psx_keybinds.h"

ModControllerPolicy g_mod_controller_policy[2] = {{nullptr, 1, 0}, {nullptr, 1, 0}};

void controller_policy_reset(void) {
    for (ModControllerPolicy &m : g_mod_controller_policy) m = {nullptr, 1, 0};
}

int psx_mod_set_controller_presentation_policy(uint32_t player, int (*policy)(const void *), uint32_t initial_mode,
                                               int config_capable) {
    if (player > 1 || !policy || (initial_mode != 1 && initial_mode != 2)) {
        fprintf(stderr, "psxzorvek: mod rejected controller-presentation policy (player %u, initial mode %u)\n", player,
                initial_mode);
        return 0;
    }
    g_mod_controller_policy[player] = {(int (*)(const VAVUveControllerPolicyState *))policy, initial_mode,
                                       config_capable ? 1u : 0u};
    return 1;
}

int controller_policy_resolve_mode(int port, int player, int mode, const PadSources &sources, const PlayerInput &p,
                                   uint16_t buttons, const uint8_t sticks[4]) {
    if (port < 0 || port > 1 || !g_mod_controller_policy[port].policy) return mode;
    const uint32_t m = mode == 2 ? 2 : 1;
    bool moved = false, dpad = false;
    const bool gamepad = sources.has_source && p.source_kind == PLAYER_SOURCE_GAMEPAD;
    if (gamepad && p.gamepad) {
        const double x = SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFTX);
        const double y = SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFTY);
        moved = std::sqrt(x * x + y * y) > (p.dead_zone >= 1 ? p.dead_zone : host_settings().controller_deadzone);
    } else if (sources.all_device) {
        moved = dev_any_left_stick_moved();
    }
    if (gamepad) dpad = controller_mapped_dpad_active(p, p.gamepad, p.dead_zone);
    else if (sources.all_device) dpad = dev_any_dpad_active();
    else if (sources.keyboard) dpad = psx_keybinds_dpad_active(hotkey_free_keyboard_state(), port + 1);
    const VAVUveControllerPolicyState st = {48, (uint32_t)player, (uint32_t)port, m, m, moved, dpad, buttons,
                                            sticks[0], sticks[1], sticks[2], sticks[3]};
    const int r = g_mod_controller_policy[port].policy(&st);
    if (r == 1 || r == 2) return r;
    fprintf(stderr, "psxzorvek: mod controller policy returned invalid mode %u (player %u)\n", (unsigned)r,
            (unsigned)(port + 1));
    return mode;
}
