// The presenter: present-shot requests (confined to the shots folder, cut or refused at 512
// characters, the last of two taken, a pair taken by two presents in turn), and a whole session of the kit's frame_rect program in a
// hidden window under Xvfb, whose present shot is the 1x display scaled into its letterbox
// rectangle pixel for pixel and passes pngcheck, with one black present while the display is
// off, one ring record per frame and every present reported to the presentation telemetry.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame_present.h"
#include "gpu.h"
#include "host_game_window.h"
#include "host_settings.h"
#include "host_options.h"
#include "host_present_cadence.h"
#include "host_prompt.h"
#include "host_session.h"
#include "host_startup_state.h"
#include "psx_clock.h"
#include "psx_machine.h"
#include "psx_netplay.h"
#include "psx_test_machine.h"
#include "host_renderer_choice.h"
#include "cpu_state.h"
#include "video_telemetry.h"
#include "ws_engine.h"
#include "psx_test_tempdir.h"

namespace {

class PresentShot : public ::testing::Test {
protected:
    void SetUp() override {
        frame_present_reset_for_test();
        host_settings_update([&](HostSettings &s) { s.headless = false; });
    }
    void TearDown() override {
        frame_present_reset_for_test();
        // The sessions of the tests after this one open their window.
        host_settings_update([](HostSettings &s) { s.headless = false; });
    }
};

TEST_F(PresentShot, RequestCutsAt511AndCaptureRefuses512) {
    const std::string long_name(600, 'a');
    EXPECT_EQ(present_shot_request(long_name.c_str()), 1);
    char got[1024];
    ASSERT_EQ(present_shot_take(got, sizeof got), 1);
    EXPECT_EQ(std::string(got), long_name.substr(0, 511));
    EXPECT_EQ(psx_video_telemetry_capture(long_name.c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(std::string(512, 'b').c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(std::string(511, 'b').c_str()), 1);
}

TEST_F(PresentShot, PathsOutsideTheShotsFolderAreRefused) {
    for (const char *p : {"", "/tmp/x.png", "../x.png", "a/../../x.png"}) EXPECT_EQ(present_shot_request(p), 0) << p;
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request("run/frame..png"), 1);
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    EXPECT_EQ(present_shot_request("x.png"), 0) << "nothing is presented headless";
}

TEST_F(PresentShot, OnlyTheLastOfTwoRequestsIsTaken) {
    const uint32_t seq = present_shot_seq();
    present_shot_request("one.png");
    present_shot_request("two.png");
    char got[64];
    ASSERT_EQ(present_shot_take(got, sizeof got), 1);
    EXPECT_STREQ(got, "two.png");
    EXPECT_EQ(present_shot_take(got, sizeof got), 0);
    present_shot_done(1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
}

TEST_F(PresentShot, APairIsTakenByTwoPresentsInTurnAndAPathOutsideRefusesBoth) {
    EXPECT_EQ(present_shot_request_pair("p.png", "../q.png"), 0);
    char got[64];
    EXPECT_EQ(present_shot_take(got, sizeof got), 0);
    ASSERT_EQ(present_shot_request_pair("p.png", "q.png"), 1);
    ASSERT_EQ(present_shot_take(got, sizeof got), 1);
    EXPECT_STREQ(got, "p.png");
    ASSERT_EQ(present_shot_take(got, sizeof got), 1);
    EXPECT_STREQ(got, "q.png");
    EXPECT_EQ(present_shot_take(got, sizeof got), 0);
    present_shot_request_pair("p.png", "q.png");
    present_shot_request("one.png");
    ASSERT_EQ(present_shot_take(got, sizeof got), 1);
    EXPECT_STREQ(got, "one.png");
    EXPECT_EQ(present_shot_take(got, sizeof got), 0) << "a later single request replaces the pair";
}

// With an OpenGL or Vulkan context the renderer shows the frame, blank or picture, and the SDL
// presenter (which has no window here) is never asked; without one, nothing can be shown.
struct RendererCase {
    const char *name;
    int gl, vk, fbo, display_on, want_presented;
};

class RendererPresenter : public ::testing::TestWithParam<RendererCase> {
protected:
    static inline CPUState cpu;
    void SetUp() override {
        psx_test_boot(&cpu);
        frame_present_reset_for_test();
    }
    void TearDown() override {
        g_video_session.gl_active = g_video_session.vk_active = 0;
        host_settings_update([](HostSettings &s) { s.gl_fbo_present = 0; });
        frame_present_reset_for_test();
    }
};

TEST_P(RendererPresenter, TheActiveContextPresentsWithoutTheSdlPresenter) {
    const RendererCase &c = GetParam();
    if (c.display_on) {
        gpu_write_gp1(0x03000000);  // display on
        gpu_write_gp1(0x08000000);  // 256 x 240, 15-bit
    }
    g_video_session.gl_active = c.gl;
    g_video_session.vk_active = c.vk;
    host_settings_update([&](HostSettings &s) { s.gl_fbo_present = c.fbo; });
    const uint64_t sdl_before = software_present_count(), ring_before = present_ring_total();
    EXPECT_EQ(present_frame(), c.want_presented);
    EXPECT_EQ(software_present_count(), sdl_before);
    ASSERT_EQ(present_ring_total(), ring_before + 1);
    PresentRecord r;
    ASSERT_EQ(present_ring_get(ring_before, &r), 1);
    EXPECT_EQ(r.kind, c.display_on ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererPresenter,
                         ::testing::Values(RendererCase{"GlBlank", 1, 0, 0, 0, 1}, RendererCase{"VkBlank", 0, 1, 0, 0, 1},
                                           RendererCase{"SoftwareBlankNoWindow", 0, 0, 0, 0, 0},
                                           RendererCase{"GlSurface", 1, 0, 1, 1, 1},
                                           RendererCase{"GlCpuImage", 1, 0, 0, 1, 1},
                                           RendererCase{"VkVram", 0, 1, 0, 1, 1},
                                           RendererCase{"SoftwareNoWindow", 0, 0, 0, 1, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// Native-wide engaged: the frame is recorded wide; with no wide surface drawn yet it falls back
// to the canonical 4:3 picture in the same frame, and the ring says so.
TEST_F(RendererPresenter, AWideFrameWithoutAWideSurfaceFallsBackToFourThree) {
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000000);
    g_video_session.ws_engaged = 1;
    gpu_ws_configure(16, 10, 0, 0, 2);   // 26 pixels each side of 256
    gpu_ws_set_full_2d(1);
    const uint64_t before = present_ring_total();
    present_frame();
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    g_video_session.ws_engaged = 0;
    PresentRecord r;
    ASSERT_EQ(present_ring_get(before, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.wide_fallback, 1);
    EXPECT_EQ(r.presented_width, r.display_width);
    EXPECT_EQ(r.native_wide_offset, 52);
}

bool have_display() {
    const char *d = std::getenv("DISPLAY");
    return d && *d;
}

// Asks for the shot once the rectangle has stopped moving (frame 100 of the program's 123).
void shot_hook(uint64_t, uint32_t, uint64_t) {
    if (psx_frame_count() < 100) return;
    psx_cycle_sample_hook = nullptr;
    present_shot_request("frame_rect.png");
}

struct SessionSeen {
    uint64_t ring_total, frames, presents_while_off;
};
SessionSeen s_seen;

void on_entered(int) {
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = shot_hook;
}

TEST(PresentSession, KitProgramShotIsTheDisplayInItsLetterbox) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under xvfb-run)";
    PsxTempDir dir;
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("PSX_BIOS_HLE", "0", 1);   // no boot turbo: the kit program never starts a game
    host_settings_reset_for_test();
    host_cadence_reset_for_test();
    host_session_reset_for_test();
    frame_present_reset_for_test();
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = 0;
        s.title_look.antialiasing = 0;   // the session's look: nearest scaling
        s.video_scale = 1;
    });
    const HostSessionSeams seams{nullptr, on_entered};
    host_session_set_seams(&seams);
    HostStartupOptions opt;
    psx_netplay_config_defaults(&opt.netplay);
    HostStartupState st;
    st.bios_path = PSX_GUEST_DIR "/frame_rect.rom";
    st.bios_given = true;
    st.memcard_dir = dir.path();
    const std::string argv0 = (dir.path() / "psxzorvek").string();
    const uint64_t presents_before = software_present_count();
    psx_video_telemetry_reset_for_test();
    testing::internal::CaptureStdout();
    const int status = host_session_run(argv0.c_str(), opt, &st);
    const std::string out = testing::internal::GetCapturedStdout();
    host_session_set_seams(nullptr);
    host_settings_update([&](HostSettings &s) { s.hidden_window = false; });
    ASSERT_EQ(status, 0) << out;

    // One ring record per frame; the display was off for the first frames: one black present.
    const uint64_t frames = psx_frame_count();
    EXPECT_EQ(present_ring_total(), frames);
    PresentRecord r;
    uint64_t blanks = 0;
    for (uint64_t i = 0; i < present_ring_total(); i++)
        if (present_ring_get(i, &r) && r.kind == 0) blanks++;
    EXPECT_GE(blanks, 3u);
    EXPECT_EQ(software_present_count() - presents_before, frames - blanks + 1);
    EXPECT_EQ(present_shot_ok(), 1);

    const std::filesystem::path png = dir.path() / "shots" / "frame_rect.png";
    ASSERT_TRUE(std::filesystem::exists(png)) << out;
    EXPECT_EQ(std::system(("pngcheck -q " + png.string()).c_str()), 0);
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // Every software present reached the telemetry, composed at the renderer's output size.
    PsxVideoTelemetryStatus tel;
    psx_video_telemetry_snapshot(&tel);
    EXPECT_EQ(tel.presents + tel.errors, software_present_count() - presents_before);
    EXPECT_EQ(tel.errors, 0u);
    EXPECT_EQ(tel.composition_valid, 1u);
    EXPECT_EQ(tel.backend, 1);
    EXPECT_EQ(tel.scale, 1);
    EXPECT_EQ(tel.output_width, w);
    EXPECT_EQ(tel.output_height, h);
    PsxVideoCadence cad;
    psx_video_telemetry_cadence(0, 0, &cad);
    EXPECT_EQ(cad.count, tel.presents - 1) << "one interval between each two presents";
    // The window's 4:3 logical canvas of 640 x 480: the 320 x 240 display at 2 x 2 per pixel,
    // letterboxed into the window's pixels.
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320u);
    ASSERT_EQ(info.visible_height, 240u);
    const int scale = h / 240 < w / 320 ? h / 240 : w / 320;
    const int ox = (w - 320 * scale) / 2, oy = (h - 240 * scale) / 2;
    int wrong = 0;
    for (int y = 0; y < 240 * scale; y++)
        for (int x = 0; x < 320 * scale; x++) {
            const uint32_t want = gpu_display_pixel_argb(&info, (uint32_t)(x / scale), (uint32_t)(y / scale));
            const unsigned char *p = px + ((size_t)(y + oy) * w + x + ox) * 3;
            const uint32_t got = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " want " << want;
        }
    EXPECT_EQ(wrong, 0);
    stbi_image_free(px);
    unsetenv("PSX_STATE_DIR");
    unsetenv("SDL_AUDIO_DRIVER");
    unsetenv("PSX_BIOS_HLE");
    host_settings_reset_for_test();
    host_session_reset_for_test();
}

}  // namespace
