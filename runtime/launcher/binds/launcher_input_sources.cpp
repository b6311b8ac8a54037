/*
 * Decides which input device a player uses and keeps the values that hang on that choice: pad
 * identity, pad mode, dead zone, mouse and gyro settings. Callers pass player indices from 0,
 * which are clamped rather than refused, and a null model is ignored. The calls that change a
 * source end in mode_rule, so the pad modes follow the new device. A pad's identity is spread over
 * four per-player fields, two in the model and two in its settings, which are cleared together
 * before a new pad is stored. The label call later reads the same fields to describe the player.
 */
#include "launcher_input_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_binds_internal.h"

namespace {

// The lengths 12 and 18 are repeated as bounds in the two lookups at the end of the file, so a new
// name needs both places changed.
const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char *const kHotkeyNames[18] = {"Fullscreen",   "Reset",          "Pause",           "Pause (dimmed)",
                                      "Fast-forward", "Window bigger",  "Window smaller",  "Volume up",
                                      "Volume down",  "FPS readout",    "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",   "Save states menu",
                                      "Open launcher", "Fast-forward toggle"};

// Keeps an index within the eight-entry player arrays: -1 becomes 0 and 9 becomes 7.
int player_of(int player) { return std::clamp(player, 0, 7); }

bool modes_kept(const LauncherModel *m) { return m->host.pad_modes_offered && m->host.analog_allowed; }

// Such a profile brings its own mode ids, so the fixed modes 1 and 2 do not apply to it.
bool has_mode_table(const LauncherModel *m) { return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0; }

// After a change of source: keyboard players get D-Pad, gamepad players Analog.
void mode_rule(LauncherModel *m) {
    // Goes over all eight players, not just the one whose source changed. A player without a
    // device keeps the mode it had.
    if (!modes_kept(m) || has_mode_table(m)) return;
    for (int p = 0; p < 8; p++) {
        if (m->settings.input_source[p] == LAUNCHER_INPUT_KEYBOARD) m->settings.pad_mode[p] = 2;
        else if (m->settings.input_source[p] >= LAUNCHER_INPUT_GAMEPAD) m->settings.pad_mode[p] = 1;
    }
}

void forget_pad(LauncherModel *m, int p) {
    m->pad_device_ids[p] = 0;
    m->settings.pad_device[p] = 0;
    m->pad_names[p][0] = 0;
    m->settings.pad_guid[p][0] = 0;
}

}  // namespace

// Steps through the three sources and returns the new one. The pad's GUID and name stay in place,
// so cycling round to Gamepad finds the same pad again.
int launcher_model_cycle_player_src(LauncherModel *m, int player) {
    if (!m) return 0;
    const int p = player_of(player);
    int next = (m->settings.input_source[p] + 1) % 3;
    // On the PlayStation, players from index 5 up have no keyboard source, so the step that would
    // land there goes on to Gamepad.
    if (next == LAUNCHER_INPUT_KEYBOARD && p >= 5 && lb_console_is(m, "psx")) next = LAUNCHER_INPUT_GAMEPAD;
    m->settings.input_source[p] = next;
    mode_rule(m);
    return next;
}

// The old pad is cleared before the new one is copied in, so name and guid must not point into
// this player's own fields. A negative kind means no device.
void launcher_model_set_source(LauncherModel *m, int player, int kind, int device, const char *name,
                               const char *guid) {
    if (!m) return;
    const int p = player_of(player);
    forget_pad(m, p);
    if (kind < 0) {
        m->settings.input_source[p] = LAUNCHER_INPUT_NONE;
    } else if (kind == LAUNCHER_INPUT_GAMEPAD) {
        m->settings.input_source[p] = LAUNCHER_INPUT_GAMEPAD;
        m->pad_device_ids[p] = device;
        // Stored one higher than the device id, so that 0 can mean no device: device 0 is kept as
        // 1 here and as 0 in pad_device_ids.
        m->settings.pad_device[p] = device + 1;
        std::snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", name ? name : "Gamepad");
        std::snprintf(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], "%s", guid ? guid : "");
    } else {
        // A kind above 2 counts as Gamepad but brings no GUID or name, leaving the pad to be
        // assigned later.
        m->settings.input_source[p] = kind > 2 ? LAUNCHER_INPUT_GAMEPAD : kind;
    }
    mode_rule(m);
}

// The mouse belongs to player 0 and goes with the keyboard, so that player is moved to the
// keyboard even when on is 0.
void launcher_model_set_mouse_source(LauncherModel *m, int on) {
    if (!m || !m->host.mouse_offered) return;
    forget_pad(m, 0);
    m->settings.input_source[0] = LAUNCHER_INPUT_KEYBOARD;
    mode_rule(m);
    m->settings.mouse_aim = on != 0;
}

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
    if (!m || !modes_kept(m)) return;
    const int p = std::clamp(player, 0, 1);
    // With a mode table, an id that is not in it changes nothing.
    if (has_mode_table(m)) {
        for (int i = 0; i < m->profile->pad_mode_count; i++)
            if (m->profile->pad_modes[i].id == mode) m->settings.pad_mode[p] = mode;
        return;
    }
    // Keyboard players can have mode 2 alone, the same value mode_rule gives them; other requests
    // are ignored.
    if (m->settings.input_source[p] == LAUNCHER_INPUT_KEYBOARD) {
        if (mode == 2) m->settings.pad_mode[p] = 2;
        return;
    }
    // A mode of 0 or below gives 1, and 7 gives 2.
    m->settings.pad_mode[p] = mode < 0 ? 1 : std::clamp(mode, 1, 2);
}

int launcher_model_active_button_count(const LauncherModel *m, int player) {
    if (!m || !m->profile) return 12;
    const int p = std::clamp(player, 0, 1);
    int count = m->profile->button_count;
    // The entry for the player's current mode overrides the profile's count. If no entry has that
    // mode, the profile's count stands.
    if (has_mode_table(m))
        for (int i = 0; i < m->profile->pad_mode_count; i++)
            if (m->profile->pad_modes[i].id == m->settings.pad_mode[p]) count = m->profile->pad_modes[i].button_count;
    return std::clamp(count, 0, 24);
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int pct) {
    if (m) m->settings.deadzone_pct[player_of(player)] = std::clamp(pct, 0, 100);
}

// Goes through the setter for its clamp: 95 plus 10 ends at 100.
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
    if (m) launcher_model_set_deadzone(m, player, m->settings.deadzone_pct[player_of(player)] + delta);
}

// Returns the value as stored, so a caller asking for 0.8 learns that it became 0.5.
float launcher_model_set_mouse_sensitivity(LauncherModel *m, float value) {
    if (!m) return 0.0f;
    m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
    return m->settings.mouse_sensitivity;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
    if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
    if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

// Any negative action is stored as -1. The button is unsigned, so one comparison covers both ends
// of the range.
void launcher_model_set_mouse_bind(LauncherModel *m, unsigned button, int action) {
    if (m && button < 3) m->settings.mouse_bind[button] = action < 0 ? -1 : action;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value) {
    if (m && m->host.gyro_offered) m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

// The result may point into the model, so it changes or goes away with the player's pad fields.
const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
    if (!m) return "None";
    const int p = player_of(player);
    const int src = m->settings.input_source[p];
    if (src >= LAUNCHER_INPUT_GAMEPAD) {
        if (*m->pad_names[p] && std::strcmp(m->pad_names[p], "Gamepad") != 0) return m->pad_names[p];
        return *m->settings.pad_guid[p] ? m->settings.pad_guid[p] : "Gamepad";
    }
    if (src == LAUNCHER_INPUT_KEYBOARD)
        return p == 0 && m->host.mouse_offered && m->settings.mouse_aim ? "Keyboard + Mouse" : "Keyboard";
    return "None";
}

const char *launcher_button_name(unsigned index) { return index < 12 ? kButtonNames[index] : "?"; }
const char *launcher_hotkey_name(unsigned index) { return index < 18 ? kHotkeyNames[index] : "?"; }
