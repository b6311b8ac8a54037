// The launcher's frame loop on an X display (ctest runs it under tools/on_display.py) with Mesa's llvmpipe:
// the backdrop of the default palette with its scanlines, a click on a display of scale 2, a pad
// capture completed by an SDL virtual gamepad, a close over a running game, and idle frames that
// wait once each without rebuilding the fonts. Pixels are probed, no golden.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "launcher_binds.h"
#include "launcher_debug.h"
#include "launcher_frame.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"
#include "psx_test_tempdir.h"

namespace {

struct FrameLoop : ::testing::Test {
    PsxTempDir dir;
    LauncherPlatform p{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        launcher_platform_set_quit_sdl(0);
        info.system_name = "PLAYSTATION";
    }
    void TearDown() override {
        launcher_debug_load(nullptr);
        launcher_platform_close(&p);
        unsetenv("ZEZ_FORCE_SCALE");
        unsetenv("ZEZ_SMOKE_FRAMES");
    }
    // The model over the test's settings, with its binds files in the test's folder.
    void build_model(const char *game) {
        launcher_model_init(m.get(), &settings, &info, game);
        launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(),
                            (dir.path() / "keybinds.ini").string().c_str());
    }
    // Opens the window, builds the model and runs the loop over the script; the loop's answer.
    int run(const char *script, const char *platform = "psx", int width = 640, int height = 480) {
        if (!launcher_platform_open(&p, "Frame loop", width, height)) return -1;
        build_model(nullptr);
        launcher_debug_load(script);
        const LauncherUiTheme theme = launcher_ui_theme_for_platform(platform);
        return launcher_backend_run(&p, m.get(), &theme);
    }
};

struct Shot {
    int w = 0, h = 0;
    unsigned char *px = nullptr;
    explicit Shot(const std::string &path) { px = stbi_load(path.c_str(), &w, &h, nullptr, 3); }
    ~Shot() { stbi_image_free(px); }
    const unsigned char *at(int x, int y) const { return px + ((size_t)y * w + x) * 3; }
};

TEST_F(FrameLoop, TheDefaultPaletteDarkensEveryThirdRow) {
    const std::string shot = (dir.path() / "snes.png").string();
    ASSERT_EQ(run(("view:assist_tools;wait:2;shot:" + shot + ";quit").c_str(), "snes"), 2);
    Shot s(shot);
    ASSERT_NE(s.px, nullptr);
    // Rows 0, 3, 6 ... carry the scanline: each is darker than both rows below it.
    for (int y = 99; y < 120; y += 3) {
        const int x = 4;  // the backdrop beside the page
        EXPECT_LT(s.at(x, y)[2] + 2, s.at(x, y + 1)[2]) << "row " << y;
        EXPECT_NEAR(s.at(x, y + 1)[2], s.at(x, y + 2)[2], 2) << "row " << y + 1;
    }
}

TEST_F(FrameLoop, AClickOnAScaleTwoDisplayReachesImGuiAtHalfThePixel) {
    setenv("ZEZ_FORCE_SCALE", "2", 1);
    ASSERT_EQ(run("wait:1;click:200,100;wait:2;quit", "psx", 800, 600), 2);
    EXPECT_FLOAT_EQ(lui_frame_stats().click_x, 100.0f);
    EXPECT_FLOAT_EQ(lui_frame_stats().click_y, 50.0f);
}

// A virtual gamepad that presses South once the model waits for a pad input, and lets go when
// the capture has ended (SDL updates it on the loop's thread while it pumps events).
struct SouthPresser {
    LauncherModel *m;
    SDL_Joystick *joy = nullptr;
    bool pressed = false, released = false;
    static void update(void *user) {
        SouthPresser *s = static_cast<SouthPresser *>(user);
        if (!s->joy) return;
        if (!s->pressed && s->m->capture_active && s->m->capture_pad) {
            SDL_SetJoystickVirtualButton(s->joy, SDL_GAMEPAD_BUTTON_SOUTH, true);
            s->pressed = true;
        } else if (s->pressed && !s->released && !s->m->capture_active) {
            SDL_SetJoystickVirtualButton(s->joy, SDL_GAMEPAD_BUTTON_SOUTH, false);
            s->released = true;
        }
    }
};

TEST_F(FrameLoop, AVirtualGamepadPressingSouthBindsCrossInInputIni) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    SouthPresser presser{m.get()};
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = "Capture Pad";
    d.userdata = &presser;
    d.Update = SouthPresser::update;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << SDL_GetError();
    presser.joy = SDL_OpenJoystick(id);
    ASSERT_NE(presser.joy, nullptr);
    const int answer = run("cappad:6;wait:30;quit");
    SDL_CloseJoystick(presser.joy);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(presser.pressed);
    EXPECT_FALSE(m->capture_active);
    const std::string ini = psx_test_read_file(dir.path() / "input.ini");
    EXPECT_NE(ini.find("cross     = a\n"), std::string::npos) << ini;
}

int failing_commit(void *, const char *) { return 0; }

TEST_F(FrameLoop, ClosingOverARunningGameResumesItThoughTheCommitFails) {
    ZorvekLauncherCModProvider provider{};
    provider.commit = failing_commit;
    info.mods = &provider;
    info.in_game = 1;
    if (!launcher_platform_open(&p, "Resume", 640, 480)) FAIL() << "no window";
    build_model(nullptr);
    m->resume_mode = 1;
    m->mod_provider = &provider;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), 1);
    EXPECT_STREQ(m->mod_message, "The mod operation failed.");
}

// A provider whose background commit holds until released, and whose content import counts its
// calls and the ones made while the commit still ran (the provider must never see both at once).
struct HeldProvider {
    std::atomic<bool> release{false}, committing{false};
    std::atomic<int> imports{0}, imports_during_commit{0};
    static int commit(void *, const char *) { return 1; }
    static int commit_with_progress(void *user, const char *, ZorvekLauncherModProgress report, void *job) {
        HeldProvider *h = static_cast<HeldProvider *>(user);
        h->committing = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!h->release && std::chrono::steady_clock::now() < limit) {
            if (!report(job, -1.0f, "Holding")) break;
            std::this_thread::yield();
        }
        h->committing = false;
        return 1;
    }
    static int content_import(void *user, const char *, const char *, const char *, const char *, const char *,
                              ZorvekLauncherModProgress, void *, char *, size_t) {
        HeldProvider *h = static_cast<HeldProvider *>(user);
        if (h->committing) ++h->imports_during_commit;
        ++h->imports;
        return 1;
    }
};

// Drives the loop from inside its event pump: PLAY, then a content import queued while the
// preparation job works, then the release of the job some frames later.
struct ImportDriver {
    LauncherModel *m;
    HeldProvider *held;
    long frames_before;
    int step = 0, waited = 0;
    static void update(void *user) {
        ImportDriver *d = static_cast<ImportDriver *>(user);
        if (d->step == 0 && lui_frame_stats().frames > d->frames_before) {  // inside the loop
            request_mod_commit_launch(d->m);
            d->step = 1;
        } else if (d->step == 1 && d->held->committing) {
            launcher_model_import_mod_resource(d->m, "pack", "feature", "music", "/tmp/music.zip");
            d->step = 2;
        } else if (d->step == 2 && ++d->waited > 40) {
            d->held->release = true;
            d->step = 3;
        }
    }
};

TEST_F(FrameLoop, AQueuedContentImportWaitsForThePreparationJob) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    HeldProvider held;
    ZorvekLauncherCModProvider provider{};
    provider.user = &held;
    provider.commit = HeldProvider::commit;
    provider.commit_with_progress = HeldProvider::commit_with_progress;
    provider.content_import = HeldProvider::content_import;
    provider.prepare_in_background = 1;
    info.mods = &provider;
    if (!launcher_platform_open(&p, "Import", 640, 480)) FAIL() << "no window";
    build_model("/tmp/demo.cue");
    m->mod_provider = &provider;
    ImportDriver driver{m.get(), &held, lui_frame_stats().frames};
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.nbuttons = 1;
    d.name = "Driver";
    d.userdata = &driver;
    d.Update = ImportDriver::update;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    SDL_Joystick *joy = SDL_OpenJoystick(id);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    const int answer = launcher_backend_run(&p, m.get(), &theme);
    SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    EXPECT_EQ(driver.step, 3);
    EXPECT_EQ(answer, 1);  // the job succeeded with PLAY behind it; the loop waited for the import
    EXPECT_EQ(held.imports, 1) << m->mod_import_message;
    EXPECT_EQ(held.imports_during_commit, 0);
}

// Switches the display scale to 2 once the loop has drawn a few frames (as a move of the window
// to a denser display would).
struct ScaleSwitcher {
    long frames_before;
    static void update(void *user) {
        ScaleSwitcher *s = static_cast<ScaleSwitcher *>(user);
        if (lui_frame_stats().frames > s->frames_before + 3) setenv("ZEZ_FORCE_SCALE", "2", 1);
    }
};

TEST_F(FrameLoop, AScaleChangeRebuildsTheFontsOnceAndTheLoopDrawsOn) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    ScaleSwitcher switcher{lui_frame_stats().frames};
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.nbuttons = 1;
    d.name = "Scale";
    d.userdata = &switcher;
    d.Update = ScaleSwitcher::update;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    SDL_Joystick *joy = SDL_OpenJoystick(id);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    const int builds = lui_font_builds();
    const std::string shot = (dir.path() / "scaled.png").string();
    const int answer = run(("view:assist_tools;wait:20;shot:" + shot + ";quit").c_str(), "psx", 800, 600);
    SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(lui_font_builds() - builds, 2);  // the first frame, then the new scale
    Shot s(shot);
    ASSERT_NE(s.px, nullptr);
    ASSERT_EQ(s.w, 800);
    const unsigned char *band = s.at(4, (int)(0.42f * 600));  // the backdrop beside the page
    EXPECT_NEAR(band[0], 16, 2);
    EXPECT_NEAR(band[1], 20, 2);
    EXPECT_NEAR(band[2], 31, 2);
}

TEST_F(FrameLoop, IdleFramesWaitOnceEachAndBuildTheFontsOnce) {
    setenv("ZEZ_SMOKE_FRAMES", "40", 1);
    const LuiFrameStats before = lui_frame_stats();
    const int builds = lui_font_builds();
    ASSERT_EQ(run(nullptr), 2);
    const LuiFrameStats after = lui_frame_stats();
    EXPECT_EQ(after.frames - before.frames, 40);
    EXPECT_EQ(after.waits - before.waits, 40);
    EXPECT_EQ(lui_font_builds() - builds, 1);
}

}  // namespace
