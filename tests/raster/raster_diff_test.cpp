// The production rasteriser against the slow reference model, bit for bit, on seeded random
// primitives: every kind, blend mode, mask setting, texture depth, window, filter, scale and
// wide surface is sampled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpu_services.h"
#include "raster_fixture.h"
#include "ref_raster.h"

namespace {

enum Kind { FLAT_TRI, GOURAUD_TRI, TEX_TRI, SHADED_TEX_TRI, FLAT_RECT, TEX_RECT, SCALED_RECT, LINE, SHADED_LINE,
            FILL, COPY, KIND_COUNT };
const char *const kKindNames[KIND_COUNT] = {"flat_tri", "gouraud_tri", "tex_tri", "shaded_tex_tri", "flat_rect",
                                            "tex_rect", "scaled_rect", "line", "shaded_line", "fill", "copy"};

struct Diff {
    std::mt19937 rng;
    RasterRig rig;
    RefRaster ref;
    std::vector<int> bases;

    explicit Diff(uint32_t seed) : rng(seed) {}
    int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(int percent) { return rnd(0, 99) < percent; }

    void setup(int scale, bool wide) {
        rig.reset(scale);
        ref = RefRaster();
        ref.set_scale(scale);
        std::vector<uint16_t> noise(1024 * 512);
        for (uint16_t &p : noise) p = chance(10) ? 0 : (uint16_t)rnd(0, 0xFFFF);
        sw_vram_transfer_in(0, 0, 1024, 512, noise.data());
        ref.upload(0, 0, 1024, 512, noise.data());
        bases.clear();
        if (wide) {
            int w = chance(50) ? 426 : 368;
            sw_wide_configure(w, (w - 320) / 2);
            ref.configure_wide(w, (w - 320) / 2);
            if (chance(50)) {
                int shift = rnd(-10, 10), pl = rnd(0, 8), pr = rnd(0, 8);
                sw_wide_set_view(1, shift, pl, pr);
                ref.view_shift = shift;
                ref.pad_l = pl;
                ref.pad_r = pr;
            }
            bases = {0, 320, 640};
        }
    }

    void randomise_state() {
        int semi = chance(50), mode = rnd(0, 3);
        sw_set_semi_transparency(semi, mode);
        ref.semi_on = semi;
        ref.semi_mode = mode;
        int ms = chance(25), mc = chance(25);
        sw_set_mask_bits(ms, mc);
        ref.mask_set = ms;
        ref.mask_check = mc;
        uint32_t window = chance(70) ? 0 : (uint32_t)rnd(0, 0xFFFFF);
        sw_set_texture_window(window);
        ref.set_window(window);
        int filter = chance(30);
        sw_set_texture_filter(filter);
        ref.filter = filter;
        int r = rnd(0, 255), g = rnd(0, 255), b = rnd(0, 255), raw = chance(20);
        sw_set_color_modulation(r, g, b, raw);
        ref.mod_r = r >> 3;
        ref.mod_g = g >> 3;
        ref.mod_b = b >> 3;
        ref.raw = raw;
        int x1 = 0, y1 = 0, x2 = 1023, y2 = 511;
        if (chance(60)) {
            x1 = rnd(0, 1000);
            y1 = rnd(0, 500);
            x2 = rnd(x1, 1023);
            y2 = rnd(y1, 511);
        }
        sw_set_draw_area(x1, y1, x2, y2);
        ref.clip[0] = x1;
        ref.clip[1] = y1;
        ref.clip[2] = x2;
        ref.clip[3] = y2;
        if (!bases.empty()) {
            int base = bases[rnd(0, 2)];
            if (chance(15)) {
                sw_wide_disable_target();
                ref.cur = -1;
            } else {
                sw_wide_set_target(base);
                ref.set_target(base);
            }
            g_fake_backdrop = ref.backdrop = chance(30);
            g_ws_bd_stretch_pct = ref.stretch_pct = chance(70) ? 0 : 120;
        }
    }

    // A vertex near a centre that keeps the reference's work small at high scales.
    void vertices(int n, int *xs, int *ys, int span) {
        int cx = rnd(-40, 1060), cy = rnd(-40, 550);
        for (int i = 0; i < n; i++) {
            xs[i] = cx + rnd(-span, span);
            ys[i] = cy + rnd(-span, span);
        }
    }

    int texpage() { return rnd(0, 31) | rnd(0, 2) << 7 | rnd(0, 3) << 5; }

    void announce_precise(const int *xs, const int *ys) {
        if (chance(30)) {
            int p[6];
            for (int i = 0; i < 3; i++) {
                p[2 * i] = xs[i] * 65536 + rnd(-65536, 65536);
                p[2 * i + 1] = ys[i] * 65536 + rnd(-65536, 65536);
                ref.px[i] = p[2 * i];
                ref.py[i] = p[2 * i + 1];
            }
            sw_set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
            ref.precise_valid = 1;
        }
        if (chance(30)) {
            float q[3];
            for (float &w : q) w = (float)rnd(1, 1000) / 1000.0f;
            sw_set_perspective_triangle(1, q[0], q[1], q[2]);
            for (int i = 0; i < 3; i++) ref.q[i] = q[i];
            ref.persp_valid = 1;
        } else {
            for (float &w : ref.q) w = 0;
            sw_set_perspective_triangle(0, 0, 0, 0);
        }
    }

    void draw(int kind, int span) {
        int xs[3], ys[3], us[3], vs[3];
        vertices(3, xs, ys, span);
        for (int i = 0; i < 3; i++) {
            us[i] = rnd(0, 255);
            vs[i] = rnd(0, 255);
        }
        uint16_t c = (uint16_t)rnd(0, 0xFFFF), c2 = (uint16_t)rnd(0, 0x7FFF), c3 = (uint16_t)rnd(0, 0x7FFF);
        int clut_x = rnd(0, 63) * 16, clut_y = rnd(0, 511), page = texpage();
        int w = rnd(-2, span), h = rnd(-2, span);
        switch (kind) {
        case FLAT_TRI:
            announce_precise(xs, ys);
            sw_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], c);
            ref.flat_triangle(xs, ys, c);
            break;
        case GOURAUD_TRI: {
            announce_precise(xs, ys);
            const uint16_t cs[3] = {c, c2, c3};
            sw_draw_gouraud_triangle(xs[0], ys[0], c, xs[1], ys[1], c2, xs[2], ys[2], c3);
            ref.gouraud_triangle(xs, ys, cs);
            break;
        }
        case TEX_TRI:
            announce_precise(xs, ys);
            sw_draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2],
                                      vs[2], clut_x, clut_y, page);
            ref.textured_triangle(xs, ys, us, vs, clut_x, clut_y, page);
            break;
        case SHADED_TEX_TRI: {
            announce_precise(xs, ys);
            const uint32_t cs[3] = {(uint32_t)rnd(0, 0xFFFFFF), (uint32_t)rnd(0, 0xFFFFFF), (uint32_t)rnd(0, 0xFFFFFF)};
            int raw = chance(20);
            sw_draw_shaded_textured_triangle(xs[0], ys[0], us[0], vs[0], cs[0], xs[1], ys[1], us[1], vs[1], cs[1],
                                             xs[2], ys[2], us[2], vs[2], cs[2], clut_x, clut_y, page, raw);
            ref.shaded_textured_triangle(xs, ys, us, vs, cs, clut_x, clut_y, page, raw);
            break;
        }
        case FLAT_RECT:
            if (!bases.empty() && chance(20)) {   // a full-content clear
                xs[0] = ref.cur_base - rnd(0, 4);
                w = 330;
            }
            sw_draw_flat_rect(xs[0], ys[0], w, h, c);
            ref.flat_rect(xs[0], ys[0], w, h, c);
            break;
        case TEX_RECT:
            sw_draw_textured_rect(xs[0], ys[0], w, h, us[0], vs[0], clut_x, clut_y, page);
            ref.textured_rect(xs[0], ys[0], w, h, us[0], vs[0], clut_x, clut_y, page);
            break;
        case SCALED_RECT: {
            int u1 = us[0] + rnd(-40, 40), v1 = vs[0] + rnd(-40, 40);
            sw_draw_textured_rect_scaled(xs[0], ys[0], w, h, us[0], vs[0], u1, v1, clut_x, clut_y, page);
            ref.scaled_rect(xs[0], ys[0], w, h, us[0], vs[0], u1, v1, clut_x, clut_y, page);
            break;
        }
        case LINE:
            sw_draw_line(xs[0], ys[0], xs[1], ys[1], c);
            ref.line(xs[0], ys[0], xs[1], ys[1], c, c, 0);
            break;
        case SHADED_LINE:
            sw_draw_shaded_line(xs[0], ys[0], c2, xs[1], ys[1], c3);
            ref.line(xs[0], ys[0], xs[1], ys[1], c2, c3, 1);
            break;
        case FILL:
            sw_fill_rect(xs[0], ys[0], w, h, c);
            ref.fill(xs[0], ys[0], w, h, c);
            break;
        case COPY: {
            int sx = rnd(0, 1023), sy = rnd(0, 511), dx = sx + rnd(-8, 8), dy = sy + rnd(-8, 8);
            if (chance(50)) {
                dx = rnd(0, 1023);
                dy = rnd(0, 511);
            }
            sw_copy_rect(sx, sy, dx, dy, w, h);
            ref.copy(sx, sy, dx, dy, w, h);
            break;
        }
        }
    }

    std::string compare() {
        if (rig.vram != ref.vram) return "vram";
        int w, h;
        const uint16_t *hr = sw_hires_pixels(&w, &h);
        if ((hr != nullptr) != !ref.hr.empty()) return "shadow presence";
        if (hr && memcmp(hr, ref.hr.data(), ref.hr.size() * 2) != 0) return "shadow";
        for (int i = 0; i < 4; i++) {
            if (ref.wide[i].px.empty()) continue;
            const uint16_t *px = sw_wide_surface_pixels(ref.wide[i].base, &w, &h);
            if (!px || (size_t)w * h != ref.wide[i].px.size()) return "wide surface size";
            if (memcmp(px, ref.wide[i].px.data(), ref.wide[i].px.size() * 2) != 0)
                return "wide surface " + std::to_string(ref.wide[i].base);
        }
        return "";
    }
};

struct DiffCase {
    int kind, scale;
    bool wide;
};

class RasterDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(RasterDiff, MatchesReferenceBitForBit) {
    const DiffCase c = GetParam();
    Diff d(1000u * c.kind + 10u * c.scale + c.wide);
    d.setup(c.scale, c.wide);
    const int span = c.scale <= 2 ? 90 : 40;
    const int count = c.scale <= 2 ? 40 : 24;
    for (int i = 0; i < count; i++) {
        d.randomise_state();
        d.draw(c.kind, (c.scale == 1 && i % 10 == 9) ? 400 : span);
        if (i % 4 == 3 || i == count - 1) {
            std::string where = d.compare();
            ASSERT_EQ(where, "") << "after primitive " << i;
        }
    }
    sw_renderer_set_scale(1);
}

// Triangles with far vertices whose edges reach visible rows within a few thousand 2^-32 of
// an integer x. There the span ends depend on the exact rounding constant and step bias of the
// 32.32 edge walk: each case moves at least one span end under one of the plausible slips
// (constant one more or less, 1024, 4096, 8192, 2^31, 2^32 - 1 or 0 below the integer; bias
// absent, dy instead of dy - 1, a sign dropped or swapped). Scale 4 cases put the vertices on
// the shadow through sub-pixel precise positions.
struct EdgeCase {
    int scale;
    int x[3], y[3];   // at scale 4: shadow pixels
};

class RasterEdgeRounding : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RasterEdgeRounding, FarEdgesMatchReference) {
    const EdgeCase c = GetParam();
    Diff d(1);
    d.rig.reset(c.scale);
    d.ref = RefRaster();
    d.ref.set_scale(c.scale);
    int xs[3], ys[3];
    for (int i = 0; i < 3; i++) {
        xs[i] = c.x[i];
        ys[i] = c.y[i];
    }
    if (c.scale == 4) {
        int p[6];
        for (int i = 0; i < 3; i++) {
            xs[i] = c.x[i] >> 2;
            ys[i] = c.y[i] >> 2;
            const int jitter = (i * 2 + 1) * 2671 % 16001 - 8000;   // under half a shadow pixel
            p[2 * i] = d.ref.px[i] = c.x[i] * 16384 + jitter;
            p[2 * i + 1] = d.ref.py[i] = c.y[i] * 16384 - jitter;
        }
        sw_set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
        d.ref.precise_valid = 1;
    }
    sw_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], 0x7FFF);
    d.ref.flat_triangle(xs, ys, 0x7FFF);
    EXPECT_EQ(d.compare(), "");
    sw_renderer_set_scale(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RasterEdgeRounding, ::testing::Values(
    EdgeCase{1, {1654, 802, -1012}, {-1818, 721, -857}},
    EdgeCase{1, {-1226, 1022, -588}, {-615, 490, -600}},
    EdgeCase{1, {747, 92, 860}, {-1149, 756, -571}},
    EdgeCase{1, {131, 779, 393}, {-1662, 586, -2038}},
    EdgeCase{1, {-1003, 425, -1407}, {-2019, 759, 791}},
    EdgeCase{1, {-845, 834, 1280}, {-1854, 482, -1415}},
    EdgeCase{1, {-1913, 386, -838}, {-2005, 446, 1214}},
    EdgeCase{4, {1926, 2417, 1959}, {-6501, 1399, -13155}},
    EdgeCase{4, {-2534, 680, 2992}, {-12756, 800, 15138}},
    EdgeCase{4, {4955, 1615, 14296}, {-12024, 2004, 13277}},
    EdgeCase{4, {2809, 3485, -3773}, {-4665, 2099, -15145}},
    EdgeCase{4, {-5905, 2768, -10002}, {-11191, 2561, -6164}},
    EdgeCase{4, {1855, 3752, -11357}, {-14662, 2587, -8085}},
    EdgeCase{4, {-11323, 1823, 6051}, {-6599, 913, -15026}},
    EdgeCase{4, {-5320, 2798, 8860}, {-15161, 1125, 15207}},
    EdgeCase{4, {-6377, 3261, -206}, {-4350, 1872, 11278}}));

// Textured triangles drawn over their own texture page and CLUT: texels are read in pixel
// order, so a later pixel sees what an earlier one wrote, at every depth, with and without
// blending and shading, reading ahead of and behind the pixel being drawn.
TEST(RasterSelfOverlap, TexturedTrianglesOverTheirOwnTexels) {
    for (int depth = 0; depth < 3; depth++)
        for (int semi = 0; semi < 2; semi++)
            for (int shaded = 0; shaded < 2; shaded++)
                for (int ahead = 0; ahead < 2; ahead++) {
                    Diff d(900u + depth * 8 + semi * 4 + shaded * 2 + ahead);
                    d.setup(1, false);
                    d.randomise_state();
                    sw_set_draw_area(0, 0, 1023, 511);
                    d.ref.clip[0] = d.ref.clip[1] = 0;
                    d.ref.clip[2] = 1023;
                    d.ref.clip[3] = 511;
                    sw_set_texture_window(0);
                    d.ref.set_window(0);
                    sw_set_texture_filter(0);
                    d.ref.filter = 0;
                    sw_set_semi_transparency(semi, 1);
                    d.ref.semi_on = semi;
                    d.ref.semi_mode = 1;
                    const int page = 3 | depth << 7;   // texture page at x 192, y 0
                    const int xs[3] = {192, 330, 200}, ys[3] = {0, 12, 110};
                    const int du = ahead ? 6 : -3;
                    const int us[3] = {8 + du, 146 + du, 16 + du}, vs[3] = {1, 13, 111};
                    const int clut_x = 208, clut_y = 30;   // inside the triangle
                    if (shaded) {
                        const uint32_t cs[3] = {0x808080, 0x40C0FF, 0xFF2010};
                        sw_draw_shaded_textured_triangle(xs[0], ys[0], us[0], vs[0], cs[0], xs[1], ys[1], us[1],
                                                         vs[1], cs[1], xs[2], ys[2], us[2], vs[2], cs[2], clut_x,
                                                         clut_y, page, 0);
                        d.ref.shaded_textured_triangle(xs, ys, us, vs, cs, clut_x, clut_y, page, 0);
                    } else {
                        sw_draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2],
                                                  ys[2], us[2], vs[2], clut_x, clut_y, page);
                        d.ref.textured_triangle(xs, ys, us, vs, clut_x, clut_y, page);
                    }
                    EXPECT_EQ(d.compare(), "") << "depth " << depth << " semi " << semi << " shaded " << shaded
                                               << " ahead " << ahead;
                }
}

std::vector<DiffCase> all_cases() {
    std::vector<DiffCase> v;
    for (int k = 0; k < KIND_COUNT; k++)
        for (int s = 1; s <= 4; s++)
            for (int w = 0; w < 2; w++) v.push_back({k, s, w != 0});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Sampled, RasterDiff, ::testing::ValuesIn(all_cases()), [](const auto &i) {
    return std::string(kKindNames[i.param.kind]) + "_x" + std::to_string(i.param.scale) + (i.param.wide ? "_wide" : "");
});

}  // namespace
