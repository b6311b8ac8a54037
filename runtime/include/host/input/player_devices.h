// Room host/input (runtime/host/input): pads, keyboard and mouse on the host side, player devices
// and hot-plug, input.ini, the pad captures and chain, rumble and JogCon feedback, the local mouse
// and the input guard, and each frame's hotkeys. It uses the devices' input maps and SIO, the
// settings, services and present rooms.
//
// The host side of the two pad ports: which host device feeds each, gamepad assignment with
// hot-plug, the SIO pad profile, the per-VBlank event pump with its hotkeys, the gamepad
// shortcut codes and the PSX_HOLD_PADS test switch.
#pragma once
#include <cstdint>

#include "jogcon_ffb.h"

struct SDL_Gamepad;
union SDL_Event;

enum PlayerSourceKind : uint32_t { PLAYER_SOURCE_NONE = 0, PLAYER_SOURCE_KEYBOARD = 1, PLAYER_SOURCE_GAMEPAD = 2 };

struct PlayerInput {
    uint32_t source_kind = PLAYER_SOURCE_NONE;
    char device_guid[40] = {};
    uint32_t pad_mode = 1;   // 1 analog, 2 digital
    int32_t dead_zone = 3277;
    // Which connected gamepad the slot prefers when no device identity picks one: its index in
    // SDL's gamepad list, -1 for none.
    int32_t gamepad_hint = -1;
    SDL_Gamepad *gamepad = nullptr;
    int32_t instance_id = -1;
    int32_t prev_instance_id = -1;
    uint8_t rumble_small = 0, rumble_large = 0, rumble_flag_a = 0, rumble_flag_b = 0;
    uint8_t wheel = 0;
    PsxJogconHaptic ffb_haptic;
    uint16_t ffb_level = 0, ffb_spring = 0;
    uint32_t ffb_playing = 0;
    uint8_t haptic_tried = 0;
};

extern PlayerInput g_players[2];
extern uint32_t g_direct_shortcut_allowed;
extern uint32_t g_p1_claimed_buttons;

void refresh_player_devices(void);
void close_player(PlayerInput &p);
int assert_sio_pad_profile(int port, bool force_connected);
int effective_player_mode_for_sio(const PlayerInput &p, int port);
bool drain_host_events(void);
bool hotkey_shortcut_down(int action, int code);
void env_pad_hold_apply(void);
bool psx_controller_name_is_wheel(const char *name);

// Player 0 or 1 holds START on its host device (its open gamepad, or the keyboard through that
// player's key binds); false for any other player and for a slot without a device.
bool netplay_sdl_start_held(int player);

// One event through the pump's rules; false when it ended a netplay session.
bool host_event_handle(const SDL_Event &e);

// Tests: closes both players, puts the records and PSX_HOLD_PADS' cache back to start-up.
void player_devices_test_reset(void);
