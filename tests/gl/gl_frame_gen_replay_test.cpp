// Frame generation's replay on llvmpipe: a hand-made capture list replayed into the renderer's
// own target at scale 1, so that VRAM shows what each mode drew over the frame under it.
#include <cmath>
#include <cstring>
#include <limits>

#include "frame_gen.h"
#include "gl_fixture.h"
#include "gl_frame_gen_internal.h"
#include "frame_gen_list_maker.h"
#include "gl_recorder.h"
#include "gpu_hd_textures.h"
#include "psx_test_tempdir.h"

namespace {

constexpr uint16_t kUnder = 0x0421, kFill = 0x001F, kFlat = 0x03E0, kLate = 0x7C00, kRect = 0x7FFF;

constexpr int kTriX[3] = {20, 30, 20}, kTriY[3] = {4, 4, 14};     // covers (22, 6)
constexpr int kTri2X[3] = {40, 50, 40}, kTri2Y[3] = {4, 4, 14};   // covers (42, 6)

class GlFrameGenReplay : public GlTest {
protected:
    // The frame under the replay: one colour over the display.
    void under(void) {
        GL_BACKEND.set_draw_area(0, 0, 1023, 511);
        GL_BACKEND.fill_rect(0, 0, 64, 64, kUnder);   // the lists' display
    }
    uint16_t at(const std::vector<uint16_t> &v, int x, int y) { return v[(size_t)y * 1024 + x]; }
};

// The frame's clear before any primitive, a triangle, a fill and a rectangle after it.
void clear_triangle_fill_rect(FgListMaker &m) {
    m.rec(RTH_FILL, {0, 0, 64, 64, kFill});
    m.flat(kTriX, kTriY, kFlat);
    m.rec(RTH_FILL, {40, 40, 8, 8, kLate});
    m.rec(RTH_FLAT_RECT, {4, 40, 8, 8, kRect});
}

TEST_F(GlFrameGenReplay, ModesDrawTheirOwnKindsOfRecordsOverTheFrameUnderThem) {
    if (!start(1)) return;
    FgListMaker m;
    clear_triangle_fill_rect(m);
    const FgList &l = m.done();
    std::vector<float> px(3), py(3);
    for (int k = 0; k < 3; ++k) px[k] = (float)kTriX[k], py[k] = (float)kTriY[k];
    const uint8_t needle[1] = {1};
    struct Case {
        const char *what;
        int objects_only;
        const uint8_t *needle;
        bool positions;
        uint16_t clear, tri, fill, rect;
    } cases[] = {
        {"full, recorded positions", 0, nullptr, false, kUnder, kFlat, kLate, kRect},
        {"full, generated positions", 0, nullptr, true, kUnder, kFlat, kLate, kRect},
        {"objects only, a needle", 1, needle, true, kUnder, kFlat, kUnder, kUnder},
        // The needle count differed from the primitives': no positions, so no needle.
        {"objects only, needles off", 1, needle, false, kUnder, kUnder, kUnder, kUnder},
    };
    for (const Case &c : cases) {
        under();
        FgDrawJob job{};
        job.t = 0.5;
        job.objects_only = c.objects_only;
        job.needle = c.needle;
        job.needle_n = 1;
        if (c.positions) job.px = px.data(), job.py = py.data();
        gl_fg_replay_list(l, job, GlFgWide{});
        const std::vector<uint16_t> v = read_vram();
        EXPECT_EQ(at(v, 1, 1), c.clear) << c.what;
        EXPECT_EQ(at(v, 22, 6), c.tri) << c.what;
        EXPECT_EQ(at(v, 44, 44), c.fill) << c.what;
        EXPECT_EQ(at(v, 8, 44), c.rect) << c.what;
    }
}

TEST_F(GlFrameGenReplay, AtTheNewerFrameTheCopiedRealFrameIsLeftAsItWas) {
    if (!start(1)) return;
    FgListMaker m;
    clear_triangle_fill_rect(m);
    const int x[3] = {33, 61, 35}, y[3] = {20, 27, 60};
    m.flat(x, y, 0x1234);
    const int g[3] = {2, 50, 8}, h[3] = {30, 36, 63};
    m.tri(RTH_GOURAUD_TRIANGLE, g, h, {0x4321}, {});
    const FgList &l = m.done();
    under();   // the real frame: the same records drawn directly
    GL_BACKEND.fill_rect(0, 0, 64, 64, kFill);
    GL_BACKEND.draw_flat_triangle(kTriX[0], kTriY[0], kTriX[1], kTriY[1], kTriX[2], kTriY[2], kFlat);
    GL_BACKEND.fill_rect(40, 40, 8, 8, kLate);
    GL_BACKEND.draw_flat_rect(4, 40, 8, 8, kRect);
    GL_BACKEND.draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], 0x1234);
    GL_BACKEND.draw_gouraud_triangle(g[0], h[0], 0x4321, g[1], h[1], 0x4321, g[2], h[2], 0x4321);
    const std::vector<uint16_t> real = read_vram();
    // Placement at t = 1 gives the recorded positions.
    FgFit fit{};
    fit.ok = 1;
    std::vector<FgMark> marks(3 * l.prims.count);
    std::vector<float> px(3 * l.prims.count), py(3 * l.prims.count);
    fg_cam_place(&l.prims, &fit, marks.data(), 1.0, px.data(), py.data(), nullptr);
    FgDrawJob job{};
    job.t = 1;
    job.px = px.data();
    job.py = py.data();
    gl_fg_replay_list(l, job, GlFgWide{});
    const std::vector<uint16_t> replayed = read_vram();
    EXPECT_EQ(vram_first_difference(real, replayed), "");
}

TEST_F(GlFrameGenReplay, ANonFiniteGeneratedCoordinateSkipsOnlyItsTriangle) {
    if (!start(1)) return;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        int vertex;   // of the second triangle
        bool y;
        float value;
    } cases[] = {{2, true, nan}, {0, false, nan}, {1, true, inf}};
    for (const auto &c : cases) {
        FgListMaker m;
        m.flat(kTriX, kTriY, kFlat);
        m.flat(kTri2X, kTri2Y, kLate);
        const FgList &l = m.done();
        std::vector<float> px(6), py(6);
        for (int k = 0; k < 3; ++k) {
            px[k] = (float)kTriX[k], py[k] = (float)kTriY[k];
            px[3 + k] = (float)kTri2X[k], py[3 + k] = (float)kTri2Y[k];
        }
        (c.y ? py : px)[3 + c.vertex] = c.value;
        under();
        FgDrawJob job{};
        job.t = 0.5;
        job.px = px.data();
        job.py = py.data();
        gl_fg_replay_list(l, job, GlFgWide{});
        const std::vector<uint16_t> v = read_vram();
        EXPECT_EQ(at(v, 22, 6), kFlat) << c.vertex;
        EXPECT_EQ(at(v, 42, 6), kUnder) << c.vertex;
    }
}

TEST_F(GlFrameGenReplay, ObjectsOnlyReplayRedrawsACarWhereItStandsAtT) {
    if (!start(1)) return;
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    GL_BACKEND.fill_rect(512, 0, 64, 64, kRect);   // the car's texture, 15-bit
    FgListMaker m;
    m.flat(kTriX, kTriY, kFlat);   // opens view 0
    const int cx[3] = {4, 14, 4}, cy[3] = {30, 30, 40};
    const uint32_t texpage = 8u | (2u << 7);
    m.tri(RTH_TEXTURED_TRIANGLE, cx, cy, {0, 0}, {0, 0, texpage});
    const FgList &l0 = m.done();
    for (int k = 0; k < 3; ++k) {   // depth 100, projection 100: camera x is the screen x
        FgPrim &p = m.prims[1];
        p.v[3 * k] = p.sx[k], p.v[3 * k + 1] = p.sy[k], p.v[3 * k + 2] = 100, p.h[k] = 100;
    }
    FgFit fit{};
    fit.ok = 1;
    fit.views = 1;
    fit.view[0].q[0] = 1;
    FgMark marks[6];
    for (int k = 0; k < 3; ++k) {
        marks[k] = FgMark{FG_MARK_CAMERA, 0, 1, 0, 0, 0};
        marks[3 + k] = FgMark{FG_MARK_OBJECT, 0, 1, (float)cx[k] + 40, (float)cy[k], 100};
    }
    for (int needles = 0; needles < 2; ++needles) {   // a needle-count mismatch leaves cars on
        under();
        FgDrawJob job{};
        job.t = 0.5;
        job.objects_only = 1;
        job.fit = &fit;
        job.marks = marks;
        const uint8_t none[2] = {0, 0};
        job.needle = needles ? none : nullptr;
        job.needle_n = 2;
        gl_fg_replay_list(l0, job, GlFgWide{});
        const std::vector<uint16_t> v = read_vram();
        EXPECT_EQ(at(v, 22, 6), kUnder) << needles;        // the opener stays as the warp left it
        EXPECT_EQ(at(v, 6, 32), kUnder) << needles;        // not where it was recorded
        EXPECT_NE(at(v, 26, 32), kUnder) << needles;       // halfway back toward its older position
    }
}


// RGBA pixels of a 64 x 64 area at rows from y0 of a framebuffer.
std::vector<uint32_t> pixels(GLuint fbo, int y0) {
    std::vector<uint32_t> out(64 * 64);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl.ReadPixels(0, y0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

// The real frame lies at rows 100.., the generated one at rows 0.. of another surface; only the
// strips the margins name come back from the real frame, within the view and the display (a wide
// surface's margins included).
TEST_F(GlFrameGenReplay, BorderStripsComeBackFromTheRealFrameWithinTheViewAndTheDisplay) {
    if (!start(1)) return;
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    for (int y = 0; y < 64; y += 8)   // a real frame whose rows differ
        GL_BACKEND.fill_rect(0, 100 + y, 64, 8, (uint16_t)(kLate + y));
    GLuint tex = 0, rb = 0, real = 0;
    ASSERT_EQ(make_colour_depth_target(1024, 512, &tex, &rb, &real), 1);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, real);
    g_gl.BlitFramebuffer(0, 0, 1024, 512, 0, 0, 1024, 512, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GL_BACKEND.fill_rect(0, 100, 64, 64, kUnder);   // the generated surface's own rows there differ
    const std::vector<uint32_t> from = pixels(real, 100);
    struct Strip {
        int x0, y0, x1, y1;
    };
    // A wide surface holds margin columns either side of the display, whose origin lies at
    // column x_base; the strips are given in surface columns.
    struct Case {
        const char *what;
        float view[4];   // x1, y1, x2, y2 (inclusive, display-relative)
        float margin[4];   // left, top, right, bottom
        std::vector<Strip> want;
        int x_base, width, side;
    } cases[] = {
        {"left 2.3: 4 columns", {10, 10, 49, 39}, {2.3f, 0, 0, 0}, {{10, 10, 14, 40}}, 0, 64, 0},
        {"top and right", {10, 10, 49, 39}, {0, 0.5f, 3, 0}, {{10, 10, 50, 12}, {46, 10, 50, 40}}, 0, 64, 0},
        {"wider than the view", {10, 10, 49, 39}, {0, 0, 0, 100}, {{10, 10, 50, 40}}, 0, 64, 0},
        {"none", {10, 10, 49, 39}, {0, -2, 0, 0}, {}, 0, 64, 0},
        {"beyond the display", {40, 10, 79, 39}, {1, 0, 2, 0}, {{40, 10, 42, 40}}, 0, 64, 0},
        {"wide: into both margins", {-8, 10, 55, 39}, {2.3f, 0, 2, 0}, {{0, 10, 4, 40}, {61, 10, 64, 40}}, 8, 48, 8},
        {"wide: beyond the surface", {-20, 10, 70, 39}, {1, 0, 1, 0}, {}, 8, 48, 8},
    };
    for (const Case &c : cases) {
        GL_BACKEND.fill_rect(0, 0, 64, 64, kFlat);
        const std::vector<uint32_t> before = pixels(g_glr.hr_fbo, 0);
        FgFit fit{};
        fit.ok = 1;
        fit.views = 1;
        fit.view[0].x1 = c.view[0], fit.view[0].y1 = c.view[1], fit.view[0].x2 = c.view[2], fit.view[0].y2 = c.view[3];
        float margins[4 * FG_MAX_VIEWS] = {};
        std::memcpy(margins, c.margin, sizeof c.margin);
        FgDrawJob job{};
        job.fit = &fit;
        job.margins = margins;
        gl_fg_copy_border_strips(job, {real, g_glr.hr_fbo, 1, c.x_base, 0, 100, c.width, 64, c.side});
        const std::vector<uint32_t> after = pixels(g_glr.hr_fbo, 0);
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                bool in = false;
                for (const Strip &s : c.want) in |= x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1;
                wrong += after[y * 64 + x] != (in ? from : before)[y * 64 + x];
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
    g_gl.DeleteFramebuffers(1, &real);
    g_gl.DeleteTextures(1, &tex);
    g_gl.DeleteRenderbuffers(1, &rb);
}


// A session dumping textures: the replay draws a textured triangle again without dumping it;
// the same draw made directly afterwards is dumped.
TEST_F(GlFrameGenReplay, TheReplayDumpsNoTexturesAndDirectDrawingAfterItDoes) {
    if (!start(1)) return;
    PsxTempDir dir;
    char err[512] = "";
    testing::internal::CaptureStdout();
    ASSERT_EQ(gpu_hd_textures_configure(dir.path().string().c_str(), 0, 1, err, sizeof err), 1) << err;
    testing::internal::GetCapturedStdout();
    gpu_hd_textures_set_vram(vram);
    std::vector<uint16_t> texels(16 * 64), clut(16);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (uint16_t)(0x4321 + 7 * i);
    for (uint16_t i = 0; i < 16; ++i) clut[i] = (uint16_t)(0x8000 | i * 0x421);
    const struct {
        int x, y, w, h;
        const uint16_t *p;
    } uploads[] = {{640, 0, 16, 64, texels.data()}, {0, 480, 16, 1, clut.data()}};
    for (const auto &u : uploads) {
        gpu_hd_textures_begin_upload((uint32_t)u.x, (uint32_t)u.y, u.w, u.h);
        for (int y = 0; y < u.h; ++y) std::memcpy(&vram[(u.y + y) * 1024 + u.x], u.p + y * u.w, (size_t)u.w * 2);
        GL_BACKEND.vram_transfer_in(u.x, u.y, u.w, u.h, u.p);
        gpu_hd_textures_track_upload((uint32_t)u.x, (uint32_t)u.y, (uint32_t)u.w, (uint32_t)u.h);
    }
    const int x[3] = {4, 40, 4}, y[3] = {4, 4, 40};
    const uint32_t texpage = 640 / 64;
    FgListMaker m;
    m.tri(RTH_TEXTURED_TRIANGLE, x, y, {0, 0}, {0, 480, texpage});
    const FgList &l = m.done();
    under();
    FgDrawJob job{};
    job.t = 0.5;
    gl_fg_replay_list(l, job, GlFgWide{});
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.dumped_textures, 0u);
    EXPECT_EQ(diag.pending_dump_sources, 0u);
    GL_BACKEND.draw_textured_triangle(x[0], y[0], 0, 0, x[1], y[1], 0, 0, x[2], y[2], 0, 0, 0, 480, (int)texpage);
    gpu_hd_textures_get_diag(&diag);
    EXPECT_GT(diag.dumped_textures + diag.pending_dump_sources, 0u) << "dumping is back on after the replay";
    gpu_hd_textures_shutdown();
}

}  // namespace
