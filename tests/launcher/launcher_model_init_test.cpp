// Initialisation of the launcher model from the host's records, its repairs, the commit and the
// host's netplay service.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "launcher_fakes.h"
#include "psx_test_tempdir.h"
#include "launcher_model.h"

namespace {

// Checks how launcher_model_init turns the host's records and stored settings into a usable model,
// and what launcher_model_commit hands back. The tests zero the records, set the fields under
// test, run init and read the model. Init picks a profile, caps the player count, trims the disc
// list and repairs stored values that are out of range. Several tests run it again on the same
// model with other records and rely on old state being replaced. For netplay, a recording table
// notes which slots are called and when the service is switched.
std::unique_ptr<LauncherModel> make() { return std::make_unique<LauncherModel>(); }

TEST(LauncherModelInit, NullRecordsGiveTheDefaultLauncher) {
    auto m = make();
    // Keeps what init prints to stderr out of the test log. The capture must be ended by
    // GetCapturedStderr before another one begins; the text itself is dropped.
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_EQ(m->player_count, 2);
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->disc_count, 0);
    // With no discs there is no valid index, so the selection is -1 and not 0.
    EXPECT_EQ(m->disc_selected, -1);
    EXPECT_EQ(m->host.bios_choice_offered, 0);
    EXPECT_EQ(m->np_available, 0);
    EXPECT_EQ(m->result, 0);
    // ASSERT stops the test here, because the next check reads through this pointer.
    ASSERT_NE(m->profile, nullptr);
    EXPECT_STREQ(m->profile->id, "snes");
    EXPECT_STREQ(m->rom_file_name, "(none)");
    launcher_model_init(nullptr, nullptr, nullptr, nullptr);  // accepted
}

TEST(LauncherModelInit, OverARunningGameTheLauncherResumes) {
    ZorvekLauncherCGameInfo info{};
    info.in_game = 7;
    auto m = make();
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // Any nonzero in_game is meant as true, so 7 is stored as 1.
    EXPECT_EQ(m->resume_mode, 1);
    info.in_game = 0;
    // The second init on the same model must bring the flag back to 0, not leave it from the
    // first.
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m->resume_mode, 0);
}

struct ProfileCase {
    const char *name;
    const char *system;
    int host_players;
    int bios_offered;
    const char *want_id;
    int want_players;
};

class LauncherModelProfile : public ::testing::TestWithParam<ProfileCase> {};

// The name is matched without regard to case, and the profile then caps the host's count:
// PlayStation with 12 players gives 8, Super Nintendo with 4 gives 2. A count of 0 becomes 2 and
// -4 becomes 1. For an unknown name the BIOS offer decides: Saturn with it is psx and keeps 3
// players, without it snes and is capped to 2.
TEST_P(LauncherModelProfile, NameChoosesProfileAndCap) {
    const ProfileCase &c = GetParam();
    ZorvekLauncherCGameInfo info{};
    info.system_name = c.system;
    info.player_count = c.host_players;
    info.bios_choice_offered = c.bios_offered;
    auto m = make();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    EXPECT_STREQ(m->profile->id, c.want_id);
    EXPECT_EQ(m->player_count, c.want_players);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherModelProfile,
    ::testing::Values(ProfileCase{"psx_any_case", "PlayStation", 12, 0, "psx", 8},
                      ProfileCase{"psx_upper", "PLAYSTATION", 0, 0, "psx", 2},
                      ProfileCase{"snes_cap", "super nintendo", 4, 0, "snes", 2},
                      ProfileCase{"famicom_is_nes", "Famicom", 4, 0, "nes", 4},
                      ProfileCase{"genesis_short", "genesis", 6, 0, "genesis", 4},
                      ProfileCase{"gb_one", "GAME BOY", 3, 0, "gb", 1},
                      ProfileCase{"unknown_bios_host", "Saturn", 3, 1, "psx", 3},
                      ProfileCase{"unknown_plain", "Saturn", 3, 0, "snes", 2},
                      ProfileCase{"negative_players", "PLAYSTATION", -4, 0, "psx", 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherModelInit, OnlyLeadingDiscsWithAPathCountUpToEight) {
    // The third entry has an empty path, which ends the list at two. A null label is built from
    // the number, as in Disc 1, while a given label is kept.
    const ZorvekLauncherCDisc three[] = {{1, nullptr, "a.cue"}, {0, "Bonus", "b.cue"}, {3, nullptr, ""}};
    ZorvekLauncherCGameInfo info{};
    info.discs = three;
    info.disc_count = 3;
    auto m = make();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    EXPECT_EQ(m->disc_count, 2);
    EXPECT_STREQ(m->disc_label[0], "Disc 1");
    EXPECT_STREQ(m->disc_label[1], "Bonus");

    ZorvekLauncherCDisc nine[9];
    for (int i = 0; i < 9; i++) nine[i] = {i + 1, nullptr, "d.cue"};
    info.discs = nine;
    info.disc_count = 9;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    EXPECT_EQ(m->disc_count, 8);

    // Counting stops at the first entry without a path, so the usable second disc does not help
    // and the count is 0.
    const ZorvekLauncherCDisc none[] = {{1, nullptr, ""}, {2, nullptr, "b.cue"}};
    info.discs = none;
    info.disc_count = 2;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    EXPECT_EQ(m->disc_count, 0);
    EXPECT_EQ(m->discs, nullptr) << "without a leading disc the list is dropped";
}

// The lambdas capture nothing, so they convert to plain function pointers. offer may be null when
// the host record needs no change; store and check are called without a test and must be set.
struct RepairCase {
    const char *name;
    void (*offer)(ZorvekLauncherCGameInfo &);
    void (*store)(ZorvekLauncherCSettings &);
    void (*check)(const LauncherModel &);
};

// Kept at namespace scope because a lambda without captures cannot reach a local array, and
// because the host record stores a pointer to it.
const ZorvekLauncherCDisc kTwoDiscs[] = {{1, nullptr, "one.cue"}, {2, nullptr, "two.cue"}};

class LauncherModelRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(LauncherModelRepair, StoredValueIsRepaired) {
    const RepairCase &c = GetParam();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    if (c.offer) c.offer(info);
    ZorvekLauncherCSettings s{};
    s.rewind_depth = 100;
    s.rewind_interval = 4;
    s.vsync = 1;
    s.fmv_filter = 4;
    // Runs after the starting values above, so the case's own value replaces them before init sees
    // the settings.
    c.store(s);
    auto m = make();
    launcher_model_init(m.get(), &s, &info, nullptr);
    c.check(*m);
}

// Each case stores one kind of bad or borderline value and checks what init makes of it. Rewind
// interval 30 is kept while 7 becomes 15, and depth 75 becomes 50. Some repairs depend on the
// host's offer: width 1000 becomes 960 when window sizes are offered and otherwise stays 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherModelRepair,
    ::testing::Values(
        RepairCase{"interval_30_kept", nullptr, [](ZorvekLauncherCSettings &s) { s.rewind_interval = 30; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 30); }},
        RepairCase{"interval_7", nullptr, [](ZorvekLauncherCSettings &s) { s.rewind_interval = 7; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
        RepairCase{"depth_75", nullptr, [](ZorvekLauncherCSettings &s) { s.rewind_depth = 75; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
        RepairCase{"disc_9_of_two",
                   [](ZorvekLauncherCGameInfo &i) {
                       // Two discs are offered, so the stored number 9 matches neither, and the
                       // selection ends at index 1, the last disc.
                       i.discs = kTwoDiscs;
                       i.disc_count = 2;
                   },
                   [](ZorvekLauncherCSettings &s) { s.disc_number = 9; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.disc_selected, 1); }},
        RepairCase{"width_1000", [](ZorvekLauncherCGameInfo &i) { i.window_size_offered = 1; },
                   [](ZorvekLauncherCSettings &s) { s.window_width = 1000; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 960); }},
        RepairCase{"width_not_offered", nullptr, [](ZorvekLauncherCSettings &s) { s.window_width = 1000; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 1000); }},
        RepairCase{"interp_fps_60", nullptr, [](ZorvekLauncherCSettings &s) { s.interp_fps = 60; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.interp_fps, 0); }},
        RepairCase{"deadzone_47_steps", [](ZorvekLauncherCGameInfo &i) { i.deadzone_steps = 1; },
                   [](ZorvekLauncherCSettings &s) {
                       // With steps on, 47 becomes 45, a multiple of 5. The second value takes
                       // over the first one's result, so its own 10 is lost; in the next case 90
                       // is capped at 50 and copied the same way.
                       s.deadzone_pct[0] = 47;
                       s.deadzone_pct[1] = 10;
                   },
                   [](const LauncherModel &m) {
                       EXPECT_EQ(m.settings.deadzone_pct[0], 45);
                       EXPECT_EQ(m.settings.deadzone_pct[1], 45);
                   }},
        RepairCase{"deadzone_capped", [](ZorvekLauncherCGameInfo &i) { i.deadzone_steps = 1; },
                   [](ZorvekLauncherCSettings &s) { s.deadzone_pct[0] = 90; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.deadzone_pct[1], 50); }},
        RepairCase{"sensitivity_0_resets_mouse", [](ZorvekLauncherCGameInfo &i) { i.mouse_offered = 1; },
                   [](ZorvekLauncherCSettings &s) {
                       // A sensitivity of 0 counts as mouse settings that were never filled in, so
                       // the whole group goes to its defaults. The stored gamepad source and the
                       // binding in slot 2 are overwritten too. A nonzero value is just clamped,
                       // as 3.0 to 0.5 in the next case.
                       s.mouse_sensitivity = 0;
                       s.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
                       s.mouse_bind[2] = 1;
                   },
                   [](const LauncherModel &m) {
                       const ZorvekLauncherCSettings &s = m.settings;
                       EXPECT_EQ(s.input_source[0], LAUNCHER_INPUT_KEYBOARD);
                       EXPECT_EQ(s.mouse_aim, 1);
                       EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.06f);
                       EXPECT_EQ(s.mouse_invert_x, 0);
                       EXPECT_EQ(s.mouse_invert_y, 1);
                       EXPECT_EQ(s.mouse_bind[0], 0);
                       EXPECT_EQ(s.mouse_bind[1], 2);
                       EXPECT_EQ(s.mouse_bind[2], -1);
                   }},
        RepairCase{"sensitivity_clamped", [](ZorvekLauncherCGameInfo &i) { i.mouse_offered = 1; },
                   [](ZorvekLauncherCSettings &s) { s.mouse_sensitivity = 3.0f; },
                   [](const LauncherModel &m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
        RepairCase{"vsync_9", nullptr, [](ZorvekLauncherCSettings &s) { s.vsync = 9; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.vsync, 1); }},
        RepairCase{"memcard_off_and_on", nullptr,
                   [](ZorvekLauncherCSettings &s) {
                       // A negative value means off and becomes 0, while 7 becomes 1, so a plain
                       // nonzero test would get the first slot wrong.
                       s.memcard_enabled[0] = -1;
                       s.memcard_enabled[1] = 7;
                   },
                   [](const LauncherModel &m) {
                       EXPECT_EQ(m.settings.memcard_enabled[0], 0);
                       EXPECT_EQ(m.settings.memcard_enabled[1], 1);
                   }},
        RepairCase{"keyboard_player_digital", [](ZorvekLauncherCGameInfo &i) {
                       i.pad_modes_offered = 1;
                       i.analog_allowed = 1;
                   },
                   [](ZorvekLauncherCSettings &s) {
                       // Player 1 uses the keyboard and so gets digital mode 2, although analog is
                       // allowed and mode 1 was stored. Player 0 has no stored mode and gets 1.
                       s.input_source[1] = LAUNCHER_INPUT_KEYBOARD;
                       s.pad_mode[1] = 1;
                   },
                   [](const LauncherModel &m) {
                       EXPECT_EQ(m.settings.pad_mode[0], 1) << "mode 0 becomes 1";
                       EXPECT_EQ(m.settings.pad_mode[1], 2);
                   }},
        RepairCase{"fixed_pad_mode", [](ZorvekLauncherCGameInfo &i) {
                       // A fixed mode replaces the stored one for players beyond the first two as
                       // well, here at index 5.
                       i.pad_modes_offered = 1;
                       i.fixed_pad_mode = 2;
                   },
                   [](ZorvekLauncherCSettings &s) { s.pad_mode[5] = 1; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.pad_mode[5], 2); }},
        RepairCase{"shortcut_value_range", [](ZorvekLauncherCGameInfo &i) {
                       // The host's range applies to the stored value: 90 is above 50 and becomes
                       // 50.
                       i.shortcut_value_min = 10;
                       i.shortcut_value_max = 50;
                   },
                   [](ZorvekLauncherCSettings &s) { s.shortcut_value = 90; },
                   [](const LauncherModel &m) { EXPECT_EQ(m.settings.shortcut_value, 50); }}),
    [](const auto &i) { return std::string(i.param.name); });

// Fields initialisation may change; every other byte goes back as it came.
struct FieldSpan {
    // Covers the bytes from offset up to, but not including, offset + size.
    size_t offset, size;
};
#define SPAN(f) FieldSpan{offsetof(ZorvekLauncherCSettings, f), sizeof(ZorvekLauncherCSettings::f)}
// The byte comparison below accepts changes inside these fields alone. When init starts to repair
// another field, it must be added here or that test fails.
const FieldSpan kRepaired[] = {
    SPAN(netplay_list_index), SPAN(rewind_depth), SPAN(rewind_interval), SPAN(rom_patch_enabled),
    SPAN(rom_patch_path), SPAN(rom_patch_source), SPAN(rom_patch_sha1), SPAN(rom_patch_crc32), SPAN(option_flag),
    SPAN(shortcut_value), SPAN(netplay_launch), SPAN(memcard_enabled), SPAN(adaptive_view), SPAN(display_layout),
    SPAN(screen_kind), SPAN(texture_filter), SPAN(fmv_filter), SPAN(interp_fps), SPAN(vsync), SPAN(language),
};
#undef SPAN

TEST(LauncherModelCommit, CarriesEveryWordItDoesNotRepair) {
    ZorvekLauncherCSettings in;
    // The fixed seed yields the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(124);
    auto *bytes = reinterpret_cast<unsigned char *>(&in);
    for (size_t i = 0; i < sizeof in; i++) bytes[i] = (unsigned char)rng();
    in.player_name[0] = 'P';  // a name of its own: no netplay table is asked
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = make();
    launcher_model_init(m.get(), &in, &info, nullptr);
    ZorvekLauncherCSettings out;
    // Filled with a pattern first, so bytes that commit does not write show up as differences
    // instead of passing by chance as zeros.
    std::memset(&out, 0xEE, sizeof out);
    launcher_model_commit(m.get(), &out);
    const auto *got = reinterpret_cast<const unsigned char *>(&out);
    for (size_t i = 0; i < sizeof in; i++) {
        if (got[i] == bytes[i]) continue;
        bool repaired = false;
        // A changed byte is accepted when it lies in at least one listed span.
        for (const FieldSpan &f : kRepaired) repaired = repaired || (i >= f.offset && i < f.offset + f.size);
        EXPECT_TRUE(repaired) << "byte " << i << " changed";
    }
    // None of these fields is in kRepaired, so the loop covers them already. Naming them makes a
    // failure tell which field was lost and not just a byte number.
    EXPECT_EQ(out.ignore_aspect, in.ignore_aspect);
    EXPECT_EQ(out.display_aspect, in.display_aspect);
    EXPECT_EQ(out.audio_enabled, in.audio_enabled);
    EXPECT_EQ(std::memcmp(out.reserved_c, in.reserved_c, sizeof in.reserved_c), 0);
    const ZorvekLauncherCNetplayLaunch zero{};
    // netplay_launch is in kRepaired, so the loop would accept any content there. This check pins
    // it to all zeros.
    EXPECT_EQ(std::memcmp(&out.netplay_launch, &zero, sizeof zero), 0) << "the launch record is cleared";
    // Both calls must return without harm: one has no place to write to, the other no model to
    // read.
    launcher_model_commit(m.get(), nullptr);
    launcher_model_commit(nullptr, &out);
}

// The record points at the table inside np, so np must outlive the use of the record and of a
// model built from it.
ZorvekLauncherCGameInfo netplay_host(RecordingNetplay &np, int resume) {
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.netplay_offered = 1;
    info.netplay = &np.table;
    info.netplay_resume = resume;
    info.netplay_resume_endpoint = "203.0.113.5:7777";
    info.netplay_service = fake_netplay_service;
    return info;
}

TEST(LauncherModelNetplay, ResumeOnALiveLobbyCallsOnlyTheInitSlots) {
    RecordingNetplay np;
    np.in_lobby = 1;
    np.rollback = 0;
    np.input_delay = 4;
    ZorvekLauncherCGameInfo info = netplay_host(np, 1);
    auto m = make();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // Compares the exact set of slots, so one extra call fails the test. A set does not show order
    // or repeated calls.
    EXPECT_EQ(np.calls, (std::set<int>{1, 7, 16, 32, 39}));
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m->np_returned_to_lobby, 1);
    EXPECT_STREQ(m->np_resume_endpoint, "203.0.113.5:7777");
    // Rollback and input delay come from the live lobby's answers, 0 and 4.
    EXPECT_EQ(m->np_rollback, 0);
    EXPECT_EQ(m->np_input_delay, 4);
    EXPECT_STREQ(m->np_player_name, "Nyla");
    // The lobby name is derived from the player name that the table supplied.
    EXPECT_STREQ(m->host_lobby_name, "Nyla's Lobby");
    EXPECT_STREQ(m->np_lobby_url, "lobby.example:7000");
    // Init opens straight on the netplay page and must switch the service on itself, exactly once.
    EXPECT_EQ(np.service, (std::vector<int>{1}));

    RecordingNetplay rooms;
    rooms.in_lobby = 1;
    rooms.offer_room_slots();
    rooms.room_max = 12;
    rooms.rollback_allowed = 0;
    info = netplay_host(rooms, 1);
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // The same slots as before plus 116 and 117, which appear when the table offers its room
    // slots. Its answer of 12 is cut to a room size of 8.
    EXPECT_EQ(rooms.calls, (std::set<int>{1, 7, 16, 32, 39, 116, 117}));
    EXPECT_EQ(m->np_room_size, 8);
}

TEST(LauncherModelNetplay, ResumeOutsideALobbyStillOpensTheNetplayPage) {
    RecordingNetplay np;
    np.in_lobby = 0;
    ZorvekLauncherCGameInfo info = netplay_host(np, 1);
    auto m = make();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    // Without a lobby the endpoint given by the host is not taken over, though the netplay page
    // still opens.
    EXPECT_EQ(m->np_has_resume_endpoint, 0);
    EXPECT_EQ(np.calls.count(39), 0u) << "the rollback flag is read only inside a lobby";
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(m->np_returned_to_lobby, 0) << "leaving the netplay page ends the return";
}

TEST(LauncherModelNetplay, ViewSwitchesTheServiceOnOnceAndOffOnce) {
    RecordingNetplay np;
    ZorvekLauncherCGameInfo info = netplay_host(np, 0);
    auto m = make();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_LOBBY);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_DASHBOARD);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_DASHBOARD);
    // Four view changes give two switches. Netplay turns the service on, the lobby page keeps it
    // on without a new call, the dashboard turns it off, and the second dashboard call changes
    // nothing.
    EXPECT_EQ(np.service, (std::vector<int>{1, 0}));
    launcher_model_set_view(m.get(), 10);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD) << "values above 9 are ignored";

    ZorvekLauncherCGameInfo plain{};
    plain.netplay_service = fake_netplay_service;  // netplay not offered: the service stays off
    launcher_model_init(m.get(), nullptr, &plain, nullptr);
    // Cleared after init, so the check below sees just what set_view does.
    np.service.clear();
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
    EXPECT_TRUE(np.service.empty());
}

TEST(LauncherModelDefaults, RestoreCopiesTheSnapshotAndRepairs) {
    ZorvekLauncherCSettings defaults{};
    defaults.volume = 80;
    // The snapshot goes through the same repairs as stored settings: depth 75 becomes 50 and
    // run_ahead 9 becomes 4, while volume 80 and interval 30 pass unchanged.
    defaults.rewind_depth = 75;
    defaults.rewind_interval = 30;
    defaults.run_ahead = 9;
    ZorvekLauncherCGameInfo info{};
    info.settings_defaults = &defaults;
    ZorvekLauncherCSettings s{};
    s.volume = 20;
    auto m = make();
    launcher_model_init(m.get(), &s, &info, nullptr);
    ASSERT_TRUE(launcher_model_can_restore_defaults(m.get()));
    // The request opens the confirmation and no more; launcher_model_restore_defaults does the
    // copying and closes it.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 1);
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 30) << "the offered 30 is kept";
    EXPECT_EQ(m->settings.run_ahead, 4);
    EXPECT_EQ(m->restore_confirm_open, 0);

    // Starting again without a host record also drops the earlier snapshot, so the restore leaves
    // the stored volume of 20.
    launcher_model_init(m.get(), &s, nullptr, nullptr);
    EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 20) << "nothing to restore without a snapshot";
}

TEST(LauncherModelInit, GameFileFromTheSidecarWhenTheDefaultDoesNotOpen) {
    PsxTempDir dir;
    const auto game = dir.write("game.cue", "FILE x\n");
    // The sidecar holds the game's path on one line. The line end must not become part of
    // rom_path, which is compared with the exact path below.
    dir.write("rom.cfg", game.string() + "\n");
    const auto old = std::filesystem::current_path();
    // rom.cfg is looked up relative to the working directory, so the test has to move there before
    // init.
    std::filesystem::current_path(dir.path());
    auto m = make();
    launcher_model_init(m.get(), nullptr, nullptr, "missing.cue");
    // The working directory belongs to the whole process. It is put back before the checks so that
    // later tests do not run in the temporary directory.
    std::filesystem::current_path(old);
    EXPECT_EQ(m->rom_selected, 1);
    EXPECT_STREQ(m->rom_path, game.c_str());
    EXPECT_STREQ(m->rom_file_name, "game.cue");
    // The two dashes are the text for no size, so anything else shows that the found file was
    // measured.
    EXPECT_STRNE(m->rom_size_text, "--");
}

}  // namespace
