// Frame generation on llvmpipe: the renderer's seam (state at a list's start, the surfaces, the
// timer queries) under the capture and planning, with missing entry points and refused
// allocations injected through the entry-point table.
#include "frame_gen_internal.h"
#include "frame_gen_scene.h"
#include "gl_fixture.h"
#include "gl_renderer_frame_gen.h"
#include "render_thread.h"

namespace {

uint64_t s_fg_now;
uint64_t fg_clock(void) { return s_fg_now; }
std::vector<int> s_replayed;
void replay_present(int type, const void *, uint32_t) { s_replayed.push_back(type); }
std::vector<FgDrawJob> s_drawn;
int record_draw(const FgDrawJob *job) {
    s_drawn.push_back(*job);
    return 1;
}

void *no_timer_queries(const char *name, void *loaded) {
    return std::strcmp(name, "GenQueries") == 0 ? nullptr : loaded;
}

class GlFrameGen : public GlTest {
protected:
    void SetUp() override {
        s_fg_now = 1000000000ull;
        rt_set_clock(fg_clock);
        fg_state_reset();
        s_replayed.clear();
        s_drawn.clear();
        gl_frame_gen_set_replay_present(replay_present);
        gl_frame_gen_set_draw(record_draw);
    }
    void TearDown() override {
        gl_renderer_set_frame_generation(0);
        fg_set_ops(nullptr);
        fg_state_reset();
        gl_frame_gen_set_replay_present(nullptr);
        gl_frame_gen_set_draw(nullptr);
        rt_set_clock(nullptr);
        GlTest::TearDown();
    }
    // Frames of a 30 fps game on a 120 Hz display, each buffer presented twice; the largest
    // run planned.
    int run_frames(int count) {
        gl_renderer_frame_gen_configure(120.0, 59.94);
        gl_renderer_set_frame_generation(1);
        int most = 0;
        for (int f = 0; f < count; ++f) {
            const int *buf = f % 2 ? kFgBufB : kFgBufA;
            GL_BACKEND.set_draw_area(buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1);
            fg_scene_frame(buf, f);
            for (int p = 0; p < 2; ++p) {
                fg_scene_present(buf);
                if (fg_state().pending) most = std::max(most, fg_state().n);
                while (fg_state().pending) fg_tick(nullptr, fg_state().due > s_fg_now ? fg_state().due : s_fg_now);
                s_fg_now += (uint64_t)kFgVblankNs;
            }
            g_gl.Finish();   // the timer queries' results are ready by the next present
        }
        return most;
    }
};

TEST_F(GlFrameGen, ListsStartFromTheRenderersStateAndRunsGrowWithMeasuredCosts) {
    if (!start(2)) return;
    GL_BACKEND.set_semi_transparency(1, 2);
    const int most = run_frames(10);
    const FgList *l = fg_list(fg_newer_slot());
    ASSERT_TRUE(l->valid);
    EXPECT_EQ(l->state[0], 1);
    EXPECT_EQ(l->state[1], 2);
    EXPECT_EQ(l->state[12], kFgBufB[0]);   // the draw area of the buffer it was drawn into
    EXPECT_EQ(l->state[13], kFgBufB[1]);
    EXPECT_EQ(l->scale, 2);
    EXPECT_EQ(fg_state().qok, 1);
    EXPECT_GT(fg_state().cost.samples, 0u);
    EXPECT_EQ(fg_state().cost.cold_skipped, 2u);   // the new surface's first samples
    EXPECT_GT(most, 1);
    // Planning handed every real present to the replay, and the generated frames to the
    // drawing seam, each at its place in the interval.
    EXPECT_FALSE(s_replayed.empty());
    ASSERT_FALSE(s_drawn.empty());
    for (const FgDrawJob &job : s_drawn) {
        EXPECT_GT(job.t, 0.0);
        EXPECT_LT(job.t, 1.0);
    }
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, s_drawn.size());
}

TEST_F(GlFrameGen, WithoutTimerQueriesARunHasOneFrameAtMost) {
    gl_api_set_filter(no_timer_queries);
    if (!start(1)) return;
    EXPECT_EQ(run_frames(10), 1);
    EXPECT_EQ(fg_state().qok, 0);
    EXPECT_EQ(fg_state().cost.samples, 0u);
}

TEST_F(GlFrameGen, ASurfaceThatCannotBeMadeDrawsNothingAndTheRunGoesOn) {
    gl_api_set_filter(refusing_renderbuffers);
    g_refuse_renderbuffer_width = 0;
    if (!start(1)) return;
    g_refuse_renderbuffer_width = 1024;   // the frame-generation surface at 1x
    run_frames(6);
    g_refuse_renderbuffer_width = 0;
    EXPECT_GT(fg_state().flips, 0u);
    uint64_t generated = 1, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real);
    EXPECT_EQ(generated, 0u);
    EXPECT_GT(fg_state().last_n, 0);   // planned, but nothing could be drawn
    EXPECT_TRUE(s_drawn.empty());
    EXPECT_EQ(fg_state().cost.cold_skipped, 0u);   // no surface was made
}

// A list remembers the wide surface it was drawn with: its width and offset, the current wide
// target and the wide view, so that planning compares wide lists and the replay starts from them.
TEST_F(GlFrameGen, AListTakesTheWideSurfaceAndViewItStartedWith) {
    if (!start(1)) return;
    GL_BACKEND.wide_configure(424, 52);
    ASSERT_EQ(GL_BACKEND.wide_set_target(0), 1);
    GL_BACKEND.wide_set_view(1, 6, 2, 3);
    run_frames(4);
    const FgList *l = fg_list(fg_newer_slot());
    ASSERT_TRUE(l->valid);
    EXPECT_EQ(l->wide_w, 424);
    EXPECT_EQ(l->wide_off, 52);
    const int32_t want[6] = {1, 0, 1, 6, 2, 3};   // target on at base 0; view on, shift 6, pads 2 and 3
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l->state[18 + i], want[i]) << 18 + i;
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
}

}  // namespace
