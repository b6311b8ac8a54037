// The BIOS choice over fake verify callbacks (its edge cases, the confirmation, the blocker texts)
// and the launch, netplay, Mods and setup gates as a truth table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher_bios.h"
#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_gates.h"
#include "launcher_model.h"

namespace fs = std::filesystem;

namespace {

// Drives the launcher model through BIOS choices and setup states and checks which actions it then
// allows. The BIOS tests plug fake_verify into the game info, so a file's name alone decides its
// verdict, and this counter shows whether the model asked at all. The gate rows first shape the
// host info, then build a model and give it a game file, and last force a state before reading
// four gates. The closing tests cover the toolchain step and leaving setup. The counter is shared
// by all tests, so a test zeroes it just before the request it measures.
int g_verify_calls;

// Judges by the file name: "good*" usable, "bad*" unusable, "retail*" needs preparing, "fail*"
// is a callback failure; an empty path is the built-in BIOS.
int fake_verify(const char *path, ZorvekLauncherCBiosVerify *v) {
    g_verify_calls++;
    const std::string name = fs::path(path).filename().string();
    // An empty path has no file name to judge, so it is settled before the prefixes are looked at.
    if (!*path) {
        v->usable = v->builtin = 1;
        return 1;
    }
    // Returns with the verdict untouched, so a caller can tell a failed check from a file judged
    // unusable.
    if (name.rfind("fail", 0) == 0) return 0;
    // The capital spelling is accepted too, because EdgeCases asks for GOOD.bin as a separate
    // usable file.
    v->usable = name.rfind("good", 0) == 0 || name.rfind("GOOD", 0) == 0;
    v->needs_prepare = name.rfind("retail", 0) == 0;
    return 1;
}

class BiosChoice : public ::testing::Test {
protected:
    void SetUp() override {
        m_info.system_name = "PLAYSTATION";
        m_info.bios_choice_offered = 1;
        m_info.bios_verify = fake_verify;
        // Only the path is composed here; fake_verify never opens the file.
        m_good = (m_box.work() / "good.bin").string();
    }
    LauncherSandbox m_box;
    ZorvekLauncherCGameInfo m_info{};
    std::string m_good;
};

TEST_F(BiosChoice, EdgeCases) {
    // The built-in BIOS when it is already chosen: nothing is asked.
    auto m = launcher_test_model(m_info);
    // Zeroed after the model is built, so calls made while building it do not count.
    g_verify_calls = 0;
    launcher_model_request_bios_path(m.get(), "");
    EXPECT_EQ(g_verify_calls, 0);
    EXPECT_FALSE(fs::exists("bios.cfg"));

    // The same file again: nothing. Another letter case is another file here.
    launcher_model_request_bios_path(m.get(), m_good.c_str());
    EXPECT_STREQ(m->settings.bios_path, m_good.c_str());
    EXPECT_EQ(m->bios_usable, 1);
    // An accepted choice is written at once, as the path and a newline.
    EXPECT_EQ(psx_test_read_file("bios.cfg"), m_good + "\n");
    g_verify_calls = 0;
    // The path equals the current one, so the request ends before the callback is reached.
    launcher_model_request_bios_path(m.get(), m_good.c_str());
    EXPECT_EQ(g_verify_calls, 0);
    const std::string upper = (m_box.work() / "GOOD.bin").string();
    launcher_model_request_bios_path(m.get(), upper.c_str());
    EXPECT_STREQ(m->settings.bios_path, upper.c_str());

    // Unusable and not preparable: the current BIOS stays.
    launcher_model_request_bios_path(m.get(), "bad.bin");
    EXPECT_STREQ(m->settings.bios_path, upper.c_str());
    EXPECT_STREQ(m->bios_message, "That file is not a usable BIOS.");
    EXPECT_EQ(m->bios_error_shown, 1);
}

TEST_F(BiosChoice, WithoutVerifyCallbacks) {
    // With no callback, the built-in BIOS still counts as usable, while a chosen path is at least
    // checked for existence.
    m_info.bios_verify = nullptr;
    auto m = launcher_test_model(m_info);
    EXPECT_EQ(m->bios_usable, 1);
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
    launcher_model_set_bios_path(m.get(), "/nonexistent/scph1001.bin");
    EXPECT_EQ(m->bios_usable, 0);
    EXPECT_STREQ(m->bios_message, "BIOS file not found.");
    EXPECT_EQ(launcher_model_bios_missing(m.get()), 1);
}

TEST_F(BiosChoice, NeedsPrepareOutsideSetupAsksAndCancelKeepsTheOldBios) {
    auto m = launcher_test_model(m_info, m_good.c_str());
    ASSERT_EQ(m->setup_active, 0);
    // The name makes the fake report needs_prepare. The path waits for the user's answer while
    // settings.bios_path still holds the old one.
    launcher_model_request_bios_path(m.get(), "retail.bin");
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_message,
                 "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                 "OpenBIOS).");
    EXPECT_STREQ(m->settings.bios_path, m_good.c_str());
    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_STREQ(m->settings.bios_path, m_good.c_str());
    EXPECT_EQ(m->bios_usable, 1);
    // Without a setup host, accepting cannot prepare it: the old BIOS comes back.
    launcher_model_request_bios_path(m.get(), "retail.bin");
    // Accepting has to leave nothing half done: the old path is in force again and the saved
    // previous BIOS is used up, so bios_previous_saved is 0.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->settings.bios_path, m_good.c_str());
    EXPECT_EQ(m->bios_previous_saved, 0);
}

TEST_F(BiosChoice, FailedCallbackCountsAsNeedingPreparation) {
    auto m = launcher_test_model(m_info);
    // The fake returns 0 here. The same confirmation opens as for a retail file, but the message
    // tells of the failed check.
    launcher_model_request_bios_path(m.get(), "fail.bin");
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_message, "BIOS verification failed.");
}

TEST_F(BiosChoice, BlockerTextsInOrder) {
    const std::string game = m_box.dir.write("game.cue", "cue").string();
    m_info.setup_host_present = 1;
    m_info.generate = [](const char *, char *, size_t, char *, size_t, ZorvekLauncherProgress, void *) { return 0; };
    auto m = launcher_test_model(m_info);
    // Written straight into the settings, so no confirmation is involved; the refresh below then
    // works out the status for the new path.
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "retail.bin");
    launcher_model_refresh_bios_status(m.get());
    ASSERT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
    launcher_model_set_rom(m.get(), game.c_str());
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
    EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 1);
    // From here each step adds an obstacle and leaves the earlier ones in place, so the text shown
    // gives the order of precedence: a running job comes before a missing generate callback, and
    // that before a rejected disc.
    m->disc_verdict.verdict = ZORVEK_DISC_REJECTED;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Disc image not accepted");
    m->host.generate = nullptr;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
    m->job_running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
    m->job_running = 0;
    // With a bios_prepare callback the blocker is gone although generate is still null and the
    // disc still rejected; this route needs neither.
    m->host.bios_prepare = [](const char *, char *, size_t, ZorvekLauncherProgress, void *) { return 1; };
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 0) << "the rejected disc decides first";
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
    EXPECT_STREQ(launcher_model_bios_prepare_title(nullptr), "Prepare this BIOS");
    EXPECT_STREQ(launcher_model_bios_prepare_button(m.get()), "Prepare BIOS");
}

TEST_F(BiosChoice, MultiDiscSetMustBeLocated) {
    const std::string one = m_box.dir.write("one.cue", "cue").string();
    // The second disc points to a path that does not exist, so choosing the first one as the game
    // file leaves the set incomplete.
    const ZorvekLauncherCDisc discs[2] = {{1, nullptr, one.c_str()}, {2, nullptr, "/nonexistent/two.cue"}};
    m_info.discs = discs;
    m_info.disc_count = 2;
    m_info.setup_host_present = 1;
    m_info.prepare_disc = [](const char *, char *, size_t, char *, size_t) { return 0; };
    auto m = launcher_test_model(m_info, "retail.bin");
    launcher_model_set_rom(m.get(), one.c_str());
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Locate every disc of the set first");
}

// The gates as a truth table over one readable game file.
struct GateRow {
    const char *name;
    // Runs before the model is built, for what the host offers; may be null.
    std::function<void(ZorvekLauncherCGameInfo &)> host;
    // Runs on the finished model after the game file is set; may be null.
    std::function<void(LauncherModel &)> state;
    // Expected results, in the order the gates are read in TruthTable.
    int launch, netplay, mods, finish;
};

class Gates : public ::testing::TestWithParam<GateRow> {};

TEST_P(Gates, TruthTable) {
    const GateRow &r = GetParam();
    LauncherSandbox box;
    const std::string game = box.dir.write("game.bin", std::string(2048, 'g')).string();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    RecordingNetplay np;
    if (r.host) r.host(info);
    // The row's host step decides whether netplay is offered, so the table can only be attached
    // after it.
    if (info.netplay_offered) info.netplay = &np.table;
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), game.c_str());
    // Last before the checks, so that a verdict or status forced by the row replaces what setting
    // the file left behind.
    if (r.state) r.state(*m);
    EXPECT_EQ(launcher_model_can_launch(m.get()), r.launch);
    EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), r.netplay);
    EXPECT_EQ(launcher_model_can_open_mods(m.get()), r.mods);
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), r.finish);
}

// Verdicts in the rows are 0 for none, 1 accepted, 2 warning and 3 rejected. The fingerprint is
// filled only together with the netplay flag. For a warning on a netplay host that flag turns
// finish from 0 to 1, while the netplay gate stays 0.
void disc(LauncherModel &m, int verdict, int netplay) {
    m.disc_verdict.verdict = verdict;
    m.disc_verdict.netplay_ok = netplay;
    std::snprintf(m.disc_verdict.fingerprint, sizeof m.disc_verdict.fingerprint, "%s", netplay ? "f00d" : "");
}

auto netplay_host = [](ZorvekLauncherCGameInfo &h) { h.netplay_offered = 1; };
// Asks for a checksum match, so a row using this host launches only once it sets rom_status to
// verified: cartridge_unverified expects launch 0 and cartridge_verified 1.
auto cartridge_host = [](ZorvekLauncherCGameInfo &h) {
    h.system_name = "SUPER NINTENDO";
    h.has_rom_crc32 = 1;
    h.rom_crc32 = 1;
};
// Kept at namespace scope so that a lambda without captures can use it and the pointer stored in
// info stays valid.
const ZorvekLauncherCKnownDump kRejected[1] = {{"Other", nullptr, nullptr, "00000000", 0, nullptr}};

INSTANTIATE_TEST_SUITE_P(
    Rows, Gates,
    ::testing::Values(
        GateRow{"disc_accepted", nullptr, [](LauncherModel &m) { disc(m, 1, 0); }, 1, 0, 1, 1},
        GateRow{"disc_warning", netplay_host, [](LauncherModel &m) { disc(m, 2, 0); }, 1, 0, 0, 0},
        GateRow{"disc_warning_netplay_flag", netplay_host, [](LauncherModel &m) { disc(m, 2, 1); }, 1, 0, 0, 1},
        GateRow{"disc_accepted_netplay", netplay_host, [](LauncherModel &m) { disc(m, 1, 1); }, 1, 1, 1, 1},
        GateRow{"disc_rejected", nullptr, [](LauncherModel &m) { disc(m, 3, 0); }, 0, 0, 0, 0},
        GateRow{"no_verdict", nullptr, [](LauncherModel &m) { disc(m, 0, 0); }, 0, 0, 0, 0},
        GateRow{"job_running", nullptr, [](LauncherModel &m) { m.job_running = 1; }, 0, 0, 0, 0},
        GateRow{"bios_unusable", [](ZorvekLauncherCGameInfo &h) { h.bios_choice_offered = 1; },
                [](LauncherModel &m) { m.bios_usable = 0; }, 0, 0, 1, 0},
        GateRow{"unmeasured_file", nullptr, [](LauncherModel &m) { std::strcpy(m.rom_size_text, "--"); }, 0, 0, 1, 1},
        GateRow{"media_not_confirmed", [](ZorvekLauncherCGameInfo &h) { h.setup_host_present = h.setup_media_confirm = 1; },
                nullptr, 1, 0, 1, 0},
        GateRow{"other_backend", nullptr, [](LauncherModel &m) { m.mods_unavailable = 1; }, 1, 0, 0, 1},
        GateRow{"cartridge_unverified", cartridge_host, nullptr, 0, 0, 1, 1},
        GateRow{"cartridge_verified", cartridge_host, [](LauncherModel &m) { m.rom_status = LAUNCHER_ROM_VERIFIED; },
                1, 0, 1, 1},
        GateRow{"cartridge_only_rejected_dumps",
                [](ZorvekLauncherCGameInfo &h) {
                    // Unlike cartridge_host this sets no rom_crc32, and the row expects launch 1
                    // without a verified status.
                    h.system_name = "SUPER NINTENDO";
                    h.known_dumps = kRejected;
                    h.known_dump_count = 1;
                },
                nullptr, 1, 0, 1, 1},
        GateRow{"patching_without_patch",
                [](ZorvekLauncherCGameInfo &h) {
                    cartridge_host(h);
                    h.rom_patch_offered = 1;
                },
                [](LauncherModel &m) {
                    // Verified first, so that the enabled patch with no patch file is the one
                    // thing holding launch at 0; finishing setup is still allowed.
                    m.rom_status = LAUNCHER_ROM_VERIFIED;
                    m.settings.rom_patch_enabled = 1;
                },
                0, 0, 1, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(GatesToolchain, StepAndKeepingTheCurrentToolchain) {
    ZorvekLauncherCGameInfo info{};
    auto m = launcher_test_model(info);
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1) << "no toolchain step";
    m->host.toolchain_step = 1;
    m->toolchain_ready = 1;
    m->toolchain_update_available = 1;
    // A toolchain is ready but an update is waiting and will not download by itself, so the step
    // stays closed until the user declines the update.
    m->toolchain_auto_download = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
    EXPECT_STREQ(m->job_status, "Keeping current toolchain — continue with BIOS and disc.");
    // A running job closes the step again, even after the update was declined.
    m->job_running = 1;
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
}

TEST(GatesSetup, FinishingWritesTheSidecarsAndLeavesSetup) {
    LauncherSandbox box;
    const std::string game = box.dir.write("game.cue", "cue").string();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.setup_host_present = 1;
    auto m = launcher_test_model(info);
    EXPECT_EQ(m->setup_active, 1) << "no game file yet";
    // Finishing without a game file is refused, and setup stays active.
    launcher_model_finish_setup(m.get());
    EXPECT_EQ(m->setup_active, 1);
    launcher_model_set_rom(m.get(), game.c_str());
    launcher_model_finish_setup(m.get());
    EXPECT_EQ(m->setup_active, 0);
    // rom.cfg holds the game path and a newline, the same form as bios.cfg.
    EXPECT_EQ(psx_test_read_file("rom.cfg"), game + "\n");
}

}  // namespace
