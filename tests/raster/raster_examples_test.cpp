// Worked examples of the rasteriser: texel fetch, triangles, rectangles, lines, fill, copy,
// transfers, scanout, settings and wide surfaces.
#include <gtest/gtest.h>

#include <string>

#include "gpu_vram_dirty.h"
#include "raster_fixture.h"
#include "sw_state.h"
#include "sw_texel.h"

namespace {

class Raster : public ::testing::Test {
protected:
    RasterRig rig;
    void TearDown() override { rig.reset(1); }
    int row_span(int y, uint16_t value, int *first) {   // pixels of row y equal to value
        int n = 0;
        *first = -1;
        for (int x = 0; x < 1024; x++)
            if (rig.at(x, y) == value) {
                if (*first < 0) *first = x;
                n++;
            }
        return n;
    }
};

// ---- texel fetch ----

struct FetchCase {
    const char *name;
    int depth, page_x, u;
    uint32_t window;
    int want_column;   // VRAM column the texel comes from (direct) or the index word sits in
};

class TexelFetch : public Raster, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(TexelFetch, ReadsTheRightColumn) {
    const FetchCase c = GetParam();
    sw_set_texture_window(c.window);
    rig.at(c.want_column, 0) = 0x1234;
    for (int i = 0; i < 256; i++) rig.at(i, 511) = (uint16_t)(0x4000 | i);   // CLUT at (0, 511)
    uint16_t t = texel_fetch(c.u, 0, c.page_x / 64 | c.depth << 7, 0, 511);
    uint16_t want = c.depth == 2 ? 0x1234 : c.depth == 1 ? (uint16_t)(0x4000 | ((c.u & 1) ? 0x12 : 0x34))
                                                          : (uint16_t)(0x4000 | ((0x1234 >> (4 * (c.u & 3))) & 15));
    EXPECT_EQ(t, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, TexelFetch, ::testing::Values(
    FetchCase{"four_bit_page_960_u255", 0, 960, 255, 0, 1023},
    FetchCase{"eight_bit_wraps", 1, 960, 255, 0, 63},
    FetchCase{"direct_wraps", 2, 960, 255, 0, 191},
    FetchCase{"window_x_mask_1f", 2, 0, 0xAD, 0x1F, 0xAD & 7}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Raster, BilinearExamples) {
    rig.at(10, 20) = 0x001F;
    rig.at(11, 20) = rig.at(9, 20) = rig.at(10, 21) = rig.at(10, 19) = 0x7C00;
    rig.at(11, 21) = rig.at(9, 19) = rig.at(11, 19) = rig.at(9, 21) = 0x7C00;
    const int page = 2 << 7;
    EXPECT_EQ(texel_fetch_bilinear(10.5f, 20.5f, page, 0, 0), 0x001F);   // the centre alone
    rig.at(10, 20) = 0;
    EXPECT_EQ(texel_fetch_bilinear(10.7f, 20.7f, page, 0, 0), 0);        // transparent centre
    rig.at(10, 20) = 0x001F;
    rig.at(11, 20) = rig.at(10, 21) = rig.at(11, 21) = 0;
    EXPECT_EQ(texel_fetch_bilinear(10.9f, 20.9f, page, 0, 0), 0x001F);   // transparent neighbours
    // Four equal weights, two with bit 15: the vote passes.
    rig.at(10, 20) = 0x8000 | 2;
    rig.at(11, 20) = 0x8000 | 4;
    rig.at(10, 21) = 6;
    rig.at(11, 21) = 8;
    EXPECT_EQ(texel_fetch_bilinear(11.0f, 21.0f, page, 0, 0), 0x8000 | 5);
}

struct LimitCase {
    const char *name;
    int xs[3], ys[3], us[3];
    int lo, hi;
};

class TriangleLimits : public Raster, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TriangleLimits, FollowTheGradient) {
    const LimitCase c = GetParam();
    const int vs[3] = {0, 0, 0};
    sw_tri_uv_limits(c.xs, c.ys, c.us, vs);
    EXPECT_EQ(g_sw.uv_lim[0], c.lo);
    EXPECT_EQ(g_sw.uv_lim[2], c.hi);
}

INSTANTIATE_TEST_SUITE_P(Cases, TriangleLimits, ::testing::Values(
    LimitCase{"growing_u", {0, 64, 0}, {0, 0, 64}, {0, 64, 0}, 0, 63},
    LimitCase{"mirrored_u", {0, 64, 0}, {0, 0, 64}, {64, 0, 64}, 1, 64},
    LimitCase{"crosses_page", {0, 64, 0}, {0, 0, 64}, {250, 260, 250}, 0, 255}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Raster, RectangleLimitsAndModulation) {
    sw_rect_uv_limits(240, 256, 0, 1);
    EXPECT_EQ(g_sw.uv_lim[0], 240);
    EXPECT_EQ(g_sw.uv_lim[2], 255);
    sw_rect_uv_limits(248, 264, 0, 1);
    EXPECT_EQ(g_sw.uv_lim[0], 0);
    EXPECT_EQ(g_sw.uv_lim[2], 255);
    EXPECT_EQ(sw_modulate(31, 16, 16, 16), 31);
    EXPECT_EQ(sw_modulate(31, 31, 16, 16), 31);
    EXPECT_EQ(sw_modulate(31, 0, 16, 16), 0);
}

// ---- triangles ----

TEST_F(Raster, FlatTriangleSpansAndFillRule) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    int first;
    for (int y = 0; y < 4; y++) {
        EXPECT_EQ(row_span(y, 0x7FFF, &first), 4 - y) << "row " << y;
        EXPECT_EQ(first, 0);
    }
    EXPECT_EQ(row_span(4, 0x7FFF, &first), 0);
    // Two halves of a quad draw each pixel once (additive red 1).
    rig.reset(1);
    sw_set_semi_transparency(1, 1);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1);
    sw_draw_flat_triangle(0, 4, 4, 0, 4, 4, 1);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(rig.at(x, y), (x < 4 && y < 4) ? 1 : 0) << x << "," << y;
}

TEST_F(Raster, DegenerateTrianglesDrawNothing) {
    sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, 0x7FFF);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    sw_draw_textured_triangle(0, 0, 0, 0, 10, 10, 5, 5, 20, 20, 9, 9, 0, 0, 2 << 7);
    EXPECT_EQ(g_sw.precise_valid, 0);
    EXPECT_EQ(g_sw.perspective_valid, 0);
    for (uint16_t p : rig.vram) ASSERT_EQ(p, 0);
}

TEST_F(Raster, GouraudRowZero) {
    sw_draw_gouraud_triangle(0, 0, 0, 32, 0, 31, 0, 32, 0);
    const int want[][2] = {{0, 0}, {1, 0}, {31, 30}};
    for (const auto &w : want) EXPECT_EQ(rig.at(w[0], 0) & 31, w[1]) << "x " << w[0];
    for (int x = 0; x < 32; x++) EXPECT_NE(rig.at(x, 0) & 31, 31);
}

TEST_F(Raster, PerspectiveWeightsOfOneMatchAffine) {
    for (int i = 0; i < 256; i++) rig.at(i, 300) = rig.at(i, 301) = (uint16_t)(i * 97 + 1);
    const int page = 2 << 7 | 1 << 4;   // texels from rows 256.., direct colour
    sw_draw_textured_triangle(0, 0, 0, 44, 90, 5, 255, 45, 10, 70, 30, 45, 0, 0, page);
    std::vector<uint16_t> affine(rig.vram.begin(), rig.vram.begin() + 1024 * 80);
    std::fill(rig.vram.begin(), rig.vram.begin() + 1024 * 80, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    sw_draw_textured_triangle(0, 0, 0, 44, 90, 5, 255, 45, 10, 70, 30, 45, 0, 0, page);
    EXPECT_TRUE(std::equal(affine.begin(), affine.end(), rig.vram.begin()));
}

TEST_F(Raster, TexelZeroAndBlackWithBit15) {
    rig.at(0, 0) = 0;
    rig.at(1, 0) = 0x8000;
    for (int x = 0; x < 8; x++) rig.at(x, 100) = 0x1234;
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_rect(0, 100, 1, 1, 0, 0, 0, 0, 2 << 7);
    sw_draw_textured_rect(1, 100, 1, 1, 1, 0, 0, 0, 2 << 7);
    EXPECT_EQ(rig.at(0, 100), 0x1234);
    EXPECT_EQ(rig.at(1, 100), 0x9234);
}

TEST_F(Raster, PreciseAnnouncementLastsOneTriangle) {
    rig.reset(2);
    sw_set_precise_triangle(1, 10 << 16, 10 << 16, 20 << 16, 10 << 16, 10 << 16, 20 << 16);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    int w, h;
    const uint16_t *hr = sw_hires_pixels(&w, &h);
    EXPECT_EQ(hr[20 * w + 20], 0x7FFF);   // drawn at the precise place on the shadow
    EXPECT_EQ(hr[0], 0);
    sw_draw_flat_triangle(100, 100, 104, 100, 100, 104, 0x7FFF);
    EXPECT_EQ(hr[200 * w + 200], 0x7FFF);
    EXPECT_EQ(sw_precise_scaled(-49152, 2), -2);
    EXPECT_EQ(sw_precise_scaled(49152, 2), 2);
}

// ---- rectangles, lines, fill, copy ----

TEST_F(Raster, RectanglesClipFillWraps) {
    sw_draw_flat_rect(1020, 0, 10, 1, 0x7FFF);
    sw_fill_rect(1020, 1, 10, 1, 0x7FFF);
    int first;
    EXPECT_EQ(row_span(0, 0x7FFF, &first), 4);
    EXPECT_EQ(first, 1020);
    EXPECT_EQ(row_span(1, 0x7FFF, &first), 10);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(rig.at(5, 1), 0x7FFF);
    EXPECT_EQ(rig.at(6, 1), 0);
}

TEST_F(Raster, TexturedRectanglesRepeatStretchAndMirror) {
    for (int u = 0; u < 256; u++) rig.at(u, 256) = (uint16_t)(u + 1);
    const int page = 2 << 7 | 1 << 4;
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_rect(0, 10, 300, 1, 0, 0, 0, 0, page);
    EXPECT_EQ(rig.at(255, 10), 256);
    EXPECT_EQ(rig.at(256, 10), 1);
    EXPECT_EQ(rig.at(299, 10), 44);
    sw_draw_textured_rect_scaled(0, 20, 32, 1, 0, 0, 16, 1, 0, 0, page);
    EXPECT_EQ(rig.at(0, 20), 1);
    EXPECT_EQ(rig.at(1, 20), 1);
    EXPECT_EQ(rig.at(2, 20), 2);
    sw_draw_textured_rect_scaled(0, 30, 32, 1, 16, 0, 0, 1, 0, 0, page);
    const int want[] = {16, 16, 15, 15, 14};
    for (int k = 0; k < 5; k++) EXPECT_EQ(rig.at(k, 30), want[k] + 1) << k;
}

TEST_F(Raster, LinesPlotBresenhamPoints) {
    sw_draw_line(0, 0, 3, 1, 0x7FFF);
    const int pts[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    int count = 0;
    for (uint16_t p : rig.vram) count += p == 0x7FFF;
    EXPECT_EQ(count, 4);
    for (const auto &p : pts) EXPECT_EQ(rig.at(p[0], p[1]), 0x7FFF);
    sw_set_semi_transparency(1, 1);
    sw_draw_line(50, 50, 50, 50, 1);
    EXPECT_EQ(rig.at(50, 50), 1);   // one point, plotted once
    sw_set_semi_transparency(0, 0);
    sw_draw_shaded_line(0, 10, 0, 4, 10, 8);
    for (int k = 0; k <= 4; k++) EXPECT_EQ(rig.at(k, 10), 2 * k);
}

TEST_F(Raster, CopiesWithOverlapAndMask) {
    const uint16_t row[4] = {1, 2, 3, 4};
    for (int j = 0; j < 4; j++) rig.at(j, 0) = row[j];
    sw_copy_rect(0, 0, 1, 0, 4, 1);
    const uint16_t shifted[5] = {1, 1, 2, 3, 4};
    for (int j = 0; j < 5; j++) EXPECT_EQ(rig.at(j, 0), shifted[j]);
    for (int y = 10; y < 20; y++) rig.at(0, y) = (uint16_t)y;
    sw_copy_rect(0, 10, 0, 11, 1, 9);
    for (int y = 10; y < 20; y++) EXPECT_EQ(rig.at(0, y), 10);
    rig.reset(2);
    rig.at(5, 5) = 0x8001;
    sw_vram_transfer_in(0, 0, 1024, 512, rig.vram.data());
    rig.at(0, 5) = 0x0007;
    sw_vram_write(0, 5, 0x0007);
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 5, 5, 5, 1, 1);
    int w, h;
    const uint16_t *hr = sw_hires_pixels(&w, &h);
    EXPECT_EQ(rig.at(5, 5), 0x8001);
    EXPECT_EQ(hr[10 * w + 11], 0x8001);
}

// ---- transfers and scanout ----

TEST_F(Raster, TransfersWrap) {
    rig.at(5, 7) = 0xBEEF;
    EXPECT_EQ(sw_vram_read(1024 + 5, 512 + 7), 0xBEEF);
    const uint16_t px[4] = {1, 2, 3, 4};
    sw_vram_transfer_in(1022, 3, 4, 1, px);
    EXPECT_EQ(rig.at(1022, 3), 1);
    EXPECT_EQ(rig.at(1023, 3), 2);
    EXPECT_EQ(rig.at(0, 3), 3);
    EXPECT_EQ(rig.at(1, 3), 4);
    uint16_t back[4];
    sw_vram_transfer_out(1022, 3 + 512, 4, 1, back);
    EXPECT_TRUE(std::equal(px, px + 4, back));
    rig.reset(2);
    std::vector<uint16_t> img(1024 * 512);
    for (size_t i = 0; i < img.size(); i++) img[i] = (uint16_t)(i * 31);
    sw_vram_transfer_in(0, 0, 1024, 512, img.data());
    int w, h;
    const uint16_t *hr = sw_hires_pixels(&w, &h);
    for (int y = 0; y < 512; y += 37)
        for (int x = 0; x < 1024; x += 41)
            for (int a = 0; a < 4; a++) ASSERT_EQ(hr[(2 * y + a / 2) * w + 2 * x + a % 2], img[y * 1024 + x]);
}

TEST_F(Raster, ScanoutColoursAndSizes) {
    rig.at(0, 0) = 0x7FFF;
    rig.at(1, 0) = 0x001F;
    rig.at(2, 0) = 0x8000;
    uint32_t out[3];
    EXPECT_EQ(sw_render_display(out, sizeof out, 0, 0, 3, 1), 3);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    std::vector<uint32_t> big(960 * 720);
    EXPECT_EQ(sw_render_display(big.data(), 320 * 4, 0, 0, 0, 240), 0);
    EXPECT_EQ(sw_render_display(big.data(), 320 * 4, 0, 0, 320, 240), 76800);
    rig.reset(3);
    EXPECT_EQ(sw_render_display_hires(big.data(), 960 * 4, 0, 0, 320, 240), 691200);
}

// ---- settings ----

TEST_F(Raster, ScaleFilterPerspectiveAndDrawArea) {
    sw_renderer_set_scale(7);
    int w, h;
    EXPECT_EQ(sw_renderer_scale(), 4);
    EXPECT_NE(sw_hires_pixels(&w, &h), nullptr);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 2048);
    for (int s : {0, -3}) {
        sw_renderer_set_scale(s);
        EXPECT_EQ(sw_renderer_scale(), 1);
        EXPECT_EQ(sw_hires_pixels(nullptr, nullptr), nullptr);
    }
    sw_set_faithful_authority(1);
    EXPECT_EQ(sw_set_texture_filter(1), 0);
    EXPECT_EQ(sw_texture_filter(), 0);
    int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    EXPECT_EQ(g_sw.perspective_valid, 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    sw_set_draw_area(-5, 600, 2000, -1);
    int a[4];
    sw_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 511);
    EXPECT_EQ(a[2], 1023);
    EXPECT_EQ(a[3], 0);
    sw_draw_flat_rect(0, 0, 100, 100, 0x7FFF);
    for (uint16_t p : rig.vram) ASSERT_EQ(p, 0);
}

TEST_F(Raster, BlendModesSaturate) {
    rig.at(0, 0) = 10;
    sw_set_semi_transparency(1, 2);
    sw_draw_flat_rect(0, 0, 1, 1, 20);
    EXPECT_EQ(rig.at(0, 0), 0);
    rig.at(1, 0) = 10;
    sw_set_semi_transparency(1, 3);
    sw_draw_flat_rect(1, 0, 1, 1, 7);
    EXPECT_EQ(rig.at(1, 0), 11);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(10, 10, 4, 4, 0x001F);
    sw_draw_flat_rect(10, 10, 4, 4, 0x03E0);
    for (int y = 10; y < 14; y++)
        for (int x = 10; x < 14; x++) EXPECT_EQ(rig.at(x, y), 0x801F);
}

// ---- wide surfaces ----

TEST_F(Raster, WideSurfaceGeometry) {
    for (int s : {1, 2}) {
        rig.reset(s);
        sw_wide_configure(426, 53);
        ASSERT_EQ(sw_wide_set_target(0), 1);
        int w, h;
        const uint16_t *surf = sw_wide_surface_pixels(0, &w, &h);
        ASSERT_NE(surf, nullptr);
        EXPECT_EQ(w, 426 * s);
        EXPECT_EQ(h, 512 * s);
        sw_draw_flat_rect(10, 0, 100, 20, 0x7FFF);
        for (int x = 0; x < w; x++) EXPECT_EQ(surf[x] == 0x7FFF, x >= s * 63 && x < s * 163) << x;
        sw_draw_flat_rect(0, 100, 320, 240, 0x001F);
        for (int x = 0; x < w; x++) ASSERT_EQ(surf[(size_t)s * 100 * w + x], 0x001F) << x;
        sw_draw_flat_rect(0, 400, 319, 1, 0x03E0);
        EXPECT_EQ(surf[(size_t)s * 400 * w + 0], 0);
        EXPECT_EQ(surf[(size_t)s * 400 * w + s * 53], 0x03E0);
    }
}

TEST_F(Raster, WideSurfaceSlotsAndLifetime) {
    sw_wide_configure(426, 53);
    for (int b : {0, 320, 640, 100}) EXPECT_EQ(sw_wide_set_target(b), 1);
    EXPECT_EQ(sw_wide_set_target(200), 0);   // a fifth framebuffer gets none
    sw_draw_flat_rect(200, 0, 4, 4, 0x7FFF);
    EXPECT_EQ(rig.at(200, 0), 0x7FFF);
    sw_wide_set_target(0);
    sw_wide_clear(0, 0, 512, 0x4210);
    sw_wide_configure(426, 60);   // same width: pixels stay
    EXPECT_EQ(sw_wide_surface_pixels(0, nullptr, nullptr)[5], 0x4210);
    std::vector<uint32_t> out(426 * 20);
    sw_wide_clear(0, 511, 1, 0x7FFF);
    EXPECT_EQ(sw_render_wide_display(out.data(), 426 * 4 - 4, 0, 500, 20), 0);   // rows would overlap
    EXPECT_EQ(out[426 * 19 + 425], 0u);
    EXPECT_EQ(sw_render_wide_display(out.data(), 426 * 4, 0, 500, 20), 426 * 20);
    EXPECT_EQ(out[426 * 11], 0xFFFFFFFFu);   // row 511
    EXPECT_EQ(out[426 * 19], 0xFFFFFFFFu);   // row 519 clamped to 511
    EXPECT_EQ(out[426 * 10], 0xFF848484u);   // 0x4210 widened
    std::vector<uint32_t> dump(426 * 512);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 426 * 512 - 1, nullptr, nullptr, 0), 0);
    int dw = 0, dh = 0;
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 426 * 512, &dw, &dh, 0), 426 * 512);
    EXPECT_EQ(dw, 426);
    EXPECT_EQ(dh, 512);
    sw_wide_configure(426, 0);
    sw_wide_clear_margins(0, 0, 10, 0x7FFF, 3);   // offset 0: nothing
    EXPECT_EQ(sw_wide_surface_pixels(0, nullptr, nullptr)[0], 0x4210);
    sw_renderer_set_scale(1);   // a scale change discards every surface
    EXPECT_EQ(sw_wide_surface_pixels(0, nullptr, nullptr), nullptr);
}

TEST_F(Raster, WideFeedbackRect) {
    sw_wide_configure(426, 53);
    sw_wide_set_target(0);
    sw_wide_clear(0, 0, 512, 0x0421);
    uint16_t *src = const_cast<uint16_t *>(sw_wide_surface_pixels(0, nullptr, nullptr));
    src[5 * 426 + 53 + 10] = 0;   // one transparent source pixel at VRAM (10, 5)
    sw_wide_set_target(320);
    sw_wide_feedback_rect(320, 0, 0, 0, 0, 4, 4, 128, 128, 128, 1, -1);   // own surface: nothing
    const uint16_t *dst = sw_wide_surface_pixels(320, nullptr, nullptr);
    EXPECT_EQ(dst[53], 0);
    sw_wide_feedback_rect(0, 10, 5, 320 + 10, 5, 4, 1, 128, 128, 128, 0, -1);
    EXPECT_EQ(dst[5 * 426 + 53 + 10], 0);            // skipped
    EXPECT_EQ(dst[5 * 426 + 53 + 11], 0x8421);       // opaque with bit 15
    EXPECT_EQ(g_sw.semi_trans_enabled, 0);
}

// ---- dirty rows ----

TEST(DirtyRows, MarksWrapAndReportEverythingWhenOff) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 5, 10, 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t *m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[7] >> 62, 3u);
    EXPECT_EQ(m[0] & 3, 3u);
    gpu_vram_dirty_mark_rows(3, 600);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_set_tracking(0);
}

}  // namespace
