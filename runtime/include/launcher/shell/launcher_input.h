// The launcher's gamepads: up to eight open SDL gamepads, listed every frame, closed when they
// disappear, with their held buttons, whether they are at rest, and an optional gyro reading.
// Launcher thread; SDL's gamepad subsystem is the window's.
#pragma once
#include <cstdint>

#include "launcher_pad_profiles.h"

// Lists the connected pads into at most min(max, 8) records (zeroed first), opening new ones
// into free slots and closing those no longer listed; the count filled.
int32_t launcher_input_poll(LauncherPadInfo *pads, int32_t max, int32_t gyro);
// Bit n for each held button 0..25 of an open pad; 0 when it is not open.
uint32_t launcher_input_gamepad_button_mask(int32_t device_id);
// 1 when the pad is not open, or no button is held and every axis lies within -7999..7999.
int32_t launcher_input_gamepad_at_rest(int32_t device_id);
// Closes every open pad (its gyro switched off first).
void launcher_input_shutdown(void);
