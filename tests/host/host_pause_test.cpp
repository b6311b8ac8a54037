// The host pause service with a fake menu provider: posted disc changes, the menu's pause,
// UI capture, mod posts in order, and the exits back to the launcher and out of the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_osd.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "launcher_bridge_state.h"
#include "launcher_game_info.h"
#include "mod_plugin_registry.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_run_loop.h"
#include "psx_test_tempdir.h"

namespace {

struct FakeMenu {
    int open = 0;
    std::vector<int> set_open_calls;
};
FakeMenu s_menu;

int fake_is_open(void *user) { return ((FakeMenu *)user)->open; }
void fake_set_open(void *user, int open) {
    FakeMenu *m = (FakeMenu *)user;
    m->set_open_calls.push_back(open);
    m->open = open;
}

const PsxMenuProvider kFakeProvider = {1, "fake", &s_menu, nullptr, nullptr, fake_is_open, fake_set_open, nullptr, nullptr};

class HostPause : public ::testing::Test {
protected:
    void SetUp() override {
        host_overlay_reset_for_test();
        host_pause_reset_for_test();
        host_osd_reset_for_test();
        s_menu = FakeMenu{};
        g_menu_attach.on = 1;
        g_menu_attach.provider = &kFakeProvider;
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        host_pause_reset_for_test();
        host_overlay_reset_for_test();
        psx_clear_return_to_lobby();
    }
    static std::string service() {
        testing::internal::CaptureStdout();
        host_pause_service();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(HostPause, NothingHappensWithoutTheMenuHost) {
    g_menu_attach.on = 0;
    host_pause_post_disc(2);
    s_menu.open = 1;
    EXPECT_EQ(service(), "");
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(HostPause, AnUnavailableDiscIsReportedAndTheMenuReopens) {
    host_pause_post_disc(2);
    host_pause_post_disc(3);   // the last post wins
    EXPECT_EQ(service(), "psxzorvek: osd: Disc unavailable. Check files and choose again. (5000 ms)\n"
                         "psxzorvek: in-game menu disc 3 -> 1\n");
    char text[64];
    ASSERT_EQ(host_osd_message_text(text, sizeof text), 1);
    EXPECT_STREQ(text, "Disc unavailable. Check files and choose again.");
    EXPECT_EQ(s_menu.set_open_calls, std::vector<int>{1});
    EXPECT_EQ(service(), "") << "each post is carried out once";
}

TEST_F(HostPause, TheMenuPauseIsHeldWhileOpenAndWanted) {
    host_pause_set_wanted(1);
    service();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "closed menu: no pause";
    s_menu.open = 1;
    service();
    service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    s_menu.open = 0;
    service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(HostPause, ARefusedPausePushIsRetriedEveryCall) {
    psx_host_pause_set_refuse_probe([](const char *) { return 1; });
    host_pause_set_wanted(1);
    s_menu.open = 1;
    service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(host_pause_menu_held(), 0);
    psx_host_pause_set_refuse_probe(nullptr);
    service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_EQ(host_pause_menu_held(), 1);
}

std::vector<std::string> s_live;
void live_activate() {}
int live_option(const char *option, const char *value) {
    s_live.push_back(std::string(option) + "=" + value);
    return 1;
}

// A mods root with one package: a switch "hud" and a feature "speed" whose plug-in takes its
// "level" while the game runs; the plan committed.
void commit_mods_root(const PsxTempDir &dir) {
    dir.write("mods/installed/pkg/1.0.0/manifest.toml",
              "format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n\n[[target]]\ngame_id = \"*\"\n"
              "\n[[feature]]\nid = \"hud\"\nname = \"Hud\"\n"
              "\n[[feature]]\nid = \"speed\"\nname = \"Speed\"\ndefault_enabled = true\n"
              "\n[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
              "default = 1\nmin = 1\nmax = 5\n"
              "\n[[plugin]]\nfeature = \"speed\"\nid = \"test.live\"\n");
    ASSERT_EQ(psx_mod_register_activation_plugin("test.live", live_activate), 1);
    ASSERT_EQ(psx_mod_register_option_changed_plugin("test.live", live_option), 1);
    std::string error;
    ASSERT_TRUE(PSXZorvekV4::mod_runtime_initialize(dir.path() / "mods", "GAME", 0, dir.write("game.exe", "x"), error))
        << error;
    ASSERT_TRUE(PSXZorvekV4::mod_runtime_commit("", &error, true)) << error;
}

TEST_F(HostPause, ModPostsReachTheStoreTheStateFileAndTheRunningPlugIn) {
    PsxTempDir dir;
    commit_mods_root(dir);
    s_live.clear();
    host_pause_post_mod("pkg", "hud", "", "true");
    host_pause_post_mod("pkg", "speed", "level", "3");
    host_pause_post_mod("pkg", "speed", "level", "9");
    EXPECT_EQ(service(), "psxzorvek: mod change pkg/speed/level=9 refused: invalid feature option value\n");
    EXPECT_EQ(service(), "");
    EXPECT_EQ(s_live, std::vector<std::string>{"level=3"});
    const std::string state = psx_test_read_file(dir.path() / "mods/state.toml");
    EXPECT_NE(state.find("id = \"hud\"\nenabled = true"), std::string::npos) << state;
    EXPECT_NE(state.find("\"level\" = \"3\""), std::string::npos) << state;
    char value[16];
    EXPECT_EQ(psx_mod_option_value("pkg", "speed", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "3");
    std::string error;
    ASSERT_TRUE(PSXZorvekV4::mod_runtime_initialize(dir.path() / "none", "GAME", 0, "", error)) << error;
    PSXZorvekV4::mod_clear_plugins_for_tests();
}

TEST_F(HostPause, BackToTheLauncherOfflineReturnsToTheLobbyFromLocal) {
    host_pause_set_wanted(1);
    s_menu.open = 1;
    service();
    ASSERT_EQ(psx_host_pause_depth(), 1);
    host_pause_post_exit(2);
    EXPECT_EQ(service(), "psxzorvek: in-game menu -> frontend loop\n");
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_menu_attach.frontend_from_local, 1);
    EXPECT_EQ(g_menu_attach.launch_to_start, 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(s_menu.open, 0);
}

int s_launch_pending = 0;
int fake_launch_pending(void *) { return s_launch_pending; }

// The launcher's netplay table and its availability as a game with netplay leaves them, restored
// even when an assertion fails.
struct NetplayTableGuard {
    ZorvekLauncherCNetplayCallbacks table = g_lnch_netplay_callbacks;
    bool available = g_launcher_bridge.netplay_available;
    ~NetplayTableGuard() {
        g_lnch_netplay_callbacks = table;
        g_launcher_bridge.netplay_available = available;
    }
};

struct LobbyExitCase {
    const char *name;
    bool available;
    bool services;
    int pending;
    const char *line;
    int from_local, to_start;
};

class HostPauseLobbyExit : public HostPause, public ::testing::WithParamInterface<LobbyExitCase> {};

TEST_P(HostPauseLobbyExit, APendingLobbyMatchGoesStraightToItsStart) {
    const LobbyExitCase &c = GetParam();
    NetplayTableGuard guard;
    g_launcher_bridge.netplay_available = c.available;
    g_lnch_netplay_callbacks.launch_pending = c.services ? fake_launch_pending : nullptr;
    s_launch_pending = c.pending;
    host_pause_post_exit(2);
    EXPECT_EQ(service(), c.line);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_menu_attach.frontend_from_local, c.from_local);
    EXPECT_EQ(g_menu_attach.launch_to_start, c.to_start);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostPauseLobbyExit, ::testing::Values(
    LobbyExitCase{"Pending", true, true, 1, "psxzorvek: in-game menu -> frontend loop (lobby match)\n", 0, 1},
    LobbyExitCase{"NothingPending", true, true, 0, "psxzorvek: in-game menu -> frontend loop\n", 1, 0},
    LobbyExitCase{"NoNetplayForThisGame", false, true, 1, "psxzorvek: in-game menu -> frontend loop\n", 1, 0},
    LobbyExitCase{"NoLaunchEntry", true, false, 1, "psxzorvek: in-game menu -> frontend loop\n", 1, 0}),
    [](const testing::TestParamInfo<LobbyExitCase> &i) { return std::string(i.param.name); });

TEST_F(HostPause, QuitEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host_pause_post_exit(1);
    EXPECT_EXIT(host_pause_service(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
