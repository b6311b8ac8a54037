// Whole sessions in this process: two sessions with a return to the lobby between them (a fake
// launcher answers), and the game window under Xvfb with its presenter, audio and fullscreen.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "host_game_window.h"
#include "host_netplay_gpu.h"
#include "host_overlay.h"
#include "psx_menu_host.h"
#include "host_settings.h"
#include "host_options.h"
#include "host_paths.h"
#include "host_present_cadence.h"
#include "host_prompt.h"
#include "host_session.h"
#include "host_session_begin.h"
#include "host_video_settings.h"
#include "host_vblank.h"
#include "fntrace.h"
#include "gpu.h"
#include "gl_renderer.h"
#include "host_renderer_choice.h"
#include "input_guard.h"
#include "cpu_state.h"
#include "latency_ring.h"
#include "load_accel.h"
#include "pad_capture.h"
#include "psx_env.h"
#include "psx_keybinds.h"
#include "sio.h"
#include "host_startup_state.h"
#include "psx_clock.h"
#include "psx_host_audio.h"
#include "psx_machine.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_sdl_audio.h"
#include "psx_test_tempdir.h"
#include "session_run_fixture.h"
#include "spu_shadow.h"
#include "sw_renderer.h"

namespace {

// Printed to standard output by the sample guest. Tests that let the guest run to its end look for
// it in the captured text as the sign that the guest did its work.
const char kSampleLine[] = "checksum crc=ed867ed0 sum=59536000";

// Counts launcher calls and is also the index into kAnswers, so a test that installs fake_launcher
// has to set it to 0 before run().
int s_launcher_calls;
// Indexed by session number, which starts at 1, so slot 0 stays unused and a third session would
// write past the end. The other arrays of three work the same way.
int s_vsync_seen[3];
// The launcher's answers in order: 0 plays again and starts a second session, 1 closes and ends
// the run.
const int kAnswers[] = {0, 1};

// The rematch's launcher: the player keeps the BIOS and picks a window width of 1000, then
// closes.
int fake_launcher(const char *, ZorvekLauncherCSettings *s, const char *, const char *, char *, int) {
    std::snprintf(s->bios_path, sizeof s->bios_path, "%s", PSX_GUEST_DIR "/checksum.rom");
    s->window_width = 1000;
    // The first call returns kAnswers[0] = 0 and the second kAnswers[1] = 1. There is no third
    // entry, so a run may come back to the lobby twice at most.
    return kAnswers[s_launcher_calls++];
}

// The in-game menu's way back: from the lobby, and leave the guest now.
void lobby_hook(uint64_t, uint32_t, uint64_t) {
    // The hook takes itself out first, so one session asks for the lobby once and the hook does
    // not carry over into the next session or a later test.
    psx_cycle_sample_hook = nullptr;
    g_netplay_from_lobby = 1;
    psx_request_return_to_lobby();
}

uint64_t s_frames_at_entry[3];

int s_win_w_seen[3];
double s_fov_seen[3];
// An empty path means that no settings file is written, which is how the other tests can share the
// same entry hook.
std::string s_settings_path;  // written after the first session: the launcher's edit
// The same address goes into the title's table and into the probing call in the entry hook; the
// two have to match for the call to be counted.
constexpr uint32_t kVsyncQueryFunc = 0x80100000u;
std::string s_vsync_query_seen[3];   // the VSync-query emulation's statistics at each session's entry

// Runs as each session enters the guest. It first records what the session start set up, then
// leaves changed values behind for the next session start to undo, and last arms the cycle hook
// that sends the guest back to the lobby. Recording has to come before the changes, or the session
// would see its own edits.
void on_entered_return_to_lobby(int session) {
    s_vsync_seen[session] = host_settings().video_vsync;
    s_win_w_seen[session] = host_settings().video_win_w;
    s_fov_seen[session] = host_settings().fov_scale;
    CPUState other_form{};   // a0 = 0: counted as a call and handed back
    psx_vsync_query_hle_try(&other_form, kVsyncQueryFunc);
    char stats[512];
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    s_vsync_query_seen[session] = stats;
    // Written while the first session is still running, so the file did not exist with this value
    // when that session loaded its settings. Session 2 can see 1.5 only if the rematch reads the
    // file again.
    if (session == 1 && !s_settings_path.empty()) {
        FILE *f = std::fopen(s_settings_path.c_str(), "w");
        if (f) {
            std::fprintf(f, "[video]\nfov_scale = 1.5\n");
            std::fclose(f);
        }
    }
    // Read before it is overwritten. The 500 set next would still show at the entry of session 2
    // if the counter were not restarted.
    s_frames_at_entry[session] = psx_frame_count();
    psx_frame_count_set(500);  // frames of this session
    host_settings_update([&](HostSettings &s) { s.video_vsync = 0; });  // what a mod of this session may leave behind
    // The hook fires on cycle samples, not here, so this function returns and the guest starts
    // running before lobby_hook takes it out again.
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = lobby_hook;
}

// The path is session 1, lobby, launcher answers 0, session 2, lobby, launcher answers 1, end. The
// launcher is not asked before the first session, so two sessions and two launcher calls belong
// together. What session 2 finds at its entry shows which values were reset, restored or reloaded
// in between.
TEST_F(SessionRun, TwoSessionsWithARematchBetweenThem) {
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    s_launcher_calls = 0;
    m_st.vsync_query.func = kVsyncQueryFunc;   // a title's [load_accel.vsync_query]
    m_st.vsync_query.counter = 0x8009001Cu;
    m_st.vsync_query.horizon_sites = {0x80020000u, 0x80020010u};
    m_st.vsync_query.horizon_any = true;
    const HostSessionSeams seams{fake_launcher, on_entered_return_to_lobby};
    host_session_set_seams(&seams);
    s_settings_path = (m_dir.path() / "settings.toml").string();
    host_paths_set_module_path_for_test(m_argv0.c_str());  // the settings beside this "executable"
    // Taken before run(), so the later check measures the increase over both sessions: one
    // registration, not one per session.
    const int once = host_session_once_registrations();
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s_launcher_calls, 2) << "play, then closed";
    EXPECT_EQ(host_session_count(), 2);
    EXPECT_EQ(host_session_once_registrations(), once + 1) << "at-exit handlers and heartbeat once";
    // Session 1 starts with 1 and its entry hook then sets 0. Reading 1 again in session 2 means
    // the 0 did not survive.
    EXPECT_EQ(s_vsync_seen[1], 1);
    EXPECT_EQ(s_vsync_seen[2], 1) << "the player's vsync restored from the baseline";
    EXPECT_EQ(s_frames_at_entry[2], 0u) << "the frame counter restarts with each session";
    for (int session : {1, 2}) {
        // Each machine start clears the emulation; the session start hands the title's table over again.
        const std::string &seen = s_vsync_query_seen[session];
        // The entry hook makes one call with a0 = 0, hence one call and none handled. Statistics
        // carried over from session 1 would show two calls in session 2.
        EXPECT_NE(seen.find("\"horizon_any\":1,\"calls\":1,\"handled\":0,\"fallback_mode\":1,"), std::string::npos)
            << "session " << session << ": " << seen;
        EXPECT_NE(seen.find("\"horizon_sites\":2,"), std::string::npos) << "session " << session << ": " << seen;
    }
    const std::string rom = PSX_GUEST_DIR "/checksum.rom";
    EXPECT_NE(out.find("psxzorvek runtime: loading BIOS from " + rom + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek runtime: loading BIOS from " + rom + " (rematch)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek: rematch BIOS activated id=KITROM bundled=0"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek: rematch from lobby (netplay=0)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("execution completed"), std::string::npos) << "both sessions left for the lobby";
    EXPECT_EQ(std::string(psx_keybinds_path()), (m_dir.path() / "keybinds.ini").string())
        << "the rematch reloads the key binds beside the executable";
    // Guards the next check: had 1000 been the starting width already, finding it in session 2
    // would prove nothing. The fov_scale pair below works the same way with 1.5.
    EXPECT_NE(s_win_w_seen[1], 1000);
    EXPECT_EQ(s_win_w_seen[2], 1000) << "the rematch takes over the launcher's values";
    EXPECT_NE(s_fov_seen[1], 1.5);
    EXPECT_EQ(s_fov_seen[2], 1.5) << "and the settings saved meanwhile";
    // Emptied so that later tests with the same entry hook write no file, and the module path is
    // put back to the real one for the same reason.
    s_settings_path.clear();
    host_paths_set_module_path_for_test(nullptr);
}

// Declared ahead of its definition further down because the next tests already need it.
bool have_display();

// Counts substrings, not whole lines, and moves on by one character after a hit, so overlapping
// hits count too: "aa" is found twice in "aaa". The searched text must not be empty, since an
// empty string matches at each position.
size_t count_of(const std::string &text, const std::string &line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
    return n;
}

// Headless OpenGL makes its context on the hidden window in each session: the first one's
// shutdown leaves nothing the second set-up trips over.
TEST_F(SessionRun, HiddenOpenGlSetsUpAgainInTheSecondSession) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    // Both flags are needed: headless leaves out the visible side, and headless_opengl still asks
    // for a context on a hidden window.
    host_settings_update([&](HostSettings &s) { s.headless = s.headless_opengl = true; });
    s_launcher_calls = 0;
    const HostSessionSeams seams{fake_launcher, on_entered_return_to_lobby};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    // Switched off again as soon as the run is over, so the flag does not outlast this test.
    host_settings_update([&](HostSettings &s) { s.headless_opengl = false; });
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(host_session_count(), 2);
    // The searched text stops at the opening bracket because what follows depends on the driver. A
    // count of exactly 2 catches a second session that skips the set-up as well as one that
    // repeats it.
    EXPECT_EQ(count_of(out, "psxzorvek: OpenGL context created ("), 2u) << out;
    EXPECT_EQ(count_of(out, "psxzorvek: GL GPU pipeline ready (internal scale "), 2u) << out;
    EXPECT_EQ(count_of(out, "psxzorvek: GL textured batching = HLE\n"), 2u) << out;
    EXPECT_EQ(count_of(out, "psxzorvek: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n"),
              2u)
        << out;
}

// The in-game menu attaches in each session on the OpenGL game window and the teardown
// detaches it, so a rematch has its menu too.
int s_menu_attaches, s_menu_detaches;
// The comma expression counts the call and then returns 1, whatever the count is, so the host
// takes the menu as attached.
int count_attach(void *, SDL_Window *, void *, const PsxMenuHost *) { return ++s_menu_attaches, 1; }
void count_detach(void *) { s_menu_detaches++; }
// Supplies just a name and the attach and detach callbacks and leaves the rest null. The name
// comes back in the host's "in-game menu ready (counting)" line, which the test counts.
const PsxMenuProvider kCountingMenu = {1, "counting", nullptr, count_attach, nullptr, nullptr, nullptr, nullptr,
                                       count_detach};

TEST_F(SessionRun, TheMenuAttachesInBothOpenGlWindowSessions) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = 1;
    });
    s_launcher_calls = s_menu_attaches = s_menu_detaches = 0;
    // An assertion that stops the test, because without an accepted provider the counts below
    // would say nothing about the sessions.
    ASSERT_EQ(psx_menu_set_provider(&kCountingMenu), 1);
    const HostSessionSeams seams{fake_launcher, on_entered_return_to_lobby};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    // Taken out before the checks, so that sessions of later tests neither attach this menu nor
    // change its counters.
    psx_menu_set_provider(nullptr);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(host_session_count(), 2);
    EXPECT_EQ(count_of(out, "psxzorvek: in-game menu ready (counting)\n"), 2u) << out;
    EXPECT_EQ(s_menu_attaches, 2);
    EXPECT_EQ(s_menu_detaches, 2) << "each session's teardown";
}

// The answer single_answer_launcher gives on each call; a test sets it before run().
int s_answer;
// Gives the same answer each time, so it must not be used with 0: play would start one rematch
// after another, and the third session would index past the three-entry arrays of the entry hook.
int single_answer_launcher(const char *, ZorvekLauncherCSettings *, const char *, const char *, char *, int) {
    ++s_launcher_calls;
    return s_answer;
}

// One launcher answer and what it should print. The name becomes the suffix of the test's name, so
// it has to be unique and made of letters, digits and underscores.
struct AnswerCase {
    const char *name;
    int answer;
    const char *line;  // null: none expected
};

class LauncherAnswer : public SessionRun, public ::testing::WithParamInterface<AnswerCase> {};

// One session runs, returns to the lobby and gets an answer other than play. The run then has to
// end with status 0, one launcher call, one session and no rematch line.
TEST_P(LauncherAnswer, AnythingButPlayEndsTheProcessWithStatusZero) {
    const AnswerCase &c = GetParam();
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    s_launcher_calls = 0;
    s_answer = c.answer;
    const HostSessionSeams seams{single_answer_launcher, on_entered_return_to_lobby};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s_launcher_calls, 1);
    EXPECT_EQ(host_session_count(), 1);
    if (c.line) {
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("rematch from lobby"), std::string::npos);
}

// Answer 0 is left out because it would play on, and 3 because the relaunch has its own test with
// another exit status.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherAnswer,
                         ::testing::Values(AnswerCase{"closed", 1, nullptr}, AnswerCase{"no_window", 2, nullptr},
                                           AnswerCase{"early_exit", 4, nullptr}),
                         [](const auto &i) { return std::string(i.param.name); });

// A rebuild's relaunch without a rebuilt program to start is a failure, not an orderly end.
TEST_F(SessionRun, ARelaunchWithNothingToStartEndsWithStatusOne) {
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    s_launcher_calls = 0;
    s_answer = 3;
    const HostSessionSeams seams{single_answer_launcher, on_entered_return_to_lobby};
    host_session_set_seams(&seams);
    // The statement runs in a child process, so std::exit ends that child and not the test
    // program, and the expected text is matched against the child's standard error. Counters
    // changed in the child, such as s_launcher_calls, stay as they were here.
    EXPECT_EXIT(
        {
            std::exit(run());
        },
        ::testing::ExitedWithCode(1), "no rebuilt program to relaunch");
}

// An entry hook that arms nothing, so no return to the lobby is asked for and the guest runs to
// its own end.
void guest_finishes(int) {}

TEST_F(SessionRun, AGuestThatFinishesEndsTheProcessWithoutTheLauncher) {
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    // Drops what an earlier windowed test left in the ring. Otherwise its back-end name could
    // still be there and the final check for "?" would fail.
    latency_ring_reset_for_test();
    s_launcher_calls = 0;
    const HostSessionSeams seams{fake_launcher, guest_finishes};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    // The launcher belongs to the way back from the lobby; a guest that ends by itself must not
    // bring it up, even though one is installed.
    EXPECT_EQ(s_launcher_calls, 0);
    EXPECT_NE(out.find(kSampleLine), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek runtime: execution completed"), std::string::npos) << out;
    EXPECT_STREQ(latency_ring_backend(), "?") << "nothing presents headless";
}

// The high-quality sound setting at session start: on, the session says so and the float shadow
// mixes the tone beside the console's mix, and its verifier measures it (a window's level ratio);
// off, the shadow never runs.
class SpuHighQuality : public SessionRun, public ::testing::WithParamInterface<int> {};

// Runs the whole path for one value of the setting and checks the message, the enabled flag and
// the measurements together, so that a switch that is announced but has no effect, or the reverse,
// is noticed.
TEST_P(SpuHighQuality, TheSettingSwitchesTheFloatShadowAtSessionStart) {
    const int hq = GetParam();
    // The variable is removed and the remembered environment dropped after it, so a value from the
    // calling shell cannot decide in place of the setting.
    unsetenv("PSX_AUDIO_SHADOW");
    psx_env_forget_all();
    // This test needs a guest that plays a tone, because the level ratio can be measured only when
    // there is sound to compare.
    m_st.bios_path = PSX_GUEST_DIR "/spu_tone_exit.rom";
    host_settings_update([&](HostSettings &s) {
        s.headless = true;
        s.title_look.spu_hq = hq;
    });
    const HostSessionSeams seams{fake_launcher, guest_finishes};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("psxzorvek runtime: execution completed"), std::string::npos) << out;
    // Compared with the setting in both directions: the line has to be there when it is on and
    // absent when it is off.
    const bool line = out.find("psxzorvek: SPU float-shadow enabled (verified-enhancement)\n") != std::string::npos;
    EXPECT_EQ(line, hq != 0) << out;
    SpuShadowInfo info{};
    spu_shadow_get_info(&info);
    EXPECT_EQ(spu_shadow_enabled(), hq);
    EXPECT_EQ(info.processed, hq);
    if (hq) {
        // A ratio of 1 would mean equal levels. The bounds accept the two mixes within a factor of
        // two of each other, which rules out a silent or badly scaled shadow without asking for
        // identical samples.
        EXPECT_GT(info.last_ratio, 0.5f) << "the two mixes of the tone were compared";
        EXPECT_LT(info.last_ratio, 2.0f);
    } else {
        // Exactly 0 is right here, not a rounding question: with no shadow running, no ratio is
        // ever computed.
        EXPECT_EQ(info.last_ratio, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, SpuHighQuality, ::testing::Values(1, 0),
                         [](const auto &i) { return std::string(i.param ? "on" : "off"); });

int s_connected[2];
// Reads both ports at guest entry, after the session start has connected the pads. It arms no
// hook, so the guest then finishes normally.
void look_at_the_pads(int) {
    for (int port = 0; port < 2; ++port) s_connected[port] = sio_get_pad_connected(port);
}

// The device names for the two ports, whether the developer mode is on, and the connection state
// expected for each port.
struct PadCase {
    const char *p1, *p2;
    bool dev_input;
    int want1, want2;
};

class PadConnection : public SessionRun, public ::testing::WithParamInterface<PadCase> {
protected:
    // Done here and not at the end of the test body because TearDown also runs after a failed
    // assertion. The variable goes first and the remembered values after it; the other way round,
    // a read in between could remember the old value again.
    void TearDown() override {
        unsetenv("PSX_DEV_INPUT");
        psx_env_forget_all();
        dev_any_input_test_forget();
        SessionRun::TearDown();
    }
};

TEST_P(PadConnection, TheFirstPortTakesAnyDeviceInTheDeveloperMode) {
    const PadCase &c = GetParam();
    // The variable is removed explicitly in the other case, since it may be set in the shell that
    // started the tests.
    if (c.dev_input) setenv("PSX_DEV_INPUT", "1", 1);
    else unsetenv("PSX_DEV_INPUT");
    psx_env_forget_all();
    dev_any_input_test_forget();
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    m_st.pad_device[0] = c.p1;
    m_st.pad_device[1] = c.p2;
    const HostSessionSeams seams{fake_launcher, look_at_the_pads};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    // The text is not needed, but the capture has to be ended: a second CaptureStdout while one is
    // open aborts the test program.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_connected[0], c.want1);
    EXPECT_EQ(s_connected[1], c.want2);
}

// The first two cases differ only in the developer mode: with "none" on both ports it turns 0, 0
// into 1, 0, so it opens the first port and leaves the second alone. In the last case the second
// port is connected through its own "auto".
INSTANTIATE_TEST_SUITE_P(Cases, PadConnection,
                         ::testing::Values(PadCase{"none", "none", false, 0, 0}, PadCase{"none", "none", true, 1, 0},
                                           PadCase{"keyboard", "keyboard", false, 1, 1},
                                           PadCase{"none", "auto", true, 1, 1}));

// A DISPLAY that is set but empty counts as no display, so such a run skips the window tests.
bool have_display() {
    const char *d = std::getenv("DISPLAY");
    return d && *d;
}

// Everything is copied out while the session is alive, because window and audio device are gone
// once run() returns. The values follow the order of the probing: the window as opened, then
// borderless, then back again.
struct WindowSeen {
    bool window, hidden;
    int w, h, want_w, want_h;
    int logical_w, tex_w, tex_h;
    size_t staging;
    uint32_t audio;
    int ring_ready, rate, host_rate, frames;
    int fs_borderless, fs_back;
    int bw, bh, back_w, back_h, back_bordered;
    int x, y, back_x, back_y, display_w, display_h;
    int sw_present, info_w, info_h, telemetry_backend, resize_small, resize_ok;
    std::string ring_backend;
    int ring_mode, want_mode;
};
WindowSeen s_seen;

// The order matters. Size and position are noted before the fullscreen switch so that the way back
// can be compared with them, and the resize comes last because it changes the window for good.
void look_at_the_window(int) {
    WindowSeen &s = s_seen;
    s.window = g_game_window.sdl_window != nullptr;
    // Without a window the other fields stay zero, and the test stops at its assertion on this
    // flag.
    if (!s.window) return;
    s.hidden = (SDL_GetWindowFlags(g_game_window.sdl_window) & SDL_WINDOW_HIDDEN) != 0;
    s.ring_backend = latency_ring_backend();
    s.ring_mode = latency_ring_present_mode();
    s.want_mode = present_effective_swap_interval();
    SDL_GetWindowSize(g_game_window.sdl_window, &s.w, &s.h);
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable);
    // The expected size comes from the host's own calculation for this display's usable area at
    // 4:3, so the test does not depend on the resolution of the screen it runs on.
    host_window_size(0, 4, 3, usable.w, usable.h, &s.want_w, &s.want_h);
    s.logical_w = g_game_window.logical_w;
    s.tex_w = g_game_window.sdl_texture_w;
    s.tex_h = g_game_window.sdl_texture_h;
    s.staging = g_game_window.sdl_pixel_buf_capacity;
    s.audio = g_host_audio.sdl_audio_device;
    s.ring_ready = g_host_audio.drc_ready.load();
    psx_sdl_audio_device_format(&s.rate, nullptr, nullptr, nullptr);
    s.host_rate = g_host_audio.audio_host_rate;
    SDL_AudioSpec spec;
    // A failed query leaves -1, which cannot pass the later check for 1024 frames.
    if (!SDL_GetAudioDeviceFormat((SDL_AudioDeviceID)g_host_audio.sdl_audio_device, &spec, &s.frames)) s.frames = -1;
    SDL_GetWindowPosition(g_game_window.sdl_window, &s.x, &s.y);
    s.fs_borderless = psx_window_fullscreen_set(g_game_window.sdl_window, &s_window_fullscreen, 1);
    // Window changes are asynchronous in SDL3. Without waiting, the size read next could still be
    // that of the old state; the same goes for the way back.
    SDL_SyncWindow(g_game_window.sdl_window);
    SDL_GetWindowSize(g_game_window.sdl_window, &s.bw, &s.bh);
    SDL_Rect bounds{};
    // The full bounds of the display, not the usable area from above, since a borderless window
    // also covers panels and docks.
    SDL_GetDisplayBounds(SDL_GetDisplayForWindow(g_game_window.sdl_window), &bounds);
    s.display_w = bounds.w;
    s.display_h = bounds.h;
    s.fs_back = psx_window_fullscreen_set(g_game_window.sdl_window, &s_window_fullscreen, 0);
    SDL_SyncWindow(g_game_window.sdl_window);
    SDL_GetWindowSize(g_game_window.sdl_window, &s.back_w, &s.back_h);
    SDL_GetWindowPosition(g_game_window.sdl_window, &s.back_x, &s.back_y);
    s.back_bordered = (SDL_GetWindowFlags(g_game_window.sdl_window) & SDL_WINDOW_BORDERLESS) == 0;
    s.sw_present = ensure_sw_sdl_present();
    psx_video_resolution_info(nullptr, nullptr, nullptr, nullptr, &s.info_w, &s.info_h, nullptr, nullptr);
    PsxVideoTelemetry t{};
    psx_video_config_telemetry(&t);
    s.telemetry_backend = t.backend;
    // A width of 63 has to be refused with 0, and 800 x 600 accepted with 1. The accepted size is
    // not compared with anything read earlier, as the resolution info was taken before it.
    s.resize_small = psx_debug_window_size(63, 600);
    s.resize_ok = psx_debug_window_size(800, 600);
}

TEST_F(SessionRun, HiddenGameWindowWithPresenterAudioAndFullscreen) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = 0;
    });
    // Cleared because the hook fills a global: values from an earlier run must not pass for this
    // one's.
    s_seen = WindowSeen{};
    latency_ring_reset_for_test();
    // A planted value that no swap interval would have. The ring mode can match the effective
    // interval only if the session has overwritten it.
    latency_ring_set_present_mode(99);
    const HostSessionSeams seams{fake_launcher, look_at_the_window};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(s_seen.window);
    EXPECT_TRUE(s_seen.hidden);
    EXPECT_EQ(s_seen.w, s_seen.want_w);
    EXPECT_EQ(s_seen.h, s_seen.want_h);
    EXPECT_EQ(s_seen.logical_w, 640);
    EXPECT_EQ(s_seen.tex_w, 640);
    EXPECT_EQ(s_seen.tex_h, 576);
    // 640 x 576 = 368640, one entry for each pixel of the texture, so a whole frame fits the
    // staging buffer. A larger buffer is fine.
    EXPECT_GE(s_seen.staging, 368640u);
    EXPECT_NE(s_seen.audio, 0u);
    EXPECT_EQ(s_seen.ring_ready, 1) << "the resampler is built before the device resumes";
    EXPECT_GT(s_seen.rate, 0);
    EXPECT_EQ(s_seen.host_rate, 44100);
    EXPECT_EQ(s_seen.frames, 1024);
    // 0 is the success value of the fullscreen switch, both into borderless and back.
    EXPECT_EQ(s_seen.fs_borderless, 0);
    EXPECT_EQ(s_seen.fs_back, 0);
    EXPECT_EQ(s_seen.bw, s_seen.display_w) << "borderless covers the display";
    EXPECT_EQ(s_seen.bh, s_seen.display_h);
    EXPECT_EQ(s_seen.back_w, s_seen.w);
    EXPECT_EQ(s_seen.back_h, s_seen.h);
    EXPECT_TRUE(s_seen.back_bordered);
    EXPECT_EQ(s_seen.back_x, s_seen.x);
    EXPECT_EQ(s_seen.back_y, s_seen.y);
    EXPECT_EQ(s_seen.sw_present, 0) << "software presentation ready";
    EXPECT_EQ(s_seen.ring_backend, "software") << "the latency ring names the presenting back end";
    EXPECT_EQ(s_seen.ring_mode, s_seen.want_mode);
    EXPECT_EQ(s_seen.info_w, s_seen.back_w);
    EXPECT_EQ(s_seen.info_h, s_seen.back_h);
    EXPECT_EQ(s_seen.telemetry_backend, 1);
    EXPECT_EQ(s_seen.resize_small, 0);
    EXPECT_EQ(s_seen.resize_ok, 1);
    EXPECT_NE(out.find("psxzorvek: present cadence: "), std::string::npos) << out;
    EXPECT_NE(out.find(kSampleLine), std::string::npos) << out;
    // Checked after run() has returned: the pointer and the device number must be cleared, so that
    // a later session does not take them for live ones.
    EXPECT_EQ(g_game_window.sdl_window, nullptr) << "torn down at the exit";
    EXPECT_EQ(g_host_audio.sdl_audio_device, 0u);
}

// The per-VBlank host work on a hidden window once the game runs (no boot turbo skipping
// presents) with its display on: every frame's record gets its input, paced and both swap stamps.
void run_five_frames(int) {
    fntrace_set_game_started(1);
    gpu_write_gp1(0x08000001);   // 320 x 240
    gpu_write_gp1(0x03000000);   // display on
    // Presents are called directly from the entry hook, before the guest runs, so the number of
    // frames is exactly known.
    for (int i = 0; i < 5; i++) sdl_vblank_present();
    // Cleared again so the flag covers just these five presents; the tests expect the ring to hold
    // 5 frames at the end, after the guest has run too.
    fntrace_set_game_started(0);
}

// Finds the named object in the JSON text and reads the first "n" after it: for "swap_block"
// followed by {"n":5, it returns 5. The 4 skips the characters of "n": itself. A missing name
// gives -1. The object has to carry its own "n", as the search does not stop at its closing brace.
int stat_n(const std::string &summary, const char *name) {
    const size_t at = summary.find(std::string("\"") + name + "\":{");
    if (at == std::string::npos) return -1;
    const size_t n = summary.find("\"n\":", at);
    return n == std::string::npos ? -1 : std::atoi(summary.c_str() + n + 4);
}

TEST_F(SessionRun, HiddenWindowFramesStampEveryLatencyStage) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = 0;
        s.low_latency_input = false;   // input sampled late would come after the paced stamp
    });
    latency_ring_reset_for_test();
    const HostSessionSeams seams{fake_launcher, run_five_frames};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
    char buf[2048];
    latency_ring_summary_json(buf, sizeof buf, 0);
    const std::string summary = buf;
    EXPECT_NE(summary.find("{\"backend\":\"software\","), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"frames\":5,"), std::string::npos) << summary;
    EXPECT_EQ(stat_n(summary, "input_to_paced"), 5) << summary;
    EXPECT_EQ(stat_n(summary, "input_to_swap"), 5) << summary;
    EXPECT_EQ(stat_n(summary, "swap_block"), 5) << summary;
    // A period lies between two frames, so five frames give four.
    EXPECT_EQ(stat_n(summary, "frame_period"), 4) << summary;
}

// OpenGL on the hidden game window: the latency ring names it and holds the swap interval the
// driver took, for each VSync setting, as the frames present.
struct GlSwapSeen {
    int gl_active = 0, interval = -9, ring_mode = -9;
    std::string ring_backend;
    int pushed_interval = -9, pushed_ring_mode = -9;   // after the cadence asks for each VSync setting
};
// Reset for each round of the test; -9 marks a field the hook did not fill, as -1 is a real
// setting here (adaptive VSync).
GlSwapSeen s_gl_swap;

// Takes the interval and ring values after five presented frames, then changes the cadence and
// takes them again. The second pair shows that the ring follows a change made in the middle of a
// session.
void run_five_gl_frames(int session) {
    run_five_frames(session);
    s_gl_swap.gl_active = g_video_session.gl_active;
    s_gl_swap.interval = gl_renderer_get_swap_interval();
    s_gl_swap.ring_mode = latency_ring_present_mode();
    s_gl_swap.ring_backend = latency_ring_backend();
    // A panel that matches the guest: the cadence now asks for adaptive VSync, which a driver
    // may refuse or answer with another interval.
    const HostCadence kept = g_cadence;
    // 60 Hz against a guest period of 1000 / 59.94 = 16.68 ms: close enough to count as matching.
    // The real cadence is put back at the end so the guest runs on with it.
    g_cadence.host_refresh_hz = 60.0;
    g_cadence.frame_period_ms = 1000.0 / 59.94;
    host_settings_update([](HostSettings &s) { s.video_vsync = -1; });
    apply_present_cadence();
    s_gl_swap.pushed_interval = gl_renderer_get_swap_interval();
    s_gl_swap.pushed_ring_mode = latency_ring_present_mode();
    g_cadence = kept;
}

TEST_F(SessionRun, HiddenOpenGlWindowNamesOpenGlAndItsSwapIntervalInTheLatencyRing) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    // Two complete runs in one test. Settings, ring and seen values are set anew in each round, as
    // the hook leaves video_vsync at -1.
    for (int vsync : {0, 1}) {
        host_settings_update([&](HostSettings &s) {
            s.hidden_window = true;
            s.video_renderer = 1;
            s.video_vsync = vsync;
            s.low_latency_input = false;
        });
        latency_ring_reset_for_test();
        s_gl_swap = GlSwapSeen{};
        const HostSessionSeams seams{fake_launcher, run_five_gl_frames};
        host_session_set_seams(&seams);
        testing::internal::CaptureStdout();
        const int status = run();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ(s_gl_swap.gl_active, 1) << out;
        EXPECT_EQ(s_gl_swap.ring_backend, "opengl") << "vsync " << vsync;
        EXPECT_GE(s_gl_swap.interval, 0) << "the driver answers the interval it took";
        // Compared with the driver's answer and not with the requested vsync, because the driver
        // is free to take another interval.
        EXPECT_EQ(s_gl_swap.ring_mode, s_gl_swap.interval) << "vsync " << vsync;
        EXPECT_EQ(s_gl_swap.pushed_ring_mode, s_gl_swap.pushed_interval) << "the interval the driver took";
        char buf[2048];
        latency_ring_summary_json(buf, sizeof buf, 0);
        const std::string summary = buf;
        // The summary is read after the run, so it carries the interval from the second cadence
        // change, not the one the session started with.
        EXPECT_NE(summary.find("{\"backend\":\"opengl\",\"present_mode\":" + std::to_string(s_gl_swap.pushed_interval) + ","),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find("\"frames\":5,"), std::string::npos) << summary;
    }
}

// The netplay start hook on a hidden window, called as the guest is entered: a Vulkan window goes
// to the software presenter at 1x with Vulkan shut down; an OpenGL one presents in dual-raster
// mode at the session's scale. The frames after it are presented the new way.
struct ForcedGpu {
    // -1 means that the hook did not get that far, which differs from the 0 and 1 the checks
    // expect.
    int vk_before = -1, gl_before = -1, session_scale = -1;
    int vk_after = -1, backend = -1, scale = -1, locked = -1, dual = -1, sdl_presenter = -1;
    std::string ring_backend;
};
ForcedGpu s_forced;

// The states before and the session's scale are read first, since the call changes them. The
// ring's name is read before the five frames, so it has to be changed by the netplay hook itself
// and not by the first present after it.
void force_then_five_frames(int session) {
    s_forced.vk_before = g_video_session.vk_active;
    s_forced.gl_before = g_video_session.gl_active;
    s_forced.session_scale = host_settings().video_scale;
    psx_frontend_netplay_force_sw_gpu();
    s_forced.vk_after = g_video_session.vk_active;
    s_forced.backend = gr_backend();
    s_forced.scale = gr_scale();
    s_forced.locked = g_video_session.netplay_sw_gpu_locked;
    s_forced.dual = gl_renderer_cpu_auth_dual();
    // Both the SDL renderer and its texture have to exist; one without the other cannot show a
    // picture.
    s_forced.sdl_presenter = g_game_window.sdl_renderer && g_game_window.sdl_texture ? 1 : 0;
    s_forced.ring_backend = latency_ring_backend();
    run_five_frames(session);
}

// renderer is the setting the session starts with, backend the one expected after the hook: 2
// (Vulkan) ends at 0, 1 (OpenGL) stays at 1.
struct ForcedGpuCase {
    const char *name;
    int renderer;
    const char *line;  // on standard error; "%d" is the session's scale
    int backend;
};

class SessionRunForcedGpu : public SessionRun, public ::testing::WithParamInterface<ForcedGpuCase> {};

TEST_P(SessionRunForcedGpu, TheNetplayStartHookMakesTheSoftwareRasterAuthoritative) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    const ForcedGpuCase &c = GetParam();
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = c.renderer;
    });
    // An internal resolution above the console's, which only OpenGL keeps.
    setenv("PSX_INTERNAL_RESOLUTION", "1080p", 1);
    s_forced = ForcedGpu{};
    const HostSessionSeams seams{fake_launcher, force_then_five_frames};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    // Standard error is captured as well, because the netplay hook writes its line there while the
    // guest's text goes to standard output.
    testing::internal::CaptureStderr();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_INTERNAL_RESOLUTION");
    // What the hook set belongs to the session's teardown, which a normal exit does not run.
    host_renderer_session_clear();
    gl_renderer_set_cpu_auth_dual(0);
    sw_set_faithful_authority(0);
    ASSERT_EQ(status, 0) << out << err;
    // Looks at the flag of the renderer under test. Without a context beforehand there would be
    // nothing to switch away from, and the checks below would pass or fail for the wrong reason.
    ASSERT_EQ(c.renderer == 2 ? s_forced.vk_before : s_forced.gl_before, 1) << "no context was made: " << out;
    // OpenGL keeps the scale the session had before the hook; the software presenter has to be
    // back at 1.
    const int scale = c.backend == 1 ? s_forced.session_scale : 1;
    if (c.backend == 1) {
        EXPECT_GT(scale, 1) << "OpenGL presents above the console's resolution";
    }
    char line[160];
    // The line serves as the format string. The Vulkan text has no "%d", and printf functions
    // ignore a surplus argument, so one call serves both cases.
    std::snprintf(line, sizeof line, c.line, scale);
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(s_forced.vk_after, 0);
    EXPECT_EQ(s_forced.backend, c.backend);
    EXPECT_EQ(s_forced.scale, scale);
    EXPECT_EQ(s_forced.locked, 1);
    EXPECT_EQ(s_forced.dual, c.backend == 1 ? 1 : 0);
    if (c.backend == 0) {
        EXPECT_EQ(s_forced.sdl_presenter, 1) << "the SDL renderer presents";
    }
    EXPECT_EQ(s_forced.ring_backend, c.backend == 1 ? "opengl" : "software");
    EXPECT_NE(out.find(kSampleLine), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionRunForcedGpu,
    ::testing::Values(ForcedGpuCase{"vulkan", 2, "psxzorvek: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n",
                                    0},
                      ForcedGpuCase{"opengl", 1,
                                    "psxzorvek: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO "
                                    "readback)\n",
                                    1}),
    [](const auto &i) { return std::string(i.param.name); });

// F6 through the host's key path on a hidden OpenGL window: each picture is taken just before
// its swap (the host's layers left out, so the message does not cover it).
struct ScanlineShots {
    std::vector<uint8_t> shot, plain, lined, restored;
    int w = 0, h = 0, shots = 0, on_after_first = -1, on_after_second = -1;
};
// Shared between the swap hook, the key frames and the test; next_picture clears the current shot
// before each present it asks for.
ScanlineShots s_lines;

// Called before the swap with the window's size in pixels, four bytes each. Only a successful read
// raises shots, so a failed one is not taken for a black picture. The cast to size_t comes first
// so that the product is not computed in int.
void take_shot(int w, int h) {
    s_lines.shot.assign((size_t)w * h * 4, 0);
    if (gl_renderer_read_window(s_lines.shot.data())) s_lines.shots++;
    s_lines.w = w;
    s_lines.h = h;
}
const GlRendererHooks kShotHooks = {nullptr, nullptr, nullptr, take_shot, nullptr, nullptr};

// Presents once and returns the picture taken during that call, or an empty vector if nothing was
// drawn or read. Callers tell a skipped present by the empty result.
std::vector<uint8_t> next_picture(void) {
    s_lines.shots = 0;
    s_lines.shot.clear();
    sdl_vblank_present();
    return s_lines.shots ? s_lines.shot : std::vector<uint8_t>{};
}

// Press and release together, so that the second use is a new key press and not a key still held.
void press_f6(void) {
    psx_debug_push_host_key("F6", 1);
    psx_debug_push_host_key("F6", 0);
}

void f6_frames(int) {
    fntrace_set_game_started(1);
    gpu_write_gp1(0x08000001);   // 320 x 240
    gpu_write_gp1(0x03000000);   // display on
    // A fill command takes three words: colour, corner and size. The colour is 24 bits with red
    // lowest, so this is red 0x40, green 0x80, blue 0xC0. Green above zero matters, as the test
    // finds the picture's rows by it.
    gpu_write_gp0(0x02C08040);   // one colour over the displayed area
    gpu_write_gp0(0);
    gpu_write_gp0(240u << 16 | 320u);
    gl_renderer_set_hooks(&kShotHooks);
    // This first present is not kept, because next_picture clears the shot before it takes its
    // own.
    sdl_vblank_present();
    s_lines.plain = next_picture();
    if (s_lines.plain.empty()) {
        // An unchanged picture may not be drawn again, so one forced redraw is allowed for the
        // plain shot. The shots after F6 get no such help: the key press itself has to cause the
        // new present.
        gl_renderer_invalidate_present();
        s_lines.plain = next_picture();
    }
    press_f6();
    s_lines.lined = next_picture();
    // Read after the present and not right after the key, so the key has been handled by then.
    s_lines.on_after_first = host_settings().video_scanlines;
    press_f6();
    s_lines.restored = next_picture();
    s_lines.on_after_second = host_settings().video_scanlines;
    // Taken out before the guest runs on, so its own frames do not overwrite the stored size and
    // shot.
    gl_renderer_set_hooks(nullptr);
    fntrace_set_game_started(0);
}

TEST_F(SessionRun, F6OnAHiddenOpenGlWindowLinesTheNextPresentAndF6AgainRestoresIt) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = 1;
        s.video_scanlines = 0;
        s.video_scanline_strength = 0.5;
    });
    s_lines = ScanlineShots{};
    const HostSessionSeams seams{fake_launcher, f6_frames};
    host_session_set_seams(&seams);
    testing::internal::CaptureStdout();
    const int status = run();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
    ASSERT_FALSE(s_lines.plain.empty()) << "no present drawn";
    ASSERT_FALSE(s_lines.lined.empty()) << "F6 drew no present";
    ASSERT_FALSE(s_lines.restored.empty()) << "F6 again drew no present";
    EXPECT_EQ(s_lines.on_after_first, 1);
    EXPECT_EQ(s_lines.on_after_second, 0);
    EXPECT_EQ(s_lines.restored, s_lines.plain) << "off again: the picture exactly as before";
    // The picture's rows: find them by the plain picture's colour, then each window row is the
    // plain colour scaled by 1 - strength * (1 - sin(pi * fract(v))), v the native line under it.
    const int W = s_lines.w, H = s_lines.h;
    // Rows outside the picture are black, so the first and last row with green above zero in the
    // middle column bound it. One column is enough because the fill has a single colour.
    int top = -1, bottom = -1;
    const int col = W / 2;
    for (int j = 0; j < H; j++)
        if (s_lines.plain[((size_t)j * W + col) * 4 + 1] > 0) {
            if (top < 0) top = j;
            bottom = j;
        }
    // Without a lit row both bounds would stay -1, and the loop below would index a row before the
    // start of the picture.
    ASSERT_GE(top, 0);
    const int ph = bottom - top + 1;
    int bad = 0, darker = 0;
    for (int j = top; j <= bottom; j++) {
        // Maps the centre of a window row to the guest's lines, from just above 0.5 to just below
        // 239.5. With 480 rows the first gives v = 0.5 + 239 * 0.5 / 480 = 0.749, so the factor is
        // about 0.855 and a plain value of 128 should come out near 109.
        const double v = 0.5 + 239.0 * (j - top + 0.5) / ph;
        const double factor = 1.0 - 0.5 * (1.0 - std::sin(3.14159265 * (v - std::floor(v))));
        for (int c = 0; c < 3; c++) {
            const size_t k = ((size_t)j * W + col) * 4 + c;
            darker += s_lines.lined[k] < s_lines.plain[k];
            // The margin of 1.5 absorbs rounding to whole colour steps. bad++ is reached only for
            // a mismatch, so it counts them all while just the first three are reported.
            if (std::fabs(s_lines.lined[k] - s_lines.plain[k] * factor) > 1.5 && bad++ < 3)
                ADD_FAILURE() << "row " << j << " plain " << (int)s_lines.plain[k] << " lined " << (int)s_lines.lined[k]
                              << " factor " << factor;
        }
    }
    EXPECT_EQ(bad, 0) << W << "x" << H << " picture rows " << top << ".." << bottom;
    // Up to three channels count per row. This asks for a clear amount of darkening, so that the
    // picture is shown to have lines and not merely to lie within the margin.
    EXPECT_GT(darker, ph / 2);
}

}  // namespace
