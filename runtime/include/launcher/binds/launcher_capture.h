// Binding capture: what the Controller page is waiting for (a player's button in a key slot, a
// gamepad input, an assist row, a hotkey, a camera key), the map-all walk over the 24 PlayStation
// inputs, and where a captured value goes when the host keeps bindings in the settings record.
// Values: a key is its SDL scancode (0 unbound); a gamepad value 0 unbound, button b + 1, 100 + 2a
// for axis a negative, 101 + 2a positive, 1000 + mask for a chord. A null model does nothing.
#pragma once

#include "launcher_model.h"

// The map-all order, indices into the 24 PlayStation inputs.
extern const int kPsxGamepadBindOrder[24];

// Return 1 when started, else the system's button count.
int launcher_model_begin_capture(LauncherModel *m, int button);
int launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
int launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_assist_capture(LauncherModel *m, int row, int pad);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, unsigned hotkey);
void launcher_model_begin_camera_capture(LauncherModel *m, unsigned action);
void launcher_model_set_captured_key(LauncherModel *m, int key);
void launcher_model_set_captured_pad(LauncherModel *m, int value);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int row, unsigned button);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_cancel_camera_capture(LauncherModel *m);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
