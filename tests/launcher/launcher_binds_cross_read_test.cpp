// Files the launcher writes load in the runtime's own readers with the same bindings, and files
// the runtime writes load in the launcher with the same labels.
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <cstring>
#include <string>

#include "host_input_config.h"
#include "host_keymap.h"
#include "launcher_binds_fixture.h"
#include "launcher_input_sources.h"
#include "psx_keybinds.h"
#include "zui_psx_binds.h"

namespace {

// Checks that bindings survive the trip between launcher and runtime in both directions. One test
// edits them through the launcher model, lets the runtime load the folder and compares; the other
// saves from the runtime and then loads the launcher model. Both end in expect_same_bindings,
// which pairs keys by name through runtime_row and compares pad sources for one controller guid.
// The runtime's bindings are reached without an object, so each test resets them before loading
// and again at its end.
int runtime_row(const char *key) {
    for (int r = 0; r < PSX_KEYBINDS_ROWS; r++)
        if (std::strcmp(psx_keybinds_button_name(r), key) == 0) return r;
    return -1;
}

// Every key binding of the five players and every pad source agree between the two sides.
void expect_same_bindings(LauncherModel *m, const std::string &keybinds, const char *guid) {
    // The launcher's getter counts players from 0 and the runtime's from 1, hence p here and p + 1
    // there.
    for (int p = 0; p < 5; p++)
        for (int i = 0; i < 24; i++) {
            // Rows are paired by key name, so the check holds even if the two sides order their
            // buttons differently.
            const int r = runtime_row(kPsxKbKeyName[i]);
            // A failed ASSERT leaves only this helper; the calling test goes on with its next
            // line.
            ASSERT_GE(r, 0) << kPsxKbKeyName[i];
            EXPECT_EQ(psx_keybinds_get_button(p + 1, r), zui_psx_binds_get_slot(keybinds.c_str(), p, i, 0))
                << "player " << p + 1 << " " << kPsxKbKeyName[i];
            EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, r), zui_psx_binds_get_slot(keybinds.c_str(), p, i, 1))
                << "player " << p + 1 << " " << kPsxKbKeyName[i];
        }
    const PsxControllerMap &map = controller_map_for_guid(guid);
    for (int i = 0; i < 24; i++) {
        const PsxButtonMap *row = nullptr;
        for (const PsxButtonMap &b : map)
            if (b.key && std::strcmp(b.key, kPsxKbKeyName[i]) == 0) row = &b;
        ASSERT_NE(row, nullptr) << kPsxKbKeyName[i];
        // The launcher holds pad bindings as label text, so the label is parsed back into sources
        // before comparing. Only the first player's labels are checked.
        const std::vector<PsxInputSource> shown = parse_source_list(m->pad_labels[0][i]);
        ASSERT_FALSE(row->sources.empty()) << kPsxKbKeyName[i];
        ASSERT_EQ(shown.size(), 1u) << m->pad_labels[0][i];
        EXPECT_EQ(shown[0], row->sources[0]) << kPsxKbKeyName[i] << " shown as " << m->pad_labels[0][i];
    }
}

TEST(LauncherBindsCrossRead, LauncherFilesLoadInTheRuntime) {
    BindsFixture f;
    const char *guid = "03000000de280000ff11000001000000";
    f.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f.settings.pad_guid[0], 40, "%s", guid);
    LauncherModel *m = f.load();
    // Slot 1 is the alternate key, so the X in slot 0 stays and the file line reads "X, Mouse1".
    // Code 513 is the one the runtime later reports as PSX_KEYBINDS_MOUSE1.
    launcher_binds_set_button_slot(m, 1, 6, 1, 513);          // cross: X, Mouse1
    launcher_binds_set_button(m, 2, 4, SDL_SCANCODE_KP_8);     // player 2 triangle
    launcher_binds_set_button_slot(m, 5, 23, 0, SDL_SCANCODE_RSHIFT);
    launcher_binds_set_pad_button(m, 1, 6, 1, 2, 0);           // cross on SDL's west button
    launcher_binds_set_pad_button(m, 1, 20, 2, 3, 1);          // rs_up on right Y positive
    launcher_binds_set_hotkey(m, 0, SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
    launcher_binds_set_hotkey(m, 14, SDL_SCANCODE_F5, SDL_KMOD_LCTRL);
    EXPECT_NE(psx_test_read_file(f.keybinds).find("cross     = X, Mouse1\n"), std::string::npos);

    psx_keybinds_test_reset();
    // Loading reports problems on stderr, so the output is captured to show that the runtime
    // accepts the launcher's files without a warning.
    testing::internal::CaptureStderr();
    load_input_config_dir(f.dir.path());
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("WARNING"), std::string::npos) << warnings;
    expect_same_bindings(m, f.keybinds, guid);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, runtime_row("cross")), PSX_KEYBINDS_MOUSE1);

    host_keymap_load(f.config.c_str());
    EXPECT_EQ(host_keymap_binding_count(HOST_KEYMAP_FULLSCREEN), 1);
    // The hotkey was set with left Alt, yet right Alt matches too; with no modifier held it must
    // not match.
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, 0), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F5, SDL_SCANCODE_F5, SDL_KMOD_LCTRL), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0), 0) << "the default replaced";
    psx_keybinds_test_reset();
}

TEST(LauncherBindsCrossRead, RuntimeFilesLoadInTheLauncher) {
    BindsFixture f;
    psx_keybinds_test_reset();
    load_input_config_dir(f.dir.path());  // creates input.ini and keybinds.ini
    psx_keybinds_set_button(1, runtime_row("circle"), SDL_SCANCODE_H);
    // Two above the first mouse code is the third button, shown by the launcher as "Mouse3".
    psx_keybinds_set_button_alt(1, runtime_row("circle"), PSX_KEYBINDS_MOUSE1 + 2);
    psx_keybinds_set_button(4, runtime_row("rs_left"), SDL_SCANCODE_J);
    ASSERT_EQ(psx_keybinds_save(), 1);
    const std::string runtime_input = psx_test_read_file(f.input);
    ASSERT_FALSE(runtime_input.empty());
    // Loaded only after the save, so the labels come from the runtime's file. Runtime player 4 is
    // index 3 here.
    LauncherModel *m = f.load();
    EXPECT_STREQ(m->key_labels[0][5], "H");
    EXPECT_STREQ(m->key_labels_alt[0][5], "Mouse3");
    EXPECT_STREQ(m->key_labels[3][22], "J");
    psx_keybinds_test_reset();
    // Reading the saved file back makes the comparison cover what is on disk, not the values set
    // above in memory.
    load_input_config_dir(f.dir.path());
    // The fixture's zeroed settings name no pad, so the runtime map is asked for with an empty
    // guid as well.
    expect_same_bindings(m, f.keybinds, "");
    psx_keybinds_test_reset();
}

}  // namespace
