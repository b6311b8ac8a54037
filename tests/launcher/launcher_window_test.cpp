// The launcher window and its textures on an X display (ctest runs it under tools/on_display.py) with
// Mesa's llvmpipe: the open at a size that fits the forced desktop, the close, pictures
// uploaded and read back, and the scripted run opening again after it shut SDL down.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <stb/stb_image_write.h>

#include "launcher_debug.h"
#include "launcher_platform.h"
#include "launcher_shell.h"
#include "launcher_textures.h"
#include "psx_test_tempdir.h"

namespace {

void append(void *ctx, void *data, int size) { static_cast<std::string *>(ctx)->append((const char *)data, size); }

struct LauncherWindow : ::testing::Test {
    LauncherPlatform p{};
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        launcher_platform_set_quit_sdl(0);  // as the host runs it: SDL stays for the next window
    }
    void TearDown() override {
        launcher_platform_close(&p);
        unsetenv("ZEZ_FORCE_USABLE_BOUNDS");
    }
};

TEST_F(LauncherWindow, OpensWithinTheForcedDesktopAndCloses) {
    setenv("ZEZ_FORCE_USABLE_BOUNDS", "900x700", 1);
    ASSERT_EQ(launcher_platform_open(&p, nullptr, 1280, 800), 1);
    ASSERT_NE(p.window, nullptr);
    ASSERT_NE(p.gl_context, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(p.window), "Launcher");
    EXPECT_LE(p.width, 900);
    EXPECT_LE(p.height, 700);
    EXPECT_FLOAT_EQ(p.display_scale, 1.0f);
    EXPECT_GT(p.pixel_width, 0);
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_GE(std::atof(version), 3.3) << version;
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
}

TEST_F(LauncherWindow, TexturesUploadKeyedAndPlain) {
    ASSERT_EQ(launcher_platform_open(&p, "Textures", 640, 480), 1);
    PsxTempDir dir;
    const std::vector<uint8_t> rgba = {255, 255, 255, 255, 240, 250, 235, 255, 10, 20, 30, 255, 255, 255, 255, 255};
    std::string png;
    stbi_write_png_to_func(append, &png, 2, 2, 4, rgba.data(), 8);
    const std::string path = dir.write("pad.png", png).string();

    LauncherTexture t{};
    ASSERT_NE(launcher_texture_load_colorkey(&t, path.c_str(), 24)->id, 0u);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    std::vector<uint8_t> back(16);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[7], 0);
    EXPECT_EQ(back[11], 255);
    EXPECT_EQ(back[8], 10);
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 2);
    launcher_texture_free(&t);  // a second free does nothing

    ASSERT_NE(launcher_texture_load(&t, path.c_str())->id, 0u);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back, rgba);
    launcher_texture_free(&t);

    LauncherTexture missing{7, 7, 7};
    launcher_texture_load(&missing, (dir.path() / "none.png").c_str());
    EXPECT_EQ(missing.id, 0u);
    EXPECT_EQ(missing.width, 0);
    EXPECT_EQ(missing.height, 0);
}

// A run that does not keep SDL shuts it down at its close; the next run initialises it again.
// The X server must not reset when its last client leaves (ctest starts Xvfb with -noreset): a
// reset races the next connection and SDL then finds no video device.
TEST(LauncherWindowRun, OpensAgainAfterShuttingSdlDown) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    PsxTempDir dir;
    const std::string config = (dir.path() / "config.ini").string(), keybinds = (dir.path() / "keybinds.ini").string();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.config_ini_path = config.c_str();
    info.keybinds_ini_path = keybinds.c_str();
    ZorvekLauncherCSettings settings{};
    launcher_shell_set_preserve_sdl(0);
    for (int run = 0; run < 3; ++run) {
        launcher_debug_load("size:900x700;wait:1;quit");
        char out[64] = "x";
        ::testing::internal::CaptureStderr();
        const int answer = launcher_shell_run_window("Again", &settings, &info, nullptr, nullptr, out, sizeof out);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, 1) << "run " << run << ": " << err;
        EXPECT_EQ(SDL_WasInit(0), 0u) << "run " << run;
        EXPECT_EQ(psx_test_read_file(dir.path() / "launcher-window.ini"),
                  "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
    }
    launcher_shell_set_preserve_sdl(1);
    launcher_debug_load(nullptr);
}

}  // namespace
