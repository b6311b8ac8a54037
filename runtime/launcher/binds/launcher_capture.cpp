/*
 * Tracks in the model which binding is waiting for an input, and puts the captured value into the
 * settings. The begin functions record an index and raise the flag for a player button, assist
 * shortcut, hotkey or camera action. The two set_captured functions then choose between shortcut
 * and player arrays by assist_capture, and capture_pad decides which of them accepts the input.
 * They leave the capture active, so it is ended by a cancel or moved on by the PSX walk over all
 * 24 inputs.
 */
#include "launcher_capture.h"

#include <algorithm>
#include <cstring>

#include "launcher_binds_internal.h"
#include "launcher_input_sources.h"

// Maps a step of the walk to an input index, with each of 0 to 23 appearing once. Step 4, for
// example, asks for input 16.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

// Twelve buttons are assumed without a profile. The upper bound of 24 keeps the count within what
// the walk covers.
int button_count(const LauncherModel *m) { return m->profile ? std::clamp(m->profile->button_count, 0, 24) : 12; }

// Resets the capture to a plain key capture, so a caller that wants a pad must set capture_pad
// afterwards. The walk's own fields are left alone.
void start(LauncherModel *m, int button, int slot) {
    m->capture_index = button;
    m->capture_active = 1;
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_mouse_ok = 1;
    m->capture_pad = 0;
    m->assist_capture = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 0;
}

int selected(const LauncherModel *m) { return std::clamp(m->selected_player, 0, 7); }

bool pad_player(const LauncherModel *m) {
    // Both a gamepad source and a GUID are needed; a player set to gamepad with no pad assigned is
    // walked with keys.
    const int p = selected(m);
    return m->settings.input_source[p] == LAUNCHER_INPUT_GAMEPAD && *m->settings.pad_guid[p];
}

// One step of the walk: input i, as a pad capture for a gamepad player, else a key capture.
void walk_step(LauncherModel *m, int i) {
    const bool pad = pad_player(m);
    m->map_all_pad = pad;
    // An input beyond the console's button count starts nothing and leaves the previous capture as
    // it was.
    if (i < button_count(m)) start(m, i, 0);
    if (pad && m->capture_active) m->capture_pad = 1;
}

bool stores_here(const LauncherModel *m, int index) {
    return index >= 0 && index < launcher_model_active_button_count(m, selected(m));
}

}  // namespace

int launcher_model_begin_capture(LauncherModel *m, int button) { return launcher_model_begin_capture_slot(m, button, 0); }

int launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot) {
    if (!m) return 0;
    // An index out of range starts nothing and returns the button count instead of 1.
    if (button < 0 || button >= button_count(m)) return button_count(m);
    start(m, button, slot);
    return 1;
}

int launcher_model_begin_pad_capture(LauncherModel *m, int button) {
    if (!m) return 0;
    if (button < 0 || button >= button_count(m)) {
        // Even with an index out of range, a capture already running is switched to wait for the
        // pad.
        if (m->capture_active) m->capture_pad = 1;
        return button_count(m);
    }
    start(m, button, 0);
    m->capture_pad = 1;
    return 1;
}

void launcher_model_begin_assist_capture(LauncherModel *m, int row, int pad) {
    if (!m || row < 0 || row >= m->shortcut_count) return;
    m->capture_active = 1;
    m->assist_capture = 1;
    m->hotkey_capture_active = 0;
    m->capture_pad = pad != 0;
    // For an assist capture the index is a shortcut row, not a button, so assist_capture has to be
    // set along with it.
    m->capture_index = row;
    m->capture_slot = 0;
}

void launcher_model_begin_map_all(LauncherModel *m) {
    if (!lb_console_is(m, "psx")) return;
    m->map_all_active = 1;
    m->map_all_pos = 0;
    walk_step(m, kPsxGamepadBindOrder[0]);
    // walk_step has just set this from the player's source. It is cleared for the first step and
    // set again by the next advance, while capture_pad still holds the choice.
    m->map_all_pad = 0;
}

void launcher_model_map_all_advance(LauncherModel *m) {
    if (!m || !m->map_all_active) return;
    // Step 23 is the last, so reaching 24 ends both the walk and the capture.
    if (++m->map_all_pos > 23) {
        m->map_all_active = m->map_all_pad = 0;
        m->map_all_pos = 0;
        m->capture_active = m->capture_pad = 0;
        return;
    }
    walk_step(m, kPsxGamepadBindOrder[m->map_all_pos]);
}

void launcher_model_begin_hk_capture(LauncherModel *m, unsigned hotkey) {
    if (!m || hotkey > 17) return;
    m->capture_active = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = static_cast<int>(hotkey);
}

void launcher_model_begin_camera_capture(LauncherModel *m, unsigned action) {
    if (!m || action > 11) return;
    m->capture_active = m->capture_pad = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = static_cast<int>(action);
}

void launcher_model_set_captured_key(LauncherModel *m, int key) {
    // A key arriving while the capture waits for the pad is ignored; the pad function makes the
    // opposite check.
    if (!m || !m->capture_active || m->capture_pad) return;
    if (m->assist_capture) {
        if (m->capture_index >= 0 && m->capture_index < m->shortcut_count) m->settings.shortcut_key[m->capture_index] = key;
    } else if (stores_here(m, m->capture_index)) {
        m->settings.key_bind[selected(m)][m->capture_index] = key;
    }
}

void launcher_model_set_captured_pad(LauncherModel *m, int value) {
    if (!m || !m->capture_active || !m->capture_pad) return;
    if (m->assist_capture) {
        if (m->capture_index >= 0 && m->capture_index < m->shortcut_count) m->settings.shortcut_pad[m->capture_index] = value;
    } else if (stores_here(m, m->capture_index)) {
        m->settings.pad_bind[selected(m)][m->capture_index] = value;
    }
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int row, unsigned button) {
    // Shifting by 32 or more is undefined, so such buttons return 0, a value no plain button
    // produces.
    if (button >= 32) return 0;
    // On the shortcut_pad_row the button becomes a bit above 1000, and on other rows its number
    // plus one: button 3 gives 1008 or 4.
    if (m && row >= 0 && row == m->shortcut_pad_row) return static_cast<int>(1000u + (1u << button));
    return static_cast<int>(button) + 1;
}

void launcher_model_cancel_capture(LauncherModel *m) {
    if (!m) return;
    m->capture_active = m->assist_capture = m->capture_pad = 0;
    m->map_all_active = m->map_all_pad = 0;
    m->map_all_pos = 0;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
    if (m) m->hotkey_capture_active = 0;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
    if (m) m->camera_capture_active = 0;
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
    // Applies only when the bindings live in the settings and defaults are at hand. The player
    // counts from 0 here and is clamped, unlike the 1-based calls of the bind layer.
    if (!m || !m->host.binds_in_settings || !m->defaults_available) return;
    const int p = std::clamp(player, 0, 7);
    std::memcpy(m->settings.key_bind[p], m->defaults.key_bind[p], sizeof m->settings.key_bind[p]);
    std::memcpy(m->settings.pad_bind[p], m->defaults.pad_bind[p], sizeof m->settings.pad_bind[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
    if (!m) return;
    std::memcpy(m->settings.shortcut_key, m->shortcut_key_defaults, sizeof m->settings.shortcut_key);
    std::memcpy(m->settings.shortcut_pad, m->shortcut_pad_defaults, sizeof m->settings.shortcut_pad);
}
