// Pad assignment with fake pad lists, the profile operations and the settling before Play.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher_binds_fixture.h"
#include "launcher_files.h"
#include "launcher_input_sources.h"
#include "launcher_pad_profiles.h"
#include "zui_psx_binds.h"

namespace {

// Value initialisation zeroes the fields not set here, and snprintf cuts an overlong name or guid
// to the array size while keeping the terminator.
LauncherPadInfo pad(int id, const char *name, const char *guid) {
    LauncherPadInfo p{};
    p.device_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

// 32 characters, long enough that a default name shows only its tail.
const char kPadGuid[] = "030000005e0400008e02000010010000";

// Tests change f.settings before calling load(), then work on the settings of the model it
// returns.
struct AssignFixture : BindsFixture {
    AssignFixture() {
        // Starting all eight players on the keyboard means that only the players a test switches
        // to LAUNCHER_INPUT_GAMEPAD compete for pads.
        for (int p = 0; p < 8; p++) settings.input_source[p] = LAUNCHER_INPUT_KEYBOARD;
        settings.mouse_sensitivity = 0.1f;
    }
};

// Both pads report the same name and guid, so the device id is all that tells them apart. Matching
// by guid alone would give both players device 3.
TEST(LauncherPadAssignment, IdenticalPadsGoToTwoPlayers) {
    AssignFixture f;
    f.settings.input_source[0] = f.settings.input_source[1] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f.load();
    const LauncherPadInfo pads[2] = {pad(3, "Xbox Controller", kPadGuid), pad(4, "Xbox Controller", kPadGuid)};
    // The sync is repeated because after the first pass both players hold the same pad_guid. Later
    // passes must keep 3 and 4 in place and neither swap them nor merge them.
    for (int frame = 0; frame < 3; frame++) {
        launcher_binds_sync_psx_pad_sources(m, pads, 2);
        EXPECT_EQ(m->pad_device_ids[0], 3) << "frame " << frame;
        EXPECT_EQ(m->pad_device_ids[1], 4) << "frame " << frame;
        EXPECT_STREQ(m->settings.pad_guid[1], kPadGuid);
        EXPECT_STREQ(m->pad_names[1], "Xbox Controller");
    }
    launcher_binds_prepare_psx_launch(m, pads, 2);
    EXPECT_EQ(m->pad_device_ids[0], 3);
    EXPECT_EQ(m->pad_device_ids[1], 4);
}

// With fewer pads than gamepad players, the second player gets the pad already in use, so both end
// on device 7.
TEST(LauncherPadAssignment, OnePadIsShared) {
    AssignFixture f;
    f.settings.input_source[0] = f.settings.input_source[1] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f.load();
    const LauncherPadInfo one = pad(7, "Pad", "abcd1234abcd1234");
    launcher_binds_sync_psx_pad_sources(m, &one, 1);
    EXPECT_EQ(m->pad_device_ids[0], 7);
    EXPECT_EQ(m->pad_device_ids[1], 7);
    EXPECT_STREQ(m->settings.pad_guid[1], "abcd1234abcd1234");
}

// Player index 0 already holds aaaa1111, so index 1, which has no guid, skips that entry and takes
// bbbb2222, the next one in the store.
TEST(LauncherPadAssignment, NoPadTakesTheFirstFreeRememberedPad) {
    AssignFixture f;
    f.dir.write("input.ini", "[gamepads]\naaaa1111 = First\nbbbb2222 = Gamepad\n");
    f.settings.input_source[0] = f.settings.input_source[1] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f.settings.pad_guid[0], 40, "aaaa1111");
    LauncherModel *m = f.load();
    EXPECT_STREQ(m->pad_names[0], "First") << "named at load from the store";
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[1], "bbbb2222");
    // The stored name "Gamepad" gives way to the default name built from the guid. The literal is
    // split because the b that follows is a hex digit and would otherwise be read as part of the
    // \xA6 escape.
    EXPECT_STREQ(m->pad_names[1], "Controller \xE2\x80\xA6" "bbbb2222");
    // Device id 0 here means that no connected pad backs the player, even though a guid is
    // remembered.
    EXPECT_EQ(m->pad_device_ids[1], 0);
    EXPECT_EQ(m->pad_device_ids[0], 0);
}

TEST(LauncherPadAssignment, NamesFollowThePadUnlessCustom) {
    AssignFixture f;
    f.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f.load();
    LauncherPadInfo p = pad(2, "Pad Mk1", kPadGuid);
    launcher_binds_sync_psx_pad_sources(m, &p, 1);
    // Same device id and guid, new reported name: the model and the input file must both take it
    // over.
    std::snprintf(p.name, sizeof p.name, "Pad Mk2");
    launcher_binds_sync_psx_pad_sources(m, &p, 1);
    EXPECT_STREQ(m->pad_names[0], "Pad Mk2");
    char name[64];
    zui_psx_pad_binds_name(f.input.c_str(), kPadGuid, name, sizeof name);
    EXPECT_STREQ(name, "Pad Mk2") << "a reported name is remembered";

    // The rename and save calls count players from 1, so 1 here is index 0 in the arrays. The
    // empty rename that follows must leave "Couch Pad" alone.
    launcher_binds_rename_psx_gamepad(m, 1, "Couch Pad");
    launcher_binds_rename_psx_gamepad(m, 1, "");
    EXPECT_STREQ(m->pad_names[0], "Couch Pad");
    p = pad(9, "Other Name", kPadGuid);  // reconnected under another id and name
    launcher_binds_sync_psx_pad_sources(m, &p, 1);
    EXPECT_STREQ(m->pad_names[0], "Couch Pad");
    EXPECT_EQ(m->pad_device_ids[0], 9);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kPadGuid), 1);

    m->settings.deadzone_pct[0] = 35;
    launcher_binds_save_psx_gamepad(m, 1);
    // Clearing the live value proves that the 35 comes back from the saved profile. Unlike save,
    // the apply call takes the index counted from 0.
    m->settings.deadzone_pct[0] = 0;
    launcher_binds_apply_psx_pad_profile(m, 0);
    EXPECT_EQ(m->settings.deadzone_pct[0], 35);
    // The store is keyed by guid, so three reported names and two device ids still make one entry.
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    char guid[40];
    ASSERT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Couch Pad");
}

// Deleting through player 2 (index 1) also resets index 4, which shares the guid. Index 2 holds
// another guid and stays on gamepad.
TEST(LauncherPadAssignment, DeletingAPadSetsItsPlayersToKeyboard) {
    AssignFixture f;
    f.settings.input_source[1] = f.settings.input_source[4] = f.settings.input_source[2] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f.settings.pad_guid[1], 40, "%s", kPadGuid);
    std::snprintf(f.settings.pad_guid[4], 40, "%s", kPadGuid);
    std::snprintf(f.settings.pad_guid[2], 40, "%s", "ffff0000");
    LauncherModel *m = f.load();
    launcher_binds_save_psx_gamepad(m, 2);
    launcher_binds_delete_psx_gamepad(m, 2);
    EXPECT_EQ(m->settings.input_source[1], LAUNCHER_INPUT_KEYBOARD);
    EXPECT_EQ(m->settings.input_source[4], LAUNCHER_INPUT_KEYBOARD);
    EXPECT_EQ(m->settings.pad_guid[4][0], 0);
    EXPECT_EQ(m->settings.input_source[2], LAUNCHER_INPUT_GAMEPAD);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST(LauncherPadAssignment, EveryFrameTouchesNoFile) {
    AssignFixture f;
    f.settings.input_source[0] = f.settings.input_source[1] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f.load();
    const LauncherPadInfo pads[2] = {pad(3, "A Pad", "aaaa0000aaaa0000"), pad(4, "B Pad", "bbbb0000bbbb0000")};
    launcher_binds_sync_psx_pad_sources(m, pads, 2);
    // The first sync may store the new names, so counting starts after it. From then on unchanged
    // pads must cause no file access, as the sync runs every frame.
    launcher_file_reset_open_count();
    for (int frame = 0; frame < 10; frame++) launcher_binds_sync_psx_pad_sources(m, pads, 2);
    EXPECT_EQ(launcher_file_open_count(), 0u);
    LauncherPadInfo renamed[2] = {pads[0], pads[1]};
    std::snprintf(renamed[1].name, sizeof renamed[1].name, "B Pad II");
    launcher_binds_sync_psx_pad_sources(m, renamed, 2);
    EXPECT_GT(launcher_file_open_count(), 0u) << "the new name is remembered";
}

// An empty guid gives the bare word, a short one is shown whole, and a long one is cut to an
// ellipsis and its last eight characters.
TEST(LauncherPadAssignment, DefaultNames) {
    char out[64];
    launcher_pad_default_name("", out, sizeof out);
    EXPECT_STREQ(out, "Controller");
    launcher_pad_default_name("abc123", out, sizeof out);
    EXPECT_STREQ(out, "Controller abc123");
    launcher_pad_default_name(kPadGuid, out, sizeof out);
    EXPECT_STREQ(out, "Controller \xE2\x80\xA6" "10010000");
}

TEST(LauncherPadAssignment, SnesProfiles) {
    BindsFixture f("SUPER NINTENDO", 2);
    f.settings.input_source[0] = f.settings.input_source[1] = LAUNCHER_INPUT_GAMEPAD;
    f.settings.mouse_sensitivity = 0.1f;
    // This section has a Name but no NameCustom, and "Blue" still wins over the reported "Pad
    // One".
    f.dir.write("config.ini", "[Controller.cafe0001]\nControls = A, B\nName = Blue\n");
    LauncherModel *m = f.load();
    const LauncherPadInfo pads[2] = {pad(1, "Pad One", "cafe0001"), pad(2, "Pad Two", "cafe0002")};
    launcher_binds_hydrate_snes_pad_names(m, pads, 2);
    EXPECT_STREQ(m->settings.pad_guid[0], "cafe0001");
    EXPECT_STREQ(m->settings.pad_guid[1], "cafe0002");
    EXPECT_STREQ(m->pad_names[0], "Blue");
    EXPECT_STREQ(m->pad_names[1], "Pad Two");
    EXPECT_EQ(m->settings.deadzone_pct[0], 10) << "no Deadzone entry";
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 1);
    // Hydrating assigns the second pad and names it, but does not create a profile; that takes the
    // save below.
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 0);
    m->settings.deadzone_pct[1] = 25;
    launcher_binds_save_snes_gamepad(m, 2);
    launcher_binds_rename_snes_gamepad(m, 2, "Red");
    const std::string text = psx_test_read_file(f.config);
    // The search text spans the whole section, so it also fixes the order of the entries: the
    // default controls, the deadzone of 25 set above, then the name and the custom mark added by
    // the rename.
    EXPECT_NE(text.find("[Controller.cafe0002]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, "
                        "X, Lb, Rb\nDeadzone = 25\nName = Red\nNameCustom = 1\n"),
              std::string::npos)
        << text;
    launcher_binds_delete_snes_gamepad(m, 2);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 0);
}

}  // namespace
