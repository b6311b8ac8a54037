// The OpenGL renderer's side of render passes on llvmpipe: availability, the begin's refusals, the
// generation a plan's passes fill (its image cap, the pictures at their phases against the
// software rasteriser, the PNG dump), its promotion at the next flip and hold-mode presents on an
// injected clock, verification of the restore, and a transaction run through the registered side.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include <stb/stb_image.h>

#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gpu_services.h"
#include "host_deadline.h"
#include "host_time.h"
#include "psx_fake_clock.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "render_pass.h"

namespace {

constexpr int kW = 320, kH = 240;

// Why the last begin was refused, for failure messages.
std::string refusal(void) {
    RenderPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    return d.reason ? d.reason : "";
}

const GlRendererHooks kClockHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     psx_host_counter, psx_host_counter_frequency, psx_host_wait_until};

class GlPass : public GlTest {
protected:
    void SetUp() override { gl_renderer_set_hooks(&kClockHooks); }
    void TearDown() override {
        gl_test_hold_blending(false);
        gl_renderer_pass_force_refuse(0);
        gl_renderer_pass_set_flip_shown(0);
        render_pass_dump_arm(nullptr, nullptr, 0);
        gl_renderer_set_hooks(nullptr);
        GlTest::TearDown();
    }
    // Set-up with hold-mode blending on guest flips at 60 frames/s, 240 presents/s.
    bool open(int scale = 1) {
        if (!start(scale) || gl_present_offscreen_window(kW, kH) != 1) return false;
        gpu_write_gp1(0x05000000);   // the display starts at VRAM (0, 0), whatever ran before
        gl_test_hold_blending(true);
        return true;
    }
    // The displayed area one colour, presented (a new guest frame for the blender).
    void present(uint16_t colour) {
        GL_BACKEND.fill_rect(0, 0, kW, kH, colour);
        gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
    }
    static std::vector<uint8_t> texture_rgb(GLuint tex, int w, int h) {
        std::vector<uint8_t> px((size_t)w * h * 3);
        GLuint fbo = 0;
        g_gl.GenFramebuffers(1, &fbo);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        g_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        g_gl.DeleteFramebuffers(1, &fbo);
        return px;
    }
};

// The dumped image of index at phase in dir ("" when none): the generation number in its name runs
// over the process.
std::string dumped_image(const std::filesystem::path &dir, int index, uint32_t phase) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "_%02d_a%05u.png", index, phase);
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > std::strlen(tail) && name.ends_with(tail)) return e.path().string();
    }
    return "";
}

// A triangle turned by the phase's angle, as a guest scene draws its camera's view.
void draw_scene(const GpuBackend &b, uint32_t phase_q16) {
    const double a = phase_q16 / 65536.0 * 1.5707963;
    auto at = [&](double r, double t, int *x, int *y) {
        *x = 160 + (int)std::lround(r * std::cos(a + t));
        *y = 120 + (int)std::lround(r * std::sin(a + t));
    };
    int x0, y0, x1, y1, x2, y2;
    at(100, 0, &x0, &y0);
    at(100, 2.2, &x1, &y1);
    at(60, 4.1, &x2, &y2);
    b.fill_rect(0, 0, kW, kH, 0x0842);
    b.draw_flat_triangle(x0, y0, x1, y1, x2, y2, (uint16_t)(0x7C00 | (phase_q16 >> 11)));
}

TEST_F(GlPass, AvailabilityFollowsBlendingTheSwitchesAndTheFirstCapture) {
    ASSERT_TRUE(start());
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_RENDERER_NOT_READY) << "no blending";
    ASSERT_EQ(gl_present_offscreen_window(kW, kH), 1);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 240, 0, 60, 2);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_RENDERER_NOT_READY) << "blending on every VBlank";
    gl_renderer_set_interpolation_source(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_BUSY) << "no capture yet";
    present(0x1234);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_READY);
    EXPECT_EQ(gl_renderer_pass_ready(), 1);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PLAIN), RENDER_PASS_READY) << "the side is registered";
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_RENDERER_REFUSED);
    gl_renderer_pass_force_refuse(0);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_RENDERER_REFUSED) << "dual raster without netplay passes";
    EXPECT_EQ(gl_renderer_local_view_unavailable(), RENDER_PASS_READY) << "local views live under dual raster";
    gl_renderer_set_cpu_auth_dual(0);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), RENDER_PASS_RENDERER_REFUSED);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_RENDERER_NOT_READY);
    gl_renderer_set_interpolation_suspended(0);
}

TEST_F(GlPass, BeginsAreRefusedWithTheirReasonAndLeaveNoPassBehind) {
    ASSERT_TRUE(open());
    present(0x1234);
    RenderPassBeginDiag d{};
    struct Case {
        int x, y, w, h, open;
        const char *reason;
    };
    const Case cases[] = {
        {1, 0, 1024, 512, 1, "rect_range"},
        {0, 0, 160, 120, 1, "present_crop"},   // the displayed 320 x 240 reaches outside
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gl_renderer_pass_begin(c.x, c.y, c.w, c.h, c.open, 1, 0), 0) << c.reason;
        gl_renderer_pass_begin_diag(&d);
        EXPECT_STREQ(d.reason, c.reason);
        EXPECT_EQ(g_glr.pass_active, 0);
    }
    // The whole of VRAM is a pass rectangle; the crop lies inside it.
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 1024, 512, 1, 1, 0), 1) << refusal();
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 1024, 512, 0, 1, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_active");
    gl_renderer_pass_end(16384, 1);

    // A later pass of the plan over another rectangle does not belong to its generation.
    EXPECT_EQ(gl_renderer_pass_begin(0, 256, 320, 240, 0, 1, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "generation_state");

    // The blender captured another size than the pass would.
    interp_capture(g_glr.hr_fbo, 0, 0, 200, 100, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "capture_size");
    EXPECT_EQ(d.requested_w, kW);
    EXPECT_EQ(d.capture_w, 200);
    EXPECT_EQ(g_glr.pass_active, 0);
}

// A 1920 x 1440 capture holds 2^28 / (1920 x 1440 x 12) = 8 images: the frame and 7 passes.
TEST_F(GlPass, AGenerationOfLargeCapturesStopsAtItsImageCap) {
    ASSERT_TRUE(open());
    const int cap[4] = {0, 0, kW, kH}, pass[4] = {0, 0, kW, kH};
    const char *resource = nullptr;
    const int slot = pass_gen_write_slot(1);
    ASSERT_EQ(pass_gen_open(slot, cap, pass, 1920, 1440, 0, 1, 0, &resource), 1) << resource;
    int added = 0;
    for (uint32_t k = 1; k <= 16; k++) added += pass_gen_add_image(slot, k * 4000);
    EXPECT_EQ(added, 7);
    EXPECT_EQ(pass_gen_slot(slot).image_count, 8u);
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 8u);
    EXPECT_EQ(bytes, 8ull * 1920 * 1440 * 4);
    EXPECT_EQ(pass_gen_reserve(slot, 9, 1920, 1440, &resource), 0);
    EXPECT_STREQ(resource, "generation_slot_cap");
}

// Passes at 3/4, 1/4 and 1/2 of the frame fill one generation in phase order; each image is the
// software rasteriser's picture of the scene at that angle, and the promotion dumps them.
TEST_F(GlPass, GenerationImagesArePicturesOfTheirPhasesAndAreDumped) {
    ASSERT_TRUE(open());
    draw_scene(GL_BACKEND, 0);
    gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
    PsxTempDir shots;
    ASSERT_EQ(render_pass_dump_arm("passes/run", shots.path().string().c_str(), 1), 1);
    const uint32_t phases[] = {49152, 16384, 32768};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, i == 0, 1, i > 0), 1) << i << refusal();
        draw_scene(GL_BACKEND, phases[i]);
        gl_renderer_pass_end(phases[i], 1);
    }
    const int slot = pass_gen_write_slot(0);
    const PassGeneration g = pass_gen_slot(slot);
    ASSERT_EQ(g.image_count, 4u);
    const uint32_t want[] = {0, 16384, 32768, 49152};
    for (int i = 0; i < 4; i++) EXPECT_EQ(g.phases[i], want[i]) << i;

    // The next guest frame shows the same buffer: the generation is promoted at its present.
    draw_scene(GL_BACKEND, 65535);
    gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
    GlPassDiag diag{};
    gl_renderer_pass_diag(&diag);
    EXPECT_EQ(diag.promotions, 1u);
    for (int i = 1; i < 4; i++) {
        std::vector<uint16_t> ref(kVramWords, 0);
        sw_renderer_rebind_vram(ref.data());
        draw_scene(SW_BACKEND, want[i]);
        sw_renderer_rebind_vram(vram);
        const std::string name = dumped_image(shots.path() / "passes/run", i, want[i]);
        int w = 0, h = 0, n = 0;
        unsigned char *png = stbi_load(name.c_str(), &w, &h, &n, 3);
        ASSERT_NE(png, nullptr) << name;
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        int differ = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                for (int c = 0; c < 3; c++)
                    differ += (png[(y * kW + x) * 3 + c] >> 3) != (ref[y * 1024 + x] >> (5 * c) & 31);
        stbi_image_free(png);
        EXPECT_EQ(differ, 0) << name;
    }
    EXPECT_EQ(render_pass_dump_armed(), 0) << "one generation was asked for";
}

// While the blender shows the native-wide surface (fast mode: its centre composed from the scaled
// surface), a pass captures the whole surface's rows: its margins as drawn and the centre copied
// in again, not the stale centre of the last present. The restore puts the surface back.
TEST_F(GlPass, APassOnTheNativeWideSurfaceCapturesItsMarginsAndFreshCentre) {
    ASSERT_TRUE(open());
    constexpr int kWide = 448, kMargin = 64;
    gl_renderer_set_wide_fast(1);
    GL_BACKEND.wide_configure(kWide, kMargin);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.set_draw_area(0, 0, kW - 1, kH - 1);
    struct Frame {
        uint16_t centre, square;   // the 320 x 240 centre and a square in the left margin
    };
    const auto draw = [](Frame f) {
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, kH, 0x0000);
        GL_BACKEND.fill_rect(0, 0, kW, kH, f.centre);   // VRAM only: the surface's centre is copied in
        GL_BACKEND.draw_flat_rect(-40, 50, 30, 30, f.square);   // surface columns 24..53
    };
    const auto colour_at = [](Frame f, int x, int y) -> uint16_t {
        if (x >= kMargin && x < kMargin + kW) return f.centre;
        return x >= 24 && x < 54 && y >= 50 && y < 80 ? f.square : 0;
    };
    const auto picture = [] {
        std::vector<uint32_t> out((size_t)kWide * kH);
        EXPECT_EQ(GL_BACKEND.render_wide_display(out.data(), kWide * 4, 0, 0, kH), kWide * kH);
        return out;
    };
    PsxTempDir shots;
    ASSERT_EQ(render_pass_dump_arm("wide", shots.path().string().c_str(), 1), 1);
    const Frame first{0x001F, 0x03E0}, in_pass{0x7C00, 0x7FFF}, next{0x03E0, 0x7C1F};
    draw(first);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, kH, 0), 1);
    const GlInterpHistory hist = interp_history();
    ASSERT_EQ(hist.path, 1);
    ASSERT_EQ(hist.w, kWide);
    const std::vector<uint32_t> before = picture();

    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 1) << refusal();
    RenderPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.wide, 1);
    EXPECT_EQ(d.requested_w, kWide);
    EXPECT_EQ(d.requested_h, kH);
    draw(in_pass);
    gl_renderer_pass_end(32768, 1);
    const PassGeneration g = pass_gen_slot(pass_gen_write_slot(0));
    ASSERT_EQ(g.image_count, 2u);
    EXPECT_EQ(g.source_path, 1);
    EXPECT_TRUE(picture() == before) << "the restore left the pass's picture in the wide surface";

    // The next frame on the same surface promotes the generation; image 0 is the frame shown.
    draw(next);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, kH, 0), 1);
    GlPassDiag diag{};
    gl_renderer_pass_diag(&diag);
    ASSERT_EQ(diag.promotions, 1u);
    const struct {
        uint32_t phase;
        Frame frame;
    } images[] = {{0, next}, {32768, in_pass}};
    for (int i = 0; i < 2; i++) {
        const auto &im = images[i];
        const std::string name = dumped_image(shots.path() / "wide", i, im.phase);
        int w = 0, h = 0, n = 0;
        unsigned char *png = stbi_load(name.c_str(), &w, &h, &n, 3);
        ASSERT_NE(png, nullptr) << "image " << i;
        EXPECT_EQ(w, kWide);
        EXPECT_EQ(h, kH);
        int differ = 0;
        for (int y = 0; y < kH && w == kWide && h == kH; y++)
            for (int x = 0; x < kWide; x++)
                for (int c = 0; c < 3; c++)
                    differ += (png[(y * kWide + x) * 3 + c] >> 3) != (colour_at(im.frame, x, y) >> (5 * c) & 31);
        stbi_image_free(png);
        EXPECT_EQ(differ, 0) << name;
    }
    GL_BACKEND.wide_configure(0, 0);
}

// Hold mode between two real frames: the promoted generation's images are shown at their phases,
// one promotion for the flip and no present late.
TEST_F(GlPass, HoldModeShowsThePassImagesOnSchedule) {
    ASSERT_TRUE(open());
    PsxFakeClock clock;
    clock.record_sleeps = false;
    present(0x0000);
    present(0x0001);
    const uint16_t colours[] = {0x001F, 0x03E0, 0x7C00};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, i == 0, 1, i > 0), 1) << i << refusal();
        GL_BACKEND.fill_rect(0, 0, kW, kH, colours[i]);
        gl_renderer_pass_end((uint32_t)(i + 1) * 16384, 1);
    }
    present(0x7FFF);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions, 1u);
    EXPECT_EQ(d.presents, 4u);
    EXPECT_EQ(d.blends, 0u) << "hold mode shows one image at a time";
    EXPECT_EQ(d.late, 0u);
    EXPECT_EQ(d.frame_images, 4u);
    std::vector<uint8_t> px((size_t)kW * kH * 4);
    ASSERT_EQ(gl_present_read_window(px.data()), 1);
    const size_t mid = ((size_t)(kH / 2) * kW + kW / 2) * 4;
    EXPECT_GT(px[mid + 2], 0xF0) << "the last present shows the 3/4 image (blue)";
    EXPECT_LT(px[mid + 0], 0x10);

    // Five frames past its start the generation is stale: closed, counted expired, not shown.
    const int cur = pass_gen_current();
    ASSERT_GE(cur, 0);
    const PassGeneration g = pass_gen_slot(cur);
    EXPECT_EQ(pass_gen_present(g.start + 5 * g.duration), 0);
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.expired, 1u);
    EXPECT_EQ(pass_gen_current(), -1);
}

// A local view that succeeds keeps its picture on the scaled surface while the raw words and the
// CPU copy are back where they were; one that fails leaves nothing of itself.
TEST_F(GlPass, ALocalViewKeepsItsPictureOverRestoredVram) {
    ASSERT_TRUE(open(2));
    GL_BACKEND.fill_rect(0, 0, kW, kH, 0x0421);
    ensure_cpu();
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_EQ(gl_renderer_local_view_unavailable(), RENDER_PASS_READY);
    const std::vector<uint16_t> before(vram, vram + kVramWords);
    auto scaled_at = [](int x, int y) {
        uint8_t px[4] = {};
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
        g_gl.ReadPixels(x * g_glr.hr_scale, y * g_glr.hr_scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px[0];
    };
    auto raw_at = [](int x, int y) {
        uint16_t w = 0;
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.raw_fbo);
        g_gl.ReadPixels(x, y, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &w);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return w;
    };
    const uint8_t red_before = scaled_at(50, 50);
    for (int ok : {0, 1}) {
        ASSERT_EQ(gl_renderer_local_view_begin(0, 0, kW, kH), 1) << ok;
        GL_BACKEND.fill_rect(20, 20, 100, 100, 0x001F);
        EXPECT_EQ(gl_renderer_local_view_end(ok), 1);
        EXPECT_EQ(g_glr.pass_active, 0);
        EXPECT_EQ(scaled_at(50, 50) >> 3, ok ? 31 : red_before >> 3) << ok;
        EXPECT_EQ(raw_at(50, 50), 0x0421) << ok;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), vram)) << ok;
    }
    EXPECT_EQ(gl_renderer_local_view_end(1), 0) << "no local view is active";
}

// Whole transactions through the registered side on a booted machine: a pass that draws inside
// its rectangle and scatters 70 writes outside it (the journal's last entry saves all of VRAM)
// succeeds, adds its image to the plan's generation and leaves VRAM as it found it.
int draw_inside_and_scatter(CPUState *, void *, uint32_t alpha) {
    GL_BACKEND.fill_rect(0, 0, kW, kH, (uint16_t)(alpha >> 11));
    for (int i = 0; i < 70; i++) GL_BACKEND.fill_rect(400 + (i % 10) * 40, 260 + (i / 10) * 30, 8, 8, 0x7FFF);
    return 1;
}

TEST_F(GlPass, TransactionsRunThroughTheRegisteredSide) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    gl_renderer_set_dynamic_resolution(1);   // the host's ledger takes the passes' time
    ASSERT_TRUE(open(2));
    present(0x0C63);
    ensure_cpu();
    GlHostLedger l0{};
    gl_renderer_host_ledger(&l0);
    const std::vector<uint16_t> before(vram, vram + kVramWords);
    render_pass_reset_state();
    render_pass_plan_opened(1);
    const uint32_t phases[] = {21845, 43690};
    for (uint32_t phase : phases) {
        const RenderPassRequest req{sizeof(RenderPassRequest), phase, 0, 0, kW, kH};
        EXPECT_EQ(render_transaction(&cpu, &req, draw_inside_and_scatter, nullptr, RENDER_PASS_MODE_PLAIN), 1) << phase;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), vram)) << phase;
    }
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.passes, 2u);
    EXPECT_EQ(st.vram_leaks, 0u);
    EXPECT_EQ(st.aborted, 0u);
    const PassGeneration g = pass_gen_slot(pass_gen_write_slot(0));
    EXPECT_EQ(g.image_count, 3u);
    EXPECT_EQ(g.phases[2], 43690u);
    EXPECT_EQ(read_vram(), before);
    GlHostLedger l{};
    gl_renderer_host_ledger(&l);
    EXPECT_GT(l.pass_ticks, l0.pass_ticks);
    gl_renderer_set_dynamic_resolution(0);
    render_pass_reset_state();
}

// With verification on, a clean pass verifies and a write that bypassed the journal does not.
TEST_F(GlPass, VerificationComparesTheSurfacesAndTheCpuCopy) {
    if (!render_pass_verification_enabled()) GTEST_SKIP() << "runs under PSX_RENDER_PASS_VERIFY=1";
    ASSERT_TRUE(open(2));
    present(0x1234);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 1);
    GL_BACKEND.fill_rect(10, 10, 50, 50, 0x7C00);
    GL_BACKEND.fill_rect(600, 300, 16, 16, 0x03E0);   // journaled
    gl_renderer_pass_end(32768, 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 0, 1, 0), 1);
    vram[400 * 1024 + 900] ^= 0x7FFF;   // outside the pass, behind the journal's back
    gl_renderer_pass_end(49152, 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
}

}  // namespace
