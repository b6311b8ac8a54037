// The bind layer's view of the other consoles' stores: the file named at load, then each call
// forwarded to its store.
#include "launcher_console_stores.h"

#include <cstdio>
#include <string>

#include "gb_binds.h"
#include "genesis_binds.h"
#include "launcher_binds.h"
#include "zorvekui_keybinds.h"
#include "zui_n64_binds.h"
#include "zui_nes_binds.h"

namespace {
// The console stores take a path with each call, so it is kept here as an owned copy, and the
// caller's buffer need not outlive the load.
std::string s_n64_path, s_nes_path, s_genesis_path, s_gb_path;
}  // namespace

void n64_binds_load(const char *path) {
    s_n64_path = path ? path : "";
    zui_n64_binds_init(s_n64_path.c_str());
}
// The player is ignored: the label is that of keyboard device 0, slot 0, whoever asks.
void n64_binds_key_label(int, int input, char *out, size_t size) {
    int kind, code;
    zui_n64_binds_get(s_n64_path.c_str(), 0, input, 0, &kind, &code);
    zui_n64_binds_label(kind, code, out, size);
}
// Ignores the player as well, so there is one layout per device and a change applies to all
// players.
void n64_binds_set(int, int device, int input, int slot, int kind, int value) {
    zui_n64_binds_set(s_n64_path.c_str(), device, input, slot, kind, value);
}
void n64_binds_reset(int, int device) { zui_n64_binds_reset_device(s_n64_path.c_str(), device); }
const ZuiPadBindsSpec *n64_pad_spec() { return zui_n64_pad_spec(); }

void nes_binds_load(const char *path) {
    s_nes_path = path ? path : "";
    zui_nes_binds_init(s_nes_path.c_str());
}
int nes_binds_get(int player, int button) { return zui_nes_binds_get(s_nes_path.c_str(), player, button); }
void nes_binds_set(int player, int button, int key) { zui_nes_binds_set(s_nes_path.c_str(), player, button, key); }
void nes_binds_reset(int player) { zui_nes_binds_reset(s_nes_path.c_str(), player); }
int nes_binds_zapper_mouse() {
    // Starts at 1, so the flag reads as on if the store leaves it untouched. The null argument
    // stands for the value not asked for.
    int mouse = 1;
    zui_nes_zapper_get(s_nes_path.c_str(), &mouse, nullptr);
    return mouse;
}
int nes_binds_zapper_crosshair() {
    int crosshair = 1;
    zui_nes_zapper_get(s_nes_path.c_str(), nullptr, &crosshair);
    return crosshair;
}
// Writes to the path it is given rather than to s_nes_path, so it does not depend on
// nes_binds_load having run.
void nes_binds_set_zapper(const char *path, int mouse, int crosshair) { zui_nes_zapper_set(path, mouse, crosshair); }
int nes_binds_camera_get(int action) { return zui_nes_camera_bind_get(s_nes_path.c_str(), action); }
void nes_binds_camera_set(int action, int key) { zui_nes_camera_bind_set(s_nes_path.c_str(), action, key); }
void nes_binds_camera_reset() { zui_nes_camera_bind_reset(s_nes_path.c_str()); }

void genesis_binds_load(const char *path) {
    s_genesis_path = path ? path : "";
    zui_genesis_binds_init(s_genesis_path.c_str());
}
// Genesis players stay counted from 0, and the bind layer admits only 0 and 1 before calling.
int genesis_binds_key(int player, int button) { return zui_genesis_binds_get_key(s_genesis_path.c_str(), player, button); }
void genesis_binds_set_key(int player, int button, int key) {
    zui_genesis_binds_set_key(s_genesis_path.c_str(), player, button, key);
}
void genesis_binds_pad(int player, int button, int *type, int *code, int *value) {
    zui_genesis_binds_get_pad(s_genesis_path.c_str(), player, button, type, code, value);
}
void genesis_binds_set_pad(int player, int button, int type, int code, int value) {
    zui_genesis_binds_set_pad(s_genesis_path.c_str(), player, button, type, code, value);
}
void genesis_binds_reset(int player) { zui_genesis_binds_reset(s_genesis_path.c_str(), player); }

void gb_binds_load(const char *path) {
    s_gb_path = path ? path : "";
    zui_gb_binds_init(s_gb_path.c_str());
}
// There is no player argument because GB has a single one; slots 0 and 1 are its two keys per
// button.
int gb_binds_get(int button, int slot) { return zui_gb_binds_get_slot(s_gb_path.c_str(), button, slot); }
void gb_binds_set(int button, int slot, int key) { zui_gb_binds_set_slot(s_gb_path.c_str(), button, slot, key); }
void gb_binds_reset() { zui_gb_binds_reset(s_gb_path.c_str()); }

// The two-player store counts players from 1. Its file goes beside the binds path the host
// gave, else into the working directory.
void generic_binds_load() {
    // Reads the buffer filled by launcher_binds_load, so the path must be copied there first. An
    // empty path is passed on as null.
    const char *given = launcher_binds_keybinds_path();
    zorvekui_keybinds_init(given && *given ? given : nullptr);
}
// The bind layer counts from 0, so the first player's 0 becomes 1 here; the set and reset calls
// shift it the same way.
int generic_binds_get(int player, int button_id) { return zorvekui_keybinds_get_button(player + 1, button_id); }
void generic_binds_set(int player, int button_id, int key) { zorvekui_keybinds_set_button(player + 1, button_id, key); }
// Setting or resetting a key does not call this, so the bind layer calls it after each change.
void generic_binds_save() { zorvekui_keybinds_save(); }
void generic_binds_reset(int player) { zorvekui_keybinds_reset_player(player + 1); }
