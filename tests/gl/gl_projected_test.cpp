// Projected triangles: the clipper's cases (all behind the near plane, one vertex behind, inside
// untouched, against the box) and the renderer's draw of them, where a non-finite value draws
// nothing.
#include <cmath>
#include <limits>

#include "gl_fixture.h"
#include "gl_projected_clip.h"
#include "gpu_services.h"

namespace {

// A vertex at screen (sx, sy) with weight w, texel (u, v) and white.
void vertex(double out[8], double sx, double sy, double w, double u, double v) {
    const double rec[8] = {sx * w, sy * w, w, u, v, 1, 1, 1};
    for (int i = 0; i < 8; i++) out[i] = rec[i];
}

constexpr GlClipBox kBox = {-1, 321, -1, 241};

TEST(GlProjectedClip, NearPlaneAndBoxCases) {
    struct Case {
        const char *name;
        double w[3];
        double sx[3], sy[3];
        int vertices;
    };
    const Case cases[] = {
        {"all behind", {0.5, 0.9, 0.99}, {10, 100, 10}, {10, 10, 100}, 0},
        {"one behind", {2, 2, 0.5}, {10, 100, 10}, {10, 10, 100}, 4},
        {"two behind", {2, 0.5, 0.5}, {10, 100, 10}, {10, 10, 100}, 3},
        {"inside", {1, 3, 7.5}, {10, 100, 10}, {10, 10, 100}, 3},
        {"over the left edge", {1, 1, 1}, {-50, 100, 10}, {10, 10, 100}, 4},
        {"over a corner", {2, 2, 2}, {300, 400, 300}, {200, 200, 300}, 4},
        {"outside the box", {2, 2, 2}, {400, 500, 400}, {10, 10, 100}, 0},
    };
    for (const Case &c : cases) {
        double in[3][8], out[kClipMaxVertices][8];
        for (int i = 0; i < 3; i++) vertex(in[i], c.sx[i], c.sy[i], c.w[i], 16.0 * i, 8.0 * i);
        const int n = gl_clip_projected(in, kBox, out);
        EXPECT_EQ(n, c.vertices) << c.name;
        for (int i = 0; i < n; i++) {
            EXPECT_GE(out[i][2], 1.0 - 1e-12) << c.name;
            const double x = out[i][0] / out[i][2], y = out[i][1] / out[i][2];
            EXPECT_TRUE(x >= kBox.left - 1e-9 && x <= kBox.right + 1e-9 && y >= kBox.top - 1e-9 &&
                        y <= kBox.bottom + 1e-9)
                << c.name << " vertex " << i << " at " << x << ", " << y;
        }
        if (std::string(c.name) == "inside") {
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 8; k++) EXPECT_EQ(out[i][k], in[i][k]) << "an inside triangle is kept exactly";
        }
    }
}

// One vertex behind: the two new vertices lie where w crosses 1, with u interpolated along.
TEST(GlProjectedClip, CutVerticesLieOnTheNearPlane) {
    double in[3][8], out[kClipMaxVertices][8];
    vertex(in[0], 10, 10, 3, 0, 0);
    vertex(in[1], 100, 10, 3, 90, 0);
    vertex(in[2], 10, 100, 0, 0, 90);
    in[2][0] = 10, in[2][1] = 100;   // w 0: a point at infinity in the homogeneous sense
    ASSERT_EQ(gl_clip_projected(in, GlClipBox{-1000, 1000, -1000, 1000}, out), 4);
    int on_plane = 0;
    for (int i = 0; i < 4; i++) on_plane += std::fabs(out[i][2] - 1.0) < 1e-12;
    EXPECT_EQ(on_plane, 2);
}

class GlProjected : public GlTest {};

TEST_F(GlProjected, PiecesDrawInsideTheAreaAndANonFiniteValueDrawsNothing) {
    ASSERT_TRUE(start());
    GL_BACKEND.fill_rect(0, 0, 256, 256, 0x7FFF);   // page 0 as 15-bit white texels
    GL_BACKEND.set_draw_area(320, 0, 511, 127);
    const int page = 2 << 7;
    double tri[3][8];
    vertex(tri[0], 330, 10, 2, 0, 0);
    vertex(tri[1], 480, 10, 2, 64, 0);
    vertex(tri[2], 330, 300, 0.25, 0, 64);   // behind the near plane and below the area
    double bad[3][8];
    std::memcpy(bad, tri, sizeof tri);
    bad[1][3] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<uint16_t> before = read_vram();
    gl_renderer_draw_projected_triangle(bad, page, 0, 0, 1, -1, 1);
    bad[1][3] = 64;
    bad[0][2] = std::numeric_limits<double>::infinity();
    gl_renderer_draw_projected_triangle(bad, page, 0, 0, 1, -1, 1);
    EXPECT_EQ(vram_first_difference(before, read_vram()), "") << "non-finite records draw nothing";

    gl_renderer_draw_projected_triangle(tri, page, 0, 0, 1, -1, 1);
    const std::vector<uint16_t> out = read_vram();
    int inside = 0, outside = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 256; x < 1024; x++) {
            const bool drawn = out[(size_t)y * 1024 + x] != 0;
            const bool in_area = x >= 320 && x <= 511 && y <= 127;
            (in_area ? inside : outside) += drawn;
        }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(g_glr.pc_valid | g_glr.pq_valid | g_glr.projected_uv_valid, 0) << "nothing stays published";
}

}  // namespace
