// Held frames and the interpolation history on the EGL context: which texture a capture lands
// in, repeats told by the guest's flips, the history emptied by a change, render-pass
// generations expired and matched, and a framebuffer held exactly at its scaled size.
#include <vector>

#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_present_internal.h"
#include "psx_clock.h"
#include "psx_video_timing.h"
#include "render_pass_gen.h"

namespace {

class GlHold : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_display_aspect(4, 3);
        g_glr.hiw = 0;
        psx_cycle_count = 0;
        GlTest::TearDown();
    }
    void fill(int x, int y, int w, int h, uint16_t colour) {
        GpuOp op{};
        op.kind = GOP_FILL;
        op.cls = GCLASS_EXACT;
        const int a[5] = {x, y, w, h, colour};
        for (int k = 0; k < 5; k++) op.a[k] = a[k];
        gpu_op_apply(GL_BACKEND, op);
        flush_batches(SITE_PRESENT);
    }
    // A w x h picture of fbo's colour attachment (or of a texture through a framebuffer of its own).
    static std::vector<uint8_t> read_fbo(GLuint fbo, int x, int y, int w, int h) {
        std::vector<uint8_t> px((size_t)w * h * 4);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        g_gl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px;
    }
    static std::vector<uint8_t> read_tex(GLuint tex, int w, int h) {
        GLuint fbo = 0;
        g_gl.GenFramebuffers(1, &fbo);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        std::vector<uint8_t> px = read_fbo(fbo, 0, 0, w, h);
        g_gl.DeleteFramebuffers(1, &fbo);
        return px;
    }
    int capture(int key, int force_4_3 = 0, int w = 320, int path = 0, int origin_x = 0) {
        return interp_capture(g_glr.hr_fbo, 0, 0, w, 240, 0, force_4_3, path, origin_x, 0, key);
    }
};

TEST_F(GlHold, NewFramesFillTextures010AndARepeatedFrameIsCountedNotCaptured) {
    ASSERT_TRUE(start());
    gl_renderer_set_interpolation_source(1);
    const uint16_t colours[3] = {0x001F, 0x03E0, 0x7C00};
    const int want_cur[3] = {0, 1, 0}, want_valid[3] = {1, 2, 2};
    std::vector<uint8_t> shown[3];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        fill(0, 0, 320, 240, colours[i]);
        fill(10 * i, 20, 16, 16, 0x7FFF);   // a mark that tells the frames apart
        shown[i] = read_fbo(g_glr.hr_fbo, 0, 0, 320, 240);
        ASSERT_EQ(capture(1), 2);
        EXPECT_EQ(capture(0), 1) << "the same guest frame again";
        const GlInterpHistory h = interp_history();
        EXPECT_EQ(h.cur, want_cur[i]);
        EXPECT_EQ(h.valid, want_valid[i]);
        if (i > 0) {
            EXPECT_EQ(h.prev, want_cur[i - 1]) << "the older picture";
        }
        EXPECT_EQ(h.captures, (uint64_t)i + 1);
        EXPECT_EQ(h.duplicates, (uint64_t)i + 1);
    }
    const GlInterpHistory h = interp_history();
    EXPECT_TRUE(read_tex(h.tex[0], 320, 240) == shown[2]);
    EXPECT_TRUE(read_tex(h.tex[1], 320, 240) == shown[1]);
    // Without flip detection every present is captured.
    gl_renderer_set_interpolation_source(0);
    EXPECT_EQ(capture(0), 2);
    EXPECT_EQ(capture(0), 2);
}

TEST_F(GlHold, AChangedSizePathOr43ForcingEmptiesTheHistory) {
    ASSERT_TRUE(start());
    gl_renderer_set_interpolation_source(1);
    struct Case {
        const char *what;
        int force_4_3, w, path;
    } cases[] = {{"4:3 forcing", 1, 320, 0}, {"width", 0, 256, 0}, {"source path", 0, 320, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        interp_drop_history();
        ASSERT_EQ(capture(1), 2);
        ASSERT_EQ(capture(1), 2);
        ASSERT_EQ(interp_history().valid, 2);
        ASSERT_EQ(capture(0, c.force_4_3, c.w, c.path), 2) << "a change is a new picture";
        EXPECT_EQ(interp_history().valid, 1);
        EXPECT_EQ(interp_history().cur, 0);
    }
}

TEST_F(GlHold, GenerationsExpireAfterFourPeriodsAndTheOldestMatchIsPromoted) {
    ASSERT_TRUE(start());
    gl_renderer_set_interpolation_source(1);
    const uint64_t vb = g_psx_video.vblank_cycles;
    GlPassGens &gens = *interp_pass_gens();
    const GlPassGen matching{1, 0, 0, 2, 0, 0, 0, 0, 320, 240};
    psx_cycle_count = 100 * vb;
    gens.slot[0] = matching;
    gens.slot[0].cycle = psx_cycle_count - 8 * vb - 1;   // two frames, 4 x 2 periods and one cycle ago
    gens.slot[1] = matching;
    gens.slot[1].cycle = psx_cycle_count - 8 * vb;   // just inside
    gens.slot[2] = matching;
    gens.slot[2].cycle = psx_cycle_count - vb;
    ASSERT_EQ(capture(1), 2);
    EXPECT_EQ(gens.slot[0].pending, 0) << "expired";
    EXPECT_EQ(gens.promote, 1) << "the oldest live match";
    EXPECT_EQ(gens.unmatched, 0u);

    // A counter that went back expires them all; the current one was open, so it is unmatched.
    gens.slot[2].cycle = psx_cycle_count + 1;
    gens.slot[1].x = 64;   // displayed elsewhere: not this frame's
    gens.cur = 1;
    ASSERT_EQ(capture(1), 2);
    EXPECT_EQ(gens.promote, -1);
    EXPECT_EQ(gens.slot[2].pending, 0);
    EXPECT_EQ(gens.slot[1].pending, 0);
    EXPECT_EQ(gens.unmatched, 1u);
    // A repeated frame matches nothing.
    gens.slot[1] = matching;
    gens.slot[1].cycle = psx_cycle_count;
    ASSERT_EQ(capture(0), 1);
    EXPECT_EQ(gens.slot[1].pending, 1);
}

TEST_F(GlHold, LeavingThe24BitDisplayDropsTheHeldFrameAndTheHistory) {
    ASSERT_TRUE(start());
    ASSERT_EQ(gl_present_offscreen_window(320, 240), 1);
    gl_renderer_set_interpolation_source(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(hold_current().kind, 1);
    ASSERT_EQ(capture(1), 2);
    ASSERT_EQ(capture(1), 2);
    GlPassGens &gens = *interp_pass_gens();
    gens.slot[0] = GlPassGen{1, 0, psx_cycle_count, 1, 0, 0, 0, 0, 320, 240};
    gpu_write_gp1(0x08000011);   // 320 wide, 24-bit colour
    (void)GL_BACKEND.vram_read(0, 0);   // enters the mode
    ASSERT_EQ(g_glr.depth24_skip_up, 1);
    gpu_write_gp1(0x08000001);
    GL_BACKEND.draw_flat_rect(900, 500, 4, 4, 0x1F);   // any GL operation leaves it
    gpu_write_gp1(0x08000000);
    ASSERT_EQ(g_glr.depth24_skip_up, 0);
    EXPECT_EQ(hold_current().kind, 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    EXPECT_EQ(interp_history().valid, 0);
    EXPECT_EQ(interp_history().w, 0);
    EXPECT_EQ(gens.slot[0].pending, 0);
    EXPECT_EQ(gens.promote, -1);
    ASSERT_EQ(capture(1), 2) << "the next picture starts the history again";
    EXPECT_EQ(interp_history().cur, 0);
    EXPECT_EQ(interp_history().valid, 1);
}

TEST(GlPassGenerations, FlipMatchAndOldestChoice) {
    // Sizes and path must agree; the origin agrees (passes drew the next frame) or differs (they
    // drew into the frame being shown).
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 0, 320, 240, 0, 0, 0, 320, 240), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 0, 0, 320, 240, 0, 0, 0, 320, 240), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 0, 0, 320, 240, 0, 240, 0, 320, 240), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 0, 320, 240, 0, 240, 0, 320, 240), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 1, 320, 240, 0, 0, 0, 320, 240), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 0, 320, 240, 0, 0, 0, 320, 239), 0);
    const uint64_t stamps[33] = {5, 3, 3, 9};
    EXPECT_EQ(render_pass_generation_oldest(0xF, stamps, 4), 1) << "the first of equal stamps";
    EXPECT_EQ(render_pass_generation_oldest(0x9, stamps, 4), 0);
    EXPECT_EQ(render_pass_generation_oldest(0x8, stamps, 3), -1) << "past the count";
    EXPECT_EQ(render_pass_generation_oldest(0, stamps, 4), -1);
}

TEST_F(GlHold, AFramebufferIsHeldExactlyAtItsScaledSizeAndShownAgain) {
    ASSERT_TRUE(start(2));
    ASSERT_EQ(gl_present_offscreen_window(640, 480), 1);
    fill(0, 0, 320, 240, 0x001F);
    for (int i = 0; i < 8; i++) fill(16 + 8 * i, 8 + 3 * i, 1, 1, (uint16_t)(0x7FFF - i * 0x421));
    // Linear asked, but an unscaled copy stays nearest: every texel as on the surface.
    hold_capture_native_fbo(g_glr.hr_fbo, 16, 8, 64, 32, 0, 1);
    GlHeldFrame h = hold_current();
    ASSERT_EQ(h.kind, 2);
    EXPECT_EQ(h.w, 128);
    EXPECT_EQ(h.h, 64);
    EXPECT_EQ(h.linear, 1);
    EXPECT_TRUE(read_tex(h.image, 128, 64) == read_fbo(g_glr.hr_fbo, 32, 16, 128, 64));
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);

    // With the high-resolution window on, the capture is the display box that fits the window.
    g_glr.hiw = 1;
    int w, hh;
    hiw_capture_size(640, 480, 1, &w, &hh);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hh, 480) << "no smaller than the window";
    hiw_capture_size(2560, 1920, 1, &w, &hh);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hh, 480);
    gl_renderer_set_display_aspect(16, 9);
    hiw_capture_size(2560, 1920, 0, &w, &hh);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hh, 360);
    ASSERT_EQ(gl_present_offscreen_window(320, 240), 1);
    hold_capture_native_fbo(g_glr.hr_fbo, 0, 0, 320, 240, 1, 0);
    h = hold_current();
    EXPECT_EQ(h.w, 320) << "640 x 480 scaled into the window";
    EXPECT_EQ(h.h, 240);
    EXPECT_EQ(h.force_4_3, 1);
    const std::vector<uint8_t> px = read_tex(h.image, 320, 240);
    EXPECT_EQ(px[0], 248) << "the fill is red";
    EXPECT_EQ(px[2], 0);
}

}  // namespace
