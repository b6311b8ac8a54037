// Input that is not the player's own devices: synthetic SDL events the debug server pushes,
// and the save-state input guard that keeps the pads neutral until the confirming keys and
// buttons are released (at least 90 ms, at most 700 ms).
#pragma once
#include <cstdint>

// The guard's window in SDL milliseconds.
struct SavestateInputGuard {
    uint32_t min_until, max_until;
};
extern SavestateInputGuard g_savestate_input_guard;

// Arms the guard from now (SDL milliseconds): resets the local mouse, min now + 90, max now + 700.
void savestate_input_guard_arm(void);
bool pad_ext_guard_active(void *user);

int psx_debug_push_host_key(const char *key_name, int down);
int psx_debug_push_host_button(const char *button_name, int down);
int psx_debug_push_host_mouse(float x, float y, int wheel);

// Tests: the clock the guard reads (null restores SDL_GetTicks).
void input_guard_set_clock(uint64_t (*ticks)(void));
