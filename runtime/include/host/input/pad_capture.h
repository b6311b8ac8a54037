// One player's host devices as one console pad frame: the gamepad mapping, the keyboard binds,
// the stick bytes and the presented pad type.
#pragma once
#include <cstdint>

#include "host_input_config.h"
#include "psx_net_pad.h"

struct SDL_Gamepad;

bool capture_pad_slot_view(int port, PsxNetPad *pad, bool neutral, bool want_sticks);
// The player's own device only (the netplay barrier's capture); sio_port decides the mode.
bool capture_pad_slot_exclusive(int player, PsxNetPad *pad, int sio_port);
uint32_t controller_pad_buttons(const PsxControllerMap &map, SDL_Gamepad *g, bool analog, int dead_zone, uint32_t claimed);
void pad_sticks_for(const PlayerInput &p, uint8_t out[4]);
bool controller_mapped_dpad_active(const PlayerInput &p, SDL_Gamepad *g, int dead_zone);
bool controller_map_dpad_active(const PsxControllerMap &map, SDL_Gamepad *g, int dead_zone);
// Player 0 or 1's local stick bytes for mods; 0 (with centred sticks) when there are none.
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);

// Developer all-device mode (PSX_DEV_INPUT, read once): port 0 takes every gamepad's buttons
// (ANDed) and any gamepad's moved stick.
bool dev_any_input_enabled(void);
void dev_any_controller_sticks(uint8_t sticks[4]);
uint32_t dev_any_controller_word(bool analog);
bool dev_any_left_stick_moved(void);
bool dev_any_dpad_active(void);
// Tests: the next call reads PSX_DEV_INPUT again.
void dev_any_input_test_forget(void);
