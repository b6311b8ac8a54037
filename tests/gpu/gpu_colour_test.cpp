// Display colour tables: pass-through values, the CRT models' worked values, the screen kind
// and its environment override.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu.h"
#include "gpu_display_colour.h"
#include "gpu_fake_backend.h"
#include "gpu_vram.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

Rgb map(const ColorLut *t, uint32_t c) {
    Rgb o;
    color_lut_map555(t, c, &o.r, &o.g, &o.b);
    return o;
}

// Five bits widen by repeating the top bits below: 31 becomes 255, and 1 becomes 8. Bit 15 is not
// colour, so setting it on the blue value changes nothing.
TEST(ColourTable, PassThroughWidensByReplication) {
    ColorLut *t = color_lut_create(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), 1);
    Rgb w = map(t, 0x7FFF), r = map(t, 0x0001), b = map(t, 0x7C00 | 0x8000);
    EXPECT_EQ((int)w.r + w.g + w.b, 3 * 255);
    EXPECT_EQ(r.r, 8);
    EXPECT_EQ(r.g + r.b, 0);
    EXPECT_EQ(b.b, 255);
    color_lut_destroy(t);
    // A null table is accepted and counts as not pass-through.
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColourTable, CrtBlackIsLiftedGrey) {
    struct {
        int kind;
        int black;
    } cases[] = {{1, 13}, {2, 29}, {3, 7}};
    // Black is the useful probe because each kind lifts it by a different amount, equally in all
    // three channels.
    for (auto c : cases) {
        const ColorLutParams p{c.kind, -1.0, 0};
        ColorLut *t = color_lut_create(&p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(t), 0);
        Rgb k = map(t, 0);
        EXPECT_EQ(k.r, c.black) << "kind " << c.kind;
        EXPECT_EQ(k.g, c.black);
        EXPECT_EQ(k.b, c.black);
        Rgb w = map(t, 0x7FFF);   // peak below 1: white is not full
        EXPECT_LT(w.g, 255);
        EXPECT_GT(w.g, 200);
        color_lut_destroy(t);
    }
}

TEST(ColourTable, MatricesInvertAndMapWhiteToWhite) {
    // Chromaticity pairs for red, green, blue and the D65 white point, as sRGB defines them.
    const double srgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    double m[3][3], inv[3][3];
    rgb_to_xyz(srgb, m);
    EXPECT_NEAR(m[1][0] + m[1][1] + m[1][2], 1.0, 1e-12);   // white has Y = 1
    EXPECT_NEAR(m[0][0], 0.4124, 1e-3);
    ASSERT_TRUE(mat_inverse(m, inv));
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double s = 0;
            for (int k = 0; k < 3; k++) s += m[r][k] * inv[k][c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12);
        }
    // A singular matrix must be reported as false, since it has no inverse.
    const double zero[3][3] = {};
    EXPECT_FALSE(mat_inverse(zero, inv));
}

TEST(ColourTable, NamesAreExact) {
    // Starting from 7 shows that a match writes the result, and the failed lookups afterwards must
    // leave it at 2.
    int k = 7;
    EXPECT_TRUE(screen_kind_from_name("composite", &k));
    EXPECT_EQ(k, 2);
    EXPECT_FALSE(screen_kind_from_name("Trinitron", &k));
    EXPECT_FALSE(screen_kind_from_name(nullptr, &k));
    EXPECT_EQ(k, 2);
}

// The variable is consulted when the kind is set, so each change to it is followed by a call to
// gpu_set_screen_kind.
TEST(ColourTable, ScreenKindAndEnvironmentDriveDisplayedPixels) {
    software_backend_install();
    vram[0] = 0;
    GpuDisplayInfo info{};
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(1);
    // 0x0D is 13, the lifted black of kind 1 in the table test above.
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF0D0D0Du);
    gpu_set_screen_kind(9);   // raw
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF000000u);
    setenv("PSX_SCREEN", "Trinitron", 1);
    gpu_set_screen_kind(1);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF0D0D0Du);   // ignored: crt stays
    setenv("PSX_SCREEN", "raw", 1);
    gpu_set_screen_kind(2);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF000000u);   // the environment wins
    // The environment and the screen kind are shared by the whole process, so both are put back
    // for later tests.
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(0);
}

}  // namespace
