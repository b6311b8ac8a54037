// The presenter: present-shot requests (confined to the shots folder, cut or refused at 512
// characters, the last of two taken, a pair taken by two presents in turn), and a whole session
// of the kit's frame_rect program in a hidden window under Xvfb, whose present shot is the 1x display scaled into its letterbox
// rectangle pixel for pixel and passes pngcheck, with one black present while the display is
// off, one ring record per frame and every present reported to the presentation telemetry;
// under OpenGL the same program's shots at internal scales 1 and 2, with the message box and
// volume bar, and in windows of 1080 and 479 rows with the bezel beneath and the rewind strip.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame_present.h"
#include "gpu.h"
#include "host_game_window.h"
#include "host_osd.h"
#include "host_overlay.h"
#include "gpu_renderer_contexts.h"
#include "psx_rewind.h"
#include "present_shot_gl.h"
#include "psx_env.h"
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

// A name of 512 bytes or more is refused with the reason, whichever way it is asked for, and
// nothing is staged; one of 511 is taken as it stands.
TEST_F(PresentShot, NamesThatDoNotFitAreRefusedWithTheReason) {
    const struct {
        const char *how;
        std::function<int(const char *)> ask;
    } ways[] = {
        {"request", present_shot_request},
        {"capture", psx_video_telemetry_capture},
        {"pair", [](const char *n) { return present_shot_request_pair(n, "then.png"); }},
        {"pair's second", [](const char *n) { return present_shot_request_pair("first.png", n); }},
    };
    for (const auto &w : ways) {
        for (size_t len : {512u, 600u}) {
            const std::string name(len, 'a');
            testing::internal::CaptureStderr();
            EXPECT_EQ(w.ask(name.c_str()), 0) << w.how << " " << len;
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "psxzorvek: present shot name of " + std::to_string(len) +
                          " bytes is too long (at most 511); nothing staged\n")
                << w.how;
            char got[1024];
            EXPECT_EQ(present_shot_take(got, sizeof got), 0) << w.how << ": nothing staged";
        }
        const std::string fits(511, 'b');
        ASSERT_EQ(w.ask(fits.c_str()), 1) << w.how;
        char got[1024];
        ASSERT_EQ(present_shot_take(got, sizeof got), 1);
        if (std::string(got) != fits) {
            ASSERT_EQ(present_shot_take(got, sizeof got), 1) << w.how;
        }
        EXPECT_EQ(std::string(got), fits) << w.how;
        while (present_shot_take(got, sizeof got)) {
        }
    }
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

// Bursts and single shots of the OpenGL window through a fake reader: each read is the frame's
// number in every byte, so every file shows which present it holds.
uint8_t s_fake_frame;
int fake_read(uint8_t *rgba) {
    std::memset(rgba, s_fake_frame, (size_t)8 * 6 * 4);
    return 1;
}

class PresentShotGl : public PresentShot {
protected:
    void SetUp() override {
        PresentShot::SetUp();
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        psx_env_forget_all();
    }
    void TearDown() override {
        present_shot_gl_reset_for_test(0);
        unsetenv("PSX_STATE_DIR");
        psx_env_forget_all();
        PresentShot::TearDown();
    }
    // n presents of an 8 x 6 window (the size changes to 6 x 6 before present resize_at).
    void present(int n, int resize_at = -1) {
        for (int i = 0; i < n; i++, s_fake_frame++) present_shot_step(i == resize_at ? 6 : 8, 6, fake_read);
    }
    std::vector<std::string> shots(void) {
        std::vector<std::string> names;
        const std::filesystem::path dir = m_dir.path() / "shots";
        if (std::filesystem::exists(dir))
            for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    PsxTempDir m_dir;
};

TEST_F(PresentShotGl, ABurstOfThreeWritesThreeNamedFilesOfItsOwnPresents) {
    present_shot_gl_reset_for_test(3);
    const uint32_t seq = present_shot_seq();
    s_fake_frame = 10;
    present(1);   // no request: nothing
    ASSERT_EQ(present_shot_request("run"), 1);
    present(2);
    EXPECT_EQ(present_shot_seq(), seq) << "not done before the third";
    EXPECT_TRUE(shots().empty());
    present(2);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    const std::vector<std::string> want = {"run_00_r_f0.png", "run_01_r_f0.png", "run_02_r_f0.png"};
    ASSERT_EQ(shots(), want);
    for (int t = 0; t < 3; t++) {
        const std::string png = (m_dir.path() / "shots" / want[t]).string();
        EXPECT_EQ(std::system(("pngcheck -q " + png).c_str()), 0);
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 6);
        EXPECT_EQ(px[0], 11 + t) << "the presents after the request, in order";
        stbi_image_free(px);
    }
}

TEST_F(PresentShotGl, AResizeOrAnOverlongNameFailsTheBurstAndLeavesNoFile) {
    present_shot_gl_reset_for_test(3);
    ASSERT_EQ(present_shot_request("resized"), 1);
    const uint32_t seq = present_shot_seq();
    present(3, 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    // A name that fits the request but not with its suffix.
    ASSERT_EQ(present_shot_request(std::string(500, 'n').c_str()), 1);
    present(3);
    EXPECT_EQ(present_shot_seq(), seq + 2);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_TRUE(shots().empty());
    // The next request starts afresh.
    ASSERT_EQ(present_shot_request("again"), 1);
    present(3);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_EQ(shots().size(), 3u);
}

TEST_F(PresentShotGl, ABurstOverOneGibibyteIsRefusedAtOnce) {
    present_shot_gl_reset_for_test(240);
    ASSERT_EQ(present_shot_request("huge"), 1);
    const uint32_t seq = present_shot_seq();
    present_shot_step(1920, 1080, fake_read);   // 240 x 1920 x 1080 x 3 bytes
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    present_shot_step(1920, 1080, fake_read);
    EXPECT_EQ(present_shot_seq(), seq + 1) << "no burst runs";
}

TEST_F(PresentShotGl, AGeneratedOnlyShotIsRefusedAtOnceWithoutFrameGeneration) {
    setenv("PSX_PRESENT_SHOT_GENERATED", "1", 1);
    present_shot_gl_reset_for_test(0);
    ASSERT_EQ(present_shot_request("gen.png"), 1);
    const uint32_t seq = present_shot_seq();
    testing::internal::CaptureStderr();
    present_shot_step(8, 6, fake_read);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("PSX_PRESENT_SHOT_GENERATED");
    EXPECT_EQ(present_shot_seq(), seq + 1) << "answered, not left waiting";
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_NE(said.find("'gen.png' refused: PSX_PRESENT_SHOT_GENERATED"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line";
    EXPECT_TRUE(shots().empty());
}

TEST(PresentShotBurst, TheLengthIsClampedTo0Through240) {
    const std::pair<const char *, int> cases[] = {{nullptr, 0}, {"", 0}, {"3", 3}, {"240", 240}, {"1000", 240},
                                                  {"-5", 0}, {"0", 0}, {"x", 0}};
    for (const auto &c : cases) EXPECT_EQ(present_shot_burst_parse(c.first), c.second) << (c.first ? c.first : "null");
}

TEST_F(PresentShotGl, ASingleShotIsTheWindowAsRead) {
    ASSERT_EQ(present_shot_request("one.png"), 1);
    s_fake_frame = 77;
    present_shot_step(8, 6, fake_read);
    EXPECT_EQ(present_shot_ok(), 1);
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load((m_dir.path() / "shots" / "one.png").string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[3 * 47], 77);
    stbi_image_free(px);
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

// Asks for the shot once the rectangle has stopped moving (frame 100 of the program's 123),
// with a message and the volume bar up for the layers when asked.
// The layers case: the window's size and a bezel of two rows (top and bottom colours), set as
// the guest starts; at the shot's frame the rewind browser opens, and the shot is asked for by
// the HUD callback once the strip has slid in.
struct LayersSession {
    int win_w, win_h;
    const char *message;
};
const LayersSession *s_layers;
void hud_probe(int W, int H, void *);
constexpr uint32_t kBezelTop = 0x3C5A78, kBezelBottom = 0x8C2A14;

int s_shot_layers;
void shot_hook(uint64_t, uint32_t, uint64_t) {
    if (psx_frame_count() < 100) return;
    psx_cycle_sample_hook = nullptr;
    if (s_layers) {
        psx_rewind_toggle();
        host_osd_push(s_layers->message, 600000);
        host_osd_show_volume(40, 600000);
        return;
    }
    if (s_shot_layers) {
        host_osd_push("present shot", 600000);
        host_osd_show_volume(40, 600000);
    }
    present_shot_request("frame_rect.png");
}

// The session's shot: present, passing pngcheck, decoded to RGB (null when any of it fails).
unsigned char *checked_shot(const PsxTempDir &dir, int *w, int *h) {
    const std::filesystem::path png = dir.path() / "shots" / "frame_rect.png";
    if (!std::filesystem::exists(png)) return nullptr;
    EXPECT_EQ(std::system(("pngcheck -q " + png.string()).c_str()), 0);
    int n = 0;
    return stbi_load(png.string().c_str(), w, h, &n, 3);
}

void on_entered(int) {
    if (s_layers) {
        ASSERT_EQ(host_window_set_size(s_layers->win_w, s_layers->win_h), 1);
        const uint8_t bezel[8] = {kBezelTop >> 16, kBezelTop >> 8 & 0xFF, kBezelTop & 0xFF, 255,
                                  kBezelBottom >> 16, kBezelBottom >> 8 & 0xFF, kBezelBottom & 0xFF, 255};
        ASSERT_EQ(gl_renderer_set_bezel(bezel, 1, 2), 1);
        psx_host_set_hud_draw_cb(hud_probe, nullptr);
        // The kit ROM has no executable for the session to arm rewind with: armed here.
        psx_rewind_configure(0, 0x80010000u);
    }
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = shot_hook;
}

// A whole session of the kit's frame_rect program in a hidden window with the given renderer
// (0 software, 1 OpenGL) at an internal scale, whose present shot lands in DIR/shots/frame_rect.png.
int run_frame_rect_session(const PsxTempDir &dir, int renderer, int internal_scale, std::string *out) {
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("PSX_BIOS_HLE", "0", 1);   // no boot turbo: the kit program never starts a game
    setenv("PSX_INTERNAL_RESOLUTION", (std::to_string(internal_scale) + "x").c_str(), 1);
    psx_env_forget_all();
    host_settings_reset_for_test();
    host_cadence_reset_for_test();
    host_session_reset_for_test();
    frame_present_reset_for_test();
    host_settings_update([&](HostSettings &s) {
        s.hidden_window = true;
        s.video_renderer = renderer;
        s.title_look.antialiasing = 0;   // the session's look: nearest scaling
        s.video_scale = 1;
        s.gl_fbo_present = 1;   // OpenGL shows its scaled surface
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
    testing::internal::CaptureStdout();
    const int status = host_session_run(argv0.c_str(), opt, &st);
    *out = testing::internal::GetCapturedStdout();
    host_session_set_seams(nullptr);
    host_settings_update([&](HostSettings &s) { s.hidden_window = false; });
    return status;
}

void end_frame_rect_session(void) {
    unsetenv("PSX_STATE_DIR");
    unsetenv("SDL_AUDIO_DRIVER");
    unsetenv("PSX_BIOS_HLE");
    unsetenv("PSX_INTERNAL_RESOLUTION");
    psx_env_forget_all();
    host_settings_reset_for_test();
    host_session_reset_for_test();
}

TEST(PresentSession, KitProgramShotIsTheDisplayInItsLetterbox) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    PsxTempDir dir;
    const uint64_t presents_before = software_present_count();
    psx_video_telemetry_reset_for_test();
    std::string out;
    s_shot_layers = 0;
    const int status = run_frame_rect_session(dir, 0, 1, &out);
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

    int w = 0, h = 0;
    unsigned char *px = checked_shot(dir, &w, &h);
    ASSERT_NE(px, nullptr) << out;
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
    end_frame_rect_session();
}

// The 320 x 240 display as the present maps it into a W x H window (fitted 4:3, nearest, gamma
// 1): its pixel i samples i·(320 − 2·inset)/width + inset, the inset half a texel of the scale.
// The picture's pixels are marked 1, their expected colour at the display's 5 bits a component.
void expect_picture(const GpuDisplayInfo &info, int W, int H, int scale, std::vector<uint32_t> *want,
                    std::vector<uint8_t> *mark) {
    const int fw = W * 3 > H * 4 ? H * 4 / 3 : W, fh = W * 3 > H * 4 ? H : W * 3 / 4;
    const int fx = (W - fw) / 2, fy = (H - fh) / 2;
    const double inset = scale >= 2 ? 0.5 / scale : 0.5;
    for (int y = 0; y < fh; y++)
        for (int x = 0; x < fw; x++) {
            const double sx = inset + (320.0 - 2 * inset) * (x + 0.5) / fw, sy = inset + (240.0 - 2 * inset) * (y + 0.5) / fh;
            (*want)[(size_t)(y + fy) * W + x + fx] = gpu_display_pixel_argb(&info, (uint32_t)sx, (uint32_t)sy) & 0xF8F8F8u;
            (*mark)[(size_t)(y + fy) * W + x + fx] = 1;
        }
}

// Under OpenGL at internal scales 1 and 2: the shot is the
// display as the present maps it (nearest, half a texel of the scale inset, gamma 1) with the
// message box at the margin's corner and the volume bar at the right edge's middle, at the
// layer scale of the window's height, every pixel as read from the window. The cases share one
// process with the software session in any order.
class PresentSessionGl : public ::testing::TestWithParam<int> {};

TEST_P(PresentSessionGl, KitProgramShotIsThePresentedPictureWithItsLayers) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    const int scale = GetParam();
    PsxTempDir dir;
    std::string out;
    s_shot_layers = 1;
    const int status = run_frame_rect_session(dir, 1, scale, &out);
    s_shot_layers = 0;
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(host_settings().video_scale, scale) << "the scale the renderer drew at";
    EXPECT_EQ(present_shot_ok(), 1);
    int W = 0, H = 0;
    unsigned char *px = checked_shot(dir, &W, &H);
    ASSERT_NE(px, nullptr) << out;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320u);
    ASSERT_EQ(info.visible_height, 240u);
    // The picture in the window, black around it.
    std::vector<uint32_t> want((size_t)W * H, 0);
    std::vector<uint8_t> picture((size_t)W * H, 0);   // compared at the display's 5 bits a component
    expect_picture(info, W, H, scale, &want, &picture);
    const int s = H < 480 ? 1 : H / 480, m = 8 * s;
    const uint32_t *img = nullptr;
    int iw = 0, ih = 0;
    auto paint = [&](int x0, int y0) {
        for (int j = 0; j < ih * s; j++)
            for (int i = 0; i < iw * s && x0 + i < W; i++) {
                want[(size_t)(y0 + j) * W + x0 + i] = img[(size_t)(j / s) * iw + i / s] & 0xFFFFFFu;
                picture[(size_t)(y0 + j) * W + x0 + i] = 0;
            }
    };
    ASSERT_EQ(host_osd_image(&img, &iw, &ih), 1);
    paint(m, m);
    ASSERT_EQ(host_osd_volume_image(&img, &iw, &ih), 1);
    paint(W - iw * s - m, (H - ih * s) / 2);
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const unsigned char *p = px + ((size_t)y * W + x) * 3;
            uint32_t got = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            if (picture[(size_t)y * W + x]) got &= 0xF8F8F8u;
            if (got != want[(size_t)y * W + x] && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " want " << want[(size_t)y * W + x];
        }
    EXPECT_EQ(wrong, 0);
    stbi_image_free(px);
    host_osd_reset_for_test();
    end_frame_rect_session();
}

INSTANTIATE_TEST_SUITE_P(Scales, PresentSessionGl, ::testing::Values(1, 2),
                         [](const auto &i) { return "x" + std::to_string(i.param); });

// The layers under OpenGL in windows of 1080 and 479 rows: the bezel (two rows, its top and
// bottom colours where linear sampling clamps) where the picture is not, the picture as the
// present maps it, and the message box, volume bar and rewind strip at the layer scale of the
// height (2 and margin 16, 1 and 8), the message clipped at the right edge of the narrow window.
// The HUD callback, drawn after the layers and before the shot, asks for the shot once the strip
// has slid in, keeps the layer images it is drawn with and reads the framebuffer the shot reads.
struct GlLayersCase {
    const char *name;
    int scale;
    LayersSession session;
};

struct HudSeen {
    bool asked = false, closed = false;
    std::thread::id thread;
    uint32_t seq = 0;
    std::vector<uint32_t> layer[3];
    int lw[3] = {}, lh[3] = {};
    float slide = 0;
    std::vector<uint8_t> gl_rgb;
    int W = 0, H = 0;
};
HudSeen s_hud;

void keep_layer(int i, int (*source)(const uint32_t **, int *, int *)) {
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    s_hud.layer[i].clear();
    s_hud.lw[i] = s_hud.lh[i] = 0;
    if (!source(&px, &w, &h) || !px) return;
    s_hud.layer[i].assign(px, px + (size_t)w * h);
    s_hud.lw[i] = w;
    s_hud.lh[i] = h;
}

void hud_probe(int W, int H, void *) {
    if (s_hud.asked) {
        // The shot was taken after the callback that asked for it: let the guest go on.
        if (!s_hud.closed && present_shot_seq() != s_hud.seq) s_hud.closed = psx_rewind_cancel() == 1;
        return;
    }
    if (!psx_rewind_is_open() || psx_rewind_slide() < 1.0f) return;
    s_hud.thread = std::this_thread::get_id();
    keep_layer(0, host_osd_image);
    keep_layer(1, host_osd_volume_image);
    keep_layer(2, psx_rewind_overlay_image);
    s_hud.slide = psx_rewind_slide();
    using GetInt = void (*)(unsigned, int *);
    using BindFb = void (*)(unsigned, unsigned);
    using PixelStore = void (*)(unsigned, int);
    using ReadPx = void (*)(int, int, int, int, unsigned, unsigned, void *);
    auto get = reinterpret_cast<GetInt>(SDL_GL_GetProcAddress("glGetIntegerv"));
    auto bind = reinterpret_cast<BindFb>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto store = reinterpret_cast<PixelStore>(SDL_GL_GetProcAddress("glPixelStorei"));
    auto read = reinterpret_cast<ReadPx>(SDL_GL_GetProcAddress("glReadPixels"));
    if (get && bind && store && read) {
        int draw = 0, was_read = 0;
        get(0x8CA6 /* GL_DRAW_FRAMEBUFFER_BINDING */, &draw);
        get(0x8CAA /* GL_READ_FRAMEBUFFER_BINDING */, &was_read);
        bind(0x8CA8 /* GL_READ_FRAMEBUFFER */, (unsigned)draw);
        store(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
        s_hud.gl_rgb.assign((size_t)W * H * 3, 0);
        read(0, 0, W, H, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, s_hud.gl_rgb.data());
        store(0x0D05, 4);
        bind(0x8CA8, (unsigned)was_read);
        s_hud.W = W;
        s_hud.H = H;
    }
    s_hud.seq = present_shot_seq();
    s_hud.asked = present_shot_request("frame_rect.png") == 1;
}

class PresentSessionGlLayers : public ::testing::TestWithParam<GlLayersCase> {};

TEST_P(PresentSessionGlLayers, KitProgramShotHasTheBezelBeneathAndTheLayersAtTheirPlaces) {
    if (!have_display()) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    const GlLayersCase &c = GetParam();
    PsxTempDir dir;
    std::string out;
    s_hud = HudSeen{};
    s_layers = &c.session;
    setenv("PSX_REWIND", "1", 1);
    psx_rewind_test_reset();
    const int status = run_frame_rect_session(dir, 1, c.scale, &out);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    s_layers = nullptr;
    unsetenv("PSX_REWIND");
    psx_rewind_shutdown();
    psx_rewind_test_reset();
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(s_hud.asked) << "the strip never slid in fully\n" << out;
    EXPECT_TRUE(s_hud.closed);
    EXPECT_EQ(s_hud.thread, std::this_thread::get_id()) << "the held frame is presented on the session's thread";
    EXPECT_EQ(present_shot_ok(), 1);
    int W = 0, H = 0;
    unsigned char *px = checked_shot(dir, &W, &H);
    ASSERT_NE(px, nullptr) << out;
    ASSERT_EQ(W, c.session.win_w);
    ASSERT_EQ(H, c.session.win_h);
    // The file is the framebuffer as GL read it, its rows turned top-down.
    ASSERT_EQ(s_hud.W, W);
    ASSERT_EQ(s_hud.H, H);
    int differ = 0;
    for (int y = 0; y < H; y++)
        differ += std::memcmp(px + (size_t)y * W * 3, s_hud.gl_rgb.data() + (size_t)(H - 1 - y) * W * 3, (size_t)W * 3) != 0;
    EXPECT_EQ(differ, 0) << "rows unlike the framebuffer's";

    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320u);
    ASSERT_EQ(info.visible_height, 240u);
    // Expected: 0 exact, 1 exact at the display's 5 bits a component, 2 between the bezel's colours.
    std::vector<uint32_t> want((size_t)W * H, 0);
    std::vector<uint8_t> kind((size_t)W * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double v = (y + 0.5) * 2 / H - 0.5;   // the bezel's texel row, linear
            want[(size_t)y * W + x] = v <= 0 ? kBezelTop : v >= 1 ? kBezelBottom : 0;
            kind[(size_t)y * W + x] = v <= 0 || v >= 1 ? 0 : 2;
        }
    expect_picture(info, W, H, c.scale, &want, &kind);
    // Each layer scaled nearest into its rectangle, clipped at the window's right and bottom.
    auto paint = [&](int i, int x0, int y0, int dw, int dh) {
        for (int j = 0; j < dh && y0 + j < H; j++)
            for (int k = 0; k < dw && x0 + k < W; k++) {
                const int tx = (int)((k + 0.5) * s_hud.lw[i] / dw), ty = (int)((j + 0.5) * s_hud.lh[i] / dh);
                want[(size_t)(y0 + j) * W + x0 + k] = s_hud.layer[i][(size_t)ty * s_hud.lw[i] + tx] & 0xFFFFFFu;
                kind[(size_t)(y0 + j) * W + x0 + k] = 0;
            }
    };
    const int s = H < 480 ? 1 : H / 480, m = 8 * s;
    EXPECT_EQ(s, H == 1080 ? 2 : 1);
    ASSERT_GT(s_hud.lw[0], 0) << "the message box";
    ASSERT_GT(s_hud.lw[1], 0) << "the volume bar";
    ASSERT_GT(s_hud.lw[2], 0) << "the rewind strip";
    if (W < 500) {
        EXPECT_GT(m + s_hud.lw[0] * s, W) << "the message reaches past the right edge";
    }
    paint(0, m, m, s_hud.lw[0] * s, s_hud.lh[0] * s);
    const int vw = s_hud.lw[1] * s, vh = s_hud.lh[1] * s;
    paint(1, m + vw < W ? W - vw - m : m, vh < H ? (H - vh) / 2 : m, vw, vh);
    const int d = H * s_hud.lh[2] < 3840 ? s_hud.lh[2] : H * s_hud.lh[2] / 480;
    paint(2, 0, H - (int)(d * s_hud.slide + 0.5), W, d);

    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const unsigned char *p = px + ((size_t)y * W + x) * 3;
            const size_t at = (size_t)y * W + x;
            uint32_t got = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            bool ok;
            if (kind[at] == 2) {
                ok = true;
                for (int sh = 0; sh < 24; sh += 8) {
                    const int g = got >> sh & 0xFF, a = kBezelTop >> sh & 0xFF, b = kBezelBottom >> sh & 0xFF;
                    ok = ok && g >= std::min(a, b) && g <= std::max(a, b);
                }
            } else {
                if (kind[at] == 1) got &= 0xF8F8F8u;
                ok = got == want[at];
            }
            if (!ok && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " want " << want[at];
        }
    EXPECT_EQ(wrong, 0);
    stbi_image_free(px);
    host_osd_reset_for_test();
    end_frame_rect_session();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PresentSessionGlLayers,
    ::testing::Values(GlLayersCase{"x1_1920x1080", 1, {1920, 1080, "present shot"}},
                      GlLayersCase{"x2_1920x1080", 2, {1920, 1080, "present shot"}},
                      GlLayersCase{"x1_400x479_clipped", 1,
                                   {400, 479, "a message of the present shot that is wider than this narrow window"}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
