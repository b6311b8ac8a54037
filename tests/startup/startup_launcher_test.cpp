// What the launcher window is shown: the flat record's conversions, the game record, the BIOS
// shown and adopted on a first run, the disc list and the setup checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bios_test_util.h"
#include "bios_choice.h"
#include "disc_verdict.h"
#include "host_settings.h"
#include "host_paths.h"
#include "host_test_util.h"
#include "launcher_bridge_state.h"
#include "launcher_game_file.h"
#include "launcher_game_info.h"
#include "launcher_prepare.h"
#include "player_devices.h"
#include "psx_bios_backend.h"

namespace fs = std::filesystem;

namespace {

// Shared by the conversion tests below. A conversion with one argument ignores b. The name becomes
// the test's suffix, so it must be unique within its suite and made of letters, digits and
// underscores.
struct IntCase {
    const char *name;
    int a, b;
    int want;
};

class LauncherWindowScale : public ::testing::TestWithParam<IntCase> {};
TEST_P(LauncherWindowScale, WidthOver320Clamped) {
    // Whole multiples of 320, held to 1 to 4: 1000 / 320 = 3.125 gives 3, 200 gives 0 and is
    // raised to 1, and 1600 gives 5 and is lowered to 4.
    EXPECT_EQ(host_launcher_window_scale(GetParam().a), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Cases, LauncherWindowScale,
                         ::testing::Values(IntCase{"w200", 200, 0, 1}, IntCase{"w1000", 1000, 0, 3},
                                           IntCase{"w1600", 1600, 0, 4}, IntCase{"w0", 0, 0, 1}),
                         [](const auto &i) { return std::string(i.param.name); });

class LauncherDeadzone : public ::testing::TestWithParam<IntCase> {};
TEST_P(LauncherDeadzone, RawToRoundedPercent) {
    // The share of 32767 in percent: 3277 gives 10.001 and is shown as 10, 16384 gives 50.002 and
    // is shown as 50.
    EXPECT_EQ(host_launcher_deadzone_percent((uint32_t)GetParam().a), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Cases, LauncherDeadzone,
                         ::testing::Values(IntCase{"default", 3277, 0, 10}, IntCase{"full", 32767, 0, 100},
                                           IntCase{"zero", 0, 0, 0}, IntCase{"half", 16384, 0, 50}),
                         [](const auto &i) { return std::string(i.param.name); });

class LauncherAspect : public ::testing::TestWithParam<IntCase> {};
// The ratio decides, not the exact pair: 32:18 gets the same code as 16:9.
TEST_P(LauncherAspect, Code) { EXPECT_EQ(host_launcher_aspect_code(GetParam().a, GetParam().b), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Cases, LauncherAspect,
                         ::testing::Values(IntCase{"ultrawide", 21, 9, 2}, IntCase{"wide", 16, 9, 1},
                                           IntCase{"wide_doubled", 32, 18, 1}, IntCase{"classic", 4, 3, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherRecordValues, RendererAndVsync) {
    // vulkan says whether Vulkan can be offered, named whether the settings name a renderer
    // themselves.
    struct Case { int renderer; bool vulkan, named; int want; };
    // Renderer 2 is kept only where Vulkan is offered, and 0 only when it was named. Unset (-1),
    // unknown (3) and the rest are shown as 1.
    const Case cases[] = {{-1, false, false, 1}, {2, false, true, 1}, {2, true, true, 2}, {3, true, true, 1},
                          {0, false, false, 1}, {0, false, true, 0}, {1, false, false, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(host_launcher_renderer(c.renderer, c.vulkan, c.named), c.want)
            << c.renderer << " vulkan=" << c.vulkan << " named=" << c.named;
    // The reverse of launcher_take_over_vsync. Host values 1 and 2 both become code 1, so the way
    // back needs the current value to tell them apart.
    EXPECT_EQ(host_launcher_vsync_mode(0), 2);
    EXPECT_EQ(host_launcher_vsync_mode(-1), 3);
    EXPECT_EQ(host_launcher_vsync_mode(1), 1);
    EXPECT_EQ(host_launcher_vsync_mode(2), 1);
}

TEST(LauncherRecordValues, InputSourceFromDeviceText) {
    struct Case { const char *device; int want; };
    // Case and surrounding blanks do not matter, and an empty or blank text counts as no device.
    // Text that is neither "none" nor "keyboard", "auto" included, is a gamepad.
    const Case cases[] = {{"  KeyBoard \t", 1}, {"NONE", 0}, {"", 0}, {"   ", 0}, {"auto", 2}, {"Pad Pro 3", 2}};
    for (const Case &c : cases)
        EXPECT_EQ(PSXZorvekV4::launcher_source_from_device(c.device), c.want) << '"' << c.device << '"';
}

class LauncherGameInfo : public ::testing::Test {
protected:
    void SetUp() override { host_settings_reset_for_test(); }
    void TearDown() override { host_settings_reset_for_test(); }
    // Fills a zeroed record for a title called "Game". The language list is null although its
    // count is 3, which one test below relies on, and the title's pad mode is 2.
    ZorvekLauncherCGameInfo fill(int players, int vulkan, int pad_lock = 0) {
        ZorvekLauncherCGameInfo info{};
        ae_fill_psx_launcher_game_info(&info, "Game", nullptr, players, vulkan, pad_lock, 2, nullptr, 3);
        return info;
    }
};

TEST_F(LauncherGameInfo, NetplayTableOnlyForTwoPlayers) {
    ZorvekLauncherCGameInfo one = fill(1, 0);
    EXPECT_EQ(one.netplay_offered, 0);
    EXPECT_EQ(one.netplay, nullptr);
    // The bridge's flag is global and describes the latest fill, so it has to be checked before
    // the record for two players is made.
    EXPECT_FALSE(g_launcher_bridge.netplay_available);
    ZorvekLauncherCGameInfo two = fill(2, 0);
    EXPECT_EQ(two.netplay_offered, 1);
    EXPECT_EQ(two.netplay, &g_lnch_netplay_callbacks);
    EXPECT_TRUE(g_launcher_bridge.netplay_available);
    EXPECT_EQ(g_lnch_game_players, 2);
}

TEST_F(LauncherGameInfo, RendererLabelsFollowVulkanOffer) {
    ZorvekLauncherCGameInfo no = fill(1, 0);
    EXPECT_EQ(no.renderer_count, 2);
    ZorvekLauncherCGameInfo yes = fill(1, 1);
    // Stops the test here if the count is wrong, since the labels are read by index below.
    ASSERT_EQ(yes.renderer_count, 3);
    EXPECT_STREQ(yes.renderer_labels[1], "OpenGL (Recommended)");
    EXPECT_STREQ(yes.renderer_labels[2], "Vulkan");
}

TEST_F(LauncherGameInfo, FixedFieldsAndMissingLanguages) {
    ZorvekLauncherCGameInfo info = fill(1, 0, 1);
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_STREQ(info.system_name, "PLAYSTATION");
    EXPECT_STREQ(info.media_noun, "Disc");
    EXPECT_EQ(info.pad_modes_offered, 1);
    EXPECT_EQ(info.analog_allowed, 0);
    EXPECT_EQ(info.fixed_pad_mode, 2);
    EXPECT_EQ(info.languages, nullptr);
    EXPECT_EQ(info.language_count, 0) << "a null list counts as none, whatever the count";
    EXPECT_EQ(info.disc_verify, &ae_disc_verify);
    EXPECT_EQ(info.bios_verify, &ae_bios_verify);
    EXPECT_EQ(info.shortcut_count, 4);
    EXPECT_EQ(info.shortcut_value_min, 10);
    EXPECT_EQ(info.shortcut_value_max, 50);
    EXPECT_EQ(info.shortcut_value_step, 10);  // tenths: the page's decimal 1.0x to 5.0x
    EXPECT_EQ(info.shortcut_pad_defaults, nullptr) << "no direct shortcut in the title";
    EXPECT_EQ(info.shortcut_pad_number, 0);
    EXPECT_EQ(info.artwork_path, nullptr);
}

TEST_F(LauncherGameInfo, DirectShortcutReplacesItsPadDefault) {
    host_settings_update([&](HostSettings &s) {
        // An index into the four pad shortcuts: 2 is fast forward, so its default 1528 gives way
        // to 1008 while the other three keep theirs.
        s.title_direct_shortcut = 2;
        s.title_direct_button = 3;
    });
    ZorvekLauncherCGameInfo info = fill(1, 0);
    ASSERT_NE(info.shortcut_pad_defaults, nullptr);
    const int32_t want[4] = {1272, 2040, 1008, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(info.shortcut_pad_defaults[i], want[i]) << i;
    EXPECT_EQ(info.shortcut_pad_number, 3);
}

TEST(LauncherMemcard, MissingFileIsAnInvalidCardWithNoBlocks) {
    HostPackage pkg;
    ZorvekLauncherCMemcard card;
    // Filled with a pattern so that the zeros checked below must have been written by the call and
    // were not there before.
    std::memset(&card, 0x55, sizeof card);
    // 1 means that the card record was filled in, even if it says "invalid". An empty path or a
    // missing record gives 0.
    EXPECT_EQ(ae_memcard_inspect((pkg.exe_dir() / "nope.mcd").c_str(), &card), 1);
    EXPECT_EQ(card.valid, 0);
    EXPECT_EQ(card.used_blocks, 0);
    EXPECT_EQ(ae_memcard_inspect("", &card), 0);
    EXPECT_EQ(ae_memcard_inspect("x", nullptr), 0);
}

// Runs the launcher's preparation for a program folder of its own. The BIOS registry and the host
// settings are process-wide, so both are put back before and after each test.
class LauncherPrepare : public ::testing::Test {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        psx_bios_registry_test_reset(nullptr, 0);
    }
    void TearDown() override {
        psx_bios_registry_test_reset(nullptr, 0);
        host_settings_reset_for_test();
    }
    // Prepares into m_prep and swallows the messages, or hands them over when err is given. Tests
    // that prepare a second time use a record of their own, so nothing from the first can pass for
    // a new result.
    void prepare(std::string *err = nullptr) {
        testing::internal::CaptureStderr();
        host_launcher_prepare(m_pkg.argv0(), m_opt, m_st, &m_prep);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
    }
    HostPackage m_pkg;
    HostStartupOptions m_opt;
    HostStartupState m_st;
    HostLauncherPrep m_prep;
};

TEST_F(LauncherPrepare, FirstRunAdoptsARetailImageAndRemembersIt) {
    // An image of 524288 bytes made to carry the given checksum. No "bios.cfg" exists yet, which
    // is what makes this a first run.
    const fs::path dump = m_pkg.write("bios/SCPH1001.BIN",
                                      bios_test_as_string(bios_test_image_with_crc(524288, 0x37157331u, 1)));
    std::string err;
    prepare(&err);
    EXPECT_NE(err.find("psxzorvek: setup adopted retail BIOS " + dump.string() + "\n"), std::string::npos) << err;
    EXPECT_EQ(read_cached_path(m_pkg.argv0(), "bios.cfg"), dump);
    // The record shows the canonical path, while "bios.cfg" keeps the path as it was found. The
    // two can differ when the folder is reached through a symbolic link.
    EXPECT_STREQ(m_prep.settings.bios_path, fs::weakly_canonical(dump).c_str());
    EXPECT_TRUE(m_prep.bios_good);
    EXPECT_EQ(m_prep.info.start_in_setup, 1) << "no disc";

    // With "bios.cfg" present, nothing is discovered again.
    fs::remove(m_pkg.exe_dir() / "bios.cfg");
    // An empty entry counts as a remembered choice, so the image is not adopted again although it
    // still lies in the same folder.
    m_pkg.write("bios.cfg", "\n");
    HostLauncherPrep again;
    testing::internal::CaptureStderr();
    host_launcher_prepare(m_pkg.argv0(), m_opt, m_st, &again);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("adopted"), std::string::npos);
    EXPECT_STREQ(again.settings.bios_path, "");
}

// The launcher's built-in choice is remembered as an empty line: the next start keeps it although
// a retail dump lies beside the executable.
TEST_F(LauncherPrepare, LauncherBuiltInChoiceOutlastsARetailDumpBesideTheExecutable) {
    m_pkg.write("bios/SCPH1001.BIN", bios_test_as_string(bios_test_image_with_crc(524288, 0x37157331u, 1)));
    const fs::path cwd = fs::current_path();
    // The launcher saves its choice with the package's root as the current directory. That
    // directory is process-wide, so it is put back before the checks, where a failure could
    // otherwise leave it changed.
    fs::current_path(m_pkg.root());
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.bios_choice_offered = 1;
    auto model = std::make_unique<LauncherModel>();
    testing::internal::CaptureStderr();
    launcher_model_init(model.get(), nullptr, &info, nullptr);
    testing::internal::GetCapturedStderr();
    lm_persist_setup_sidecars(model.get());
    fs::current_path(cwd);
    // A single empty line, the same content that other tests here write by hand to stand for a
    // choice already made.
    EXPECT_EQ(psx_test_read_file(m_pkg.exe_dir() / "bios.cfg"), "\n");
    std::string err;
    prepare(&err);
    EXPECT_EQ(err.find("adopted"), std::string::npos) << err;
    EXPECT_STREQ(m_prep.settings.bios_path, "");
}

TEST_F(LauncherPrepare, MissingGivenBiosIsDroppedAndSetupNeeded) {
    // Keeps the first-run search out of the way, so the empty BIOS below comes from the missing
    // file alone.
    m_pkg.write("bios.cfg", "\n");
    // Never created. A path that was given but does not exist must be left out of both the record
    // and the view, and the launcher opens in setup.
    m_st.bios_path = (m_pkg.exe_dir() / "gone.bin").string();
    m_st.bios_given = true;
    prepare();
    EXPECT_STREQ(m_prep.settings.bios_path, "");
    EXPECT_FALSE(m_prep.view.has_bios_path);
    EXPECT_EQ(m_prep.info.start_in_setup, 1);
}

struct RematchCase {
    const char *name;
    const char *remembered;  // "bios.cfg" entry beside the executable; "@" names a real image
    // Host values going in. The wanted numbers below are the launcher's codes, so a vsync of 0 is
    // expected as 2 and -1 as 3.
    int renderer, vsync;
    const char *want_bios;  // "@": the canonical real image; else beside the executable
    int want_renderer, want_vsync_mode;
};

class LauncherPrepareRematch : public LauncherPrepare, public ::testing::WithParamInterface<RematchCase> {};

TEST_P(LauncherPrepareRematch, RemembersBiosKeepsSoftwareAndSkipsTheSetupChecks) {
    const RematchCase &c = GetParam();
    // Only 1024 bytes of filler: the rematch shows a remembered path without requiring a usable
    // image.
    const fs::path image = m_pkg.write("bios/mine.bin", std::string(1024, 'b'));
    // A null entry writes no "bios.cfg" at all, which differs from a file with an empty entry.
    if (c.remembered)
        write_cached_path(m_pkg.argv0(), "bios.cfg",
                          std::string(c.remembered) == "@" ? image : m_pkg.exe_dir() / c.remembered);
    // Given on the command line: the rematch shows the remembered one, never this.
    m_st.bios_path = image.string();
    // If the rematch used the given path, the rows with "gone/old.bin" or with nothing remembered
    // would show mine.bin.
    m_st.bios_given = true;
    host_settings_update([&](HostSettings &s) { s.video_renderer = c.renderer; });
    testing::internal::CaptureStderr();
    // vsync is passed as an argument, while the renderer is read from the host settings set just
    // above.
    host_launcher_prepare_rematch(m_pkg.argv0(), m_opt, m_st, c.vsync, &m_prep);
    testing::internal::GetCapturedStderr();
    const std::string w = c.want_bios;
    // "@" becomes the canonical image, an empty text stays empty, and other text is a path beside
    // the executable. The remembered file that does not exist is still shown as it was stored.
    const std::string want = w == "@" ? fs::weakly_canonical(image).string()
                             : w.empty() ? w : (m_pkg.exe_dir() / w).string();
    EXPECT_STREQ(m_prep.settings.bios_path, want.c_str());
    EXPECT_EQ(m_prep.settings.renderer, c.want_renderer);
    EXPECT_EQ(m_prep.settings.vsync, c.want_vsync_mode);
    // Holds for the rows without a usable BIOS too, and although no disc is set: a rematch goes
    // past the setup pages.
    EXPECT_EQ(m_prep.info.start_in_setup, 0);
    EXPECT_EQ(m_prep.window_title, "PSX - Launcher");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherPrepareRematch,
    ::testing::Values(RematchCase{"remembered_image", "@", 0, 1, "@", 0, 1},
                      RematchCase{"remembered_missing", "gone/old.bin", 1, 0, "gone/old.bin", 1, 2},
                      RematchCase{"nothing_remembered", nullptr, 9, -1, "", 1, 3},
                      RematchCase{"negative_renderer", nullptr, -1, 1, "", 1, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(LauncherPrepare, SettingsRecordFromEffectiveValues) {
    m_pkg.write("bios.cfg", "\n");
    // Each value here needs a conversion: 1000 pixels become scale 3, vsync -1 becomes code 3, and
    // a speed of 2.55 is 25.5 tenths, shown as 26.
    host_settings_update([&](HostSettings &s) {
        s.video_win_w = 1000;
        s.video_vsync = -1;
        s.fast_forward_preference = 2.55;
        s.hotkey_pad_rewind = 50;  // not a pad hotkey code: the default is shown
    });
    m_st.game_name = "Title";
    // The region label is derived from the serial: this prefix gives "(USA)".
    m_st.game_id = "SLUS-00001";
    m_st.pad_device[0] = "Pad Pro";
    m_st.pad_device[1] = "gamepad";
    m_st.pad_deadzone[0] = 32767;
    m_st.enable2 = false;
    m_st.memcard_dir = m_pkg.exe_dir() / "saves";
    // Slot 1 names its card and slot 2 does not, so slot 2 has to fall back to "card2.mcd" in the
    // card folder. It is shown even though the slot is switched off.
    m_st.card1 = m_pkg.exe_dir() / "mine.mcd";
    m_st.languages = {{"en", "English"}, {"fr", "Français"}};
    m_st.language = "fr";
    m_st.players = 2;
    // Longer than the record's field of 64 bytes: 63 characters and the terminating zero remain.
    m_st.player_name = std::string(100, 'p');
    prepare();
    const ZorvekLauncherCSettings &s = m_prep.settings;
    EXPECT_EQ(m_prep.window_title, "Title - Launcher");
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.window_width, 1000);
    EXPECT_EQ(s.vsync, 3);
    EXPECT_EQ(s.shortcut_value, 26);
    EXPECT_EQ(s.shortcut_pad[0], 1272);
    EXPECT_EQ(s.input_source[0], 2);
    EXPECT_EQ(m_prep.view.pad_device[0], "Pad Pro") << "the device name stays with the host";
    EXPECT_EQ(s.deadzone_pct[0], 100);
    EXPECT_EQ(s.input_source[1], 2);
    EXPECT_EQ(s.memcard_enabled[0], 1);
    EXPECT_EQ(s.memcard_enabled[1], -1);
    EXPECT_STREQ(s.memcard_path[0], (m_pkg.exe_dir() / "mine.mcd").c_str());
    EXPECT_STREQ(s.memcard_path[1], (m_pkg.exe_dir() / "saves" / "card2.mcd").c_str());
    EXPECT_EQ(s.language, 1);
    EXPECT_STREQ(m_prep.info.region_label, "(USA)");
    EXPECT_EQ(std::strlen(s.player_name), 63u);
    EXPECT_EQ(s.audio_rate, 44100);
    // The names are read by index on the next line, so a wrong count has to stop the test first.
    ASSERT_EQ(m_prep.info.language_count, 2);
    EXPECT_STREQ(m_prep.info.languages[1], "Français");
    EXPECT_EQ(m_prep.info.netplay_offered, 1);
    EXPECT_EQ(host_settings().offline_pad_count, 2);
    // The preparation also fills globals that the launcher's callbacks use, not just the record.
    // They keep the values of the latest call.
    EXPECT_EQ(g_lnch_netplay_game_name, "Title");
    EXPECT_EQ(g_launcher_bridge.expected_serial, "SLUS-00001");
}

TEST_F(LauncherPrepare, DiscListOnlyForARosterOfSeveral) {
    m_pkg.write("bios.cfg", "\n");
    // With one disc there is nothing to choose between, so both the count and the pointer stay
    // empty.
    m_st.roster = {m_pkg.exe_dir() / "one.cue"};
    prepare();
    EXPECT_EQ(m_prep.info.disc_count, 0);
    EXPECT_EQ(m_prep.info.discs, nullptr);
    m_st.roster = {m_pkg.exe_dir() / "one.cue", m_pkg.exe_dir() / "two.cue"};
    HostLauncherPrep two;
    testing::internal::CaptureStderr();
    host_launcher_prepare(m_pkg.argv0(), m_opt, m_st, &two);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(two.info.disc_count, 2);
    // Discs are numbered from 1, so index 1 carries number 2. Neither file exists: the list is
    // made from the roster's paths alone.
    EXPECT_EQ(two.info.discs[1].number, 2);
    EXPECT_STREQ(two.info.discs[1].default_path, (m_pkg.exe_dir() / "two.cue").c_str());
}

TEST_F(LauncherPrepare, PrepareDiscJobNeedsTheScript) {
    m_pkg.write("bios.cfg", "\n");
    prepare();
    EXPECT_EQ(m_prep.info.prepare_disc, nullptr);
    // The script's presence is enough to offer the job; its content is just a comment line and is
    // not run here.
    m_pkg.write("tools/prepare_disc.py", "#\n");
    HostLauncherPrep with;
    testing::internal::CaptureStderr();
    host_launcher_prepare(m_pkg.argv0(), m_opt, m_st, &with);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(with.info.prepare_disc, &ae_prepare_disc);
    EXPECT_STREQ(with.info.prepare_disc_label, "Convert 2448-byte dump…");
}

}  // namespace
