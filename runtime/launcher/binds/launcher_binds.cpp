// Loading the console's store, the labels of every player, and the edits the page forwards.
#include "launcher_binds.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher_binds_internal.h"
#include "launcher_console_stores.h"
#include "launcher_files.h"
#include "launcher_pad_profiles.h"
#include "zui_psx_binds.h"

namespace {

// Both paths stay empty until launcher_binds_load copies them in, and an empty buffer means the
// host named no file. The launcher_binds_config_path and binds_path_or helpers turn that into a
// default name.
char g_launcher_config_path[1024];
char g_launcher_keybinds_path[1024];
char s_psx_pad_path[1024];
char s_n64_pad_path[1024];

// Indexed by key code minus 513, so code 513 reads "Mouse1" and 517 reads "Mouse5".
const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
// Maps a button's position on the page to its id in the two-player store. Positions 0 to 3 are ids
// 8 to 11 and the other eight follow from 0, so position 4 is id 0.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The ten GBA buttons use the same ids but leave out 2 and 3, so position 6 is id 4 here, where
// the twelve-button table gives 2.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// Maps a page position to its place in the [GamepadMap] list, whose order is that of
// kSnesGamepadDefaultControls. Position 4 reads entry 6, "B" by default, and the last two
// positions swap entries 5 and 4.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by SDL's gamepad button code, 0 for the south button up to 14 for D-pad right, so the
// order must follow that enum.
const char *const kSnesButtonControl[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start", "L3",
                                            "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// Labels are fixed 32-byte buffers: longer text is cut to 31 characters, and null gives an empty
// label.
void set_text(char out[32], const char *text) { std::snprintf(out, 32, "%s", text ? text : ""); }

const char *binds_path_or(const char *fallback) {
    return *g_launcher_keybinds_path ? g_launcher_keybinds_path : fallback;
}

// When this holds, launcher_binds_load leaves the NES store unloaded and takes the zapper flags
// from the settings, and the key and camera label refreshes skip the store.
bool nes_keys_in_settings(const LauncherModel *m) { return m->host.binds_in_settings != 0; }

// Returns -1 for a position the console does not have, which a writer must test before using it as
// an id. GBA accepts 0 to 9 and the other consoles 0 to 11.
int generic_id(const LauncherModel *m, int button) {
    if (lb_console_is(m, "gba")) return button >= 0 && button < 10 ? kGbaKbIndex[button] : -1;
    return button >= 0 && button < 12 ? kKbIndexSnes[button] : -1;
}

// Takes a player counted from 0, and its caller admits only 0 and 1. Key labels come from the
// two-player store; SNES alone also has pad labels here, read from config.ini.
void refresh_generic(LauncherModel *m, int p) {
    const int count = lb_console_is(m, "gba") ? 10 : 12;
    for (int b = 0; b < count; b++) launcher_binds_key_label(generic_binds_get(p, generic_id(m, b)), m->key_labels[p][b]);
    if (!lb_console_is(m, "snes")) return;
    char entries[12][48];
    snes_gamepad_read_config_order(p, entries);
    for (int b = 0; b < 12; b++) {
        // The list is in config order, so each page position goes through the table first. An
        // empty entry means the button has no control.
        const char *entry = entries[kSnesUiToGamepadConfig[b]];
        if (*entry) snes_gamepad_label(entry, m->pad_labels[p][b]);
        else set_text(m->pad_labels[p][b], "(unbound)");
    }
}

// Each of the 24 inputs has two key slots, shown in key_labels and key_labels_alt. The pad label
// depends on the GUID of the pad assigned to this player, since pad layouts are kept per pad.
void refresh_psx(LauncherModel *m, int p) {
    for (int i = 0; i < 24; i++) {
        launcher_binds_key_label(zui_psx_binds_get_slot(g_launcher_keybinds_path, p, i, 0), m->key_labels[p][i]);
        launcher_binds_key_label(zui_psx_binds_get_slot(g_launcher_keybinds_path, p, i, 1), m->key_labels_alt[p][i]);
        zui_psx_pad_binds_label(s_psx_pad_path, m->settings.pad_guid[p], i, m->pad_labels[p][i], 32);
    }
}

void refresh_all(LauncherModel *m) {
    // Players count from 1 here. All eight are tried for every console, and reload_player_display
    // itself drops those the console lacks.
    for (int p = 1; p <= 8; p++) reload_player_display(m, p);
}

}  // namespace

const char *launcher_binds_config_path() { return *g_launcher_config_path ? g_launcher_config_path : "config.ini"; }
const char *launcher_binds_keybinds_path() { return g_launcher_keybinds_path; }
const char *launcher_binds_psx_pad_path() { return s_psx_pad_path; }
const char *launcher_binds_n64_pad_path() { return s_n64_pad_path; }

// Scancodes end below 512 in SDL3, so the mouse codes 513 to 517 cannot collide with a key. Code
// 0, codes out of range and scancodes without a name all read "(unbound)".
void launcher_binds_key_label(int code, char out[32]) {
    if (code >= 513 && code <= 517) return set_text(out, kMouseNames[code - 513]);
    const char *name =
        code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    set_text(out, name && *name ? name : "(unbound)");
}

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *binds_path) {
    std::snprintf(g_launcher_config_path, sizeof g_launcher_config_path, "%s", config_path ? config_path : "");
    std::snprintf(g_launcher_keybinds_path, sizeof g_launcher_keybinds_path, "%s", binds_path ? binds_path : "");
    if (!m) return generic_binds_load();
    if (lb_console_is(m, "psx")) {
        // The default name is written into the global itself, since the other PSX calls pass
        // g_launcher_keybinds_path directly instead of going through binds_path_or.
        if (!*g_launcher_keybinds_path) std::snprintf(g_launcher_keybinds_path, sizeof g_launcher_keybinds_path, "keybinds.ini");
        zui_psx_binds_init(g_launcher_keybinds_path);
        // The pad file's path is derived from the keybinds path, so it has to follow the default
        // above and come before the pad store's init.
        zui_pad_binds_sibling_path(g_launcher_keybinds_path, "input.ini", s_psx_pad_path, sizeof s_psx_pad_path);
        zui_psx_pad_binds_init(s_psx_pad_path);
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (lb_console_is(m, "n64")) {
        n64_binds_load(binds_path_or("input.cfg"));
        zui_pad_binds_sibling_path(binds_path_or("input.cfg"), "input.ini", s_n64_pad_path, sizeof s_n64_pad_path);
        // The spec may be null. Pad layouts are then not loaded, and reload_player_display shows
        // "(unbound)" for each N64 pad input.
        if (n64_pad_spec()) zui_pad_binds_init(n64_pad_spec(), s_n64_pad_path);
    } else if (lb_console_is(m, "nes")) {
        if (nes_keys_in_settings(m)) {
            // In the settings a negative value means off, so 0 counts as on; the store's own flags
            // in the other branch treat 0 as off.
            m->zapper_mouse_on = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair_on = m->settings.zapper_crosshair >= 0;
        } else {
            nes_binds_load(binds_path_or("keybinds.ini"));
            m->zapper_mouse_on = nes_binds_zapper_mouse() != 0;
            m->zapper_crosshair_on = nes_binds_zapper_crosshair() != 0;
        }
    } else if (lb_console_is(m, "genesis")) {
        genesis_binds_load(binds_path_or("settings.ini"));
    } else if (lb_console_is(m, "gb") || lb_console_is(m, "gbc")) {
        gb_binds_load(binds_path_or("runtime_prefs.ini"));
    } else {
        // Every console without a branch of its own ends here, SNES and GBA among them.
        generic_binds_load();
    }
    // Labels are built from the stores, so this must come after the branch that loads them. The
    // hotkey labels come from config.ini instead.
    refresh_all(m);
    launcher_binds_refresh_camera(m);
    launcher_binds_read_keymap(m);
}

void launcher_binds_refresh(LauncherModel *m) {
    if (m) refresh_all(m);
}

// Turns the 1-based player into the 0-based index the stores and label arrays use. Players beyond
// what the console supports return with their labels unchanged: two for Genesis and the two-player
// store, one for GB and GBC.
void reload_player_display(LauncherModel *m, int player) {
    if (!m || player < 1 || player > 8) return;
    const int p = player - 1;
    if (lb_console_is(m, "psx")) return refresh_psx(m, p);
    if (lb_console_is(m, "nes")) {
        if (!nes_keys_in_settings(m))
            for (int b = 0; b < 8; b++) launcher_binds_key_label(nes_binds_get(p, b), m->key_labels[p][b]);
        return;
    }
    if (lb_console_is(m, "genesis")) {
        if (p > 1) return;
        for (int b = 0; b < 12; b++) {
            launcher_binds_key_label(genesis_binds_key(p, b), m->key_labels[p][b]);
            // The pad binding is a triple: type 1 is a button, type 2 an axis whose direction is
            // the sign of value, and other types read as unbound.
            int type, code, value;
            genesis_binds_pad(p, b, &type, &code, &value);
            genesis_pad_label(type, code, value, m->pad_labels[p][b]);
        }
        return;
    }
    if (lb_console_is(m, "gb") || lb_console_is(m, "gbc")) {
        if (p != 0) return;
        for (int b = 0; b < 8; b++) {
            launcher_binds_key_label(gb_binds_get(b, 0), m->key_labels[0][b]);
            launcher_binds_key_label(gb_binds_get(b, 1), m->key_labels_alt[0][b]);
        }
        return;
    }
    if (lb_console_is(m, "n64")) {
        for (int i = 0; i < 18; i++) {
            // The N64 store ignores the player for key labels, so all eight players show the same
            // keyboard layout; the pad labels differ by each player's GUID.
            n64_binds_key_label(p, i, m->key_labels[p][i], 32);
            if (n64_pad_spec())
                zui_pad_binds_label(n64_pad_spec(), s_n64_pad_path, m->settings.pad_guid[p], i, m->pad_labels[p][i], 32);
            else set_text(m->pad_labels[p][i], "(unbound)");
        }
        return;
    }
    if (p <= 1) refresh_generic(m, p);
}

void launcher_binds_refresh_camera(LauncherModel *m) {
    if (!lb_console_is(m, "nes") || nes_keys_in_settings(m)) return;
    for (int a = 0; a < 12; a++) launcher_binds_key_label(nes_binds_camera_get(a), m->camera_labels[a]);
}

// The player counts from 1 and the button from 0. Each branch checks the range of its own store
// before writing, and an index out of range changes nothing.
void launcher_binds_set_button(LauncherModel *m, int player, int button, int key) {
    if (!m) return;
    const int p = player - 1;
    if (lb_console_is(m, "n64")) {
        if (p < 0 || p > 7 || button < 0 || button > 17) return;
        // Device 0 is the keyboard, and kind 1 marks the value as a key. All players share this
        // layout, so every player's labels are rebuilt afterwards.
        n64_binds_set(p, 0, button, 0, 1, key);
        return refresh_all(m);
    }
    if (lb_console_is(m, "psx") || lb_console_is(m, "gb") || lb_console_is(m, "gbc"))
        return launcher_binds_set_button_slot(m, player, button, 0, key);
    if (lb_console_is(m, "nes")) {
        if (p < 0 || p > 7 || button < 0 || button > 7) return;
        nes_binds_set(p, button, key);
        // The label is read back from the store rather than made from key, so it shows what the
        // store now holds.
        return launcher_binds_key_label(nes_binds_get(p, button), m->key_labels[p][button]);
    }
    if (p < 0 || p > 1) return;
    if (lb_console_is(m, "genesis")) {
        if (button < 0 || button > 11) return;
        genesis_binds_set_key(p, button, key);
        return launcher_binds_key_label(genesis_binds_key(p, button), m->key_labels[p][button]);
    }
    const int id = generic_id(m, button);
    if (id < 0) return;
    generic_binds_set(p, id, key);
    // The two-player store has a separate save call, and without it the new key would stay in
    // memory only.
    generic_binds_save();
    launcher_binds_key_label(generic_binds_get(p, id), m->key_labels[p][button]);
}

// Only slot 1 selects the second key; any other slot value is treated as 0.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int key) {
    if (!m) return;
    const int p = player - 1;
    if (lb_console_is(m, "psx")) {
        if (p < 0 || p > 7 || button < 0 || button > 23) return;
        zui_psx_binds_set_slot(g_launcher_keybinds_path, p, button, slot == 1 ? 1 : 0, key);
        // All 24 inputs are read again in both slots, so a change the store makes to another input
        // also shows. Pad labels are left alone.
        for (int i = 0; i < 24; i++) {
            launcher_binds_key_label(zui_psx_binds_get_slot(g_launcher_keybinds_path, p, i, 0), m->key_labels[p][i]);
            launcher_binds_key_label(zui_psx_binds_get_slot(g_launcher_keybinds_path, p, i, 1), m->key_labels_alt[p][i]);
        }
    } else if (lb_console_is(m, "gb") || lb_console_is(m, "gbc")) {
        if (p != 0 || button < 0 || button > 7) return;
        gb_binds_set(button, slot == 1 ? 1 : 0, key);
        reload_player_display(m, 1);
    }
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value) {
    if (!lb_console_is(m, "n64") || player < 1 || player > 8 || input < 0 || input > 17) return;
    // A key always goes to the keyboard device. Other kinds go to device 1 when the player uses a
    // gamepad, so kind 2 from a gamepad player is stored on device 1, and from a keyboard player
    // on device 0.
    const int device = kind == 1 ? 0 : m->settings.input_source[player - 1] == LAUNCHER_INPUT_GAMEPAD ? 1 : 0;
    n64_binds_set(player - 1, device, input, slot, kind, value);
    refresh_all(m);
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player) {
    if (!lb_console_is(m, "psx") || player < 1 || player > 8) return;
    zui_psx_binds_save(g_launcher_keybinds_path);
    reload_player_display(m, player);
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
    if (!m || player < 1 || player > 8) return;
    const int p = player - 1;
    const char *guid = m->settings.pad_guid[p];
    if (lb_console_is(m, "psx")) {
        // With a pad assigned, only that pad's layout is reset and the keyboard keeps its keys;
        // without one, the player's keyboard layout is reset.
        if (*guid) zui_psx_pad_binds_reset(s_psx_pad_path, guid);
        else zui_psx_binds_reset(g_launcher_keybinds_path, p);
    } else if (lb_console_is(m, "n64")) {
        // The N64 pad reset covers two places: the layout kept for this GUID and the shared
        // gamepad device of the N64 store. Both need a gamepad source and a GUID, otherwise the
        // keyboard device is reset.
        if (m->settings.input_source[p] == LAUNCHER_INPUT_GAMEPAD && *guid) {
            if (n64_pad_spec()) zui_pad_binds_reset(n64_pad_spec(), s_n64_pad_path, guid);
            n64_binds_reset(p, 1);
            return refresh_all(m);
        }
        n64_binds_reset(p, 0);
    } else if (lb_console_is(m, "nes")) {
        nes_binds_reset(p);
    } else if (lb_console_is(m, "gb") || lb_console_is(m, "gbc")) {
        if (p != 0) return;
        gb_binds_reset();
    } else {
        if (p > 1) return;
        if (lb_console_is(m, "genesis")) {
            genesis_binds_reset(p);
        } else {
            generic_binds_reset(p);
            generic_binds_save();
            // The SNES pad layout lives in config.ini, outside the two-player store, so it needs
            // its own reset.
            if (lb_console_is(m, "snes")) snes_gamepad_reset_player(p);
        }
    }
    reload_player_display(m, player);
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int input, int type, int code, int value) {
    if (!m || player < 1 || player > 8) return;
    const int p = player - 1;
    const char *guid = m->settings.pad_guid[p];
    if (lb_console_is(m, "psx")) {
        // Pad layouts are keyed by GUID, so a player without a pad has nowhere to store the
        // binding.
        if (input < 0 || input > 23 || !*guid) return;
        zui_psx_pad_binds_set(s_psx_pad_path, guid, input, type, code, value);
        zui_psx_pad_binds_remember(s_psx_pad_path, guid, m->pad_names[p], -1);
        zui_psx_pad_binds_label(s_psx_pad_path, guid, input, m->pad_labels[p][input], 32);
    } else if (lb_console_is(m, "n64")) {
        if (input < 0 || input > 17 || !*guid) return;
        if (n64_pad_spec()) {
            zui_pad_binds_set(n64_pad_spec(), s_n64_pad_path, guid, input, type, code, value);
            zui_pad_binds_remember(n64_pad_spec(), s_n64_pad_path, guid, m->pad_names[p], -1);
        }
        // Turns the pad triple into the N64 store's kinds: button 2, positive axis 3, negative
        // axis 4, none 0. Axis 1 pushed to a negative value becomes kind 4 with value 1, and
        // unbinding stores kind 0 with -1.
        const int kind = type == 1 ? 2 : type == 2 ? (value >= 0 ? 3 : 4) : 0;
        n64_binds_set(p, 1, input, 0, kind, kind ? code : -1);
        if (n64_pad_spec()) zui_pad_binds_label(n64_pad_spec(), s_n64_pad_path, guid, input, m->pad_labels[p][input], 32);
    } else if (lb_console_is(m, "snes")) {
        // From here the player counts from 0, and the called function checks the button range
        // itself.
        if (p <= 1) snes_gamepad_set_button(m, p, input, type, code, value);
    } else if (lb_console_is(m, "genesis")) {
        if (p > 1 || input < 0 || input > 11) return;
        genesis_binds_set_pad(p, input, type, code, value);
        genesis_pad_label(type, code, value, m->pad_labels[p][input]);
    }
}

void snes_gamepad_set_button(LauncherModel *m, int player, int button, int type, int code, int value) {
    if (!m || player < 0 || player > 1 || button < 0 || button > 11) return;
    // Null means the input has no name in the config's vocabulary and nothing is written, while an
    // empty string is a deliberate unbind. Of the axes only the two triggers can be bound, and
    // only in the positive direction.
    const char *control = nullptr;
    if (type == 0) control = "";
    else if (type == 1 && code >= 0 && code < 15) control = kSnesButtonControl[code];
    else if (type == 2 && value >= 0 && (code == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || code == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER))
        control = code == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? "L2" : "R2";
    if (!control) return;
    char entries[12][48];
    // One config key holds all twelve controls, so the list is read, one entry replaced and the
    // whole written back. Binding pad button 0 to page position 4 puts "A" in entry 6; other
    // entries using "A" keep it.
    snes_gamepad_read_config_order(player, entries);
    std::snprintf(entries[kSnesUiToGamepadConfig[button]], 48, "%s", control);
    snes_gamepad_write_config_order(player, entries);
    if (*control) snes_gamepad_label(control, m->pad_labels[player][button]);
    else set_text(m->pad_labels[player][button], "(unbound)");
}

// Names match without regard to case, and two spellings can share a label: "Lb" and "L1" both show
// "L1". A name not in the table is shown as it is, cut to fit.
void snes_gamepad_label(const char *name, char out[32]) {
    static const struct {
        const char *name, *label;
    } kLabels[] = {{"L1", "L1"},         {"Lb", "L1"},           {"R1", "R1"},           {"Rb", "R1"},
                   {"L2", "L2"},         {"R2", "R2"},           {"L3", "L3"},           {"R3", "R3"},
                   {"Back", "Back"},     {"Guide", "Guide"},     {"Start", "Start"},     {"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    for (const auto &l : kLabels)
        if (name && launcher_iequal(name, l.name)) return set_text(out, l.label);
    set_text(out, name);
}

void genesis_pad_label(int type, int code, int value, char out[32]) {
    if (type == 1) {
        const char *n = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
        return set_text(out, n && *n ? n : "(unbound)");
    }
    if (type == 2) {
        const char *n = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
        // The sign gives the direction, so axis 0 with value -1 reads "leftx-". A value of 0
        // counts as positive.
        std::snprintf(out, 32, "%s%c", n && *n ? n : "axis", value < 0 ? '-' : '+');
        return;
    }
    set_text(out, "(unbound)");
}

void launcher_binds_set_zapper(int mouse, int crosshair) {
    // Uses the same fallback as launcher_binds_load, so the flags go to the file that was loaded.
    // The model's own zapper flags are not changed here.
    nes_binds_set_zapper(binds_path_or("keybinds.ini"), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel *m, unsigned action, int key) {
    // The action is unsigned, so a negative number passed in turns into a large one and fails the
    // same upper check.
    if (!lb_console_is(m, "nes") || nes_keys_in_settings(m) || action > 11) return;
    nes_binds_camera_set(static_cast<int>(action), key);
    launcher_binds_key_label(nes_binds_camera_get(static_cast<int>(action)), m->camera_labels[action]);
}

void launcher_binds_reset_camera(LauncherModel *m) {
    if (!lb_console_is(m, "nes") || nes_keys_in_settings(m)) return;
    nes_binds_camera_reset();
    launcher_binds_refresh_camera(m);
}
