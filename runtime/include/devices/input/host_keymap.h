// Host hotkeys: the [Keymap] section of config.ini, eleven actions with up to four key
// bindings each (SDL 3 keycodes and scancodes), their defaults, matching and labels.
#pragma once
#include <cstddef>
#include <cstdint>

enum HostKeymapAction {
    HOST_KEYMAP_FULLSCREEN = 0,
    HOST_KEYMAP_TURBO,
    HOST_KEYMAP_VOLUME_UP,
    HOST_KEYMAP_VOLUME_DOWN,
    HOST_KEYMAP_DISPLAY_PERF,
    HOST_KEYMAP_REWIND,
    HOST_KEYMAP_SAVE_STATE_MENU,
    HOST_KEYMAP_SCANLINES,
    HOST_KEYMAP_TURBO_TOGGLE,
    HOST_KEYMAP_CAPTURE_MARK,
    HOST_KEYMAP_OPEN_LAUNCHER,
    HOST_KEYMAP_ACTION_COUNT
};

// Modifier classes (left and right keys of a kind count alike).
constexpr int HOST_KEYMAP_SHIFT = 0x0003;
constexpr int HOST_KEYMAP_CTRL = 0x00C0;
constexpr int HOST_KEYMAP_ALT = 0x0300;

// Clears the table, reads [Keymap] from path (null or empty: none), then fills defaults.
void host_keymap_load(const char *path);
int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, int modifiers);
// keyboard_state: SDL's key states indexed by scancode.
int host_keymap_down(int action, const bool *keyboard_state, int modifiers);
// The scancode of the action's binding held now, 0 when none is.
int host_keymap_down_scancode(int action, const bool *keyboard_state, int modifiers);
const char *host_keymap_label(int action, char *buffer, size_t size);

// Tests: the number of bindings of an action and whether it is explicitly unbound.
int host_keymap_binding_count(int action);
int host_keymap_unbound(int action);
