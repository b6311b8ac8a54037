// Bezel artwork at the window's opening: a mod's image read beside the program and handed to the
// OpenGL renderer (on an EGL context here), which makes its texture; broken, missing or oversized
// files get their line and change nothing; without an OpenGL context (software presentation) no
// bezel is loaded at all.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_renderer.h"
#include "gpu_renderer_contexts.h"
#include "host_bezel.h"
#include "host_paths.h"
#include "host_renderer_choice.h"
#include "mod_host_functions.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string png_bytes(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = (uint8_t)(i / 4), px[i + 1] = 2, px[i + 2] = 3, px[i + 3] = 200;
    std::string out;
    stbi_write_png_to_func([](void *ctx, void *data, int size) { ((std::string *)ctx)->append((char *)data, size); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

class Bezel : public ::testing::Test {
protected:
    void SetUp() override {
        m_argv0 = (m_dir.path() / "psxzorvek").string();
        host_paths_set_module_path_for_test(m_argv0.c_str());
        ASSERT_EQ(gl_renderer_init_surfaceless(), 1) << "no OpenGL context on the surfaceless EGL platform";
        g_video_session.gl_active = 1;
        gl_renderer_set_bezel(nullptr, 0, 0);
    }
    void TearDown() override {
        g_video_session.gl_active = 0;
        g_mod_presentation.bezel_path.clear();
        gl_renderer_set_bezel(nullptr, 0, 0);
        gl_renderer_shutdown();
        host_paths_set_module_path_for_test(nullptr);
    }
    // Runs the window's bezel step; its standard output.
    std::string apply(int *result) {
        testing::internal::CaptureStdout();
        *result = host_bezel_apply(m_argv0.c_str());
        return testing::internal::GetCapturedStdout();
    }
    PsxTempDir m_dir;
    std::string m_argv0;
};

TEST_F(Bezel, ARelativePathIsReadBesideTheProgramAndHandedToTheRenderer) {
    m_dir.write("art/frame.png", png_bytes(6, 4));
    g_mod_presentation.bezel_path = "art/frame.png";
    int handed = 0;
    const std::string out = apply(&handed);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(out, "psxzorvek: bezel artwork 6x4 from " + (m_dir.path() / "art/frame.png").string() + "\n");
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_has_bezel(), 1) << "a texture made";
    ASSERT_EQ(gl_renderer_bezel_size(&w, &h), 1);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_has_bezel(), 0) << "the texture goes with its context";
    int again = 0;
    apply(&again);
    EXPECT_EQ(again, 0) << "no context to hold a texture";
    ASSERT_EQ(gl_renderer_init_surfaceless(), 1);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(host_bezel_decode(m_argv0.c_str(), g_mod_presentation.bezel_path, &rgba, &w, &h));
    ASSERT_EQ(rgba.size(), 6u * 4u * 4u);
    EXPECT_EQ(rgba[4 * 5], 5) << "pixels in row order";
    EXPECT_EQ(rgba[3], 200) << "alpha kept";
}

struct BadCase {
    const char *name;
    std::string bytes;  // empty with missing: no file at all
    bool missing;
    uintmax_t pad_to;  // 0: as written
};

class BadBezel : public Bezel, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadBezel, GetsItsLineAndTheRendererKeepsWhatItHad) {
    const BadCase &c = GetParam();
    m_dir.write("old.png", png_bytes(2, 2));
    g_mod_presentation.bezel_path = "old.png";
    int handed = 0;
    apply(&handed);
    ASSERT_EQ(handed, 1);
    const fs::path file = m_dir.path() / "bad.png";
    if (!c.missing) m_dir.write("bad.png", c.bytes);
    if (c.pad_to) fs::resize_file(file, c.pad_to);
    g_mod_presentation.bezel_path = file.string();
    const std::string out = apply(&handed);
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(out, "psxzorvek: bezel artwork not loaded: " + file.string() + "\n");
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_bezel_size(&w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadBezel,
    ::testing::Values(BadCase{"missing", "", true, 0}, BadCase{"empty", "", false, 0},
                      BadCase{"not_an_image", "not a png", false, 0},
                      BadCase{"truncated", png_bytes(4, 4).substr(0, 40), false, 0},
                      BadCase{"wider_than_the_limit", png_bytes(kHostBezelMaxSide + 1, 1), false, 0},
                      BadCase{"taller_than_the_limit", png_bytes(1, kHostBezelMaxSide + 1), false, 0},
                      BadCase{"file_past_the_size_limit", png_bytes(1, 1), false, (uintmax_t)kHostBezelMaxBytes + 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Bezel, SoftwarePresentationAndNoPathLoadNothing) {
    m_dir.write("frame.png", png_bytes(6, 4));
    g_mod_presentation.bezel_path = "frame.png";
    g_video_session.gl_active = 0;
    int handed = 1;
    EXPECT_EQ(apply(&handed), "");
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(gl_renderer_bezel_size(nullptr, nullptr), 0);
    g_video_session.gl_active = 1;
    g_mod_presentation.bezel_path.clear();
    EXPECT_EQ(apply(&handed), "");
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(gl_renderer_bezel_size(nullptr, nullptr), 0);
}

}  // namespace
