// Native-wide surfaces driven through the back end's wide slots: the same scene through the
// software rasteriser's wide surface (the oracle) and the renderer's, read as host pictures.
#include "gl_fixture.h"
#include "gpu_services.h"
#include "ws_engine.h"

namespace {

constexpr int kWidth = 448, kMargin = 64;

struct WideScene {
    int scale;
    int fast;
};

class GlWide : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_wide_fast(1);
        g_ws_bd_stretch_on = 1;
        g_ws_bd_stretch_pct = 0;
        psx_ws_dbg_stretch_select(0, nullptr, nullptr, nullptr);
        SW_BACKEND.wide_configure(0, 0);
        sw_renderer_set_scale(1);
        GlTest::TearDown();
    }

    bool start_wide(int scale) {
        if (!start(scale)) return false;
        sw_renderer_set_scale(scale);
        ref.assign(kVramWords, 0);
        for (const GpuBackend *b : {&SW_BACKEND, &GL_BACKEND}) b->wide_configure(kWidth, kMargin);
        return true;
    }

    template <typename Call>
    void both(Call call) {
        sw_renderer_rebind_vram(ref.data());
        call(SW_BACKEND);
        sw_renderer_rebind_vram(vram);
        call(GL_BACKEND);
    }

    // A display at VRAM x 0 with margins: a clear, a full-screen rectangle, triangles reaching
    // into both margins, a 1:1 textured rectangle across the left edge, mask-set and
    // mask-checked draws in a margin, and a cleared right band. Drawn flat (wide 0), the same
    // scene lies in VRAM columns [0, 448) with the margins' draws as plain ones.
    void draw_scene(int wide) {
        const int dx = wide ? 0 : kMargin;
        // The state earlier tests may have left in either renderer (calls through the renderer
        // reach the software rasteriser too); no backdrop stretch (the flat scene has none).
        GL_BACKEND.set_semi_transparency(0, 0);
        GL_BACKEND.set_mask_bits(0, 0);
        GL_BACKEND.set_texture_window(0);
        GL_BACKEND.set_color_modulation(128, 128, 128, 0);
        GL_BACKEND.set_draw_offset(0, 0);
        g_ws_bd_stretch_on = 0;
        GL_BACKEND.set_draw_area(0, 0, wide ? 319 : kWidth - 1, 239);
        std::vector<uint16_t> tex(16 * 16);
        for (int i = 0; i < 256; i++) tex[i] = i % 5 == 0 ? 0 : (uint16_t)((i * 37 & 0x7FFF) | 0x0421);
        both([&](const GpuBackend &b) {
            b.vram_transfer_in(640, 0, 16, 16, tex.data());
            if (wide) {
                b.wide_set_target(0);
                b.wide_clear(0, 0, 240, 0x0000);
                b.draw_flat_rect(0, 0, 320, 240, 0x2108);
            } else {
                b.fill_rect(0, 0, kWidth, 240, 0x0000);
                b.draw_flat_rect(0, 0, kWidth, 240, 0x2108);
            }
            b.draw_flat_triangle(dx - 60, 20, dx + 40, 30, dx - 20, 90, 0x001F);
            b.draw_gouraud_triangle(dx + 300, 40, 0x03E0, dx + 380, 60, 0x7C00, dx + 330, 140, 0x7FFF);
            b.draw_textured_rect(dx - 8, 150, 16, 16, 0, 0, 0, 0, 0x10A);   // 15-bit page at x 640
            b.draw_flat_rect(dx - 50, 180, 30, 30, 0x0155);
        });
        GL_BACKEND.set_mask_bits(1, 0);
        both([&](const GpuBackend &b) { b.draw_flat_triangle(dx - 40, 100, dx - 10, 100, dx - 25, 130, 0x7C1F); });
        GL_BACKEND.set_mask_bits(0, 1);
        both([&](const GpuBackend &b) {
            b.draw_flat_rect(dx - 45, 95, 40, 40, 0x03FF);
            if (wide) b.wide_clear_margins(0, 200, 20, 0x7C00, 2);
            else b.fill_rect(kWidth - kMargin, 200, kMargin, 20, 0x7C00);
        });
        GL_BACKEND.set_mask_bits(0, 0);
    }

    std::vector<uint32_t> picture(const GpuBackend &b, int scale) {
        std::vector<uint32_t> out((size_t)kWidth * scale * 240 * scale, 0);
        EXPECT_EQ(b.render_wide_display(out.data(), kWidth * scale * 4, 0, 0, 240), kWidth * scale * 240 * scale)
            << b.name;
        return out;
    }

    std::vector<uint16_t> ref;
};

std::string first_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int width) {
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "(%zu, %zu): software %08X, renderer %08X", i % width, i / width, a[i], b[i]);
            return buf;
        }
    return "";
}

// Each present publishes the frame's draws into the wide surface and, of them, the backdrop
// draws it stretched (none at a stretch of 100 %), with the surface's state; the debug
// selection's matches of the frame are latched at the same present.
TEST_F(GlWide, APresentPublishesTheFramesBackdropCounts) {
    ASSERT_TRUE(start_wide(1));
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.set_mask_bits(0, 0);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.wide_set_target(0);
    g_ws_bd_stretch_on = 1;
    psx_ws_dbg_stretch_select(7, nullptr, nullptr, nullptr);   // every primitive is backdrop
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    struct Frame {
        int pct, draws, applied;
    };
    for (const Frame f : {Frame{0, 3, 3}, Frame{100, 2, 0}, Frame{120, 1, 1}}) {
        g_ws_bd_stretch_pct = f.pct;
        for (int i = 0; i < f.draws; i++) GL_BACKEND.draw_flat_triangle(10, 10, 60, 10, 10, 60 + i, 0x001F);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        GlBackdropDiag d{};
        gl_renderer_backdrop_diag(&d);
        EXPECT_EQ(d.prims, f.draws) << f.pct;
        EXPECT_EQ(d.applied, f.applied) << f.pct;
        EXPECT_EQ(d.wide_cur, 1);
        EXPECT_EQ(d.base, 0);
        EXPECT_EQ(d.wide_w, kWidth);
        EXPECT_EQ(d.off, kMargin);
        WsDbgStretch m{};
        psx_ws_dbg_stretch_get(&m);
        EXPECT_EQ(m.matched, f.draws) << f.pct;
    }
}

}  // namespace

// At 1x the software wide surface is the oracle, exactly; above it the renderer's own picture
// of the same scene drawn flat into VRAM at that scale is (the two rasterisers' edge samples
// differ above 1x, the VRAM they leave does not).
TEST_F(GlWide, TheSurfaceHoldsTheWideSceneMarginsAndCentreInEitherMode) {
    if (!start_wide(1)) return;
    draw_scene(1);
    const std::vector<uint32_t> oracle = picture(SW_BACKEND, 1);
    EXPECT_EQ(first_difference(oracle, picture(GL_BACKEND, 1), kWidth), "");
    EXPECT_NE(oracle[110 * kWidth + 30], oracle[0]) << "the margin shows the triangle the 4:3 picture clips";
    EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
    TearDown();

    for (const WideScene c : {WideScene{2, 0}, WideScene{2, 1}, WideScene{3, 1}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.fast ? ", centre from VRAM" : ", centre drawn"));
        const int s = c.scale, pw = kWidth * s;
        if (!start_wide(s)) return;
        draw_scene(0);
        std::vector<uint32_t> flat((size_t)pw * 240 * s);
        ASSERT_EQ(GL_BACKEND.render_display_hires(flat.data(), pw * 4, 0, 0, kWidth, 240), pw * 240 * s);
        TearDown();
        if (!start_wide(s)) return;
        gl_renderer_set_wide_fast(c.fast);
        draw_scene(1);
        EXPECT_EQ(first_difference(flat, picture(GL_BACKEND, s), pw), "");
        EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
        TearDown();
    }
}

TEST_F(GlWide, SurfacesAreMadePerDisplayUpToFourAndFollowTheWidth) {
    if (!start(3)) return;
    GL_BACKEND.wide_configure(kWidth, kMargin);
    EXPECT_EQ(wide_surface_count(), 0) << "made on first use";
    for (int base : {0, 320, 640})
        EXPECT_EQ(GL_BACKEND.wide_set_target(base), 1);
    int w = 0, h = 0;
    ASSERT_NE(wide_surface_framebuffer(320, &w, &h), 0u);
    EXPECT_EQ(w, 1344);
    EXPECT_EQ(h, 1536);
    GL_BACKEND.wide_configure(kWidth, kMargin);
    EXPECT_EQ(wide_surface_count(), 3) << "the same width keeps them";
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), 1);
    EXPECT_EQ(GL_BACKEND.wide_set_target(960), 1);
    EXPECT_EQ(GL_BACKEND.wide_set_target(100), 0) << "a fifth display draws into VRAM only";
    GL_BACKEND.draw_flat_rect(100, 0, 16, 16, 0x7FFF);
    EXPECT_EQ(read_vram()[0 * 1024 + 100], 0x7FFF);
    EXPECT_EQ(wide_surface_count(), 4);
    GL_BACKEND.wide_configure(480, kMargin);
    EXPECT_EQ(wide_surface_count(), 0) << "another width frees them";
}

// A surface wider than the GPU allows is never made: the line once per width, draws go to VRAM
// only and the display has no wide picture.
TEST_F(GlWide, ASurfaceBeyondTheGpuLimitIsRefusedOncePerWidth) {
    setenv("PSX_GL_MAX_DIM", "3072", 1);
    const bool ok = start(3);
    unsetenv("PSX_GL_MAX_DIM");
    if (!ok) return;
    ASSERT_EQ(g_glr.out_scale, 3);
    GL_BACKEND.wide_configure(1100, 390);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), 0);
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "psxzorvek: GL native-wide surface 3300x1536 at 3x exceeds the GPU limit 3072; presenting 4:3\n";
    EXPECT_EQ(out, line);
    GL_BACKEND.draw_flat_rect(0, 0, 8, 8, 0x7FFF);
    EXPECT_EQ(read_vram()[0], 0x7FFF);
    uint32_t px[4];
    EXPECT_EQ(GL_BACKEND.render_wide_display(px, 16, 0, 0, 1), 0);
    GL_BACKEND.wide_configure(448, 64);
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), 1) << "1344 fits";
    ::testing::internal::CaptureStdout();
    GL_BACKEND.wide_configure(1100, 390);
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, line) << "a new width says it again";
}

TEST_F(GlWide, ClearsTakeTheRowsAtScaleTheColourAlphaAndMaskBit) {
    if (!start(2)) return;
    GL_BACKEND.wide_configure(kWidth, kMargin);
    GL_BACKEND.wide_clear(0, 0, 512, 0x7FFF);
    GL_BACKEND.wide_clear(0, 500, 40, 0x8000);
    GL_BACKEND.wide_clear_margins(0, 0, 10, 0x001F, 0);   // no band asked for
    GL_BACKEND.wide_clear_margins(0, 0, 10, 0x001F, 2);
    const GLuint fbo = wide_surface_framebuffer(0, nullptr, nullptr);
    ASSERT_NE(fbo, 0u);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    const auto at = [](int x, int y) {
        uint8_t p[4], st = 0;
        g_gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        g_gl.ReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &st);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X s%u", p[0], p[1], p[2], p[3], st);
        return std::string(buf);
    };
    EXPECT_EQ(at(10, 999), "F8F8F800 s0") << "white at 248/255, alpha 0, mask clear";
    EXPECT_EQ(at(10, 1000), "000000FF s1") << "black, alpha 1, mask set";
    EXPECT_EQ(at(890, 1023), "000000FF s1");
    EXPECT_EQ(at(10, 5), "F8F8F800 s0") << "the left band was not asked for";
    EXPECT_EQ(at(895, 5), "F8000000 s0") << "the right band";
    EXPECT_EQ(at(767, 5), "F8F8F800 s0") << "left of the right band";
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// 2x -> 4x: the picture is the 2x one with every pixel doubled; in fast mode the step made the
// margins only (the new surface's centre stays empty until it is composed from VRAM).
TEST_F(GlWide, ALiveStepCarriesThePictureAndInFastModeOnlyTheMargins) {
    gl_renderer_set_dynamic_resolution(1);
    for (int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "centre from VRAM" : "centre drawn");
        if (!start_wide(4)) break;
        ASSERT_EQ(gl_renderer_dyn_apply(2), 1);
        sw_renderer_set_scale(2);
        gl_renderer_set_wide_fast(fast);
        draw_scene(1);
        const std::vector<uint32_t> before = picture(GL_BACKEND, 2);
        ASSERT_EQ(gl_renderer_dyn_apply(4), 1);
        const GLuint fbo = wide_surface_framebuffer(0, nullptr, nullptr);
        ASSERT_NE(fbo, 0u);
        uint8_t centre[4] = {1, 1, 1, 1}, margin[4] = {};
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        g_gl.ReadPixels((kMargin + 200) * 4, 50 * 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        g_gl.ReadPixels(10 * 4, 50 * 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, margin);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(centre[0] | centre[1] | centre[2], fast ? 0 : 0x40) << "the full-screen rectangle's grey";
        EXPECT_EQ(margin[0], 0x40);
        const std::vector<uint32_t> after = picture(GL_BACKEND, 4);
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < after.size(); i++) {
            const size_t x = i % (kWidth * 4), y = i / (kWidth * 4);
            if (after[i] != before[(y / 2) * kWidth * 2 + x / 2] && !differ++) first = i;
        }
        EXPECT_EQ(differ, 0u) << "first at (" << first % (kWidth * 4) << ", " << first / (kWidth * 4) << ")";
        TearDown();
    }
    gl_renderer_set_dynamic_resolution(0);
}

// A live step carries the rows last presented from a surface, or all 512 before any present.
TEST_F(GlWide, ALiveStepKeepsTheRowsLastPresented) {
    gl_renderer_set_dynamic_resolution(1);
    for (int presented : {0, 1}) {
        SCOPED_TRACE(presented ? "rows 0..239 presented" : "nothing presented yet");
        if (!start_wide(4)) break;
        ASSERT_EQ(gl_renderer_dyn_apply(2), 1);
        gl_renderer_set_wide_fast(0);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 512, 0x7FFF);
        if (presented) wide_note_presented(0, 0, 240);
        ASSERT_EQ(gl_renderer_dyn_apply(4), 1);
        const GLuint fbo = wide_surface_framebuffer(0, nullptr, nullptr);
        ASSERT_NE(fbo, 0u);
        uint8_t shown[4] = {}, below[4] = {};
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        g_gl.ReadPixels(10 * 4, 100 * 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
        g_gl.ReadPixels(10 * 4, 300 * 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, below);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(shown[0], 0xF8);
        EXPECT_EQ(below[0], presented ? 0 : 0xF8);
        TearDown();
    }
    gl_renderer_set_dynamic_resolution(0);
}

// Ablation: 1 skips the clears, 2 the second draws, 3 keeps their framebuffer switches out (the
// surface is not drawn into); 0 draws both.
TEST_F(GlWide, AblationModesLeaveTheSurfaceOutOfTheirStep) {
    constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
    struct Case {
        unsigned mode;
        bool cleared, drawn;
    };
    for (const Case c : {Case{0, true, true}, Case{1, false, true}, Case{2, true, false}, Case{3, true, false}}) {
        SCOPED_TRACE(testing::Message() << "ablation " << c.mode);
        if (!start_wide(1)) return;
        gl_renderer_set_wide_fast(0);
        gl_renderer_set_ws_ablate(c.mode);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 240, 0x001F);
        GL_BACKEND.fill_rect(0, 0, 64, 64, 0);
        GL_BACKEND.draw_flat_triangle(-40, 100, 40, 100, 0, 200, 0x03E0);
        std::vector<uint32_t> px(kWidth * 240);
        ASSERT_GT(GL_BACKEND.render_wide_display(px.data(), kWidth * 4, 0, 0, 240), 0);
        gl_renderer_set_ws_ablate(0);
        EXPECT_EQ(px[10 * kWidth + 10] == kRed, c.cleared) << std::hex << px[10 * kWidth + 10];
        EXPECT_EQ(px[150 * kWidth + kMargin - 10] == kGreen, c.drawn) << std::hex << px[150 * kWidth + kMargin - 10];
        TearDown();
    }
}

// The feedback copy: the left margin of display 0's surface copied into display 320's, raw and
// modulated, equals the software wide surface's copy (within a colour step where modulation is
// not neutral); a copy from the current target itself or from a display without a surface does
// nothing.
TEST_F(GlWide, TheFeedbackCopyBetweenSurfacesMatchesTheSoftwareSurface) {
    if (!start_wide(1)) return;
    gl_renderer_set_wide_fast(0);   // the centre as drawn, as the software surface has it
    both([](const GpuBackend &b) {
        b.set_draw_area(0, 0, 1023, 239);
        b.wide_set_target(0);
        b.wide_clear(0, 0, 240, 0x0000);
        b.wide_clear_margins(0, 20, 60, 0x7C1F, 1);
        b.wide_clear_margins(0, 40, 10, 0x0000, 1);   // transparent black inside: not copied
        b.draw_gouraud_triangle(-60, 100, 0x001F, 10, 120, 0x03E0, -50, 200, 0x7C00);
        b.wide_set_target(320);
        b.wide_clear(320, 0, 240, 0x0421);
    });
    struct Copy {
        int r, g, b, raw, semi;
        int steps;
    };
    for (const Copy c : {Copy{128, 128, 128, 1, -1, 0}, Copy{128, 128, 128, 0, -1, 0}, Copy{200, 60, 255, 0, -1, 1}}) {
        SCOPED_TRACE(testing::Message() << "modulation " << c.r << "/" << c.g << "/" << c.b << (c.raw ? " raw" : ""));
        both([&](const GpuBackend &b) { b.wide_feedback_rect(0, -64, 0, 272, 0, 48, 240, c.r, c.g, c.b, c.raw, c.semi); });
        std::vector<uint32_t> oracle(kWidth * 240), out(kWidth * 240);
        ASSERT_GT(SW_BACKEND.render_wide_display(oracle.data(), kWidth * 4, 320, 0, 240), 0);
        ASSERT_GT(GL_BACKEND.render_wide_display(out.data(), kWidth * 4, 320, 0, 240), 0);
        int worst = 0, copied = 0;
        for (size_t i = 0; i < oracle.size(); i++) {
            for (int sh : {0, 8, 16}) {
                const int d = std::abs((int)((oracle[i] >> (sh + 3)) & 31) - (int)((out[i] >> (sh + 3)) & 31));
                worst = d > worst ? d : worst;
            }
            copied += oracle[i] != oracle[kWidth / 2] && (int)(i % kWidth) < kMargin;
        }
        EXPECT_LE(worst, c.steps) << first_difference(oracle, out, kWidth);
        EXPECT_GT(copied, 48 * 40) << "the left margin took the copy";
    }
    const std::vector<uint32_t> before = [&] {
        std::vector<uint32_t> px(kWidth * 240);
        GL_BACKEND.render_wide_display(px.data(), kWidth * 4, 320, 0, 240);
        return px;
    }();
    GL_BACKEND.wide_feedback_rect(320, 0, 0, 256, 0, 64, 240, 128, 128, 128, 1, -1);
    GL_BACKEND.wide_feedback_rect(640, 0, 0, 256, 0, 64, 240, 128, 128, 128, 1, -1);
    std::vector<uint32_t> after(kWidth * 240);
    GL_BACKEND.render_wide_display(after.data(), kWidth * 4, 320, 0, 240);
    EXPECT_EQ(first_difference(before, after, kWidth), "");
}
