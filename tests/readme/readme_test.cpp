// The README's first screen against the program: its table of hotkeys is the default [Keymap]
// binds, its table of pad keys the default keybinds.ini, each of its command-line options is
// one the program takes, and each tool and build path it names exists. On a mismatch the test
// prints the table as it should read.
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_keymap.h"
#include "host_options.h"
#include "psx_keybinds.h"
#include "psx_test_tempdir.h"
#include "readme_text.h"

namespace fs = std::filesystem;

namespace {

std::string first_screen(void) { return readme_first_screen(); }

// The lines of the table that starts with the line header, up to the first line that is not a
// table row.
std::string table_after(const std::string &text, const std::string &header) {
    const size_t at = text.find(header + "\n");
    if (at == std::string::npos) return {};
    std::istringstream in(text.substr(at));
    std::string line, table;
    while (std::getline(in, line) && line.rfind("|", 0) == 0) table += line + "\n";
    return table;
}

struct Hotkey {
    int action;
    const char *name;   // as [Keymap] of config.ini names it
    const char *what;
};

const Hotkey kHotkeys[] = {
    {HOST_KEYMAP_FULLSCREEN, "Fullscreen", "Switches between the window and full screen"},
    {HOST_KEYMAP_TURBO, "Turbo", "Fast-forward while held"},
    {HOST_KEYMAP_TURBO_TOGGLE, "TurboToggle", "Fast-forward on and off"},
    {HOST_KEYMAP_SAVE_STATE_MENU, "SaveStateMenu", "Opens and closes the save-state slot menu"},
    {HOST_KEYMAP_REWIND, "Rewind", "Opens and closes the rewind browser while rewind is on (`PSX_REWIND=1`)"},
    {HOST_KEYMAP_VOLUME_UP, "VolumeUp", "Volume up"},
    {HOST_KEYMAP_VOLUME_DOWN, "VolumeDown", "Volume down"},
    {HOST_KEYMAP_SCANLINES, "Scanlines", "Scanlines on and off (drawn by the OpenGL renderer; the software presenter shows the message only)"},
    {HOST_KEYMAP_DISPLAY_PERF, "DisplayPerf", "Frame-rate readout on and off"},
    {HOST_KEYMAP_CAPTURE_MARK, "CaptureMark", "Capture mark (says that it needs a debug-tools build)"},
    {HOST_KEYMAP_OPEN_LAUNCHER, "OpenLauncher", "The game menu of a title with two or more discs (the disc to insert; with the OpenGL renderer also full screen, return to the launcher and quit; it pauses the game); a title with one disc has none, and the keys do nothing"},
};

// Every key, with every combination of Ctrl, Alt and Shift, that triggers the action with the
// binds loaded now, as "Ctrl+Alt+Shift+Name", in alphabetical order.
std::string keys_of(int action) {
    const int classes[] = {0, HOST_KEYMAP_SHIFT, HOST_KEYMAP_CTRL, HOST_KEYMAP_ALT};
    std::vector<std::string> keys;
    for (int combo = 0; combo < 8; combo++) {
        int mods = 0;
        for (int bit = 0; bit < 3; bit++)
            if (combo & (1 << bit)) mods |= classes[bit + 1];
        for (int sc = 1; sc < SDL_SCANCODE_COUNT; sc++) {
            const SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)sc, SDL_KMOD_NONE, false);
            const char *name = SDL_GetScancodeName((SDL_Scancode)sc);
            if (!name || !*name || !host_keymap_match_event(action, (int32_t)key, sc, mods)) continue;
            keys.push_back(std::string((mods & HOST_KEYMAP_CTRL) ? "Ctrl+" : "") + ((mods & HOST_KEYMAP_ALT) ? "Alt+" : "") +
                           ((mods & HOST_KEYMAP_SHIFT) ? "Shift+" : "") + name);
        }
    }
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const std::string &k : keys) text += (text.empty() ? "" : ", ") + k;
    return text.empty() ? "none" : text;
}

const char kHotkeyHeader[] = "| Hotkey | Keys | What it does |";

std::string hotkey_table(void) {
    host_keymap_load(nullptr);
    std::string t = std::string(kHotkeyHeader) + "\n|---|---|---|\n";
    for (const Hotkey &h : kHotkeys) t += std::string("| ") + h.name + " | " + keys_of(h.action) + " | " + h.what + " |\n";
    return t;
}

const char kPadHeader[] = "| Pad 1 | Key | Pad 1 | Key |";

std::string control_name(int code) {
    if (code >= PSX_KEYBINDS_MOUSE1) return "Mouse" + std::to_string(code - PSX_KEYBINDS_MOUSE1 + 1);
    return SDL_GetScancodeName((SDL_Scancode)code);
}

// A row's control and its alternate, if any.
std::string keys_of_row(int row) {
    const int main = psx_keybinds_get_button(1, row), alt = psx_keybinds_get_button_alt(1, row);
    if (!main && !alt) return "none";
    std::string text = main ? control_name(main) : "";
    if (alt) text += (text.empty() ? "" : ", ") + control_name(alt);
    return text;
}

// The 24 pad inputs of player 1 in two columns: the first twelve, then the other twelve.
std::string pad_table(void) {
    psx_keybinds_test_reset();
    const int half = PSX_KEYBINDS_ROWS / 2;
    std::string t = std::string(kPadHeader) + "\n|---|---|---|---|\n";
    for (int r = 0; r < half; r++)
        t += std::string("| ") + psx_keybinds_button_label(r) + " | " + keys_of_row(r) + " | " +
             psx_keybinds_button_label(r + half) + " | " + keys_of_row(r + half) + " |\n";
    return t;
}

TEST(Readme, HotkeyTableIsTheDefaultBinds) {
    EXPECT_EQ(table_after(first_screen(), kHotkeyHeader), hotkey_table());
}

// The names in the table are the ones config.ini takes: each rebinds its own action alone.
TEST(Readme, HotkeyNamesAreTheConfigIniNames) {
    PsxTempDir dir;
    for (const Hotkey &h : kHotkeys) {
        const fs::path ini = dir.write("config.ini", std::string("[Keymap]\n") + h.name + " = F12\n");
        host_keymap_load(ini.c_str());
        for (const Hotkey &other : kHotkeys)
            EXPECT_EQ(keys_of(other.action) == "F12", other.action == h.action) << h.name << " " << other.name;
    }
    host_keymap_load(nullptr);
}

TEST(Readme, PadKeyTableIsTheDefaultKeybinds) {
    EXPECT_EQ(table_after(first_screen(), kPadHeader), pad_table());
    psx_keybinds_test_reset();
}

// A record of the options, to see whether an option changed it.
std::string options_text(const HostStartupOptions &o) {
    auto s = [](const char *p) { return std::string(p ? p : "(null)"); };
    std::ostringstream t;
    t << s(o.bios_path) << o.bios_given << s(o.game_config_path) << s(o.disc_path) << o.debug_port << s(o.memcard_dir)
      << o.renderer << s(o.window_title) << s(o.netplay_query_path) << o.launcher_disc_check << o.no_launcher
      << o.force_launcher << o.game_mode << o.headless << o.headless_opengl << o.hidden_window << o.netplay_enabled;
    return t.str();
}

std::string parsed(std::vector<std::string> words) {
    words.insert(words.begin(), "psxzorvek");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    HostStartupOptions opt;
    testing::internal::CaptureStderr();
    host_options_parse((int)argv.size(), argv.data(), &opt);
    testing::internal::GetCapturedStderr();
    return options_text(opt);
}

// Whether psxzorvek's command line takes the option: alone, or with one of a few values, it
// asks the program for something an option the program does not know leaves as it was.
bool program_takes(const std::string &option) {
    if (parsed({option}) != parsed({})) return true;
    for (const char *value : {"4370", "software", "-x"})
        if (parsed({option, value}) != parsed({"--no-such-option", value})) return true;
    return false;
}

// The first group of every match of pattern in the first screen's code: its `spans` and its
// indented lines, each piece after a space.
std::set<std::string> in_first_screen_code(const char *pattern) {
    const std::string text = first_screen();
    std::string code;
    const std::regex span("`([^`]*)`");
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) code += " " + (*it)[1].str() + "\n";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    ", 0) == 0) code += line + "\n";
    std::set<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(code.begin(), code.end(), re), end; it != end; ++it) found.insert((*it)[1]);
    return found;
}

TEST(Readme, EveryOptionOnTheFirstScreenIsTakenByTheProgram) {
    const std::set<std::string> options = in_first_screen_code("[ \\[(](--[a-z][a-z0-9-]*)");
    EXPECT_GE(options.size(), 3u);
    for (const std::string &o : options) EXPECT_TRUE(program_takes(o)) << o;
}

TEST(Readme, EveryToolAndBuildPathOnTheFirstScreenExists) {
    const std::set<std::string> paths = in_first_screen_code(" ((tools|build)/[A-Za-z0-9_./-]*[A-Za-z0-9_])");
    EXPECT_GE(paths.size(), 2u);
    for (const std::string &p : paths) {
        const fs::path where = p.rfind("build/", 0) == 0 ? fs::path(PSX_BINARY_DIR) / p.substr(6) : fs::path(PSX_SOURCE_DIR) / p;
        EXPECT_TRUE(fs::exists(where)) << p << " (" << where << ")";
    }
}

}  // namespace
