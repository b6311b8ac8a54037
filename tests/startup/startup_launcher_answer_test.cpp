// What start-up does with the launcher's answer, and the launcher's record taken back into the
// settings: field by field, out of range, at its text limits, round trip from the file through
// the launcher and back, and a save that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "host_launcher_answer.h"
#include "host_session_end.h"
#include "host_launcher_write_back.h"
#include "host_paths.h"
#include "host_settings.h"
#include "host_test_util.h"
#include "host_title_setters.h"
#include "host_user_settings.h"
#include "host_volume.h"
#include "launcher_core.h"
#include "launcher_netplay_launch.h"
#include "launcher_prepare.h"
#include "launcher_take_over.h"
#include "mod_pad_sources.h"
#include "psx_atomic_file.h"
#include "psx_test_tempdir.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;
using PSXZorvekV4::UserSettings;

namespace {

// The copy cuts the text to size - 1 characters and ends it with a zero, so this helper cannot
// fill a field to its last byte. The test of texts at their limits uses memset for that.
void set_text(char *field, size_t size, const std::string &text) { std::snprintf(field, size, "%s", text.c_str()); }

// A record as a launcher leaves it for a keyboard player and nothing else set.
ZorvekLauncherCSettings plain_record() {
    // Value-initialised, so whatever is not named below is zero or empty: no player name, no BIOS
    // path, windowed, aspect 0, scale 0 and no second player's device. Cases that change one field
    // count on the rest staying like this.
    ZorvekLauncherCSettings r{};
    r.input_source[0] = 1;
    // Percent. Ten comes back in the settings as 3276, from 32767 * 10 / 100 = 3276.7 with the
    // fraction dropped.
    r.deadzone_pct[0] = r.deadzone_pct[1] = 10;
    r.pad_mode[0] = r.pad_mode[1] = 1;
    r.window_width = 1280;
    r.renderer = 1;
    r.vsync = 1;
    // The indexes stand for rewind, save-state menu, fast forward and the fast-forward toggle, in
    // that order. The toggle stays 0 here. These values are also what the out-of-range test
    // expects when a code is refused.
    r.shortcut_pad[0] = 1272;
    r.shortcut_pad[1] = 2040;
    r.shortcut_pad[2] = 1528;
    // Tenths of a speed: 40 stands for 4.0 and 25 for 2.5.
    r.shortcut_value = 40;
    // A slot that is switched off holds -1, as the cards_and_slots case shows.
    r.memcard_enabled[0] = r.memcard_enabled[1] = 1;
    r.volume = 80;
    return r;
}

// Gives each test a program folder, a start-up state with two languages, and take-over inputs that
// point at that state. A test changes m_st or m_in, then passes a record through take() or the
// write-back.
class LauncherTakeOver : public ::testing::Test {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        // The host settings and these overrides are process-wide, so a value from an earlier test
        // would carry over. -1 means that no mod overrides the pad mode.
        g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
        m_st.languages = {{"en", "English"}, {"fr", "Français"}};
        m_st.memcard_dir = m_pkg.exe_dir();
        // A named gamepad is player 2's current device. When the record says gamepad but its name
        // field is empty, this name is what has to survive.
        m_st.pad_device[1] = "Pad Pro 3";
        m_in.argv0 = m_pkg.argv0();
        // A pointer, not a copy: a later change to m_st is seen by the take-over without setting
        // m_in again. A test with a state of its own has to point st at that one.
        m_in.st = &m_st;
    }
    void TearDown() override {
        g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
        host_settings_reset_for_test();
    }
    // The settings come in by value and are changed and returned, so the caller's object stays as
    // it was and can be used again. Without a second argument the take-over starts from settings
    // in which nothing was loaded.
    UserSettings take(const ZorvekLauncherCSettings &r, UserSettings u = UserSettings{}) {
        launcher_take_over_settings(r, m_in, &u);
        return u;
    }
    HostPackage m_pkg;
    HostStartupState m_st;
    LauncherTakeOverInputs m_in;
};

// One row of the table below: edit changes the plain record, the inputs or the start-up state
// before the take-over, and check reads the settings that come out.
struct FieldCase {
    const char *name;
    // The state passed last is the one that the inputs' st points at, so an edit through either
    // reaches the take-over.
    std::function<void(ZorvekLauncherCSettings &, LauncherTakeOverInputs &, HostStartupState &)> edit;
    std::function<void(const UserSettings &)> check;
};

TEST_F(LauncherTakeOver, EachFieldBecomesItsKey) {
    using R = ZorvekLauncherCSettings;
    using I = LauncherTakeOverInputs;
    using S = HostStartupState;
    // Most rows change one thing and check the key it feeds. The aspect rows fold width and height
    // into one number, so 16:9 reads as 169 and 4:3 as 43. The pad-mode rows show the ranking: a
    // mod's override beats the title's lock, and the lock beats the record.
    const FieldCase cases[] = {
        {"player_name", [](R &r, I &, S &) { set_text(r.player_name, sizeof r.player_name, "Ada"); },
         [](const UserSettings &u) { EXPECT_TRUE(u.has_player_name); EXPECT_EQ(u.player_name, "Ada"); }},
        {"no_player_name", [](R &, I &, S &) {}, [](const UserSettings &u) { EXPECT_FALSE(u.has_player_name); }},
        {"fullscreen_skip", [](R &r, I &, S &) { r.fullscreen = 2; r.skip_launcher = 1; },
         [](const UserSettings &u) { EXPECT_EQ(u.fullscreen, 2u); EXPECT_TRUE(u.skip_launcher); }},
        {"aspect_16_9", [](R &r, I &, S &) { r.aspect = 1; },
         [](const UserSettings &u) { EXPECT_EQ(u.aspect_ratio_w * 10 + u.aspect_ratio_h, 169); }},
        {"aspect_21_9", [](R &r, I &, S &) { r.aspect = 2; },
         [](const UserSettings &u) { EXPECT_EQ(u.aspect_ratio_w * 10 + u.aspect_ratio_h, 219); }},
        {"aspect_other", [](R &r, I &, S &) { r.aspect = 7; },
         [](const UserSettings &u) { EXPECT_EQ(u.aspect_ratio_w * 10 + u.aspect_ratio_h, 43); }},
        {"devices", [](R &r, I &, S &) { r.input_source[0] = 0; r.input_source[1] = 1; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_device[0], "none"); EXPECT_EQ(u.pad_device[1], "keyboard"); }},
        {"gamepad_name_field", [](R &r, I &, S &) { r.input_source[1] = 2; set_text(r.pad_guid[1], 40, "Stick"); },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_device[1], "Stick"); }},
        {"gamepad_keeps_current_gamepad", [](R &r, I &, S &) { r.input_source[1] = 2; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_device[1], "Pad Pro 3"); }},
        {"gamepad_from_keyboard", [](R &r, I &, S &s) { r.input_source[1] = 2; s.pad_device[1] = "keyboard"; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_device[1], "gamepad"); }},
        {"unknown_source_is_gamepad", [](R &r, I &, S &s) { r.input_source[0] = 9; s.pad_device[0] = "none"; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_device[0], "gamepad"); }},
        {"pad_mode", [](R &r, I &, S &) { r.pad_mode[0] = 2; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_mode[0], 2); EXPECT_EQ(u.pad_mode[1], 1); }},
        {"title_locks_pad_mode", [](R &r, I &, S &s) { r.pad_mode[0] = 1; s.lock_mode = true; s.title_pad_mode[0] = 2; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_mode[0], 2); }},
        {"mod_override_outranks_the_lock",
         [](R &, I &, S &s) { s.lock_mode = true; s.title_pad_mode[1] = 2; g_mod_controller_mode_override[1] = 1; },
         [](const UserSettings &u) { EXPECT_EQ(u.pad_mode[1], 1); }},
        {"deadzone_10", [](R &r, I &, S &) { r.deadzone_pct[0] = 10; r.deadzone_pct[1] = 100; },
         [](const UserSettings &u) {
             // 32767 * 10 / 100 is 3276.7, cut to 3276 and not rounded up to 3277. At 100 percent
             // the result is exactly the full 32767.
             EXPECT_EQ(u.pad_deadzone[0], 3276u);
             EXPECT_EQ(u.pad_deadzone[1], 32767u);
             EXPECT_EQ(u.deadzone, 3276u) << "the shared key follows player 1";
         }},
        {"threads_width_renderer",
         [](R &r, I &, S &) { r.render_thread = 1; r.frame_generation = 1; r.window_width = 1600; r.renderer = 2; },
         [](const UserSettings &u) {
             EXPECT_TRUE(u.render_thread);
             // The row switches on the render thread and frame generation but no present thread,
             // so a mix-up between these neighbouring flags would show here.
             EXPECT_FALSE(u.present_thread);
             EXPECT_TRUE(u.frame_generation);
             // With scale 0 the width passes through. In the next two rows scale 3 disagrees with
             // 1280, which is scale 4, so the width becomes 3 * 320 = 960. For 1400, 1400 / 320 =
             // 4.375 is already scale 4, so the exact width is kept.
             EXPECT_EQ(u.window_width, 1600u);
             EXPECT_EQ(u.renderer, 2);
         }},
        {"window_scale_3x", [](R &r, I &, S &) { r.scale = 3; },
         [](const UserSettings &u) { EXPECT_EQ(u.window_width, 960u); }},
        {"scale_the_width_gives_keeps_the_width", [](R &r, I &, S &) { r.scale = 4; r.window_width = 1400; },
         [](const UserSettings &u) { EXPECT_EQ(u.window_width, 1400u); }},
        {"vsync_off", [](R &r, I &, S &) { r.vsync = 2; }, [](const UserSettings &u) { EXPECT_EQ(u.vsync, 0); }},
        {"vsync_adaptive", [](R &r, I &, S &) { r.vsync = 3; }, [](const UserSettings &u) { EXPECT_EQ(u.vsync, -1); }},
        {"interpolation", [](R &r, I &, S &) { r.frame_interp = 1; r.interp_fps = 120; },
         [](const UserSettings &u) { EXPECT_TRUE(u.frame_interpolation); EXPECT_EQ(u.frame_interpolation_fps, 120); }},
        {"hotkeys", [](R &r, I &, S &) { r.shortcut_pad[0] = 5; r.shortcut_pad[1] = 105; r.shortcut_pad[3] = 1001; },
         [](const UserSettings &u) {
             EXPECT_EQ(u.rewind_pad, 5u);
             EXPECT_EQ(u.save_state_menu_pad, 105u);
             // This row leaves index 2 alone, so the plain record's code has to come through
             // beside the three changed ones.
             EXPECT_EQ(u.fast_forward_pad, 1528u);
             EXPECT_EQ(u.fast_forward_toggle_pad, 1001u);
         }},
        {"fast_forward", [](R &r, I &, S &) { r.shortcut_value = 25; r.option_flag = 1; },
         [](const UserSettings &u) { EXPECT_DOUBLE_EQ(u.fast_forward_speed, 2.5); EXPECT_TRUE(u.fast_forward_mode); }},
        {"cards_and_slots",
         [](R &r, I &, S &) {
             set_text(r.memcard_path[0], 512, "cards/mine.mcd");
             r.memcard_enabled[1] = -1;
         },
         [](const UserSettings &u) {
             EXPECT_TRUE(u.has_card1);
             EXPECT_EQ(u.card1, "cards/mine.mcd");
             // Slot 2 has no path and is switched off. The path and the switch are separate keys:
             // an empty path leaves no card2 key, while the switch is taken over for both slots.
             EXPECT_FALSE(u.has_card2);
             EXPECT_TRUE(u.enable1);
             EXPECT_FALSE(u.enable2);
         }},
        {"multitap", [](R &r, I &, S &) { r.multitap = 1; r.multitap_analog = 0; },
         [](const UserSettings &u) { EXPECT_TRUE(u.multitap); EXPECT_TRUE(u.has_multitap_analog); EXPECT_FALSE(u.multitap_analog); }},
        {"language", [](R &r, I &, S &) { r.language = 1; },
         [](const UserSettings &u) { EXPECT_TRUE(u.has_language); EXPECT_EQ(u.language, "fr"); }},
        {"disc_to_play", [](R &r, I &i, S &s) { i.picked = "/games/sk.cue"; r.disc_number = 2; s.roster = {"a.cue", "b.cue"}; },
         [](const UserSettings &u) {
             // The picked disc and its number are taken over here because the answer is not
             // "closed" and the roster holds two discs. The two rows below remove one condition
             // each: answer 1 keeps both keys out, and a roster of one keeps the number out.
             EXPECT_EQ(u.disc_path, "/games/sk.cue");
             EXPECT_TRUE(u.has_disc_selected);
             EXPECT_EQ(u.disc_selected, 2);
         }},
        {"closed_keeps_the_disc",
         [](R &r, I &i, S &s) { i.answer = 1; i.picked = "/games/sk.cue"; r.disc_number = 2; s.roster = {"a", "b"}; },
         [](const UserSettings &u) { EXPECT_FALSE(u.has_disc_path); EXPECT_FALSE(u.has_disc_selected); }},
        {"one_disc_keeps_its_number", [](R &r, I &, S &s) { r.disc_number = 2; s.roster = {"a.cue"}; },
         [](const UserSettings &u) { EXPECT_FALSE(u.has_disc_selected); }},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, and the mod override row writes this global.
        // Without the reset, the rows after it would get player 2's mode from the override.
        g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
        // Each row works on its own copy of the state, so a roster, lock or device set by one row
        // does not reach the next.
        HostStartupState st = m_st;
        LauncherTakeOverInputs in = m_in;
        // The copied inputs still point at m_st. Without this line the edits made to st would not
        // be seen by the take-over.
        in.st = &st;
        ZorvekLauncherCSettings r = plain_record();
        c.edit(r, in, st);
        UserSettings u;
        launcher_take_over_settings(r, in, &u);
        c.check(u);
        EXPECT_FALSE(u.has_auto_skip_fmv) << "legacy keys are dropped";
        EXPECT_FALSE(u.has_turbo_loads);
    }
}

TEST_F(LauncherTakeOver, OutOfRangeValuesFallBack) {
    // The current width differs from the plain record's 1280, so the check below can tell which of
    // the two was used when the record carries no width.
    host_settings_update([](HostSettings &s) { s.video_win_w = 1600; });
    ZorvekLauncherCSettings r = plain_record();
    // Percentages are held to 0 to 100: 150 ends as the full 32767 and -5 as 0.
    r.deadzone_pct[0] = 150;
    r.deadzone_pct[1] = -5;
    r.renderer = 9;
    r.fullscreen = 5;
    r.window_width = 0;
    // None of these four is accepted as a pad shortcut, unlike 5, 105 and 1001 in the table above.
    // The first three fall back to 1272, 2040 and 1528, the toggle to 0.
    r.shortcut_pad[0] = 27;
    r.shortcut_pad[1] = 99;
    r.shortcut_pad[2] = 1000;
    r.shortcut_pad[3] = -3;
    // 999 tenths is above the top speed and ends at 5.0. The 0 set further down ends at the lowest
    // speed, 1.0.
    r.shortcut_value = 999;
    // The title lists two languages, so the valid indexes are 0 and 1.
    r.language = 5;
    UserSettings loaded;
    loaded.has_language = true;
    // Not one of the title's languages, so finding it afterwards proves that the loaded value was
    // left alone and not replaced by an entry of the list.
    loaded.language = "de";
    const UserSettings u = take(r, loaded);
    EXPECT_EQ(u.pad_deadzone[0], 32767u);
    EXPECT_EQ(u.pad_deadzone[1], 0u);
    EXPECT_EQ(u.renderer, 1);
    EXPECT_EQ(u.fullscreen, 0u);
    EXPECT_EQ(u.window_width, 1600u) << "no width keeps the current one";
    EXPECT_EQ(u.rewind_pad, 1272u);
    EXPECT_EQ(u.save_state_menu_pad, 2040u);
    EXPECT_EQ(u.fast_forward_pad, 1528u);
    EXPECT_EQ(u.fast_forward_toggle_pad, 0u);
    EXPECT_DOUBLE_EQ(u.fast_forward_speed, 5.0);
    EXPECT_EQ(u.language, "de") << "an index outside the title's list changes nothing";
    r.shortcut_value = 0;
    r.language = -1;
    EXPECT_DOUBLE_EQ(take(r).fast_forward_speed, 1.0);
    // Here nothing was loaded, so a refused index must not create a language key either.
    EXPECT_FALSE(take(r).has_language);
}

TEST_F(LauncherTakeOver, VsyncCodes) {
    // code is the launcher's choice, current the host's value before it, want the value expected
    // after it. present says whether the take-over writes a vsync key at all.
    struct Case { int code, current, want; bool present; };
    // Code 1 is plain "on". It keeps a current 2, because the launcher shows 1 and 2 alike, but
    // turns 0 or -1 into 1. Codes 2 and 3 give 0 and -1 whatever was set before. Codes 0 and 4 are
    // unknown and write nothing.
    const Case cases[] = {{1, 2, 2, true}, {1, 0, 1, true}, {1, -1, 1, true}, {2, 1, 0, true},
                          {3, 1, -1, true}, {0, 2, 0, false}, {4, 0, 0, false}};
    for (const Case &c : cases) {
        // The take-over reads the current value from the process-wide host settings, so it has to
        // be in place before take() runs.
        host_settings_update([&c](HostSettings &s) { s.video_vsync = c.current; });
        ZorvekLauncherCSettings r = plain_record();
        r.vsync = c.code;
        const UserSettings u = take(r);
        EXPECT_EQ(u.has_vsync, c.present) << c.code << " over " << c.current;
        if (c.present) {
            EXPECT_EQ(u.vsync, c.want) << c.code << " over " << c.current;
        }
        // The bare conversion has no way to say "no key" and returns the current value for an
        // unknown code: code 0 over 2 gives 2.
        EXPECT_EQ(launcher_take_over_vsync(c.code, c.current), c.present ? c.want : c.current);
    }
}

TEST_F(LauncherTakeOver, ForcedDigitalPadsKeepMultitapAnalogAsLoaded) {
    // With digital pads forced, the record's multitap analog choice is not taken over. Nothing was
    // loaded here, so the key stays absent even though the record says 1.
    host_settings_update([](HostSettings &s) { s.force_digital_pads = 1; });
    ZorvekLauncherCSettings r = plain_record();
    r.multitap_analog = 1;
    EXPECT_FALSE(take(r).has_multitap_analog);
}

TEST_F(LauncherTakeOver, TextsAtTheirLimitsAreReadWithinTheirFields) {
    ZorvekLauncherCSettings r = plain_record();
    // Fills the field to its last byte and leaves no terminating zero. A reader that trusted a
    // terminator would run on into the members behind it, so the length has to be bounded by the
    // field's size.
    std::memset(r.player_name, 'a', sizeof r.player_name);
    std::memset(r.bios_path, 'b', sizeof r.bios_path);
    std::memset(r.memcard_path[1], 'c', sizeof r.memcard_path[1]);
    // The name field counts only for a gamepad source. With source 0 or 1 the device would become
    // "none" or "keyboard" and the name would go untested.
    r.input_source[1] = 2;
    std::memset(r.pad_guid[1], 'd', sizeof r.pad_guid[1]);
    // The neighbouring name gets another letter: reading past the 40 bytes of index 1 would add
    // e's to the d's and fail the comparison below.
    std::memset(r.pad_guid[2], 'e', sizeof r.pad_guid[2]);
    const UserSettings u = take(r);
    EXPECT_EQ(u.player_name, std::string(64, 'a'));
    EXPECT_EQ(u.bios_path, std::string(512, 'b')) << "a BIOS that does not exist is kept as typed";
    EXPECT_EQ(u.card2, std::string(512, 'c'));
    EXPECT_EQ(u.pad_device[1], std::string(40, 'd'));
}

TEST_F(LauncherTakeOver, BiosTextIsResolvedOrKeptOrCleared) {
    const fs::path dump = m_pkg.write("bios/scph1001.bin", std::string(512 * 1024, '\0'));
    ZorvekLauncherCSettings r = plain_record();
    set_text(r.bios_path, sizeof r.bios_path, "bios/scph1001.bin");
    UserSettings u = take(r);
    EXPECT_TRUE(u.has_bios_path);
    // The relative text is resolved against the program's folder and stored in canonical form. The
    // expected path goes through the same call, since the folder itself may be reached through a
    // symbolic link.
    EXPECT_EQ(u.bios_path, fs::weakly_canonical(dump));
    set_text(r.bios_path, sizeof r.bios_path, "bios/missing.bin");
    EXPECT_EQ(take(r).bios_path, "bios/missing.bin");
    // An emptied field means "no BIOS" and has to remove the key. The settings passed in hold one
    // beforehand, otherwise its absence afterwards would prove nothing.
    r.bios_path[0] = 0;
    UserSettings loaded;
    loaded.has_bios_path = true;
    loaded.bios_path = dump;
    u = take(r, loaded);
    EXPECT_FALSE(u.has_bios_path);
    EXPECT_TRUE(u.bios_path.empty());
}

// The file read at start-up, shown in the launcher and taken back untouched gives the same keys.
TEST_F(LauncherTakeOver, UntouchedRecordGivesBackWhatWasLoaded) {
    // The values are picked to survive the record's coarser units, and the has_ flags are set for
    // the keys the take-over writes. A key missing from the file but written by the take-over
    // would make the two sides differ.
    UserSettings file;
    file.has_player_name = true;
    file.player_name = "Ada";
    file.has_fullscreen = file.has_skip_launcher = file.has_aspect_ratio = true;
    file.fullscreen = 1;
    file.skip_launcher = true;
    for (int p = 0; p < 2; p++) file.has_pad_device[p] = file.has_pad_mode[p] = file.has_pad_deadzone[p] = true;
    file.pad_device[0] = "keyboard";
    file.pad_device[1] = "Pad Pro 3";
    file.pad_mode[0] = 2;
    // Shown as 10 percent (3276 * 100 / 32767 is 9.998, rounded) and turned back into 3276. A
    // value of 3277 is also shown as 10 percent and would come back as 3276, so it could not be
    // used here.
    file.pad_deadzone[0] = 3276;
    file.pad_deadzone[1] = 32767;
    file.has_deadzone = true;
    // The shared key follows player 1 in the take-over, so it must equal pad_deadzone[0] for the
    // round trip to match.
    file.deadzone = 3276;
    file.has_render_thread = file.has_present_thread = file.has_frame_generation = true;
    file.render_thread = true;
    file.frame_generation = true;
    file.has_window_width = file.has_renderer = file.has_vsync = true;
    file.window_width = 1600;
    // host_launcher_renderer shows 0 as 0 only when its named argument is true; otherwise it
    // becomes 1. The key therefore has to be present in the file.
    file.renderer = 0;
    file.vsync = 0;
    file.has_frame_interpolation = file.has_frame_interpolation_fps = true;
    file.has_rewind_pad = file.has_save_state_menu_pad = file.has_fast_forward_pad = true;
    file.has_fast_forward_toggle_pad = true;
    file.rewind_pad = 5;
    file.fast_forward_toggle_pad = 1003;
    file.has_fast_forward_speed = file.has_fast_forward_mode = true;
    file.fast_forward_speed = 2.5;
    file.fast_forward_mode = true;
    file.has_enable1 = file.has_enable2 = file.has_multitap = file.has_multitap_analog = true;
    file.enable2 = false;
    file.multitap = false;
    file.multitap_analog = false;
    file.has_language = true;
    file.language = "fr";
    file.has_lobby_url = true;  // not the launcher's: kept as it is
    file.lobby_url = "wss://lobby.example";
    const fs::path path = m_pkg.exe_dir() / "settings.toml";
    ASSERT_TRUE(PSXZorvekV4::save_user_settings(path, file));
    // The comparison uses the settings as read back, not the object above, so it measures the trip
    // through the launcher and not what writing and reading the file may change.
    const UserSettings loaded = PSXZorvekV4::load_user_settings(path);

    HostStartupState st;
    // The settings hold a language code and the record an index. Both directions need the same
    // list: "fr" becomes 1 and then "fr" again.
    st.languages = m_st.languages;
    HostStartupOptions opt;
    testing::internal::CaptureStdout();
    // Has to run before the launcher is prepared: the record is built from the start-up state and
    // the host settings that this call fills from the file.
    ASSERT_EQ(host_apply_user_settings(m_pkg.argv0(), opt, host_title_setters_default(), &st), 1);
    HostLauncherPrep prep;
    testing::internal::CaptureStderr();
    host_launcher_prepare(m_pkg.argv0(), opt, st, &prep);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    LauncherTakeOverInputs in;
    in.argv0 = m_pkg.argv0();
    in.st = &st;
    // A fresh load serves as the base, because the take-over changes the settings it is given.
    // Keys that the launcher does not carry, such as the lobby address, come through from here.
    UserSettings back = PSXZorvekV4::load_user_settings(path);
    launcher_take_over_settings(prep.settings, in, &back);
    EXPECT_EQ(back, loaded);
    // The record only says "gamepad". The device's name comes back from the start-up state, which
    // is why in.st must be the state the file was applied to.
    EXPECT_EQ(back.pad_device[1], "Pad Pro 3");
    EXPECT_TRUE(back.fast_forward_mode);
}

TEST_F(LauncherTakeOver, FailedSaveLeavesTheOldFileWhole) {
    const std::string old = "[netplay]\nplayer_name = \"Old\"\n";
    const fs::path path = m_pkg.write("settings.toml", old);
    ZorvekLauncherCSettings r = plain_record();
    set_text(r.player_name, sizeof r.player_name, "New");
    m_in.answer = 1;
    // Makes the last step of the atomic save fail, when the new content would replace the old
    // file. The switch is process-wide and has to be set back before any other save.
    psx_atomic_fail_for_test(PSX_ATOMIC_FAIL_RENAME);
    testing::internal::CaptureStderr();
    const HostLauncherWriteBack back = host_launcher_write_back(r, m_in);
    const std::string err = testing::internal::GetCapturedStderr();
    psx_atomic_fail_for_test(PSX_ATOMIC_FAIL_NONE);
    EXPECT_FALSE(back.saved);
    // The result carries the new settings even though saved is false, so the caller can go on with
    // them.
    EXPECT_EQ(back.settings.player_name, "New") << "the values stay for the session";
    EXPECT_NE(err.find("could not save the launcher's settings"), std::string::npos) << err;
    EXPECT_EQ(psx_test_read_file(path.string()), old);
    size_t files = 0;
    // Counts names that begin with "settings.toml", so a temporary file named after the target
    // would be counted too. The comparison adds 0 or 1 for each entry.
    for (const auto &e : fs::directory_iterator(m_pkg.exe_dir()))
        files += e.path().filename().string().rfind("settings.toml", 0) == 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

// The answers at start-up.
class LauncherAnswer : public LauncherTakeOver {
protected:
    // Answers the launcher and returns the status: -1 lets the session start, while 0 or more is
    // the exit code to end with. m_opt and m_st are handed over by address, so a second call in
    // the same test starts from what the first one left.
    int answer(int a, const char *picked = "", std::string *out = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = host_launcher_answer(m_pkg.argv0(), &m_opt, a, m_record, picked, &m_st);
        const std::string o = testing::internal::GetCapturedStdout();
        // Ends the capture and drops the text; the tests look at standard output only.
        testing::internal::GetCapturedStderr();
        if (out) *out = o;
        return status;
    }
    fs::path settings_file() const { return m_pkg.exe_dir() / "settings.toml"; }
    HostStartupOptions m_opt;
    ZorvekLauncherCSettings m_record = plain_record();
};

TEST_F(LauncherAnswer, NoWindowStartsTheSessionWithoutTheRecord) {
    // The record carries a name so that ignoring it can be seen: it must reach neither the
    // settings file nor the start-up state.
    set_text(m_record.player_name, sizeof m_record.player_name, "Ada");
    EXPECT_EQ(answer(2), -1);
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_TRUE(m_st.player_name.empty());
}

TEST_F(LauncherAnswer, ClosedSavesTheSettingsAndEnds) {
    set_text(m_record.player_name, sizeof m_record.player_name, "Ada");
    m_record.volume = 35;
    std::string out;
    // A disc is passed on purpose although the window was closed. It must end up neither in the
    // settings nor in "disc.cfg".
    EXPECT_EQ(answer(1, "/games/sk.cue", &out), 0);
    EXPECT_NE(out.find("psxzorvek: launcher closed; exiting.\n"), std::string::npos) << out;
    const UserSettings saved = PSXZorvekV4::load_user_settings(settings_file());
    EXPECT_EQ(saved.player_name, "Ada");
    EXPECT_FALSE(saved.has_disc_path) << "a closed launcher plays no disc";
    EXPECT_EQ(host_volume_get(), 35);
    EXPECT_FALSE(fs::exists(m_pkg.exe_dir() / "bios.cfg"));
    EXPECT_FALSE(fs::exists(m_pkg.exe_dir() / "disc.cfg"));
}

TEST_F(LauncherAnswer, MultitapAnalogAlsoGoesIntoTheGameFile) {
    // Starts as true, so the record's 0 has to show as a change. The comparison below covers the
    // whole text, which proves that the other lines and the blank line are left as they were.
    const fs::path game = m_pkg.write("game.toml", "[game]\nname = \"Sk\"\n\n[controller]\nmultitap_analog = true\n");
    m_opt.game_config_path = game.c_str();
    m_st.config_path = game;
    m_record.multitap_analog = 0;
    EXPECT_EQ(answer(1), 0);
    EXPECT_EQ(psx_test_read_file(game), "[game]\nname = \"Sk\"\n\n[controller]\nmultitap_analog = false\n");
    EXPECT_FALSE(PSXZorvekV4::load_user_settings(settings_file()).multitap_analog);
    // From here the record asks for 1, but with digital pads forced the game file must keep the
    // false from the first answer.
    host_settings_update([](HostSettings &s) { s.force_digital_pads = 1; });
    m_record.multitap_analog = 1;
    EXPECT_EQ(answer(1), 0);
    EXPECT_NE(psx_test_read_file(game).find("multitap_analog = false"), std::string::npos) << "forced digital pads";
}

TEST_F(LauncherAnswer, PlayTakesSettingsBiosAndDiscOver) {
    // Holds one key that the launcher does not carry. The save has to merge into this file, not
    // replace it with the record's keys alone.
    m_pkg.write("settings.toml", "[video]\nfov_scale = 1.5\n");
    const fs::path dump = m_pkg.write("bios/scph1001.bin", std::string(512 * 1024, '\0'));
    const fs::path disc = m_pkg.write("games/sk.cue", "FILE \"sk.bin\" BINARY\n");
    set_text(m_record.bios_path, sizeof m_record.bios_path, dump.string());
    m_record.input_source[1] = 2;
    // The number and the name of the gamepad travel apart: the number goes to launcher_gamepad for
    // this session, the name to pad_device and into the settings file.
    m_record.pad_device[1] = 3;
    set_text(m_record.pad_guid[1], 40, "Stick");
    m_record.vsync = 2;
    EXPECT_EQ(answer(0, disc.c_str()), -1);
    EXPECT_EQ(m_st.pad_device[1], "Stick");
    EXPECT_EQ(m_st.launcher_gamepad[1], 3);
    // The choice reaches the running session, not just the file: launcher code 2 is host value 0.
    EXPECT_EQ(host_settings().video_vsync, 0);
    EXPECT_EQ(m_st.bios_path, fs::weakly_canonical(dump).string());
    EXPECT_EQ(m_st.current_disc, disc);
    EXPECT_EQ(read_cached_path(m_pkg.argv0(), "bios.cfg"), fs::weakly_canonical(dump));
    EXPECT_EQ(read_cached_path(m_pkg.argv0(), "disc.cfg"), disc);
    const UserSettings saved = PSXZorvekV4::load_user_settings(settings_file());
    EXPECT_EQ(saved.pad_device[1], "Stick");
    EXPECT_DOUBLE_EQ(saved.fov_scale, 1.5) << "a key the launcher does not carry stays";
    EXPECT_EQ(m_pkg.exe_dir() / saved.disc_path, disc) << "kept relative to the program's folder";
}

TEST_F(LauncherAnswer, PlayWithoutABiosForgetsTheRememberedOne) {
    m_st.bios_given = true;  // the settings named one
    // Plants a remembered BIOS. The record's own BIOS text is empty, which on play means that the
    // old entry must be forgotten.
    write_cached_path(m_pkg.argv0(), "bios.cfg", m_pkg.exe_dir() / "bios/old.bin");
    EXPECT_EQ(answer(0), -1);
    EXPECT_TRUE(read_cached_path(m_pkg.argv0(), "bios.cfg").empty());
    // The file stays, with an empty entry. Its presence keeps the next start from searching for a
    // retail image and adopting it again.
    EXPECT_TRUE(fs::exists(m_pkg.exe_dir() / "bios.cfg"));
    EXPECT_FALSE(m_st.bios_given) << "the session takes the bundled choice";
}

TEST_F(LauncherAnswer, AnAgreedMatchStartsTheSessionWithItsNetplayParameters) {
    // A reference into the record, so what is set here is part of what answer() passes on.
    ZorvekLauncherCNetplayLaunch &l = m_record.netplay_launch;
    l.valid = 1;
    l.local_seat = 1;
    l.reserved = -1;
    l.session_id = 31;
    l.player_count = l.seated = 2;
    l.plan_word = 3;
    // This endpoint is the one the session binds, and the guest's becomes its peer, as the checks
    // on the output and on m_opt.netplay.peer show.
    std::snprintf(l.host_endpoint, sizeof l.host_endpoint, "127.0.0.1:7102");
    std::snprintf(l.guest_endpoint, sizeof l.guest_endpoint, "127.0.0.1:7101");
    set_text(m_record.player_name, sizeof m_record.player_name, "Ada");
    std::string out;
    EXPECT_EQ(answer(0, "", &out), -1);
    EXPECT_EQ(m_opt.netplay.enabled, 1);
    EXPECT_EQ(m_opt.netplay.local_slot, 1);
    EXPECT_EQ(m_opt.netplay.session_id, 31u);
    EXPECT_STREQ(m_opt.netplay.peer, "127.0.0.1:7101");
    EXPECT_NE(out.find("psxzorvek: launcher netplay slot=1 slots=2 mask=0x3 bind=127.0.0.1:7102"), std::string::npos)
        << out;
    EXPECT_EQ(PSXZorvekV4::load_user_settings(settings_file()).player_name, "Ada") << "the settings are kept";
    EXPECT_EQ(g_netplay_from_lobby, 1) << "no outside front end handed the match over";
    // The fixture does not reset this global, so the test does it itself.
    g_netplay_from_lobby = 0;
}

TEST_F(LauncherAnswer, AMatchOnARetailBiosWithoutItsDumpEndsWithOneEvenWhenClosed) {
    // Closing normally ends with 0 and playing gives -1. With an agreed match whose BIOS dump is
    // absent, both have to end with 1.
    for (const int a : {0, 1}) {
        m_record.netplay_launch.valid = 1;
        // Set again in each round, because the answer clears the token, as the check below
        // confirms.
        ae_np_set_session_bios_token("scph1001", 0x5eed);
        EXPECT_EQ(answer(a), 1) << a;
        EXPECT_STREQ(ae_np_session_bios(), "") << a;
        EXPECT_EQ(m_opt.netplay.enabled, 0) << a;
    }
}

TEST_F(LauncherAnswer, EarlyExitEndsWithTheRegionalHandOff) {
    EXPECT_EQ(answer(4), 1) << "nothing pending";
    // With a hand-off in place its return value becomes the exit status, here 0 in place of the 1
    // above. The hook is process-wide and is taken out again below.
    PSXZorvekV4::regional::handoff_set_for_test([] { return 0; });
    EXPECT_EQ(answer(4), 0);
    PSXZorvekV4::regional::handoff_set_for_test(nullptr);
    EXPECT_FALSE(fs::exists(settings_file()));
}

// The Generate host's relaunch replaces the process: a hook that ends the child instead shows
// the path it was given.
[[noreturn]] void relaunch_shows_path(const char *path) {
    // The brackets make an empty path visible as "[]". The hook prints the path as a string, so it
    // counts on an empty one, not a null pointer, when there is no disc.
    std::fprintf(stderr, "relaunch with [%s]\n", path);
    // _exit does not flush the standard streams, so buffered output would be lost without this.
    std::fflush(stdout);
    // A status that the launcher code does not return in these tests, so seeing 7 proves that the
    // hook ran.
    _exit(7);
}

TEST_F(LauncherAnswer, RelaunchPassesThePickedDiscElseTheCurrentOne) {
    HostLauncherHooks hooks{};
    hooks.codegen_relaunch_or_exit = relaunch_shows_path;
    host_launcher_set_hooks(&hooks);
    // Each of these calls runs in a child process and ends it there. Changes made by the call do
    // not come back, so the hook and current_disc have to be set in the parent beforehand.
    EXPECT_EXIT(host_launcher_answer(m_pkg.argv0(), &m_opt, 3, m_record, "/games/new.cue", &m_st),
                ::testing::ExitedWithCode(7), "relaunch with \\[/games/new.cue\\]");
    m_st.current_disc = "/games/old.cue";
    EXPECT_EXIT(host_launcher_answer(m_pkg.argv0(), &m_opt, 3, m_record, "", &m_st), ::testing::ExitedWithCode(7),
                "relaunch with \\[/games/old.cue\\]");
    m_st.current_disc.clear();
    // A null pick is treated like an empty one, and with no current disc either the hook receives
    // an empty path.
    EXPECT_EXIT(host_launcher_answer(m_pkg.argv0(), &m_opt, 3, m_record, nullptr, &m_st),
                ::testing::ExitedWithCode(7), "relaunch with \\[\\]");
    // Without a hook the relaunch has nothing to start, and the program ends with 1 and a message.
    // This also takes the hook out for later tests.
    host_launcher_set_hooks(nullptr);
    EXPECT_EXIT(host_launcher_answer(m_pkg.argv0(), &m_opt, 3, m_record, "", &m_st), ::testing::ExitedWithCode(1),
                "no rebuilt program to relaunch");
}

}  // namespace
