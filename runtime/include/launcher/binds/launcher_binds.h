// The bind layer between the Controller page and the consoles' binding stores: loads the store of
// the running console (the system profile's id), forwards every edit, and keeps the display
// labels of every binding in the model so that the page only draws text. Also the hotkeys of
// "config.ini" ([KeyMap]) and the SNES gamepad layout ([GamepadMap], [Controller.<guid>]).
// Players are 1..8 here; buttons and inputs from 0. Launcher main thread only.
#pragma once
#include <cstddef>

#include "launcher_model.h"

// Remembers both paths for the run (null or empty: the defaults), loads the console's store,
// refreshes every label and reads the hotkeys.
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *binds_path);
void launcher_binds_refresh(LauncherModel *m);
void reload_player_display(LauncherModel *m, int player);
void launcher_binds_refresh_camera(LauncherModel *m);

void launcher_binds_set_button(LauncherModel *m, int player, int button, int key);
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int key);
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value);
void launcher_binds_save_psx_keyboard(LauncherModel *m, int player);
void launcher_binds_reset_player(LauncherModel *m, int player);
// modifiers: SDL key modifier bits.
void launcher_binds_set_hotkey(LauncherModel *m, int hotkey, int key, int modifiers);
// type 1 gamepad button, 2 axis with the sign of value, 0 unbind.
void launcher_binds_set_pad_button(LauncherModel *m, int player, int input, int type, int code, int value);
void snes_gamepad_set_button(LauncherModel *m, int player, int button, int type, int code, int value);
void snes_gamepad_label(const char *name, char out[32]);
void genesis_pad_label(int type, int code, int value, char out[32]);

void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel *m, unsigned action, int key);
void launcher_binds_reset_camera(LauncherModel *m);

// The key label rule: "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name.
void launcher_binds_key_label(int code, char out[32]);

// config.ini (the path given to launcher_binds_load, else "config.ini").
const char *launcher_binds_config_path();
const char *launcher_binds_keybinds_path();
// The PlayStation's "input.ini" beside the binds file.
const char *launcher_binds_psx_pad_path();
const char *launcher_binds_n64_pad_path();
int snes_profile_get(const char *guid, const char *key, char *out, size_t size);
void snes_gamepad_read_config_order(int player, char out[12][48]);
void snes_gamepad_write_config_order(int player, const char entries[12][48]);
void snes_gamepad_reset_player(int player);
// Every hotkey label to its default, then the [KeyMap] entries of the config file over them.
void launcher_binds_read_keymap(LauncherModel *m);
