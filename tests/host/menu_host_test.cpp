// The in-game menu host: attaching a fake provider registered through psx_menu_provider (the
// gates, a failed attach, the ready line once per process), the forwarders, and the table's
// callbacks as the pause service then carries out their posts.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame_present.h"
#include "gl_renderer.h"
#include "host_game_window.h"
#include "host_overlay.h"
#include "host_paths.h"
#include "host_pause.h"
#include "host_prompt.h"
#include "host_renderer_choice.h"
#include "host_settings.h"
#include "host_video_settings.h"
#include "psx_menu_host.h"
#include "psx_run_loop.h"
#include "psx_runtime_menu.h"

namespace {

struct FakeMenu {
    int attach_result = 1;
    int attaches = 0;
    const PsxMenuHost *host = nullptr;
    SDL_Window *window = nullptr;
    void *context = nullptr;
    int open = 0;
    std::vector<uint32_t> events;
    std::vector<std::pair<int, int>> draws;
};
FakeMenu s_fake;

int fake_attach(void *user, SDL_Window *window, void *context, const PsxMenuHost *host) {
    FakeMenu *m = (FakeMenu *)user;
    m->attaches++;
    m->host = host;
    m->window = window;
    m->context = context;
    return m->attach_result;
}
int fake_event(void *user, const SDL_Event *e) {
    ((FakeMenu *)user)->events.push_back(e->type);
    return 1;
}
int fake_is_open(void *user) { return ((FakeMenu *)user)->open; }
void fake_set_open(void *user, int open) { ((FakeMenu *)user)->open = open; }
void fake_draw(void *user, int w, int h) { ((FakeMenu *)user)->draws.emplace_back(w, h); }

const PsxMenuProvider kNamed = {1, "fake", &s_fake, fake_attach, fake_event, fake_is_open, fake_set_open, fake_draw, nullptr};
const PsxMenuProvider kUnnamed = {1, nullptr, &s_fake, fake_attach, nullptr, fake_is_open, fake_set_open, nullptr, nullptr};

class MenuHost : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_OVERLAY");
        host_overlay_reset_for_test();
        host_pause_reset_for_test();
        psx_menu_host_reset_for_test();
        psx_video_settings_reset_for_test();
        s_fake = FakeMenu{};
        g_video_session.gl_active = 1;
        host_settings_update([&](HostSettings &s) { s.headless = false; });
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        unsetenv("PSX_OVERLAY");
        g_video_session.gl_active = 0;
        host_pause_reset_for_test();
        host_overlay_reset_for_test();
        psx_menu_host_reset_for_test();
        psx_clear_return_to_lobby();
    }
    // The executable's own folder (found from /proc/self/exe, whatever argv[0] says).
    static std::filesystem::path exe_dir() { return exe_dir_from_argv("psxzorvek"); }
    static std::string setup(const char *argv0 = "psxzorvek") {
        testing::internal::CaptureStdout();
        zorvek_overlay_setup(argv0, "Skarnwell");
        return testing::internal::GetCapturedStdout();
    }
    static std::string service() {
        testing::internal::CaptureStdout();
        host_pause_service();
        return testing::internal::GetCapturedStdout();
    }
    static void set_snapshot(const PsxHostVideoSettings &cur, const PsxHostVideoSettings &boot, int netplay) {
        std::lock_guard<std::mutex> lock(g_menu_attach.mu);
        g_menu_attach.video_current = cur;
        g_menu_attach.video_boot = boot;
        g_menu_attach.netplay = netplay;
    }
};

TEST_F(MenuHost, AttachInstallsTheForwardersOncePerProcess) {
    ASSERT_EQ(psx_menu_set_provider(&kNamed), 1);
    EXPECT_EQ(setup(), "psxzorvek: in-game menu ready (fake)\n");
    ASSERT_EQ(s_fake.attaches, 1);
    EXPECT_EQ(s_fake.host, &g_menu_host);
    EXPECT_EQ(g_menu_host.version, 1u);
    EXPECT_EQ(g_menu_host.default_selection, 0u);
    EXPECT_EQ(g_menu_host.assets, g_menu_attach.assets.c_str());
    EXPECT_EQ(g_menu_attach.assets, (exe_dir() / "assets").string());
    EXPECT_EQ(g_menu_attach.keybinds, (exe_dir() / "keybinds.ini").string());
    EXPECT_EQ(g_menu_attach.config, (exe_dir() / "config.ini").string());
    EXPECT_EQ(g_menu_attach.name, "Skarnwell");
    EXPECT_EQ(g_menu_attach.on, 1);
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 0) << "the runtime menu stands down";

    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 1);
    EXPECT_EQ(s_fake.events, std::vector<uint32_t>{SDL_EVENT_KEY_DOWN});
    psx_host_overlay_draw(1280, 960);
    ASSERT_EQ(s_fake.draws.size(), 1u);
    EXPECT_EQ(s_fake.draws[0], std::make_pair(1280, 960));

    EXPECT_EQ(setup(), "") << "a rematch attaches nothing more";
    EXPECT_EQ(s_fake.attaches, 1);
}

// The session teardown detaches the menu and undoes the attach; the next session attaches
// again and prints its ready line. A relaunch the closing menu posted does not outlive the
// session that posted it.
TEST_F(MenuHost, TeardownDetachesSoTheNextSessionAttachesAgain) {
    static int detaches;
    detaches = 0;
    static const PsxMenuProvider detaching = {1, "fake", &s_fake, fake_attach, fake_event, fake_is_open,
                                              fake_set_open, fake_draw, [](void *) { detaches++; }};
    ASSERT_EQ(psx_menu_set_provider(&detaching), 1);
    ASSERT_EQ(setup(), "psxzorvek: in-game menu ready (fake)\n");
    s_fake.open = 1;
    service();
    host_pause_set_wanted(1);
    service();
    ASSERT_EQ(host_pause_menu_held(), 1);
    ASSERT_EQ(psx_host_ui_capture_active(), 1);

    // Posted as the menu closes (a relaunch the same way; the launcher here, which a test can
    // watch without ending the process).
    g_menu_host.request_exit(1);
    host_pause_post_disc(2);
    zorvek_overlay_teardown();
    EXPECT_EQ(detaches, 1);
    EXPECT_EQ(g_menu_attach.on, 0);
    EXPECT_EQ(g_menu_attach.provider, nullptr);
    EXPECT_EQ(host_pause_menu_held(), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0);
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 1);
    zorvek_overlay_teardown();
    EXPECT_EQ(detaches, 1) << "nothing attached, nothing detached";

    host_pause_clear_posts();   // the next session's start
    EXPECT_EQ(setup(), "psxzorvek: in-game menu ready (fake)\n");
    EXPECT_EQ(s_fake.attaches, 2);
    s_fake.open = 0;
    EXPECT_EQ(service(), "") << "no disc change carried over";
    EXPECT_EQ(psx_return_to_lobby_requested(), 0) << "no exit carried over";
}

// On a real OpenGL context on a (hidden) game window, under Xvfb: the gate passes, the provider
// is handed the window and the current context, the ready line comes once, and the provider
// draws over every present before its swap.
TEST_F(MenuHost, OnTheOpenGlWindowTheProviderGetsTheWindowAndItsContext) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    // Neighbouring tests choose SDL's dummy video driver, which has no OpenGL.
    const char *driver = std::getenv("SDL_VIDEO_DRIVER");
    const std::string saved = driver ? driver : "";
    setenv("SDL_VIDEO_DRIVER", "x11", 1);
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
    while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window *window = SDL_CreateWindow("menu host", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    testing::internal::CaptureStdout();
    g_video_session.gl_active = gl_renderer_init_context(window);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_video_session.gl_active, 1);
    static const GlRendererHooks hooks = {nullptr, nullptr, nullptr, gl_window_before_swap, nullptr, nullptr};
    gl_renderer_set_hooks(&hooks);
    g_game_window.sdl_window = window;
    ASSERT_EQ(psx_menu_set_provider(&kNamed), 1);
    EXPECT_EQ(setup(), "psxzorvek: in-game menu ready (fake)\n");
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(s_fake.attaches, 1);
    EXPECT_EQ(s_fake.window, window);
    EXPECT_NE(s_fake.context, nullptr);
    EXPECT_EQ(s_fake.context, (void *)SDL_GL_GetCurrentContext());
    gl_renderer_present_blank();
    ASSERT_EQ(s_fake.draws.size(), 1u);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    EXPECT_EQ(s_fake.draws[0], std::make_pair(w, h));
    gl_renderer_set_hooks(nullptr);
    gl_renderer_shutdown();
    g_game_window.sdl_window = nullptr;
    SDL_DestroyWindow(window);
    SDL_Quit();
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    if (driver) setenv("SDL_VIDEO_DRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEO_DRIVER");
}

TEST_F(MenuHost, AProviderWithoutANameIsCalledProvider) {
    psx_menu_set_provider(&kUnnamed);
    EXPECT_EQ(setup(), "psxzorvek: in-game menu ready (provider)\n");
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    EXPECT_EQ(ovl_sink(&e, nullptr), 0) << "no event entry";
    ovl_draw(640, 480, nullptr);   // no draw entry: nothing happens
}

struct GateCase {
    const char *name;
    int gl_active;
    bool headless;
    const char *overlay_env;   // null: unset
    int attach_result;
    int want_attaches;
};

class AttachGates : public MenuHost, public ::testing::WithParamInterface<GateCase> {};

TEST_P(AttachGates, LeaveTheRuntimeMenuInCharge) {
    const GateCase &c = GetParam();
    psx_menu_set_provider(&kNamed);
    g_video_session.gl_active = c.gl_active;
    host_settings_update([&](HostSettings &s) { s.headless = c.headless; });
    if (c.overlay_env) setenv("PSX_OVERLAY", c.overlay_env, 1);
    s_fake.attach_result = c.attach_result;
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(s_fake.attaches, c.want_attaches);
    EXPECT_EQ(g_menu_attach.on, 0);
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 1);
    EXPECT_EQ(g_menu_host.default_selection, 0u) << "set before the gates";
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0) << "no sink installed";
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachGates, ::testing::Values(
    GateCase{"software_renderer", 0, false, nullptr, 1, 0},
    GateCase{"headless", 1, true, nullptr, 1, 0},
    GateCase{"overlay_env_0", 1, false, "0", 1, 0},
    GateCase{"overlay_env_00", 1, false, "00", 1, 0},
    GateCase{"attach_fails", 1, false, "1", 0, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MenuHost, WithoutARegisteredProviderTheBuiltInOneIsAskedFor) {
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(g_menu_host.default_selection, 1u);
    EXPECT_EQ(g_menu_attach.on, 0) << "the built-in provider is not in this build";
}

TEST_F(MenuHost, PauseWishIsRefusedUnderNetplayAndHeldOtherwise) {
    psx_menu_set_provider(&kNamed);
    setup();
    const PsxHostVideoSettings v{};
    set_snapshot(v, v, 1);
    EXPECT_EQ(mh_netplay_active(), 1);
    EXPECT_EQ(g_menu_host.set_paused(1), 0);
    EXPECT_EQ(g_menu_host.set_paused(0), 1);
    set_snapshot(v, v, 0);
    EXPECT_EQ(g_menu_host.set_paused(1), 1);
    s_fake.open = 1;
    service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(g_menu_host.set_paused(0), 1);
    service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
}

TEST_F(MenuHost, TheLaterExitPostWins) {
    psx_menu_set_provider(&kNamed);
    setup();
    g_menu_host.request_exit(0);   // quit
    g_menu_host.request_exit(1);   // back to the launcher
    EXPECT_EQ(service(), "psxzorvek: in-game menu -> frontend loop\n");
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

TEST_F(MenuHost, ModPostsNeedTheirTextsAndFollowNetplayRules) {
    psx_menu_set_provider(&kNamed);
    setup();
    EXPECT_EQ(g_menu_host.mod_set(nullptr, "hud", nullptr, "true"), 0);
    EXPECT_EQ(g_menu_host.mod_set("pkg", "hud", nullptr, nullptr), 0);
    EXPECT_EQ(g_menu_host.mod_set("pkg", "hud", nullptr, "true"), 0) << "a feature switch reports 0";
    EXPECT_EQ(service(), "psxzorvek: mod change pkg/hud=true refused: unknown package feature\n")
        << "a change the store refuses is said with its reason";
    const PsxHostVideoSettings v{};
    set_snapshot(v, v, 1);
    EXPECT_EQ(g_menu_host.mod_set("pkg", "hud", nullptr, "true"), 0);
    EXPECT_EQ(g_menu_host.mod_set("pkg", "speed", "level", "2"), 0) << "no plug-in is host-only";
    EXPECT_EQ(service(), "") << "nothing was posted";
}

TEST_F(MenuHost, DiscInsertRefusesNumbersOutsideTheRoster) {
    EXPECT_EQ(g_menu_host.disc_count(), 0);
    EXPECT_EQ(g_menu_host.disc_mounted(), 0);
    EXPECT_EQ(g_menu_host.disc_path(1), nullptr);
    EXPECT_EQ(g_menu_host.disc_insert(0), -1);
    EXPECT_EQ(g_menu_host.disc_insert(1), -1) << "a single-disc game";
}

struct RestartCase {
    const char *name;
    PsxHostVideoSettings boot, cur, wanted;
    int netplay;
    uint32_t want;
};

constexpr PsxHostVideoSettings kBase = {0, 0, 1, 1, 2, 0, 0, 1000};
constexpr PsxHostVideoSettings with(PsxHostVideoSettings v, int field, int value) {
    int *f[] = {&v.fullscreen, &v.frame_generation, &v.renderer, &v.internal_res, &v.scale, &v.render_thread,
                &v.present_thread, &v.ss_milli};
    *f[field] = value;
    return v;
}

class RestartBits : public MenuHost, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartBits, PredictWhatARestartNeeds) {
    const RestartCase &c = GetParam();
    set_snapshot(c.cur, c.boot, c.netplay);
    {
        std::lock_guard<std::mutex> lock(g_video.res_applied_mutex);
        g_video.res_applied_ir = c.boot.internal_res;
        g_video.res_applied_ss = c.boot.ss_milli;
    }
    EXPECT_EQ(mh_restart_bits(&c.wanted), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartBits, ::testing::Values(
    RestartCase{"nothing", kBase, kBase, kBase, 0, 0},
    RestartCase{"renderer_changed", kBase, kBase, with(kBase, 2, 0), 0, 1},
    RestartCase{"back_to_the_boot_renderer", with(kBase, 2, 0), kBase, with(kBase, 2, 0), 0, 0},
    RestartCase{"render_thread", kBase, kBase, with(kBase, 5, 1), 0, 4},
    RestartCase{"resolution_differs_from_applied", kBase, kBase, with(kBase, 3, 4), 0, 2},
    RestartCase{"netplay_fullscreen_only", kBase, kBase, with(kBase, 0, 1), 1, 0},
    RestartCase{"netplay_resolution_waits", kBase, kBase, with(kBase, 3, 4), 1, 0x80000002u}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MenuHost, VideoCallsCopyTheSnapshotAndPostTheChange) {
    PsxHostVideoSettings cur = kBase;
    cur.scale = 3;
    set_snapshot(cur, kBase, 0);
    PsxHostVideoSettings got{};
    g_menu_host.video_get(&got);
    EXPECT_EQ(got.scale, 3);
    g_menu_host.video_get(nullptr);
    EXPECT_EQ(g_menu_host.video_apply(nullptr), 0u);
}

TEST_F(MenuHost, LauncherRecordsCarryTheMenuProfile) {
    psx_menu_set_provider(&kNamed);
    setup();
    ZorvekLauncherCGameInfo info{};
    info.region_label = "PAL";
    g_menu_host.launcher_game_info(&info);
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_STREQ(info.media_noun, "Disc");
    EXPECT_STREQ(info.title, "Skarnwell");
    EXPECT_EQ(info.config_ini_path, (exe_dir() / "config.ini").string());
    EXPECT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
    EXPECT_STREQ(info.region_label, "PAL") << "left as the caller had it";
    PsxHostVideoSettings cur = kBase;
    cur.fullscreen = 2;
    set_snapshot(cur, kBase, 0);
    ZorvekLauncherCSettings s{};
    s.volume = 77;
    g_menu_host.launcher_settings_get(&s);
    EXPECT_EQ(s.fullscreen, 2);
    EXPECT_EQ(s.renderer, 1);
    EXPECT_EQ(s.pad_mode[0], 1);
    EXPECT_EQ(s.volume, 77);
    EXPECT_EQ(g_menu_host.launcher_settings_apply(nullptr), 0u);
    s.renderer = 0;
    EXPECT_EQ(g_menu_host.launcher_settings_apply(&s), 1u) << "another renderer needs a restart";
}

}  // namespace
