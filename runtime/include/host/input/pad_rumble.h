// Rumble and JogCon force feedback sent back to the host controllers, once per VBlank.
#pragma once
#include <cstdint>

// A mod's rumble request for one host pad: the small motor on, the large motor's level, and
// the VBlank at which it was set (it counts for 7 VBlanks).
struct PadModRumble {
    uint8_t on, strength, pending;
    uint64_t vblank;
};
extern PadModRumble g_mod_rumble[2];
extern uint64_t g_rumble_vblank;

// The rumble step of the VBlank work: counts the VBlank, then plays each slot's JogCon motor
// command on its wheel and its rumble motors on its gamepad. Does nothing when headless unless
// PSX_RUMBLE_TRACE is set at all.
void pad_rumble_vblank(bool headless);

// Tests: forgets the cached trace switch and the mod requests.
void pad_rumble_test_reset(void);
