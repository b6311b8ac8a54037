// The bind layer's labels and edits, the hotkeys of [KeyMap], the SNES layout, the input sources
// and the capture state.
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <string>

#include "launcher_binds_fixture.h"
#include "launcher_capture.h"
#include "launcher_choices.h"
#include "launcher_input_sources.h"
#include "zui_psx_binds.h"

namespace {

TEST(LauncherBindLayer, PlayStationLabels) {
    BindsFixture f;
    // Players are numbered from 1 in the files and from 0 in the label arrays; button 6 is cross
    // and button 5 is triangle.
    f.dir.write("keybinds.ini", "[player1]\ncross = X, Mouse3\ntriangle = A\n");
    f.settings.input_source[6] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f.settings.pad_guid[6], 40, "%s", "00ff");
    // The section named after the pad's id wins over the general one, so player 7 shows b for
    // cross while player 1 keeps the default a.
    f.dir.write("input.ini", "[mapping]\nls_up = lefty-\n[mapping.00ff]\ncross = b\n");
    LauncherModel *m = f.load();
    EXPECT_STREQ(m->key_labels[0][6], "X");
    EXPECT_STREQ(m->key_labels_alt[0][6], "Mouse3");
    EXPECT_STREQ(m->key_labels_alt[0][5], "(unbound)");
    for (int i = 0; i < 24; i++) EXPECT_STREQ(m->key_labels[6][i], "(unbound)") << "player 7 has no keys";
    EXPECT_STREQ(m->pad_labels[6][6], "b") << "player 7 still shows its pad";
    EXPECT_STREQ(m->pad_labels[0][6], "a");
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
    EXPECT_STREQ(m->hotkey_labels[5], "(unbound)");

    // The call takes the player from 1 and the slot from 0. A key sits in one slot at a time: X
    // leaves slot 0 and replaces Mouse3 in slot 1.
    launcher_binds_set_button_slot(m, 1, 6, 1, SDL_SCANCODE_X);
    EXPECT_STREQ(m->key_labels[0][6], "(unbound)") << "the key moved to slot 1";
    EXPECT_STREQ(m->key_labels_alt[0][6], "X");
    launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_K);
    EXPECT_STREQ(m->key_labels[0][4], "K");
    // Player 7 has no keyboard bindings, so the call changes nothing.
    launcher_binds_set_button(m, 7, 4, SDL_SCANCODE_K);
    EXPECT_STREQ(m->key_labels[6][4], "(unbound)");
    // The reset also empties the second slot.
    launcher_binds_reset_player(m, 1);
    EXPECT_STREQ(m->key_labels[0][6], "X");
    EXPECT_STREQ(m->key_labels_alt[0][6], "(unbound)");

    launcher_binds_set_pad_button(m, 7, 6, 1, 3, 0);  // SDL's north button
    EXPECT_STREQ(m->pad_labels[6][6], "y");
    // Kind 2 is an axis and the last value its direction, so axis 1 with -1 reads lefty-. Kind 1
    // above is a button.
    launcher_binds_set_pad_button(m, 7, 16, 2, 1, -1);
    EXPECT_STREQ(m->pad_labels[6][16], "lefty-");
    launcher_binds_set_pad_button(m, 1, 6, 1, 3, 0);  // player 1 has no pad
    EXPECT_STREQ(m->pad_labels[0][6], "a");
    launcher_binds_reset_player(m, 7);
    EXPECT_STREQ(m->pad_labels[6][6], "a") << "the pad's bindings back to the defaults";

    char label[32];
    // SDL has 512 scancodes, and 515, which is 512 + 3, reads as Mouse3. Code 0 is SDL's unknown
    // key and reads as unbound.
    launcher_binds_key_label(515, label);
    EXPECT_STREQ(label, "Mouse3");
    launcher_binds_key_label(0, label);
    EXPECT_STREQ(label, "(unbound)");
}

TEST(LauncherBindLayer, Hotkeys) {
    BindsFixture f;
    // The section and key names are matched without regard to case. The value none and an empty
    // value both unbind, and the text after the number sign is not part of the value. Rewind and
    // Reset in the other sections are traps that must not be read.
    f.dir.write("config.ini", "[Video]\nRewind = F1\n[keymap]\nrewind = none\nSaveStateMenu = F8 # moved\n"
                              "Fullscreen =\nbogus = F2\n[Other]\nReset = F3\n");
    LauncherModel *m = f.load();
    EXPECT_STREQ(m->hotkey_labels[14], "(unbound)");
    EXPECT_STREQ(m->hotkey_labels[15], "F8");
    EXPECT_STREQ(m->hotkey_labels[0], "(unbound)");
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R") << "other sections do not count";
    launcher_binds_set_hotkey(m, 0, SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
    // Left and right modifiers are written alike, and Ctrl comes before Shift whatever the order
    // of the flags.
    launcher_binds_set_hotkey(m, 1, SDL_SCANCODE_R, SDL_KMOD_RSHIFT | SDL_KMOD_LCTRL);
    // Scancode 0 takes the hotkey away, which the file records as None, so the default does not
    // come back at the next load.
    launcher_binds_set_hotkey(m, 2, 0, 0);
    EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
    const std::string text = psx_test_read_file(f.config);
    // Known lines are changed in place; the unknown key, the remark and the spelling of the names
    // stay. Keys not yet there go to the end of the section, before the next one begins.
    EXPECT_NE(text.find("[keymap]\nrewind = none\nSaveStateMenu = F8 # moved\nFullscreen = Alt+Return\nbogus = F2\n"
                        "Reset = Ctrl+Shift+R\nPause = None\n[Other]"),
              std::string::npos)
        << text;
}

TEST(LauncherBindLayer, SnesGamepadLayout) {
    BindsFixture f("SUPER NINTENDO", 2);
    // Both lists are shorter than the twelve buttons, and the second player's line comes first, so
    // the names and not their order must decide.
    f.dir.write("config.ini", "[GamepadMap]\nControlsP2 = A, B\nControls = Y, X, Lb, Rb, Back # five\n");
    LauncherModel *m = f.load();
    char entries[12][48];
    // Five entries come from the file, at places 0 to 4, and the defaults fill the places from 5
    // on.
    snes_gamepad_read_config_order(0, entries);
    EXPECT_STREQ(entries[4], "Back");
    EXPECT_STREQ(entries[5], "Start") << "the rest keep their defaults";
    EXPECT_STREQ(m->pad_labels[0][2], "L1");
    EXPECT_STREQ(m->pad_labels[1][0], "A");
    EXPECT_STREQ(m->pad_labels[1][2], "D-Pad Left");
    snes_gamepad_set_button(m, 1, 4, 2, 5, 100);  // A on the right trigger
    EXPECT_STREQ(m->pad_labels[1][4], "R2");
    snes_gamepad_set_button(m, 1, 4, 2, 4, -100);  // a negative trigger changes nothing
    EXPECT_STREQ(m->pad_labels[1][4], "R2");
    // Kind 0 unbinds the button.
    snes_gamepad_set_button(m, 1, 5, 0, 0, 0);
    EXPECT_STREQ(m->pad_labels[1][5], "(unbound)");
    // The whole list is written out, defaults included. The launcher's order is not the file's:
    // its button 4 is place 6, now R2, and its button 5 is place 7. An unbound button leaves an
    // empty place, since without it the buttons behind it would all move up.
    EXPECT_NE(psx_test_read_file(f.config).find("ControlsP2 = A, B, DpadLeft, DpadRight, Back, Start, R2, , Y, X, Lb, Rb\n"),
              std::string::npos);
    launcher_binds_reset_player(m, 2);
    EXPECT_STREQ(m->pad_labels[1][4], "B") << "the launcher's A is the pad's B by default";
}

TEST(LauncherInputSources, SourcesModesAndLabels) {
    BindsFixture f;
    LauncherModel *m = f.load();
    // The cycle runs from none to keyboard to gamepad and back to none, and the pad mode follows
    // it: 2 for the keyboard, 1 for the gamepad.
    EXPECT_EQ(launcher_model_cycle_player_src(m, 2), LAUNCHER_INPUT_KEYBOARD);
    EXPECT_EQ(m->settings.pad_mode[2], 2);
    EXPECT_EQ(launcher_model_cycle_player_src(m, 2), LAUNCHER_INPUT_GAMEPAD);
    EXPECT_EQ(m->settings.pad_mode[2], 1);
    EXPECT_EQ(launcher_model_cycle_player_src(m, 2), LAUNCHER_INPUT_NONE);
    // The last three players have no keyboard bindings, so their cycle skips the keyboard.
    for (int p = 5; p < 8; p++) {
        m->settings.input_source[p] = LAUNCHER_INPUT_NONE;
        EXPECT_EQ(launcher_model_cycle_player_src(m, p), LAUNCHER_INPUT_GAMEPAD) << "player " << p + 1;
        EXPECT_EQ(launcher_model_cycle_player_src(m, p), LAUNCHER_INPUT_NONE);
    }

    // Source 1 is the keyboard and 2 a gamepad; players count from 0 in these calls.
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    launcher_model_set_pad_mode(m, 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2) << "a keyboard player refuses Analog";
    // Without a name the label is the general one. Device 3 is stored as 4, one higher than it was
    // given.
    launcher_model_set_source(m, 0, 2, 3, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(m, 0), "Gamepad");
    EXPECT_EQ(m->settings.pad_device[0], 4);
    // The mode is held between 1 and 2, so 7 becomes 2 and -1 becomes 1.
    launcher_model_set_pad_mode(m, 0, 7);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    launcher_model_set_pad_mode(m, 0, -1);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    // A pad that is merely called Gamepad is shown by its id, which tells it from others; a real
    // name is shown as it is.
    launcher_model_set_source(m, 1, 2, 5, "Gamepad", "0300abcd");
    EXPECT_STREQ(launcher_model_player_src_label(m, 1), "0300abcd");
    launcher_model_set_source(m, 1, 2, 5, "Pad Pro", "0300abcd");
    EXPECT_STREQ(launcher_model_player_src_label(m, 1), "Pad Pro");
    // An unknown source becomes none and also drops the pad's id, so it does not stay behind for
    // the next pad.
    launcher_model_set_source(m, 1, -1, 5, "Pad Pro", "0300abcd");
    EXPECT_STREQ(launcher_model_player_src_label(m, 1), "None");
    EXPECT_EQ(m->settings.pad_guid[1][0], 0);
    launcher_model_set_mouse_source(m, 1);
    EXPECT_STREQ(launcher_model_player_src_label(m, 0), "Keyboard + Mouse");

    EXPECT_FLOAT_EQ(launcher_model_set_mouse_sensitivity(m, 0.001f), 0.01f);
    EXPECT_FLOAT_EQ(launcher_model_set_mouse_sensitivity(m, 2.0f), 0.5f);
    // Both arguments are held in range: player 9 becomes the last one, index 7, and the percentage
    // stops at 100.
    launcher_model_deadzone_delta(m, 9, 500);
    EXPECT_EQ(m->settings.deadzone_pct[7], 100);
    launcher_model_set_mouse_bind(m, 1, -9);
    EXPECT_EQ(m->settings.mouse_bind[1], -1);
    // The PlayStation profile has 24 buttons; without a model the answer is the 12 of the plain
    // profile.
    EXPECT_EQ(launcher_model_active_button_count(m, 0), 24);
    EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
    // Numbers past the end of the name tables give a question mark; hotkey 17 is the last with a
    // name.
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
}

TEST(LauncherCapture, CapturesAndTheMapAllWalk) {
    BindsFixture f;
    f.info.binds_in_settings = 1;
    const char *const rows[4] = {"Dash", "Jump", "Aim", "Map"};
    f.info.shortcut_names = rows;
    f.info.shortcut_count = 4;
    f.info.shortcut_pad_number = 2;
    LauncherModel *m = f.load();
    // A refused capture hands back the index it was given, and an accepted one returns 1.
    EXPECT_EQ(launcher_model_begin_capture(m, 24), 24);
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(launcher_model_begin_capture(m, 6), 1);
    // The wrong kind of input is dropped without ending the capture, so the key that follows still
    // lands.
    launcher_model_set_captured_pad(m, 3);
    EXPECT_EQ(m->settings.pad_bind[0][6], 0) << "a pad value during a key capture";
    launcher_model_set_captured_key(m, SDL_SCANCODE_J);
    EXPECT_EQ(m->settings.key_bind[0][6], SDL_SCANCODE_J);
    // Button 99 does not exist, and the capture stays on button 6, where the pad value lands
    // below.
    launcher_model_begin_pad_capture(m, 99);
    launcher_model_set_captured_key(m, SDL_SCANCODE_K);
    EXPECT_EQ(m->settings.key_bind[0][6], SDL_SCANCODE_J) << "a key during a pad capture";
    launcher_model_set_captured_pad(m, 4);
    EXPECT_EQ(m->settings.pad_bind[0][6], 4);

    // Row 1 is the one with the pad number, counted from 1 as 2. There a button becomes a bit
    // added to 1000: button 3 gives 1000 + 8. Other rows store the button plus one, so 3 gives 4,
    // and a button out of range gives 0.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m, 1, 3), 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m, 0, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m, 1, 40), 0);

    launcher_model_begin_hk_capture(m, 3);
    // A hotkey capture is apart from the button captures and has its own cancel, so this call
    // leaves it running.
    launcher_model_cancel_capture(m);
    EXPECT_TRUE(m->hotkey_capture_active);

    m->selected_player = 0;
    m->settings.input_source[0] = LAUNCHER_INPUT_KEYBOARD;
    // The walk has already opened the first button's capture when this returns, so 23 advances
    // visit the rest.
    launcher_model_begin_map_all(m);
    std::string visited = std::to_string(m->capture_index);
    for (int step = 1; step < 24; step++) {
        launcher_model_map_all_advance(m);
        ASSERT_TRUE(m->map_all_active && m->capture_active);
        if (step < 12) {
            EXPECT_FALSE(m->capture_pad);
        }
        EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[step]);
        visited += "," + std::to_string(m->capture_index);
        // The source changes after step 11 has been checked. The next advance must notice it and
        // ask for pad buttons from step 12 on, without starting the walk again.
        if (step == 11) launcher_model_set_source(m, 0, 2, 1, "Pad", "0300abcd");  // switched mid-walk
        if (step >= 12) {
            EXPECT_TRUE(m->capture_pad && m->map_all_pad) << "step " << step;
        }
    }
    EXPECT_EQ(visited, "0,1,2,3,16,17,18,19,6,5,7,4,20,21,22,23,8,9,10,11,14,15,12,13");
    // One advance past the last button ends the walk and clears the capture flags with it.
    launcher_model_map_all_advance(m);
    EXPECT_FALSE(m->map_all_active || m->capture_active || m->capture_pad);

    m->settings.key_bind[0][0] = 77;
    launcher_model_reset_player_bindings(m, 0);
    EXPECT_EQ(m->settings.key_bind[0][0], 77) << "no defaults snapshot";
}

TEST(LauncherInputSources, MouseAndGyro) {
    BindsFixture f;
    f.settings.mouse_sensitivity = 0.1f;
    LauncherModel *m = f.load();
    launcher_model_set_gyro_sensitivity(m, 3.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.0f) << "no gyro offered";
    // The starting values are read first, so the test holds whatever they are. One toggle flips x
    // and two bring y back, which also shows that the axes do not share a switch.
    const int x = m->settings.mouse_invert_x, y = m->settings.mouse_invert_y;
    launcher_model_toggle_mouse_invert_x(m);
    launcher_model_toggle_mouse_invert_y(m);
    launcher_model_toggle_mouse_invert_y(m);
    EXPECT_EQ(m->settings.mouse_invert_x, !x);
    EXPECT_EQ(m->settings.mouse_invert_y, y);

    BindsFixture g;
    g.info.gyro_offered = 1;
    m = g.load();
    // With a gyro offered the value is held between 0.25 and 4.
    launcher_model_set_gyro_sensitivity(m, 9.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
    launcher_model_set_gyro_sensitivity(m, 0.1f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.25f);
}

TEST(LauncherCapture, AssistHotkeyAndCameraCaptures) {
    BindsFixture f;
    const char *const rows[4] = {"Dash", "Jump", "Aim", "Map"};
    // Four of the eight entries belong to named rows. Row 2 holds 1003, a value of the kind used
    // for the row with the pad number, which is 3 here.
    const int32_t key_defaults[8] = {4, 5, 6, 7, 0, 0, 0, 0}, pad_defaults[8] = {1, 2, 1003, 4, 0, 0, 0, 0};
    f.info.shortcut_names = rows;
    f.info.shortcut_count = 4;
    f.info.shortcut_pad_number = 3;
    f.info.shortcut_key_defaults = key_defaults;
    f.info.shortcut_pad_defaults = pad_defaults;
    LauncherModel *m = f.load();
    // The last argument picks the device, 1 for the pad and 0 for the keyboard.
    launcher_model_begin_assist_capture(m, 2, 1);
    EXPECT_TRUE(m->capture_active && m->assist_capture && m->capture_pad);
    // Row 2 is number 3 counted from 1, so button 5 is stored as a bit: 1000 + 32.
    launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, 2, 5));
    EXPECT_EQ(m->settings.shortcut_pad[2], 1032);
    launcher_model_begin_assist_capture(m, 0, 0);
    launcher_model_set_captured_key(m, 30);
    EXPECT_EQ(m->settings.shortcut_key[0], 30);
    launcher_model_cancel_capture(m);
    launcher_model_begin_assist_capture(m, 4, 0);
    EXPECT_FALSE(m->capture_active) << "row 5 of 4";
    // Brings back the defaults given in the info, over the 30 and the 1032 captured above.
    launcher_model_reset_assist_bindings(m);
    EXPECT_EQ(m->settings.shortcut_key[0], 4);
    EXPECT_EQ(m->settings.shortcut_pad[2], 1003);

    // Camera capture 12 is out of range and starts nothing.
    launcher_model_begin_camera_capture(m, 12);
    EXPECT_FALSE(m->camera_capture_active);
    launcher_model_begin_camera_capture(m, 3);
    EXPECT_TRUE(m->camera_capture_active);
    EXPECT_EQ(m->camera_capture_index, 3);
    launcher_model_begin_capture(m, 1);
    EXPECT_FALSE(m->camera_capture_active) << "a button capture ends a camera capture";
    // It works the other way round too: a camera capture ends a button capture, so one input
    // cannot be taken by both.
    launcher_model_begin_camera_capture(m, 2);
    EXPECT_FALSE(m->capture_active);
    launcher_model_cancel_camera_capture(m);
    EXPECT_FALSE(m->camera_capture_active);
    launcher_model_begin_hk_capture(m, 17);
    EXPECT_EQ(m->hotkey_capture_index, 17);
    launcher_model_cancel_hk_capture(m);
    EXPECT_FALSE(m->hotkey_capture_active);
}

TEST(LauncherBindLayer, SavingTheKeyboardStoreWritesItsFile) {
    BindsFixture f;
    LauncherModel *m = f.load();
    // The file is removed first, so anything found afterwards was written by the calls under test.
    std::remove(f.keybinds.c_str());
    launcher_binds_save_psx_keyboard(m, 9);
    EXPECT_EQ(psx_test_read_file(f.keybinds), "") << "player 9 does not exist";
    // Saving for player 1 writes the sections of the other players as well, as the check for
    // player 5 shows.
    launcher_binds_save_psx_keyboard(m, 1);
    EXPECT_NE(psx_test_read_file(f.keybinds).find("[player5]\n"), std::string::npos);
}

TEST(LauncherCapture, NoProfileHasTwelveButtons) {
    LauncherModel m{};
    ZorvekLauncherCGameInfo info{};
    launcher_model_init(&m, nullptr, &info, nullptr);
    // No system is named, so the buttons run from 0 to 11 and 12 is handed back as refused.
    EXPECT_EQ(launcher_model_begin_capture(&m, 12), 12);
    launcher_model_begin_map_all(&m);
    EXPECT_FALSE(m.map_all_active) << "the walk is the PlayStation's";
}

}  // namespace
