// PGXP depth: the clears and their reasons (a pending switch, a jump in average depth, a fill,
// an area change, a present), a clear that leaves the colours alone, and the triangle log that
// follows its ".on" file and refuses a path it would have to cut.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "gl_fixture.h"

namespace {

class GlDepth : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        pgxp_tri_log_set_path(nullptr);
        GlTest::TearDown();
    }

    std::vector<uint64_t> reasons(void) {
        std::vector<uint64_t> out(GL_DEPTH_CLEAR_REASONS);
        gl_renderer_pgxp_depth_clear_reasons(out.data());
        return out;
    }

    // One depth-tested triangle's pre-step at the three depths.
    void triangle_at(float z0, float z1, float z2) {
        GL_BACKEND.set_precise_triangle(1, 0, 0, 10, 0, 0, 10);
        GL_BACKEND.set_depth_triangle(1, z0, z1, z2);
        ASSERT_EQ(pgxp_tri_depth_mode(-1), 1);
        depth_before_tri();
    }
};

TEST_F(GlDepth, ClearsCountTheirReasons) {
    ASSERT_TRUE(start(2));
    gl_renderer_set_pgxp_depth(1);
    const std::vector<uint64_t> before = reasons();
    auto added = [&](int reason) { return reasons()[reason] - before[reason]; };

    triangle_at(2000, 2000, 2000);   // the switch's pending clear
    EXPECT_EQ(added(GL_DEPTH_CLEAR_SETTING), 1u);
    triangle_at(7000, 7000, 7000);   // 5000 deeper than the last, beyond 4096
    EXPECT_EQ(added(GL_DEPTH_CLEAR_JUMP), 1u);
    triangle_at(2000, 2000, 2000);   // nearer again: no clear
    EXPECT_EQ(added(GL_DEPTH_CLEAR_JUMP), 1u);

    GL_BACKEND.fill_rect(0, 0, 16, 16, 0x001F);
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_FILL), 1u);
    GL_BACKEND.set_draw_area(0, 0, 511, 255);
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_AREA), 1u);
    depth_schedule_clear(GL_DEPTH_CLEAR_FRAME);
    depth_schedule_clear(GL_DEPTH_CLEAR_REASONS);   // no such reason: the frame's stays
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_FRAME), 1u);
    triangle_at(2000, 2000, 2000);   // nothing pending
    uint64_t total = 0;
    for (int i = 0; i < GL_DEPTH_CLEAR_REASONS; i++) total += added(i);
    EXPECT_EQ(total, 5u);
}

// Each present begins a frame: depth drawn before it is cleared, with the frame's reason, before
// the next depth test; a present while no depth was drawn schedules nothing.
TEST_F(GlDepth, APresentClearsTheDepthOfTheFrameBeforeIt) {
    ASSERT_TRUE(start(1));
    gl_renderer_set_pgxp_depth(1);
    triangle_at(2000, 2000, 2000);
    const std::vector<uint64_t> before = reasons();
    auto added = [&](int reason) { return reasons()[reason] - before[reason]; };
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_FRAME), 1u);
    gl_renderer_present_blank();
    gl_renderer_present(nullptr, 0, 0, 0, 1, 0, nullptr);
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_FRAME), 2u) << "two presents, one clear";
}

// A new context's depth buffer holds nothing yet: its first depth-tested triangle clears it.
TEST_F(GlDepth, ANewSurfaceIsClearedBeforeItsFirstTest) {
    ASSERT_TRUE(start(1));
    gl_renderer_set_pgxp_depth(1);
    triangle_at(2000, 2000, 2000);
    gl_renderer_shutdown();
    ASSERT_TRUE(start(1));   // the option stays on
    const uint64_t before = reasons()[GL_DEPTH_CLEAR_SETTING];
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(reasons()[GL_DEPTH_CLEAR_SETTING], before + 1);
}

TEST_F(GlDepth, TrianglesBelowTheNearDepthOrSemiTransparentAreNotTested) {
    ASSERT_TRUE(start(1));
    gl_renderer_set_pgxp_depth(1);
    GL_BACKEND.set_precise_triangle(1, 0, 0, 10, 0, 0, 10);
    GL_BACKEND.set_depth_triangle(1, 1000, 4000, 4000);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0);
    GL_BACKEND.set_depth_triangle(1, 4000, 4000, 4000);
    EXPECT_EQ(pgxp_tri_depth_mode(0), 0);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 1);
}

// The clear writes depth only: what was drawn stays, on the surface and in VRAM.
TEST_F(GlDepth, AClearLeavesTheColoursAlone) {
    ASSERT_TRUE(start(2));
    std::vector<uint16_t> ref(kVramWords, 0);
    GpuOp rect{};
    rect.kind = GOP_FLAT_RECT;
    rect.cls = GCLASS_EXACT;
    rect.a[0] = 4, rect.a[1] = 4, rect.a[2] = 40, rect.a[3] = 30, rect.a[4] = 0x7C1F;
    gl_apply_both(rect, ref, vram);
    gl_renderer_set_pgxp_depth(1);
    triangle_at(3000, 3000, 3000);
    EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
}

// Depth-tested triangles and their clears enter the log while its ".on" file exists.
TEST_F(GlDepth, TheLogFollowsItsOnFile) {
    ASSERT_TRUE(start(1));
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    gl_renderer_set_pgxp_depth(1);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("psx_tri_log_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "tri.log").string();
    pgxp_tri_log_set_path(path.c_str());
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    std::fclose(std::fopen((path + ".on").c_str(), "w"));
    GL_BACKEND.set_precise_triangle(1, 1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16);
    GL_BACKEND.set_depth_triangle(1, 2000, 2000, 2000);
    GL_BACKEND.draw_flat_triangle(1, 2, 3, 4, 5, 6, 0x7FFF);   // the switch's clear, then the triangle
    std::filesystem::remove(path + ".on");
    EXPECT_EQ(pgxp_tri_log(), nullptr);   // closed, so its lines are in the file
    GL_BACKEND.draw_flat_triangle(1, 2, 3, 4, 5, 6, 0x7FFF);
    char text[256] = {};
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    text[std::fread(text, 1, sizeof text - 1, f)] = 0;
    std::fclose(f);
    EXPECT_STREQ(text, "C\nG 1 -1 1 1.000 2.000 2000.0 3.000 4.000 2000.0 5.000 6.000 2000.0 area 0 0 1023 511\n");
    std::filesystem::remove_all(dir);
}

// A cut path would name another file: one of 400 characters is refused with one line, even
// when the file its first 399 characters name is switched on.
TEST_F(GlDepth, ALogPathOf400CharactersIsRefused) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("psx_tri_cut_" + std::to_string(getpid()));
    std::string parent = dir.string();
    while (parent.size() < 330) parent += "/" + std::string(48, 'd');
    std::filesystem::create_directories(parent);
    const std::string long_path = parent + "/" + std::string(400 - parent.size() - 1, 'a');
    ASSERT_EQ(long_path.size(), 400u);
    const std::string cut = long_path.substr(0, 399);
    std::fclose(std::fopen((cut + ".on").c_str(), "w"));
    ::testing::internal::CaptureStdout();
    pgxp_tri_log_set_path(long_path.c_str());
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PSX_PGXP_TRI_LOG path of 400 characters refused"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(cut));
    pgxp_tri_log_set_path(cut.c_str());   // 399 characters are kept
    EXPECT_NE(pgxp_tri_log(), nullptr);
    pgxp_tri_log_set_path(nullptr);
    std::filesystem::remove_all(dir);
}

// A precise, depth-carrying triangle through the slots as the front end sends it.
void depth_triangle(const float xy[6], const float z[3], uint16_t colour) {
    auto fx = [](float v) { return (int)(v * 65536.0f); };
    GL_BACKEND.set_precise_triangle(1, fx(xy[0]), fx(xy[1]), fx(xy[2]), fx(xy[3]), fx(xy[4]), fx(xy[5]));
    GL_BACKEND.set_depth_triangle(1, z[0], z[1], z[2]);
    GL_BACKEND.draw_flat_triangle((int)xy[0], (int)xy[1], (int)xy[2], (int)xy[3], (int)xy[4], (int)xy[5], colour);
}

class GlDepthCrossing : public GlDepth, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;

    // The quad (0, 0)-(100, 40) as two precise triangles at the corner depths, flat in the
    // colour or textured from the page's solid block of it.
    void quad(uint16_t colour, const float za[3], const float zb[3]) {
        const float a[6] = {0, 0, 100, 0, 0, 40}, b[6] = {100, 0, 100, 40, 0, 40};
        if (!GetParam()) {
            depth_triangle(a, za, colour);
            depth_triangle(b, zb, colour);
            return;
        }
        const int u = colour == kRed ? 4 : 68, texpage = 10 | 2 << 7;
        auto fx = [](float v) { return (int)v << 16; };
        for (int half = 0; half < 2; half++) {
            const float *p = half ? b : a, *z = half ? zb : za;
            const int us[3] = {half ? u + 40 : u, u + 40, u}, vs[3] = {0, half ? 40 : 0, 40};
            GL_BACKEND.set_precise_triangle(1, fx(p[0]), fx(p[1]), fx(p[2]), fx(p[3]), fx(p[4]), fx(p[5]));
            GL_BACKEND.set_depth_triangle(1, z[0], z[1], z[2]);
            GL_BACKEND.draw_textured_triangle((int)p[0], (int)p[1], us[0], vs[0], (int)p[2], (int)p[3], us[1], vs[1],
                                              (int)p[4], (int)p[5], us[2], vs[2], 0, 0, texpage);
        }
    }
};

// Two quads crossing in depth, the green one drawn last: with depth each shows where it is
// nearer, without it the last one covers all. A batch is tested against what was drawn before
// it, so the two objects come apart as a game's do (here by an offset change between them);
// textured, the batch's second pass writes the depth the next one is tested against.
TEST_P(GlDepthCrossing, InterpenetratingSurfacesShowTheNearerOne) {
    ASSERT_TRUE(start(2));
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    gl_renderer_set_pgxp_depth_threshold(0.0f);
    std::vector<uint16_t> page(128 * 64);   // a 15-bit page at x 640: red, then green
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) page[(size_t)y * 128 + x] = x < 64 ? kRed : kGreen;
    GL_BACKEND.vram_transfer_in(640, 0, 128, 64, page.data());
    const float near_left[3] = {2000, 6000, 2000}, near_left2[3] = {6000, 6000, 2000};
    const float near_right[3] = {6000, 2000, 6000}, near_right2[3] = {2000, 2000, 6000};
    for (int on : {1, 0}) {
        gl_renderer_set_pgxp_depth(on);
        quad(kRed, near_left, near_left2);
        GL_BACKEND.set_draw_offset(0, 0);
        quad(kGreen, near_right, near_right2);
        const std::vector<uint16_t> out = read_vram();
        EXPECT_EQ(out[20 * 1024 + 10] & 0x7FFF, on ? kRed : kGreen) << "depth " << on;
        EXPECT_EQ(out[20 * 1024 + 90] & 0x7FFF, kGreen) << "depth " << on;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlDepthCrossing, ::testing::Bool(),
                         [](const auto &i) { return std::string(i.param ? "textured" : "flat"); });

// Depths past 65535 travel in the large code form: 70000 stays in front of 75000 and behind
// 60000 (the small form), so it decodes to about itself.
TEST_F(GlDepth, LargeDepthsKeepTheirOrder) {
    ASSERT_TRUE(start(1));
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    gl_renderer_set_pgxp_depth_threshold(0.0f);
    gl_renderer_set_pgxp_depth(1);
    const float tri[6] = {0, 0, 60, 0, 0, 60};
    const float at70k[3] = {70000, 70000, 70000}, at75k[3] = {75000, 75000, 75000}, at60k[3] = {60000, 60000, 60000};
    depth_triangle(tri, at70k, 0x001F);
    GL_BACKEND.set_draw_offset(0, 0);
    depth_triangle(tri, at75k, 0x03E0);
    EXPECT_EQ(read_vram()[10 * 1024 + 10] & 0x7FFF, 0x001F);
    GL_BACKEND.set_draw_offset(0, 0);
    depth_triangle(tri, at60k, 0x7C00);
    EXPECT_EQ(read_vram()[10 * 1024 + 10] & 0x7FFF, 0x7C00);
    EXPECT_LT(std::fabs(-depth_code_geo(0, 0, 70000.0f) - 70002.0f), 0.07f);   // the float (SZ + 2), low bits coded
}

// Seams at 4x (one output pixel) move every edge of a depth-tested triangle 0.25 native pixels
// outward; a triangle without area stays as it came.
TEST_F(GlDepth, SeamsMoveEdgesOutwardByTheirWidth) {
    ASSERT_TRUE(start(4));
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    gl_renderer_set_pgxp_depth(1);
    gl_renderer_set_pgxp_seam(1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.25f);
    uint64_t tris = 0, clears = 0, seams_before = 0, seams = 0;
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams_before);
    const float tri[6] = {10, 10, 30, 10, 10, 30}, z[3] = {3000, 3000, 3000};
    depth_triangle(tri, z, 0x001F);
    ASSERT_GE(s_fb_n, 3);
    const GeoVertex *v = s_fb + s_fb_n - 3;
    EXPECT_NEAR(v[0].x, 9.75f, 1e-4);
    EXPECT_NEAR(v[0].y, 9.75f, 1e-4);
    EXPECT_NEAR(v[1].y, 9.75f, 1e-4);   // the edge along y = 10
    EXPECT_NEAR(v[2].x, 9.75f, 1e-4);   // the edge along x = 10
    EXPECT_NEAR((v[1].x + v[1].y - 40.0f) / std::sqrt(2.0f), 0.25f, 1e-4);   // the long edge
    const float flat[6] = {10, 10, 20, 20, 30, 30};
    depth_triangle(flat, z, 0x001F);
    v = s_fb + s_fb_n - 3;
    EXPECT_EQ(v[1].x, 20.0f);
    EXPECT_EQ(v[2].y, 30.0f);
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    EXPECT_EQ(seams - seams_before, 1u);
}

}  // namespace
