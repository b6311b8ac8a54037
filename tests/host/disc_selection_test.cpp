// The session's disc: roster, discovery near the executable, validation and the choice.
#include <gtest/gtest.h>

#include <fstream>

#include "bios_choice.h"
#include "disc_content.h"
#include "disc_fixtures.h"
#include "disc_selection.h"
#include "host_paths.h"
#include "host_settings.h"
#include "host_test_util.h"

namespace fs = std::filesystem;

namespace {

// ISO images whose SYSTEM.CNF names the given serial (ABCD-12345 -> ABCD_123.45).
fs::path serial_iso(const fs::path &dir, const std::string &name, const std::string &serial) {
    const std::string file = serial.substr(0, 4) + "_" + serial.substr(5, 3) + "." + serial.substr(8, 2);
    return disc_make_iso_files(dir, name, {{"SYSTEM.CNF", "BOOT = cdrom:\\" + file + ";1\r\n"}, {file, disc_exe_bytes()}});
}

// A package with the content lists and the roster serials reset around each test.
struct DiscPackage : HostPackage {
    DiscPackage() { reset(); }
    ~DiscPackage() { reset(); }
    static void reset() {
        PSXZorvekV4::required_disc_sha256().clear();
        PSXZorvekV4::required_disc_fps().clear();
        disc_serials_assign({}, {});
    }
};

std::string box_titles() {
    std::string t;
    for (const HostBoxCall &b : g_test_boxes) t += (t.empty() ? "" : "|") + b.title;
    return t;
}

}  // namespace

TEST(DiscRoster, IndexSelectionAndRegionLabels) {
    const std::vector<fs::path> roster = {"/d/Disc1.cue", "/d/disc2.cue"};
    EXPECT_EQ(roster_index_for_disc(roster, "/elsewhere/DISC2.chd"), 1);
    EXPECT_EQ(roster_index_for_disc(roster, "/d/disc3.cue"), -1);
    EXPECT_EQ(roster_index_for_disc(roster, ""), -1);
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/d/disc1.cue"), fs::path("/d/disc2.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/mine/DISC2.iso"), fs::path("/mine/DISC2.iso"));
    EXPECT_EQ(resolve_selected_disc(roster, 3, "/cur.cue"), fs::path("/cur.cue"));
    EXPECT_EQ(resolve_selected_disc({"/only.cue"}, 1, "/cur.cue"), fs::path("/cur.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 1, ""), fs::path("/d/Disc1.cue"));
    const std::pair<const char *, const char *> labels[] = {
        {"slus-00001", "(USA)"}, {"SCUS", "(USA)"}, {"LSP", "(USA)"},   {"SLES-1", "(Europe)"},
        {"SCES", "(Europe)"},    {"SLPM-1", "(Japan)"}, {"SCPS", "(Japan)"}, {"ESPM-1", ""}, {"SL", ""}};
    for (const auto &l : labels) EXPECT_EQ(region_label_from_serial(l.first), l.second) << l.first;
}

TEST(DiscRoster, ExpectedSerialPerDisc) {
    DiscPackage pkg;
    disc_serials_assign({"/d/disc1.cue", "/d/disc2.cue", "/d/disc3.cue"}, {"SLUS-00001", "", "SLUS-00003"});
    EXPECT_EQ(expected_serial_for_disc("/x/DISC3.bin", "SLUS-00009"), "SLUS-00003");
    EXPECT_EQ(expected_serial_for_disc("/x/disc2.bin", "SLUS-00009"), "SLUS-00009");
}

TEST(DiscDiscover, ScoresSerialOrderThenExtension) {
    DiscPackage pkg;
    const fs::path discs = pkg.exe_dir() / "discs";
    fs::create_directories(discs);
    serial_iso(pkg.exe_dir(), "roster_b.iso", "SLUS-00002");
    const fs::path own_iso = serial_iso(discs, "own.iso", "SLUS-00009");
    ASSERT_FALSE(own_iso.empty());
    // Roster order, not name order, ranks the roster serials: zeta (SLUS-00002) comes first.
    disc_serials_assign({"zeta.cue", "alpha.cue"}, {"SLUS-00002", "SLUS-00001"});
    serial_iso(pkg.exe_dir(), "roster_a.iso", "SLUS-00001");
    std::string matched;
    EXPECT_EQ(sk_discover_game_disc_near(pkg.exe_dir(), "", matched), pkg.exe_dir() / "roster_b.iso");
    EXPECT_EQ(matched, "SLUS-00002");
    // The game's own serial beats every roster serial; a .cue beats an .iso of the same serial.
    EXPECT_EQ(sk_discover_game_disc_near(pkg.exe_dir(), "slus-00009", matched), own_iso);
    EXPECT_EQ(matched, "SLUS-00009");
    const std::string raw = disc_cooked_to_form1(psx_test_read_file(own_iso));
    pkg.write("games/own.bin", raw);
    const fs::path cue = pkg.write("games/own.cue", "FILE \"own.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(sk_discover_game_disc_near(pkg.exe_dir(), "SLUS-00009", matched), cue);
    matched = "kept";
    disc_serials_assign({}, {});
    EXPECT_EQ(sk_discover_game_disc_near(pkg.exe_dir(), "", matched), fs::path());
    EXPECT_EQ(matched, "kept");
    EXPECT_EQ(sk_discover_game_disc_near(pkg.exe_dir(), "SCES-99999", matched), fs::path());
    EXPECT_EQ(matched, "");
}

TEST(DiscValidate, WrongSerialWarnsMissingRefuses) {
    DiscPackage pkg;
    const fs::path iso = serial_iso(pkg.exe_dir(), "g.iso", "SLUS-00001");
    testing::internal::CaptureStderr();
    const DiscImageCheck c = validate_disc_image(iso, "SLUS-00002");
    EXPECT_TRUE(c.opened && c.header_found);
    EXPECT_FALSE(c.serial_ok);
    EXPECT_EQ(c.message, "The disc header is readable, but it does not contain the expected game ID SLUS-00002 in the "
                         "early disc metadata.");
    EXPECT_TRUE(validate_disc_for_launch(iso, "SLUS-00002"));
    EXPECT_TRUE(validate_disc_for_launch(iso, "SLUS-00001"));
    EXPECT_FALSE(validate_disc_for_launch(pkg.exe_dir() / "gone.iso", ""));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(box_titles(), "Disc Image Warning|Disc Image Not Found");
    EXPECT_NE(g_test_boxes[1].text.find("Selected path:\n" + (pkg.exe_dir() / "gone.iso").string()), std::string::npos);
}

// An empty file is not a disc that was found: the start refuses it with the reason instead of
// booting an empty drive after calling it found and verified.
TEST(DiscValidate, EmptyImageIsRefused) {
    DiscPackage pkg;
    const fs::path empty = pkg.write("empty.iso", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, empty.c_str(), "", pkg.argv0()), fs::path());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(box_titles(), "Disc Image Not Found");
    EXPECT_EQ(g_test_boxes[0].text, "The disc image \"empty.iso\" is empty (0 bytes).\n\nSelected path:\n" + empty.string());
}

TEST(DiscRuntime, ArgumentConfiguredAndRemembered) {
    DiscPackage pkg;
    const fs::path iso = serial_iso(pkg.exe_dir() / "discs", "g.iso", "SLUS-00001");
    EXPECT_EQ(resolve_disc_for_runtime({}, iso.c_str(), "SLUS-00001", pkg.argv0()), iso);
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, "/no/such.iso", "SLUS-00001", pkg.argv0()), fs::path());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_test_pick_titles.empty());
    // A relative configured disc is found beside the executable.
    EXPECT_EQ(resolve_disc_for_runtime("discs/g.iso", nullptr, "SLUS-00001", pkg.argv0()), iso);
    // Remembered in disc.cfg.
    write_cached_path(pkg.argv0(), "disc.cfg", iso);
    EXPECT_EQ(resolve_disc_for_runtime({}, nullptr, "SLUS-00001", pkg.argv0()), iso);
    EXPECT_TRUE(g_test_pick_titles.empty());
}

// "--disc game.iso" boots game.iso: a sheet beside it that plays it as an audio track is
// another disc; one whose data track it is stands in for it, and the start says which.
TEST(DiscRuntime, NamedImageIsTheDiscAndACueStandsInOnlyForItsDataTrack) {
    DiscPackage pkg;
    const fs::path iso = serial_iso(pkg.exe_dir(), "game.iso", "SLUS-00001");
    pkg.write("data.bin", std::string(2352, '\0'));
    pkg.write("aaa.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                         "FILE \"game.iso\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_disc_for_runtime({}, iso.c_str(), "SLUS-00001", pkg.argv0()), iso);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("cue sheet"), std::string::npos);
    EXPECT_TRUE(g_test_boxes.empty()) << box_titles();

    pkg.write("song.bin", std::string(2352, '\0'));
    const fs::path cue = pkg.write("zzz.cue", "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                              "FILE \"song.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_disc_for_runtime({}, iso.c_str(), "SLUS-00001", pkg.argv0()), cue);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("psxzorvek: --disc " + iso.string() +
                                                          ": mounting the cue sheet " + cue.string() +
                                                          ", whose data track it is\n"),
              std::string::npos);
}

TEST(DiscRuntime, DialogChosenCancelledAndHeadless) {
    DiscPackage pkg;
    bios_choice_set_game_name("Zorvek");
    const fs::path iso = serial_iso(pkg.root(), "picked.iso", "SLUS-00001");
    g_test_picks = {pkg.root() / "missing.iso", iso};
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, nullptr, "SLUS-00001", pkg.argv0()), iso);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_test_pick_titles.size(), 2u);
    EXPECT_EQ(g_test_pick_titles[0], "Select Zorvek disc image (.cue / .bin / .img / .iso / .car / .chd)");
    EXPECT_EQ(box_titles(), "Disc Image Not Found");
    EXPECT_EQ(read_cached_path(pkg.argv0(), "disc.cfg"), iso);

    fs::remove(pkg.exe_dir() / "disc.cfg");
    EXPECT_EQ(resolve_disc_for_runtime({}, nullptr, "", pkg.argv0()), fs::path());  // no answer: cancelled
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, nullptr, "", pkg.argv0()), fs::path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot prompt for 'Select Zorvek disc image"), std::string::npos) << err;
    EXPECT_NE(err.find("Supply it on the command line:  --disc <path>"), std::string::npos);
    EXPECT_EQ(g_test_pick_titles.size(), 3u);
}

TEST(DiscRuntime, ContentRefusalInTheDialogIsShown) {
    DiscPackage pkg;
    const fs::path right = serial_iso(pkg.root(), "right.iso", "SLUS-00001");
    const fs::path wrong = pkg.root() / "wrong.iso";
    std::ofstream(wrong, std::ios::binary) << psx_test_read_file(right) << "changed";
    PSXZorvekV4::required_disc_sha256() = {host_test_sha256sum(right)};
    g_test_picks = {wrong, right};
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, nullptr, "SLUS-00001", pkg.argv0()), right);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(box_titles(), "Disc Image Not Accepted");
    EXPECT_EQ(g_test_boxes[0].text.rfind("Unsupported disc image. Use the verified original disc;", 0), 0u);
    EXPECT_NE(err.find("psxzorvek: Unsupported disc image."), std::string::npos);
}

TEST(DiscRuntime, PersistedAndSessionPaths) {
    DiscPackage pkg;
    EXPECT_EQ(resolve_persisted_disc_path("", "/base"), fs::path());
    EXPECT_EQ(resolve_persisted_disc_path("d/x.iso", "/base"), fs::path("/base/d/x.iso"));
    EXPECT_EQ(session_disc_path("/stock.cue"), fs::path("/stock.cue"));
}

TEST(DiscModSpeed, AcceptsRangesAndRejectsTheRest) {
    psx_mod_disc_speed_reset();
    EXPECT_EQ(psx_mod_set_disc_speed(4, 0), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 4);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 256), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_disc_speed(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 257), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxzorvek: mod rejected disc speed (divisor 1025, instant budget 0)\n"
              "psxzorvek: mod rejected disc speed (divisor 0, instant budget 0)\n"
              "psxzorvek: mod rejected disc speed (divisor 0, instant budget 257)\n");
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    psx_mod_disc_speed_reset();
}
