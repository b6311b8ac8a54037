// START on a player's own device, asked by the netplay admission before any pad is sampled.
#include <SDL3/SDL.h>

#include "player_devices.h"
#include "psx_keybinds.h"

namespace {
constexpr int kPadStartBit = 1 << 3;  // active low
}

bool netplay_sdl_start_held(int player) {
    if (player < 0 || player > 1) return false;
    const PlayerInput &p = g_players[player];
    if (p.source_kind == PLAYER_SOURCE_GAMEPAD)
        return p.gamepad && SDL_GetGamepadButton(p.gamepad, SDL_GAMEPAD_BUTTON_START);
    if (p.source_kind != PLAYER_SOURCE_KEYBOARD) return false;
    const bool *keys = SDL_GetKeyboardState(nullptr);
    return keys && (psx_keybinds_pad_word(keys, player + 1) & kPadStartBit) == 0;
}
