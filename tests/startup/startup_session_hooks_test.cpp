// The hooks the session installs: the disc tray's disc-change hook and the mounted-disc pair
// the mod runtime reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cdrom.h"
#include "host_session_hooks.h"
#include "host_test_util.h"
#include "user_settings.h"

namespace fs = std::filesystem;

namespace {

struct DiscChange : ::testing::Test {
    HostPackage pkg;
    int selected = 1;
    std::string text;
    fs::path current;
    HostDiscChangeRecord rec{&selected, &text, &current, pkg.exe_dir() / "settings.toml"};

    std::string swap(int number, const char *path) {
        testing::internal::CaptureStdout();
        host_disc_change_hook(&rec, number, path);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(DiscChange, RemembersTheDiscAndKeepsOtherKeys) {
    pkg.write("settings.toml", "[video]\nrenderer = \"software\"\n");
    const std::string out = swap(2, "/games/disc2.cue");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(text, "/games/disc2.cue");
    EXPECT_EQ(current, fs::path("/games/disc2.cue"));
    const PSXZorvekV4::UserSettings u = PSXZorvekV4::load_user_settings(rec.settings_path);
    ASSERT_FALSE(u.parse_failed);
    EXPECT_TRUE(u.has_disc_selected);
    EXPECT_EQ(u.disc_selected, 2);
    EXPECT_EQ(u.disc_path, fs::path("/games/disc2.cue"));
    EXPECT_TRUE(u.has_renderer);
    EXPECT_EQ(u.renderer, 0);
    EXPECT_NE(out.find("Disc 2 inserted (2500 ms)"), std::string::npos) << out;
}

TEST_F(DiscChange, BrokenSettingsFileIsLeftUntouchedButTheMessageShows) {
    const std::string broken = "[video\nrenderer = 0\n";
    pkg.write("settings.toml", broken);
    const std::string out = swap(2, "/games/disc2.cue");
    EXPECT_EQ(psx_test_read_file(rec.settings_path), broken);
    EXPECT_EQ(selected, 2);
    EXPECT_NE(out.find("Disc 2 inserted"), std::string::npos) << out;
}

TEST(MountedDisc, NumberAndPathFollowTheRoster) {
    const char *paths[] = {"/d/one.cue", "/d/two.cue"};
    cdrom_disc_roster_set(paths, 2, 2);
    EXPECT_EQ(host_mounted_disc_number(), 2);
    EXPECT_STREQ(host_mounted_disc_path(), "/d/two.cue");
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(host_mounted_disc_number(), 0);
    EXPECT_EQ(host_mounted_disc_path(), nullptr);
}

}  // namespace
