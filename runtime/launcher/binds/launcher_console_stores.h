// The binding stores of the consoles other than the PlayStation, as the bind layer calls them:
// each load names the store's file, which the later calls use. Players and buttons from 0; key
// codes are SDL scancodes (0 unbound).
#pragma once
#include <cstddef>

#include "zui_pad_binds.h"

// N64, "input.cfg": device 0 keyboard, device 1 gamepad; two bindings (slots) per input.
void n64_binds_load(const char *path);
// The store's own text of device 0, slot 0 of an input.
void n64_binds_key_label(int player, int input, char *out, size_t size);
// kind 1 key, 2 pad button, 3 axis positive, 4 axis negative, 0 unbound (value -1).
void n64_binds_set(int player, int device, int input, int slot, int kind, int value);
void n64_binds_reset(int player, int device);
// The N64 description of the per-gamepad store.
const ZuiPadBindsSpec *n64_pad_spec();

// NES, "keybinds.ini": four players of 8 buttons, the light-gun switches and 12 camera keys.
void nes_binds_load(const char *path);
int nes_binds_get(int player, int button);
void nes_binds_set(int player, int button, int key);
void nes_binds_reset(int player);
int nes_binds_zapper_mouse();
int nes_binds_zapper_crosshair();
void nes_binds_set_zapper(const char *path, int mouse, int crosshair);
int nes_binds_camera_get(int action);
void nes_binds_camera_set(int action, int key);
void nes_binds_camera_reset();

// Genesis, "settings.ini": two players of 12 buttons, keys and gamepad.
void genesis_binds_load(const char *path);
int genesis_binds_key(int player, int button);
void genesis_binds_set_key(int player, int button, int key);
// type 1 button, 2 axis with the sign of value, 0 unbound.
void genesis_binds_pad(int player, int button, int *type, int *code, int *value);
void genesis_binds_set_pad(int player, int button, int type, int code, int value);
void genesis_binds_reset(int player);

// Game Boy, "runtime_prefs.ini": one player of 8 buttons, two key slots.
void gb_binds_load(const char *path);
int gb_binds_get(int button, int slot);
void gb_binds_set(int button, int slot, int key);
void gb_binds_reset();

// The generic two-player store of 16 buttons ("keybinds.ini").
void generic_binds_load();
int generic_binds_get(int player, int button_id);
void generic_binds_set(int player, int button_id, int key);
void generic_binds_save();
void generic_binds_reset(int player);
