// The rematch takes the launcher's answer back: the player's gamepads and volume, "settings.toml"
// reloaded and saved before the next session, the BIOS remembered in "bios.cfg"; a file that
// cannot be replaced, or that no longer parses, is kept as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_settings.h"
#include "host_paths.h"
#include "host_netplay_glue.h"
#include "host_session_end.h"
#include "launcher_bridge_state.h"
#include "host_volume.h"
#include "player_devices.h"
#include "psx_clock.h"
#include "psx_lobby.h"
#include "psx_run_loop.h"
#include "session_loopback_port.h"
#include "session_run_fixture.h"
#include "user_settings.h"
#include "zorvek_launcher_records.h"

namespace fs = std::filesystem;

namespace {

const char kRom[] = PSX_GUEST_DIR "/checksum.rom";

// What the rematch's launcher does: the first time the player assigns gamepad 2 to player 1,
// keyboard to player 2 (its stale gamepad number must not count), turns the volume down, picks
// a window width of 1000, a disc (when one is set) and a BIOS (when one is set: else the BIOS
// stays as shown) and plays; the second time closes.
int s_calls;
int s_first_answer;
std::string s_picked_disc;
const char *s_launcher_bios;
int editing_launcher(const char *, ZorvekLauncherCSettings *s, const char *, const char *, char *out, int size) {
    if (s_calls++ > 0) return 1;
    std::snprintf(out, (size_t)size, "%s", s_picked_disc.c_str());
    if (s_launcher_bios) std::snprintf(s->bios_path, sizeof s->bios_path, "%s", s_launcher_bios);
    s->window_width = 1000;
    s->vsync = 3;  // adaptive
    s->input_source[0] = 2;
    s->pad_device[0] = 2;
    s->input_source[1] = 1;
    s->pad_device[1] = 1;
    s->volume = 37;
    return s_first_answer;
}

struct Seen {
    int hint[2];
    int volume;
    int window_width;
    int vsync;
    std::string settings, bios_cfg, disc_cfg;
};
Seen s_seen[3];
fs::path s_pkg;

std::string read_or_missing(const fs::path &p) {
    std::error_code ec;
    return fs::exists(p, ec) ? psx_test_read_file(p) : std::string("<missing>");
}

// The in-game menu's way back: from the lobby, and leave the guest now.
void leave_for_the_lobby(uint64_t, uint32_t, uint64_t) {
    psx_cycle_sample_hook = nullptr;
    g_netplay_from_lobby = 1;
    psx_request_return_to_lobby();
}

// Each session notes what it started with, then leaves for the lobby once the guest runs.
void note_and_leave(int session) {
    Seen &s = s_seen[session];
    for (int i = 0; i < 2; ++i) s.hint[i] = g_players[i].gamepad_hint;
    s.volume = host_volume_get();
    s.window_width = host_settings().video_win_w;
    s.vsync = host_settings().video_vsync;
    s.settings = read_or_missing(s_pkg / "settings.toml");
    s.bios_cfg = read_or_missing(s_pkg / "bios.cfg");
    s.disc_cfg = read_or_missing(s_pkg / "disc.cfg");
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = leave_for_the_lobby;
}

// The program's folder apart from the writable state, so it can be locked on its own.
class RematchWriteBack : public SessionRun {
protected:
    void SetUp() override {
        SessionRun::SetUp();
        s_pkg = m_dir.path() / "pkg";
        fs::create_directories(s_pkg);
        m_argv0 = (s_pkg / "psxzorvek").string();
        host_paths_set_module_path_for_test(m_argv0.c_str());
        for (Seen &s : s_seen) s = Seen{{-9, -9}, -1, -1, -9, {}, {}, {}};
        s_calls = 0;
        s_first_answer = 0;
        s_picked_disc.clear();
        s_launcher_bios = nullptr;
        host_settings_update([&](HostSettings &s) { s.headless = true; });
        host_volume_set(100);
        const HostSessionSeams seams{editing_launcher, note_and_leave};
        host_session_set_seams(&seams);
    }
    void TearDown() override {
        unlock();
        host_volume_set(100);
        host_paths_set_module_path_for_test(nullptr);
        SessionRun::TearDown();
    }
    // No new entry can be made in the program's folder; false when this process can still
    // write there (the test cannot make a save fail).
    bool lock() {
        ::chmod(s_pkg.c_str(), 0555);
        if (!writable()) return true;
        int fd = ::open(s_pkg.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) m_immutable = true;
        }
        if (fd >= 0) ::close(fd);
        return !writable();
    }
    void unlock() {
        if (m_immutable) {
            int fd = ::open(s_pkg.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
            m_immutable = false;
        }
        ::chmod(s_pkg.c_str(), 0755);
    }
    static bool writable() {
        const fs::path probe = s_pkg / "probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    static std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(s_pkg)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void write_settings(const std::string &text) { m_dir.write("pkg/settings.toml", text); }
    bool m_immutable = false;
};

std::string settings_naming(const char *bios) {
    return std::string("# the player's own note\n[video]\nfov_scale = 1.5\n\n[bios]\npath = \"") + bios + "\"\n";
}

TEST_F(RematchWriteBack, TheSettingsAreSavedAndTheLauncherValuesTakenBeforeTheNextSession) {
    write_settings(settings_naming(kRom));
    s_picked_disc = m_dir.write("pkg/discs/game.bin", std::string(2352 * 16, '\0')).string();
    s_launcher_bios = kRom;
    testing::internal::CaptureStdout();
    const int status = run();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    ASSERT_EQ(host_session_count(), 2);
    EXPECT_EQ(s_seen[1].settings, settings_naming(kRom)) << "nothing is written before the launcher ran";
    EXPECT_EQ(s_seen[1].hint[0], -1);
    EXPECT_EQ(s_seen[1].hint[1], -1);
    // The reloaded file went through the settings writer: the player's comment is gone, the keys
    // the launcher does not carry stay, the launcher's are its own.
    EXPECT_EQ(s_seen[2].settings.find("# the player's own note"), std::string::npos) << s_seen[2].settings;
    const PSXZorvekV4::UserSettings saved = PSXZorvekV4::load_user_settings(s_pkg / "settings.toml");
    EXPECT_TRUE(saved.has_fov_scale && saved.fov_scale == 1.5) << s_seen[2].settings;
    EXPECT_TRUE(saved.has_window_width && saved.window_width == 1000) << s_seen[2].settings;
    EXPECT_EQ(saved.bios_path, fs::path(kRom)) << s_seen[2].settings;
    EXPECT_EQ(s_seen[2].bios_cfg, std::string(kRom) + "\n") << "the launcher's BIOS is remembered";
    EXPECT_EQ(s_seen[2].window_width, 1000);
    EXPECT_EQ(s_seen[1].vsync, 1);
    EXPECT_EQ(s_seen[2].vsync, -1) << "the launcher's vsync outlasts the session begin's restore";
    EXPECT_EQ(saved.vsync, -1);
    EXPECT_EQ(s_seen[2].hint[0], 1) << "gamepad 2 is the second in SDL's list";
    EXPECT_EQ(s_seen[2].hint[1], -1) << "a keyboard player has no gamepad hint";
    EXPECT_EQ(s_seen[2].volume, 37);
    EXPECT_EQ(s_seen[1].disc_cfg, "<missing>");
    EXPECT_EQ(s_seen[2].disc_cfg, "discs/game.bin\n") << "the launcher's disc is remembered beside the program";
}

// Without a BIOS in the launcher the rematch boots the built-in one: this build's kernel.
TEST_F(RematchWriteBack, WithoutALauncherBiosTheRematchTakesTheBuiltInOne) {
    write_settings("[video]\nwindow_width = 1000\n");
    m_dir.write("pkg/bios.cfg", std::string(kRom) + "\n");
    s_launcher_bios = "";  // the player chose the built-in BIOS
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host_session_count(), 2);
    EXPECT_NE(out.find("psxzorvek runtime: loading BIOS from (built-in kernel) (rematch)\n"), std::string::npos) << out;
    EXPECT_EQ(psx_test_read_file(s_pkg / "bios.cfg"), "\n") << "the remembered BIOS is emptied";
}

// A BIOS given on the command line outranks the settings at the rematch as at start-up.
TEST_F(RematchWriteBack, ACommandLineBiosStaysForTheRematch) {
    write_settings("[video]\nwindow_width = 1000\n");
    m_opt.bios_path = kRom;
    m_opt.bios_given = true;
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host_session_count(), 2);
    EXPECT_NE(out.find(std::string("psxzorvek runtime: loading BIOS from ") + kRom + " (rematch)\n"), std::string::npos)
        << out;
    EXPECT_EQ(psx_test_read_file(s_pkg / "bios.cfg"), "\n") << "the settings named no BIOS to remember";
}

TEST_F(RematchWriteBack, AFailedSaveKeepsTheOldFileAndThePlayerGoesOn) {
    write_settings(settings_naming(kRom));
    const std::vector<std::string> before = entries();
    if (!lock()) GTEST_SKIP() << "this process can write into a locked folder";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unlock();
    EXPECT_EQ(status, 0);
    ASSERT_EQ(host_session_count(), 2);
    EXPECT_NE(err.find("psxzorvek: WARNING: could not save the launcher's settings to " +
                       (s_pkg / "settings.toml").string() + "; the old file is kept\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_test_read_file(s_pkg / "settings.toml"), settings_naming(kRom));
    EXPECT_EQ(entries(), before) << "no temporary file is left behind";
    EXPECT_EQ(s_seen[2].window_width, 1000) << "the values are used from memory";
    EXPECT_EQ(s_seen[2].hint[0], 1);
}

// A file the player broke between the sessions is not written over: it is kept as ".bad" by
// the settings take-over, and the BIOS remembered before stays.
TEST_F(RematchWriteBack, ABrokenFileIsKeptAndTheRememberedBiosStays) {
    const std::string broken = "[video\nwindow_width = \n";
    write_settings(broken);
    m_dir.write("pkg/bios.cfg", std::string(kRom) + "\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host_session_count(), 2) << "the rematch boots the remembered BIOS";
    EXPECT_EQ(read_or_missing(s_pkg / "settings.toml.bad"), broken);
    EXPECT_EQ(s_seen[2].settings, "<missing>") << "nothing is written over the broken text";
    EXPECT_EQ(s_seen[2].bios_cfg, std::string(kRom) + "\n");
}

struct AnswerCase {
    const char *name;
    int answer;
};

class NoWriteBack : public RematchWriteBack, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(NoWriteBack, UnlessThePlayerPlays) {
    s_first_answer = GetParam().answer;
    s_picked_disc = m_dir.write("pkg/discs/game.bin", std::string(2352 * 16, '\0')).string();
    write_settings(settings_naming(kRom));
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(psx_test_read_file(s_pkg / "settings.toml"), settings_naming(kRom));
    EXPECT_EQ(read_or_missing(s_pkg / "bios.cfg"), "<missing>");
    EXPECT_EQ(read_or_missing(s_pkg / "disc.cfg"), "<missing>");
    EXPECT_EQ(host_volume_get(), 100);
}

INSTANTIATE_TEST_SUITE_P(Answers, NoWriteBack,
                         ::testing::Values(AnswerCase{"closed", 1}, AnswerCase{"no_window", 2},
                                           AnswerCase{"early_exit", 4}),
                         [](const auto &i) { return std::string(i.param.name); });

// The launcher of a rematch agrees a match whose session port is held here (its start fails and
// the player is back in the room), then plays alone, then closes.
int s_match_calls;
std::string s_taken_bind;
std::string s_room_errors[3];
int match_launcher(const char *, ZorvekLauncherCSettings *s, const char *, const char *, char *, int) {
    const int call = s_match_calls++;
    if (call < 3) s_room_errors[call] = psx_lobby_join_info()->last_error;
    if (call == 0) {
        ZorvekLauncherCNetplayLaunch &l = s->netplay_launch;
        l = ZorvekLauncherCNetplayLaunch{};
        l.valid = 1;
        l.local_seat = 0;
        l.session_id = 5;
        l.player_count = 2;
        l.input_delay = 4;
        std::snprintf(l.host_endpoint, sizeof l.host_endpoint, "%s", s_taken_bind.c_str());
        std::snprintf(l.guest_endpoint, sizeof l.guest_endpoint, "127.0.0.1:9");
        return 0;
    }
    return call == 1 ? 0 : 1;
}

void leave_once_running(int) {
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = leave_for_the_lobby;
}

class RematchMatch : public SessionRun {
protected:
    void SetUp() override {
        SessionRun::SetUp();
        s_match_calls = 0;
        for (std::string &e : s_room_errors) e.clear();
        s_taken_bind = m_taken.text();
        host_settings_update([&](HostSettings &s) { s.headless = true; });
        // The session has no disc: the match's disc check takes the launcher's verified one.
        g_launcher_bridge.session_disc_fp = std::string(64, 'd');
        g_launcher_bridge.session_netplay_disc_ok = true;
        const HostSessionSeams seams{match_launcher, leave_once_running};
        host_session_set_seams(&seams);
    }
    void TearDown() override {
        g_launcher_bridge.session_disc_fp.clear();
        g_launcher_bridge.session_netplay_disc_ok = false;
        g_netplay_exit_reason_text.clear();
        psx_clear_return_to_lobby();
        SessionRun::TearDown();
    }
    LoopbackPort m_taken;
};

TEST_F(RematchMatch, TheAgreedMatchIsTheNextSessionsAndTheOneAfterPlaysAlone) {
    m_opt.bios_path = kRom;
    m_opt.bios_given = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_EQ(s_match_calls, 3) << out;
    EXPECT_EQ(host_session_count(), 3) << out;
    const size_t taken = out.find("psxzorvek: launcher netplay slot=0 slots=2 mask=0x0 bind=" + s_taken_bind +
                                  " peer=127.0.0.1:9 session=5\n");
    const size_t first = out.find("psxzorvek: rematch from lobby (netplay=1)\n");
    const size_t ended = out.find("psxzorvek: netplay ended (netplay_start_failed)");
    const size_t second = out.find("psxzorvek: rematch from lobby (netplay=0)\n");
    ASSERT_NE(taken, std::string::npos) << out;
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(ended, std::string::npos) << out << err;
    ASSERT_NE(second, std::string::npos) << "the finished match is not played again: " << out << err;
    EXPECT_LT(taken, first);
    EXPECT_LT(first, ended);
    EXPECT_LT(ended, second);
    // Back in the room the launcher shows why the match ended; the session after it ended
    // without a reason, and clears it.
    EXPECT_EQ(s_room_errors[0], "");
    EXPECT_NE(s_room_errors[1], "") << out;
    EXPECT_NE(err.find("psxzorvek: netplay start failed (-3) — " + s_room_errors[1]), std::string::npos) << err;
    EXPECT_EQ(s_room_errors[2], "");
}

}  // namespace
