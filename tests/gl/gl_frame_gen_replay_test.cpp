// Frame generation's replay on llvmpipe: a hand-made capture list replayed into the renderer's
// own target at scale 1, so that VRAM shows what each mode drew over the frame under it.
#include <cmath>
#include <limits>

#include "frame_gen.h"
#include "gl_fixture.h"
#include "gl_frame_gen_internal.h"
#include "frame_gen_list_maker.h"
#include "gl_recorder.h"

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

}  // namespace
