// Frame generation joined to the render thread on llvmpipe: the replay hands every record to the
// capture and the presents to planning, the tick draws on the render thread, the frame
// boundary's record closes the real frame's cost for planning, and a borrow of the context
// breaks the capture until two whole frames have been captured again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_gen_internal.h"
#include "gl_fixture.h"
#include "gl_frame_gen_lockstep.h"
#include "gl_recorder.h"
#include "gl_renderer_frame_gen.h"
#include "gl_rth_internal.h"
#include "gl_present_internal.h"
#include "gl_swap.h"
#include "gpu_services.h"
#include "render_thread.h"

namespace {

// What the render thread saw, written there and read after the thread stopped.
struct Seen {
    std::mutex mu;
    int presents = 0;                 // present records replayed
    std::vector<int> drawn_at;        // the present count at each generated frame
    std::vector<double> t;
    int off_thread = 0;               // generated frames drawn off the render thread
};
Seen g_seen;

void count_presents(int op, RthReplayFlags) {
    if (op != RTH_PRESENT_VRAM) return;
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.presents++;
}

int record_draw(const FgDrawJob *job) {
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.drawn_at.push_back(g_seen.presents);
    g_seen.t.push_back(job->t);
    if (!rt_on_render_thread()) g_seen.off_thread++;
    return 1;
}

// One guest frame into buf through the recording table: the clear, then triangles of a scene
// coming closer each frame, each after its source record.
void draw_frame(const int buf[4], int frame, const GpuBackend &b = GL_RT_BACKEND) {
    b.set_draw_area(buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1);
    b.fill_rect(buf[0], buf[1], buf[2], buf[3], 0);
    for (int i = 0; i < 60; ++i) {
        uint32_t ids[3];
        float view[3][3], dist[3];
        int xs[3], ys[3];
        for (int k = 0; k < 3; ++k) {
            const int id = 3 * i + k;
            view[k][0] = (float)((id * 37) % 400 - 200);
            view[k][1] = (float)((id * 53) % 300 - 150);
            view[k][2] = (float)(1500 + (id * 71) % 900 - 20 * frame);
            dist[k] = 300;
            ids[k] = 0x1000u + (uint32_t)id;
            xs[k] = (int)std::lround(view[k][0] * 300 / view[k][2] + 160) + buf[0];
            ys[k] = (int)std::lround(view[k][1] * 300 / view[k][2] + 120) + buf[1];
        }
        if (&b == &GL_RT_BACKEND) gl_renderer_fg_source(ids, view, dist, xs, ys);
        b.draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], (uint16_t)(0x1F + i));
    }
}

class GlFrameGenJoin : public GlTest {
protected:
    void SetUp() override {
        lockstep_start();
        std::lock_guard<std::mutex> g(g_seen.mu);
        g_seen.presents = g_seen.off_thread = 0;
        g_seen.drawn_at.clear();
        g_seen.t.clear();
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        gl_frame_gen_set_draw(nullptr);
        rth_set_replay_probe(nullptr);
        gr_set_backend(0);
        GlTest::TearDown();
        fg_set_ops(nullptr);
        fg_state_reset();
        rt_set_clock(nullptr);
    }
    // The render thread with generation on (forced, so that a loaded host's timing does not
    // decide whether frames are planned), a 30 fps game on a 120 Hz display, in lockstep: each
    // VBlank is replayed whole, then the clock steps through its two refreshes, waiting at each
    // for the generated frame that is due.
    bool run(GlFgDrawFn draw = record_draw) {
        if (!start(1)) return false;
        rth_set_replay_probe(count_presents);
        return lockstep_generation_on(draw, 0);
    }
    std::vector<uint16_t> vram_now(void) {
        std::vector<uint16_t> out(kVramWords);
        GL_BACKEND.vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
    void vblank(const int buf[4]) {
        lockstep_vblank([buf] { gl_renderer_present_vram(buf[0], buf[1], buf[2], buf[3], 0, 0); });
    }
    // Guest frames alternating buffers, each shown for two VBlanks.
    void frames(int from, int count) {
        for (int f = from; f < from + count; ++f) {
            const int *buf = f % 2 ? kBufB : kBufA;
            draw_frame(buf, f);
            vblank(buf);
            vblank(buf);
        }
    }
};

TEST_F(GlFrameGenJoin, TheReplayCapturesPlansAndTheTickDrawsOnTheRenderThread) {
    if (!run()) return;
    uint64_t costs0[6];
    gl_renderer_render_thread_costs(costs0);
    frames(0, 8);
    gl_renderer_render_thread_stop();   // everything queued is replayed
    // Generated frames' timer queries never nest in the real frame's: its measurement pauses.
    EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
    const FgState &s = fg_state();
    EXPECT_EQ(s.src_seen, 8u * 60u);   // every source record reached the capture
    EXPECT_EQ(s.flips, 8u);
    EXPECT_EQ(s.dups, 8u);
    const FgList *newer = fg_list(fg_newer_slot());
    ASSERT_TRUE(newer->valid);
    EXPECT_EQ(newer->prims.count, 60u);
    EXPECT_EQ(newer->y, kBufB[1]);
    std::lock_guard<std::mutex> g(g_seen.mu);
    EXPECT_EQ(g_seen.presents, 16);
    // The buffers are known from the first two presents; frames 2 and 3 are the first whole
    // pair. From then on every flip planned and its first frame was drawn at once.
    ASSERT_FALSE(g_seen.drawn_at.empty());
    EXPECT_EQ(g_seen.off_thread, 0);
    EXPECT_EQ(*std::min_element(g_seen.drawn_at.begin(), g_seen.drawn_at.end()), 7);
    // Three frames a flip at a quarter, a half and three quarters of the interval (1 - t when
    // the fit's source is the older list).
    ASSERT_EQ(g_seen.drawn_at.size(), 5u * 3u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(g_seen.drawn_at[i], 2 * (3 + i / 3) + 1) << i;
        const double want = 0.25 * (1 + i % 3), t = fg_state().src_older ? 1 - g_seen.t[i] : g_seen.t[i];
        EXPECT_NEAR(t, want, 0.002) << i;
    }
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, g_seen.drawn_at.size());
    EXPECT_EQ(s.last_slots, 4);
    // With measurement off, generation alone has each frame's cost closed and handed to
    // planning; the generated frames' work is paused out of it.
    uint64_t costs[6];
    gl_renderer_render_thread_costs(costs);
    EXPECT_GE(costs[0] - costs0[0] + costs[5] - costs0[5], 8u);
    EXPECT_GT(s.real_ema, 0.0);
}

// The renderer's own drawing: generated frames are replayed into frame generation's surface and
// swapped, and the real frames' VRAM is what drawing the same frames directly gives.
TEST_F(GlFrameGenJoin, ReplayedFramesLeaveTheRealFramesVramAsDirectDrawingLeavesIt) {
    if (!run(nullptr)) return;
    gl_renderer_render_thread_sync("window");
    ASSERT_EQ(gl_present_offscreen_window(320, 240), 1);
    gl_renderer_render_thread_frame_boundary();
    const uint64_t swaps0 = gl_swaps_total();
    frames(0, 8);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(generated(), 15u);
    EXPECT_GE(gl_swaps_total() - swaps0, 15u);
    const std::vector<uint16_t> threaded = vram_now();
    gl_renderer_set_frame_generation(0);
    gr_set_backend(0);
    gl_renderer_shutdown();
    ASSERT_TRUE(start(1));
    gr_set_backend(1);
    for (int f = 0; f < 8; ++f) {
        const int *buf = f % 2 ? kBufB : kBufA;
        draw_frame(buf, f, GL_BACKEND);
    }
    const std::vector<uint16_t> direct = vram_now();
    EXPECT_EQ(std::memcmp(direct.data(), threaded.data(), kVramWords * 2), 0);
}

// A borrow in the middle of frame 4 (its records replayed, its first present applied directly):
// its second present finds the capture broken, and nothing is generated until frames 5 and 6
// have been captured whole.
TEST_F(GlFrameGenJoin, AfterABorrowTwoWholeFramesPassBeforeGenerationResumes) {
    if (!run()) return;
    frames(0, 4);
    draw_frame(kBufA, 4);
    gl_renderer_render_thread_sync("mid_frame");
    vblank(kBufA);
    vblank(kBufA);
    frames(5, 3);
    gl_renderer_render_thread_stop();
    std::lock_guard<std::mutex> g(g_seen.mu);
    // Presents 1..8 are frames 0-3, 9 is frame 4's second, 10..15 are frames 5-7.
    EXPECT_EQ(g_seen.presents, 15);
    auto drawn = [](int present) {
        return std::find(g_seen.drawn_at.begin(), g_seen.drawn_at.end(), present) != g_seen.drawn_at.end();
    };
    EXPECT_TRUE(drawn(7)) << "frame 3 generates";
    EXPECT_FALSE(drawn(9)) << "frame 4: the capture was broken";
    EXPECT_FALSE(drawn(10)) << "frame 5: the older list began before the borrow";
    EXPECT_TRUE(drawn(12)) << "frame 6: two whole frames";
    EXPECT_TRUE(drawn(14));
    EXPECT_STREQ(fg_state().noplan_why, "");
}

}  // namespace
