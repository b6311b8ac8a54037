// The bind layer's sections of config.ini: the hotkeys of [KeyMap], the SNES layout of
// [GamepadMap] and the SNES pad profiles of [Controller.<guid>].
#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_binds.h"
#include "launcher_binds_internal.h"
#include "launcher_files.h"
#include "launcher_ini_writer.h"

namespace {

// The order is the hotkey index used by kHotkeyDef, the model's hotkey_labels and
// launcher_binds_set_hotkey, so an entry added or moved here must change in all of them.
const char *const kHotkeyKey[18] = {"Fullscreen",   "Reset",          "Pause",         "PauseDimmed",
                                    "Turbo",        "WindowBigger",   "WindowSmaller", "VolumeUp",
                                    "VolumeDown",   "DisplayPerf",    "ToggleRenderer", "SolarBrighter",
                                    "SolarDimmer",  "SolarLive",      "Rewind",        "SaveStateMenu",
                                    "OpenLauncher", "TurboToggle"};
const char *const kHotkeyDef[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",   "Keypad +", "Keypad -",
                                    "F",          "R",      "",        "",   "",    "F8", "F7", "Ctrl+L",   "F9"};
// This is the order of the list in config.ini, not the order on the page; kSnesUiToGamepadConfig
// converts between them.
const char *const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

// Cuts src to size - 1 bytes and always terminates. A view need not end in a zero byte, so it is
// copied by length.
void copy_cut(char *dst, size_t size, std::string_view src) {
    if (!size) return;
    const size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view header_name(std::string_view line) {
    // The line must start with '[', so it cannot be empty here. If the closing bracket is absent,
    // the rest of the line is the name.
    line.remove_prefix(1);
    return line.substr(0, line.find(']'));
}

// Calls take(key, value) for each entry of the first section named section, until it returns
// false. Comments start with '#' (and ';' when semicolons is set).
template <class Take>
void each_entry(const char *section, bool semicolons, Take take) {
    // The views handed to take point into this string, which dies on return, so a callback has to
    // copy what it keeps.
    std::string text;
    // When nothing can be read, take is never called and the caller keeps the defaults it set
    // beforehand.
    if (launcher_file_read(launcher_binds_config_path(), text) <= 0) return;
    bool inside = false, seen = false;
    LauncherLines lines{text};
    for (std::string_view line; lines.next(line);) {
        line = launcher_trim(line);
        if (line.empty() || line.front() == '#' || (semicolons && line.front() == ';')) continue;
        if (line.front() == '[') {
            // The next header of any name ends the section, so a second section of the same name
            // is not read.
            if (inside) return;
            inside = !seen && launcher_iequal(launcher_trim(header_name(line)), section);
            seen = seen || inside;
            continue;
        }
        // Splits at the first '=', so the value may contain more of them. Lines without one are
        // skipped.
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        if (!take(launcher_trim(line.substr(0, eq)), launcher_trim(line.substr(eq + 1)))) return;
    }
}

}  // namespace

void launcher_binds_read_keymap(LauncherModel *m) {
    // Defaults go in first, so a hotkey absent from the file keeps its default label, while one
    // set to None shows "(unbound)".
    for (int i = 0; i < 18; i++) copy_cut(m->hotkey_labels[i], 32, *kHotkeyDef[i] ? kHotkeyDef[i] : "(unbound)");
    each_entry("KeyMap", false, [m](std::string_view key, std::string_view value) {
        for (int i = 0; i < 18; i++) {
            if (!launcher_iequal(key, kHotkeyKey[i])) continue;
            // Text after '#' is dropped and the value trimmed again, so "F9 # turbo" becomes "F9".
            value = launcher_trim(value.substr(0, value.find('#')));
            const bool none = value.empty() || launcher_iequal(value, "None") || launcher_iequal(value, "(unbound)");
            copy_cut(m->hotkey_labels[i], 32, none ? "(unbound)" : value);
        }
        // Reading goes on after a match, so the last of several lines for one hotkey wins.
        return true;
    });
}

void launcher_binds_set_hotkey(LauncherModel *m, int hotkey, int key, int modifiers) {
    if (!m || hotkey < 0 || hotkey >= 18) return;
    // A key outside the scancode range, or one without a name, clears the hotkey: "None" goes into
    // the file and the label reads "(unbound)".
    const char *name = key > 0 && key < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : "";
    char text[64] = "None";
    // Modifiers are written in a fixed order, and either the left or right key counts, so F with
    // Shift and Ctrl held gives "Ctrl+Shift+F".
    if (name && *name)
        std::snprintf(text, sizeof text, "%s%s%s%s", (modifiers & SDL_KMOD_CTRL) ? "Ctrl+" : "",
                      (modifiers & SDL_KMOD_ALT) ? "Alt+" : "", (modifiers & SDL_KMOD_SHIFT) ? "Shift+" : "", name);
    launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[hotkey], text);
    copy_cut(m->hotkey_labels[hotkey], 32, std::strcmp(text, "None") == 0 ? "(unbound)" : text);
}

// Empties out first, so a failed lookup leaves an empty string. Returns 1 only when the key exists
// with a value; a key with nothing after '=' gives 0.
int snes_profile_get(const char *guid, const char *key, char *out, size_t size) {
    if (out && size) *out = 0;
    if (!guid || !*guid || !key || !out || !size) return 0;
    const std::string section = std::string("Controller.") + guid;
    int found = 0;
    each_entry(section.c_str(), true, [&](std::string_view k, std::string_view value) {
        if (!launcher_iequal(k, key)) return true;
        copy_cut(out, size, value);
        found = !value.empty();
        // Stops at the first matching key, so later duplicates are ignored.
        return false;
    });
    return found;
}

void snes_gamepad_read_config_order(int player, char out[12][48]) {
    // The defaults remain wherever the list is short: with "A,,B" entry 0 is "A", entry 1 is empty
    // and so unbound, entry 2 is "B", and entries 3 to 11 keep their defaults.
    for (int i = 0; i < 12; i++) copy_cut(out[i], 48, kSnesGamepadDefaultControls[i]);
    const char *want = player == 1 ? "ControlsP2" : "Controls";
    each_entry("GamepadMap", false, [&](std::string_view key, std::string_view value) {
        if (!launcher_iequal(key, want)) return true;
        value = value.substr(0, value.find('#'));
        for (int i = 0; i < 12 && !value.empty(); i++) {
            const size_t comma = value.find(',');
            copy_cut(out[i], 48, launcher_trim(value.substr(0, comma)));
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
        return false;
    });
}

void snes_gamepad_write_config_order(int player, const char entries[12][48]) {
    std::string joined;
    for (int i = 0; i < 12; i++) joined.append(i ? ", " : "").append(entries[i]);
    // Twelve entries of at most 47 characters with eleven separators come to 586, so the limit is
    // not reached by entries that fit their buffers.
    if (joined.size() > 767) joined.resize(767);
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", player == 1 ? "ControlsP2" : "Controls",
                          joined.c_str());
}

void snes_gamepad_reset_player(int player) {
    // Writes the full default list under this player's key, leaving the other player's layout
    // alone.
    char entries[12][48];
    for (int i = 0; i < 12; i++) copy_cut(entries[i], 48, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player, entries);
}
