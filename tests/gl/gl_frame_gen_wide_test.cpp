// Frame generation of native-wide frames on llvmpipe with the render thread: a list shown by the
// wide present is drawn into frame generation's wide surface and presented from it, the window
// showing what drawing the same list directly on the wide surface shows, and the display's own
// wide surface keeps the real frame.
#include <cmath>
#include <mutex>
#include <vector>

#include "frame_gen_internal.h"
#include "gl_fixture.h"
#include "gl_frame_gen_lockstep.h"
#include "gl_frame_gen_internal.h"
#include "gl_present_internal.h"
#include "gl_recorder.h"
#include "gl_renderer_frame_gen.h"
#include "gl_rth_internal.h"
#include "gpu_services.h"
#include "render_thread.h"

namespace {

constexpr int kWide = 424, kMargin = 52, kWinW = 424, kWinH = 240, kShift = 3;

// The first generated frame as the window showed it, and the buffer its list was drawn into.
struct Shot {
    std::mutex mu;
    std::vector<uint8_t> window;
    int list_y = -1;
    int refused = 0;
};
Shot g_shot;

// Every triangle kShift pixels right of where the list recorded it (whole pixels: the replay's
// integer path), drawn by the renderer's replay.
int shifted_draw(const FgDrawJob *job) {
    const FgList *l = fg_list(job->source);
    if (!l) return 0;
    std::vector<float> px(3 * (size_t)l->prims.count), py(px.size());
    for (uint32_t i = 0; i < l->prims.count; ++i)
        for (int k = 0; k < 3; ++k) {
            px[3 * i + k] = l->prims.p[i].sx[k] + (float)kShift;
            py[3 * i + k] = l->prims.p[i].sy[k];
        }
    FgDrawJob j = *job;
    j.px = px.data();
    j.py = py.data();
    const int drawn = gl_fg_replay_frame(&j);
    std::lock_guard<std::mutex> g(g_shot.mu);
    if (!drawn) g_shot.refused++;
    if (drawn && g_shot.window.empty()) {
        g_shot.window.resize((size_t)kWinW * kWinH * 4);
        gl_present_read_window(g_shot.window.data());
        g_shot.list_y = l->y;
    }
    return drawn;
}

// The triangles of the scene (the same every frame), reaching into both margins, each after its
// source record; dx moves them right.
void triangles(const GpuBackend &b, const int buf[4], int dx, bool sources) {
    for (int i = 0; i < 24; ++i) {
        int xs[3], ys[3];
        uint32_t ids[3];
        float view[3][3], dist[3] = {300, 300, 300};
        for (int k = 0; k < 3; ++k) {
            const int id = 3 * i + k;
            xs[k] = -kMargin + 4 + (id * 37) % (320 + 2 * kMargin - 8);
            ys[k] = 8 + (id * 53) % 224 + buf[1];
            ids[k] = 0x2000u + (uint32_t)id;
            view[k][0] = (float)(xs[k] - 160) * 5.0f;
            view[k][1] = (float)(ys[k] - buf[1] - 120) * 5.0f;
            view[k][2] = 1500.0f;
        }
        if (sources) gl_renderer_fg_source(ids, view, dist, xs, ys);
        b.draw_flat_triangle(xs[0] + dx, ys[0], xs[1] + dx, ys[1], xs[2] + dx, ys[2], (uint16_t)(0x0421 * (i % 7) + 0x1F));
    }
}

// One guest frame into buf on the wide surface of display x 0: the wide clear, the VRAM clear,
// the triangles, then a band of the right margin cleared over them.
void draw_frame(const GpuBackend &b, const int buf[4], bool sources) {
    b.set_draw_area(buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1);
    b.wide_set_target(0);
    b.wide_clear(0, buf[1], buf[3], 0x0C63);
    b.fill_rect(buf[0], buf[1], buf[2], buf[3], 0x1084);
    triangles(b, buf, 0, sources);
    b.wide_clear_margins(0, buf[1] + 200, 20, 0x7C00, 2);
}

std::vector<uint32_t> wide_picture(int y) {
    std::vector<uint32_t> out((size_t)kWide * 240, 0);
    EXPECT_EQ(GL_BACKEND.render_wide_display(out.data(), kWide * 4, 0, y, 240), kWide * 240);
    return out;
}

class GlFrameGenWide : public GlTest {
protected:
    void SetUp() override {
        lockstep_start();
        std::lock_guard<std::mutex> g(g_shot.mu);
        g_shot.window.clear();
        g_shot.list_y = -1;
        g_shot.refused = 0;
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        gl_frame_gen_set_draw(nullptr);
        GL_BACKEND.wide_disable_target();
        GL_BACKEND.wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        gr_set_backend(0);
        GlTest::TearDown();
        fg_set_ops(nullptr);
        fg_state_reset();
        rt_set_clock(nullptr);
    }
    bool start_window(int fast) {
        if (!start(1)) return false;
        gl_renderer_set_wide_fast(fast);
        if (gl_present_offscreen_window(kWinW, kWinH) != 1) {
            ADD_FAILURE() << "no offscreen window";
            return false;
        }
        return true;
    }
    // Generation forced on the render thread, a 30 fps game on a 120 Hz display in lockstep.
    bool run(int fast) {
        if (!start_window(fast) || !lockstep_generation_on(shifted_draw, 0)) return false;
        GL_RT_BACKEND.wide_configure(kWide, kMargin);
        return true;
    }
    void vblank(const int buf[4]) {
        lockstep_vblank([this, buf] {
            if (wide_present) gl_renderer_present_wide_fbo(0, buf[1], buf[3], 0);
            else gl_renderer_present_vram(buf[0], buf[1], buf[2], buf[3], 0, 0);
        });
    }
    void frames(int count) {
        for (int f = 0; f < count; ++f) {
            const int *buf = f % 2 ? kBufB : kBufA;
            draw_frame(GL_RT_BACKEND, buf, true);
            vblank(buf);
            vblank(buf);
        }
    }
    // The run's real wide pictures of both buffers; then the renderer set up afresh with the
    // same six frames drawn directly, whose wide pictures they must be. False when no context.
    bool real_frames_as_drawn_directly(int fast) {
        const std::vector<uint32_t> real_a = wide_picture(0), real_b = wide_picture(240);
        gl_renderer_set_frame_generation(0);
        gr_set_backend(0);
        gl_renderer_shutdown();
        gl_api_set_filter(nullptr);
        if (!start_window(fast)) return false;
        gr_set_backend(1);
        GL_BACKEND.wide_configure(kWide, kMargin);
        for (int f = 0; f < 6; ++f) draw_frame(GL_BACKEND, f % 2 ? kBufB : kBufA, false);
        EXPECT_TRUE(wide_picture(0) == real_a) << "the real wide surface of buffer A";
        EXPECT_TRUE(wide_picture(240) == real_b) << "the real wide surface of buffer B";
        return true;
    }
    bool wide_present = true;
};

// The reference of a generated frame is the list drawn directly on the wide surface as the
// replay draws it: the real frame, then its records again with the triangles moved, the VRAM
// clear (before anything is drawn) left out and the margin band cleared over them. (A frame's
// own wide clear comes before its first fill, so it closes the list before: the replay of
// this list clears the next buffer's rows, not the ones shown.)
TEST_F(GlFrameGenWide, AGeneratedWideFrameIsTheListDrawnOnTheWideSurfaceAndTheRealSurfaceKeepsItsFrame) {
    for (const int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "fast wide mode" : "whole wide surface drawn");
        fg_state_reset();
        {
            std::lock_guard<std::mutex> g(g_shot.mu);
            g_shot.window.clear();
            g_shot.refused = 0;
        }
        if (!run(fast)) return;
        frames(6);
        gl_renderer_render_thread_stop();
        EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
        EXPECT_GT(generated(), 0u) << "wide lists are drawn";
        const FgList *newer = fg_list(fg_newer_slot());
        ASSERT_TRUE(newer && newer->valid);
        EXPECT_EQ(newer->wide, 1);
        std::vector<uint8_t> shot;
        int list_y;
        {
            std::lock_guard<std::mutex> g(g_shot.mu);
            EXPECT_EQ(g_shot.refused, 0);
            shot = g_shot.window;
            list_y = g_shot.list_y;
        }
        ASSERT_FALSE(shot.empty());
        if (!real_frames_as_drawn_directly(fast)) return;
        const int *buf = list_y == kBufA[1] ? kBufA : kBufB;
        GL_BACKEND.set_draw_area(buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1);
        GL_BACKEND.wide_set_target(0);
        triangles(GL_BACKEND, buf, kShift, false);
        GL_BACKEND.wide_clear_margins(0, buf[1] + 200, 20, 0x7C00, 2);
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, buf[1], buf[3], 0), 1);
        std::vector<uint8_t> want((size_t)kWinW * kWinH * 4);
        ASSERT_EQ(gl_present_read_window(want.data()), 1);
        size_t differ = 0, first = want.size();
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != shot[i]) differ++, first = first < i ? first : i;
        EXPECT_EQ(differ, 0u) << "first at pixel (" << first / 4 % kWinW << ", " << first / 4 / kWinW << ")";
        gr_set_backend(0);
        gl_renderer_shutdown();
    }
}

// Frame generation's wide surface cannot be made (its depth-stencil refused once the display's
// own exists): the wide runs are planned, nothing is drawn or presented, and the display's wide
// surface keeps the real frames.
TEST_F(GlFrameGenWide, AWideSurfaceThatCannotBeMadeDrawsNothingAndTheRunsGoOn) {
    gl_api_set_filter(refusing_renderbuffers);
    g_refuse_renderbuffer_width = 0;
    if (!run(0)) return;
    frames(1);   // the display's wide surface is made while its first frame is replayed
    g_refuse_renderbuffer_width = kWide;
    frames(5);
    gl_renderer_render_thread_stop();
    g_refuse_renderbuffer_width = 0;
    EXPECT_EQ(generated(), 0u);
    EXPECT_GT(fg_state().last_n, 0) << "planned, but nothing could be drawn";
    EXPECT_GT(fg_state().flips, 2u);
    {
        std::lock_guard<std::mutex> g(g_shot.mu);
        EXPECT_TRUE(g_shot.window.empty());
        EXPECT_EQ(g_shot.refused, 0) << "the tick does not ask for a frame it has no surface for";
    }
    real_frames_as_drawn_directly(0);
}

// A list the VRAM present showed is replayed with no wide target, though one was current while
// it was drawn: the display's wide surface keeps the real frames.
TEST_F(GlFrameGenWide, AListShownFromVramLeavesTheWideSurfaceAlone) {
    wide_present = false;
    if (!run(0)) return;
    frames(6);
    gl_renderer_render_thread_stop();
    EXPECT_GT(generated(), 0u);
    ASSERT_TRUE(fg_list(fg_newer_slot())->valid);
    EXPECT_EQ(fg_list(fg_newer_slot())->wide, 0);
    real_frames_as_drawn_directly(0);
}

}  // namespace
