// The player's identity: the display name and lobby URL the services set, saved into a
// "settings.toml" of the test's own; a file the TOML reader refuses stays byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "host_settings.h"
#include "lobby_services_internal.h"
#include "psx_test_tempdir.h"
#include "user_settings.h"

namespace {

class NetplayIdentity : public testing::Test {
protected:
    void SetUp() override {
        path = dir.path() / "settings.toml";
        host_settings_update([this](HostSettings &s) { s.lnch_settings_path = path.string(); });
    }
    void TearDown() override {
        psx_lobby_set_display_name("");
        host_settings_reset_for_test();
        ae_np_reset_for_test();
    }
    PSXZorvekV4::UserSettings saved() const { return PSXZorvekV4::load_user_settings(path); }
    PsxTempDir dir;
    std::filesystem::path path;
};

TEST_F(NetplayIdentity, ANameIsShownAndSavedBesideTheOtherSettings) {
    dir.write("settings.toml", "[video]\nwindow_width = 1600\n");
    EXPECT_EQ(ae_np_set_player_name(nullptr, "Nyla"), 0);
    EXPECT_STREQ(ae_np_player_name(nullptr), "Nyla");
    const PSXZorvekV4::UserSettings u = saved();
    ASSERT_FALSE(u.parse_failed) << u.syntax_error;
    EXPECT_TRUE(u.has_player_name);
    EXPECT_EQ(u.player_name, "Nyla");
    EXPECT_TRUE(u.has_window_width) << "the file's other keys stay";
    EXPECT_EQ(u.window_width, 1600u);
}

TEST_F(NetplayIdentity, AnEmptyOrMissingNameShowsPlayerAndSavesNothing) {
    for (const char *name : {"", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(ae_np_set_player_name(nullptr, name), 0);
        EXPECT_STREQ(ae_np_player_name(nullptr), "Player");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(NetplayIdentity, AnEmptyLobbyUrlStoresAndSavesTheDefault) {
    EXPECT_EQ(ae_np_set_lobby_url(nullptr, ""), 0);
    EXPECT_STREQ(ae_np_default_url(nullptr), psx_lobby_default_url());
    EXPECT_EQ(host_settings().lnch_lobby_url, psx_lobby_default_url());
    const PSXZorvekV4::UserSettings u = saved();
    EXPECT_TRUE(u.has_lobby_url);
    EXPECT_EQ(u.lobby_url, psx_lobby_default_url());
}

TEST_F(NetplayIdentity, AChosenLobbyUrlIsTheDefaultFromThenOn) {
    EXPECT_EQ(ae_np_set_lobby_url(nullptr, "ws://127.0.0.1:9/lobby"), 0);
    EXPECT_STREQ(ae_np_default_url(nullptr), "ws://127.0.0.1:9/lobby");
    EXPECT_EQ(saved().lobby_url, "ws://127.0.0.1:9/lobby");
}

TEST_F(NetplayIdentity, AFileWithASyntaxErrorStaysByteEqualWhileTheNameStillChanges) {
    const std::string broken = "[netplay]\nplayer_name = \"Old\nlobby_url = [\n";
    dir.write("settings.toml", broken);
    EXPECT_EQ(ae_np_set_player_name(nullptr, "Nyla"), 0);
    EXPECT_EQ(ae_np_set_lobby_url(nullptr, "ws://127.0.0.1:9/lobby"), 0);
    EXPECT_STREQ(ae_np_player_name(nullptr), "Nyla");
    EXPECT_EQ(psx_test_read_file(path), broken);
}

TEST_F(NetplayIdentity, NoSettingsPathSavesNothing) {
    host_settings_update([](HostSettings &s) { s.lnch_settings_path.clear(); });
    EXPECT_EQ(ae_np_set_player_name(nullptr, "Nyla"), 0);
    EXPECT_STREQ(ae_np_player_name(nullptr), "Nyla");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
