// The smaller start-up pieces: the launch timing ring, game-mode detection and the launcher
// gate, the window icon, the start-up worker with the first session's join, the environment
// number reader and the front door's early status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image_write.h>

#include "game_mode.h"
#include "host_launch_timing.h"
#include "host_overlay.h"
#include "host_session.h"
#include "host_startup.h"
#include "host_startup_worker.h"
#include "host_test_util.h"
#include "psx_hot_flags.h"
#include "psx_window_icon.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;
using namespace PSXZorvekV4;

namespace {

std::vector<HostLaunchTimingRecord> read_all(HostLaunchTimingRing &ring, uint64_t *total = nullptr,
                                             uint64_t *overwritten = nullptr) {
    std::vector<HostLaunchTimingRecord> out(kHostLaunchTimingSlots);
    out.resize(host_launch_timing_read(ring, out.data(), out.size(), total, overwritten));
    return out;
}

TEST(StartupLaunchTiming, NestedScopesRecordTheirParentAndEndInnerFirst) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    {
        HostLaunchTimingScope outer(commit, "outer", "d", ring);
        HostLaunchTimingScope inner(disc_hash, "inner", nullptr, ring);
    }
    std::vector<HostLaunchTimingRecord> r = read_all(ring);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].label, "inner");
    EXPECT_EQ(r[0].sequence, 1u);
    EXPECT_EQ(r[0].id, 2u);
    EXPECT_EQ(r[0].parent, 1u);
    EXPECT_EQ(r[0].stage, (uint32_t)disc_hash);
    EXPECT_STREQ(r[0].detail, "");
    EXPECT_EQ(r[1].id, 1u);
    EXPECT_EQ(r[1].parent, 0u);
    EXPECT_STREQ(r[1].detail, "d");
    EXPECT_GE(r[1].duration, r[0].duration);
}

TEST(StartupLaunchTiming, AScopeOnAnotherThreadHasNoParent) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    HostLaunchTimingScope outer(commit, "main", nullptr, ring);
    std::thread([&ring] { HostLaunchTimingScope s(overlay_worker, "worker", nullptr, ring); }).join();
    std::vector<HostLaunchTimingRecord> r = read_all(ring);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].parent, 0u);
}

TEST(StartupLaunchTiming, OtherRingIsNoParent) {
    auto a_owner = std::make_unique<HostLaunchTimingRing>(), b_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &a = *a_owner, &b = *b_owner;
    HostLaunchTimingScope outer(commit, "a", nullptr, a);
    { HostLaunchTimingScope inner(commit, "b", nullptr, b); }
    EXPECT_EQ(read_all(b)[0].parent, 0u);
}

TEST(StartupLaunchTiming, RingKeepsTheNewest256) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    for (int i = 0; i < 300; i++) HostLaunchTimingScope s(plugin_callback, "x", nullptr, ring);
    uint64_t total = 0, over = 0;
    std::vector<HostLaunchTimingRecord> r = read_all(ring, &total, &over);
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(over, 44u);
    ASSERT_EQ(r.size(), 256u);
    EXPECT_EQ(r.front().sequence, 45u);
    EXPECT_EQ(r.back().sequence, 300u);
}

TEST(StartupLaunchTiming, LongLabelIsCutAndFlagged) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    const std::string label(70, 'L');
    { HostLaunchTimingScope s(resolve, label.c_str(), "short", ring); }
    HostLaunchTimingRecord r = read_all(ring)[0];
    EXPECT_EQ(std::string(r.label), label.substr(0, 63));
    EXPECT_EQ(r.flags & 1u, 1u);
}

TEST(StartupLaunchTiming, WorkThatThrowsIsStillRecorded) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    try {
        HostLaunchTimingScope s(save_state, "throws", nullptr, ring);
        throw std::runtime_error("x");
    } catch (const std::runtime_error &) {
    }
    ASSERT_EQ(read_all(ring).size(), 1u);
    EXPECT_STREQ(host_launch_stage_name(save_state), "save_state");
    EXPECT_STREQ(host_launch_stage_name(16), "unknown");
}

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
        throw std::runtime_error("capture store at " + in.config_folder.string() + " is read-only");
    });
    OverlayStartupInputs in;
    in.config_folder = "/titles/x";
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
