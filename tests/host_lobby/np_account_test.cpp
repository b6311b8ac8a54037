// The launcher's account: the account client follows the chosen lobby server, keeps the
// credentials in the player's config folder (never beside the program), and the pump shows a
// signed-in player's handle as the display name. Against the account tests' fake lobby server on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "host_settings.h"
#include "launcher_fakes.h"
#include "lobby_services_internal.h"
#include "znet_account_fixture.h"
#include "znet_fake_lobby.h"

namespace {

using nlohmann::json;

json sign_in_script(const char *handle) {
    const json profile = {{"session", "sess-1"}, {"handle", handle}, {"discord_username", "rook#1"},
                          {"netplay_secret", "acct-secret-9Qx7"}, {"player_id", "p-42"}};
    return json{{"/auth/discord/start", json::array({answer(200, {{"url", "https://lobby.example/a"}, {"code", "c"}})})},
                {"/auth/discord/poll", json::array({answer(202, json::object()), answer(200, profile)})}};
}

class NetplayAccount : public AccountTest {
protected:
    void TearDown() override {
        psx_lobby_set_display_name("");
        ae_np_reset_for_test();
        host_settings_reset_for_test();
        AccountTest::TearDown();
    }
    // Points the services at the lobby and signs in there.
    void sign_in(FakeLobby &lobby) {
        ASSERT_TRUE(lobby.ok());
        ASSERT_EQ(ae_np_set_lobby_url(nullptr, lobby.url().c_str()), 0);
        ASSERT_EQ(znet_account_login_begin(), 0);
        finish();
        ASSERT_EQ(znet_account_state(), ZNET_ACCOUNT_SIGNED_IN) << znet_account_error();
    }
    LauncherSandbox sandbox;
};

TEST_F(NetplayAccount, TheCredentialsStayInTheConfigFolderNotBesideTheProgram) {
    FakeLobby lobby(sign_in_script("Rook").dump());
    sign_in(lobby);
    EXPECT_TRUE(std::filesystem::exists(secret_file()));
    EXPECT_EQ(mode_of(secret_file()), 0600u);
    EXPECT_FALSE(std::filesystem::exists(sandbox.exe_dir() / "netplay_secret"));
}

TEST_F(NetplayAccount, ASignedInHandleReplacesTheDisplayNameOnTheNextPump) {
    FakeLobby lobby(sign_in_script("alpha").dump());
    psx_lobby_set_display_name("Player");
    sign_in(lobby);
    ae_np_pump(nullptr);
    EXPECT_STREQ(ae_np_player_name(nullptr), "alpha");
}

TEST_F(NetplayAccount, AnEmptyHandleChangesNothing) {
    FakeLobby lobby(sign_in_script("").dump());
    psx_lobby_set_display_name("Player");
    sign_in(lobby);
    ae_np_pump(nullptr);
    EXPECT_STREQ(ae_np_player_name(nullptr), "Player");
}

}  // namespace
