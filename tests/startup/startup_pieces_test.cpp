// The smaller start-up pieces: game-mode detection and the launcher gate, the window icon, the
// start-up worker with the first session's join, the environment number reader and the front
// door's early status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "game_mode.h"
#include "host_overlay.h"
#include "host_probes.h"
#include "host_session.h"
#include "host_startup.h"
#include "host_startup_worker.h"
#include "host_test_util.h"
#include "mod_plugin_registry.h"
#include "psx_hot_flags.h"
#include "psx_test_tempdir.h"
#include "psx_window_icon.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;
using namespace PSXZorvekV4;

namespace {

struct GameModeCase {
    const char *name;
    PsxGameModeEnv env;
    int result;
    const char *reason;
};
class StartupGameMode : public ::testing::TestWithParam<GameModeCase> {};
TEST_P(StartupGameMode, FirstRuleThatAppliesDecides) {
    const GameModeCase &c = GetParam();
    const char *reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(&c.env, &reason), c.result);
    EXPECT_STREQ(reason, c.reason);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupGameMode,
    ::testing::Values(
        GameModeCase{"desktop", {nullptr, "GNOME", nullptr, nullptr, -1}, 0, "desktop"},
        GameModeCase{"variable_first", {"0", "gamescope", nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        GameModeCase{"variable_00", {"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        GameModeCase{"option_wins", {"1", nullptr, nullptr, "1", 0}, 0, "--no-game-mode"},
        GameModeCase{"option_on", {nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        GameModeCase{"gamescope_desktop", {"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        GameModeCase{"gamescope_display", {nullptr, nullptr, "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        GameModeCase{"steam_ui", {nullptr, nullptr, "", "1", -1}, 1, "Steam gamepad session"},
        GameModeCase{"steam_ui_11", {nullptr, nullptr, nullptr, "11", -1}, 0, "desktop"}),
    [](const ::testing::TestParamInfo<GameModeCase> &i) { return std::string(i.param.name); });

TEST(StartupGameMode, NoRecordIsDesktop) {
    const char *reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}

TEST(StartupLauncherGate, OnlyThePresenceOfTheVariableCountsAndForceWins) {
    EXPECT_TRUE(host_launcher_gate(false, false, false, false));
    EXPECT_FALSE(host_launcher_gate(false, true, false, false));  // PSX_NO_LAUNCHER=0 still skips
    EXPECT_TRUE(host_launcher_gate(true, true, true, true));
    EXPECT_FALSE(host_launcher_gate(false, false, true, false));
    EXPECT_FALSE(host_launcher_gate(false, false, false, true));
}

std::string png_bytes(int w, int h, uint8_t red) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = red, px[i + 1] = 2, px[i + 2] = 3, px[i + 3] = 200;
    std::string out;
    stbi_write_png_to_func([](void *ctx, void *data, int size) { ((std::string *)ctx)->append((char *)data, size); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

TEST(StartupWindowIcon, AssetsFolderComesFirstThenBesideThenTheParentsAssets) {
    HostPackage pkg;
    EXPECT_EQ(psx_window_icon_find(pkg.argv0()), "");
    const fs::path parent = pkg.write("../assets/psxzorvek.png", "p");
    EXPECT_EQ(fs::path(psx_window_icon_find(pkg.argv0())).lexically_normal(), parent.lexically_normal());
    const fs::path beside = pkg.write("psxzorvek.png", "b");
    EXPECT_EQ(psx_window_icon_find(pkg.argv0()), beside.string());
    const fs::path assets = pkg.write("assets/psxzorvek.png", "a");
    EXPECT_EQ(psx_window_icon_find(pkg.argv0()), assets.string());
}

TEST(StartupWindowIcon, DecodesToRgbaAndRefusesEmptyBrokenOrHugeFiles) {
    HostPackage pkg;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    const fs::path good = pkg.write("good.png", png_bytes(3, 2, 9));
    ASSERT_TRUE(psx_window_icon_decode_file(good.c_str(), &rgba, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(rgba.size(), 24u);
    EXPECT_EQ(rgba[0], 9);
    EXPECT_EQ(rgba[3], 200);
    EXPECT_FALSE(psx_window_icon_decode_file(pkg.write("empty.png", "").c_str(), &rgba, &w, &h));
    EXPECT_FALSE(psx_window_icon_decode_file(pkg.write("junk.png", "not a png").c_str(), &rgba, &w, &h));
    EXPECT_FALSE(psx_window_icon_decode_file((pkg.exe_dir() / "missing.png").c_str(), &rgba, &w, &h));
    // A valid image followed by padding past 16 MiB is not read at all.
    const fs::path huge = pkg.write("huge.png", png_bytes(1, 1, 1));
    fs::resize_file(huge, (uintmax_t)kPsxWindowIconMaxBytes + 1);
    EXPECT_FALSE(psx_window_icon_decode_file(huge.c_str(), &rgba, &w, &h));
    fs::resize_file(huge, (uintmax_t)kPsxWindowIconMaxBytes);
    EXPECT_TRUE(psx_window_icon_decode_file(huge.c_str(), &rgba, &w, &h));
}

TEST(StartupEnvNumber, ReadsDecimalHexOrOctalAndFallsBack) {
    const struct {
        const char *value;  // null: unset
        uint32_t want;
    } cases[] = {{nullptr, 0xA000E35C}, {"", 0xA000E35C}, {"0x80010000", 0x80010000}, {"42", 42}, {"010", 8}};
    for (const auto &c : cases) {
        if (c.value) setenv("PSX_PARITY_TCB", c.value, 1);
        else unsetenv("PSX_PARITY_TCB");
        EXPECT_EQ(host_env_number("PSX_PARITY_TCB", 0xA000E35C), c.want) << (c.value ? c.value : "unset");
    }
    unsetenv("PSX_PARITY_TCB");
}

TEST(StartupWorker, WithoutAWorkerEveryJoinPasses) {
    EXPECT_FALSE(host_startup_worker_joinable());
    EXPECT_EQ(host_startup_worker_join(), nullptr);
}

TEST(StartupWorker, AThrowingWorkerStopsTheFirstSession) {
    host_startup_worker_set_body_for_test([](const OverlayStartupInputs &in) {
        throw std::runtime_error("capture store at " + in.config_path.parent_path().string() + " is read-only");
    });
    OverlayStartupInputs in;
    in.config_path = "/titles/x/game.toml";
    host_startup_worker_start(in);
    HostPackage pkg;
    HostStartupOptions opt;
    HostStartupState st;
    testing::internal::CaptureStderr();
    const int status = host_session_run(pkg.argv0(), opt, &st);
    const std::string err = testing::internal::GetCapturedStderr();
    host_startup_worker_set_body_for_test(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "psxzorvek: overlay cache init failed: capture store at /titles/x is read-only\n");
    EXPECT_FALSE(host_startup_worker_joinable());
}

TEST(StartupFrontDoor, ItsStatusEndsTheProcessBeforeAnythingIsWritten) {
    PSXZorvekV4::regional::startup_set_for_test([](int, char **) { return 3; });
    char arg0[] = "psxzorvek", arg1[] = "--headless";
    char *argv[] = {arg0, arg1, nullptr};
    testing::internal::CaptureStderr();
    const int status = host_main(2, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    PSXZorvekV4::regional::startup_set_for_test(nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(err, "");
}

void fake_vblank() {}

TEST(StartupAuditProbe, APluginNoManifestDeclaresCanNeverRun) {
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_vblank_plugin("fake.probe", fake_vblank));
    ASSERT_TRUE(mod_register_function_override_marker("marker.probe"));
    PsxTempDir dir;
    const std::string root = dir.path().string();
    char arg0[] = "psxzorvek", arg1[] = "--audit-mod-plugins", arg3[] = "--headless";
    char *argv[] = {arg0, arg1, const_cast<char *>(root.c_str()), arg3, nullptr};
    testing::internal::CaptureStdout();
    const int status = host_probe_audit_mod_plugins(4, argv, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    mod_clear_plugins_for_tests();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(" declared id(s), 1 registered id(s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  UNDECLARED (can never run): fake.probe\nmod plugin audit: FAIL\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("marker.probe"), std::string::npos);
}

TEST(StartupPauseProbe, InstalledBeforeTheAuditSoNetplayCannotBePaused) {
    char arg0[] = "psxzorvek", arg1[] = "--audit-mod-plugins";
    char *argv[] = {arg0, arg1, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    host_main(2, argv);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    psx_set_netplay_active(1);
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    EXPECT_EQ(psx_host_pause_push(nullptr), 0);
    psx_set_netplay_active(0);
    ASSERT_EQ(psx_host_pause_push("overlay"), 1);
    psx_host_pause_pop();
    psx_host_pause_set_refuse_probe(nullptr);
}

}  // namespace
