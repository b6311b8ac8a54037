// The Controller page's player choices: input source, controller mode, deadzone, mouse and gyro,
// and the labels of sources, launcher buttons and hotkeys. Players are 0..7 here (clamped), the
// controller mode's player 0..1. A null model does nothing; a label then answers its default.
#pragma once

#include "launcher_model.h"

// None -> Keyboard -> Gamepad -> None (players 6..8 of the PlayStation skip Keyboard: its
// keyboard store keeps five players). Returns the new source.
int launcher_model_cycle_player_src(LauncherModel *m, int player);
// kind < 0: none and the pad forgotten; 2: gamepad device with its name (null: "Gamepad") and
// GUID; 0, 1: that source without a pad; above 2: gamepad without a pad.
void launcher_model_set_source(LauncherModel *m, int player, int kind, int device, const char *name,
                               const char *guid);
void launcher_model_set_mouse_source(LauncherModel *m, int on);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
int launcher_model_active_button_count(const LauncherModel *m, int player);
void launcher_model_set_deadzone(LauncherModel *m, int player, int pct);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
float launcher_model_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, unsigned button, int action);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value);
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
const char *launcher_button_name(unsigned index);
const char *launcher_hotkey_name(unsigned index);
