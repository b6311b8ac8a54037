// The frame loop's render-thread start with frame generation, through the render thread's hook
// table (a fake start and frame boundary), on an OpenGL renderer over EGL surfaceless.
#include "frame_gen_internal.h"
#include "gl_fixture.h"
#include "gl_renderer_frame_gen.h"
#include "gpu_services.h"
#include "host_frame_gen.h"
#include "host_present_cadence.h"
#include "host_settings.h"

namespace {

// The hook lambdas capture nothing, so they can reach only statics. These counts outlive a test,
// and SetUp zeroes them.
int s_started_frames, s_boundaries;
// The first hook stands in for the thread start and returns 1 for started, keeping the frames in
// flight it was handed. The second counts frame boundaries. Neither creates a thread.
const HostRenderThreadOps kStarts = {[](int frames) {
                                         s_started_frames = frames;
                                         return 1;
                                     },
                                     [] { s_boundaries++; }};
const HostRenderThreadOps kRefuses = {[](int) { return 0; }, nullptr};

class GlFrameGenHost : public GlTest {
protected:
    // Cadence, render-thread and generation state is process-wide, so it is reset before each
    // test. No OpenGL context is made here: a test that draws calls start() itself.
    void SetUp() override {
        fg_state_reset();
        host_cadence_reset_for_test();
        host_render_thread_reset();
        s_started_frames = s_boundaries = 0;
        set.render_thread = 1;
        set.frame_generation = 1;
        set.render_thread_frames = 3;
    }
    // The render thread stops first, while the context it uses still exists; GlTest::TearDown then
    // shuts the renderer down. Generation's own state is reset last, when nothing is left running
    // that could use it.
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        host_render_thread_set_ops(nullptr);
        host_render_thread_reset();
        host_cadence_reset_for_test();
        gr_set_backend(0);
        GlTest::TearDown();
        fg_set_ops(nullptr);
        fg_state_reset();
    }
    // Runs n frames of the host loop and returns what they printed. The backend is read again for
    // each frame, so gr_set_backend must come before this call. Google Test allows one stdout
    // capture at a time, so the caller must not hold one.
    std::string frames(int n) {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) host_render_thread_frame(set, gr_backend() == 1);
        return ::testing::internal::GetCapturedStdout();
    }
    HostSettings set;
};

// The OpenGL render thread itself: generation joins its replay, so the line says "on".
TEST_F(GlFrameGenHost, AStartedRenderThreadSwitchesGenerationOnAndConfiguresItEveryFrame) {
    if (!start(1)) return;
    gr_set_backend(1);
    g_cadence.host_refresh_hz = 120.0;
    // A period of about 33.37 ms, which planning receives as a rate: 1000 / period gives 29.97
    // again, within rounding.
    g_cadence.guest_frame_period_ms = 1000.0 / 29.97;
    const std::string out = frames(3);
    EXPECT_NE(out.find("psxzorvek: render thread on (OpenGL, 3 frame(s) in flight)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek: Smooth motion (frame generation) on (render thread, from surplus only)\n"),
              std::string::npos);
    EXPECT_EQ(out.find("not started"), std::string::npos);
    EXPECT_EQ(gl_renderer_frame_generation(), 1);
    EXPECT_EQ(gl_renderer_frame_generation_ready(), 1);
    EXPECT_DOUBLE_EQ(fg_state().refresh_hz.load(), 120.0);
    EXPECT_NEAR(fg_state().guest_hz.load(), 29.97, 1e-9);
    ::testing::internal::CaptureStdout();
    // frames() has already ended its own capture, so the closing totals need a new one. They are
    // zero because no frame here presented anything.
    host_render_thread_end();
    const std::string end = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(end.find("psxzorvek: Smooth motion: 0 generated frames, 0 held real frames shown\n"), std::string::npos)
        << end;
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
}

// A start that says yes without the OpenGL render thread behind it (a fake start): generation
// could not run, so it stays off and says so; the frames still go through the hooks.
TEST_F(GlFrameGenHost, AStartWithoutTheRenderThreadsReplayLeavesGenerationOff) {
    if (!start(1)) return;
    gr_set_backend(1);
    host_render_thread_set_ops(&kStarts);
    const std::string out = frames(3);
    EXPECT_NE(out.find("psxzorvek: render thread on (OpenGL, 3 frame(s) in flight)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek: Smooth motion (frame generation) needs the render thread; off\n"), std::string::npos);
    EXPECT_EQ(out.find("Smooth motion (frame generation) on"), std::string::npos);
    EXPECT_EQ(s_started_frames, 3);
    // One boundary per frame, the frame that started the thread included.
    EXPECT_EQ(s_boundaries, 3);
    EXPECT_EQ(gl_renderer_frame_generation(), 0);
}

TEST_F(GlFrameGenHost, WithoutARenderThreadGenerationStaysOffAndSaysWhy) {
    if (!start(1)) return;
    gr_set_backend(1);
    host_render_thread_set_ops(&kRefuses);
    const std::string out = frames(2);
    EXPECT_NE(out.find("psxzorvek: render thread requested but not started"), std::string::npos);
    EXPECT_NE(out.find("psxzorvek: Smooth motion (frame generation) needs the render thread; off\n"), std::string::npos);
    // Equal first and last positions mean a single match; the check above rules out both being
    // npos.
    EXPECT_EQ(out.find("not started"), out.rfind("not started"));   // tried once
    EXPECT_EQ(gl_renderer_frame_generation(), 0);
    // The software back end never starts it.
    host_render_thread_reset();
    // With a start that would succeed and record 3, a count still at 0 shows that the hook was not
    // called.
    host_render_thread_set_ops(&kStarts);
    gr_set_backend(0);
    frames(1);
    EXPECT_EQ(s_started_frames, 0);
}

TEST_F(GlFrameGenHost, GenerationPlansWithTheHighestRefreshWhenVsyncIsOff) {
    host_cadence_set_display_probe([](HostDisplayRefresh *out) { *out = HostDisplayRefresh{0, 60.0, 144.0}; });
    refresh_host_display_cadence(1, 1);
    // The refresh above has already stored the probe's answer, so the probe can go before the
    // values are read.
    host_cadence_set_display_probe(nullptr);
    ASSERT_DOUBLE_EQ(host_refresh_max_hz(), 144.0);
    set.video_vsync = 0;
    EXPECT_DOUBLE_EQ(host_frame_gen_refresh_hz(set), 144.0);
    set.video_vsync = 1;
    // Compared with the cadence's own rate rather than a number, since with vsync on that is the
    // rate to follow.
    EXPECT_DOUBLE_EQ(host_frame_gen_refresh_hz(set), g_cadence.host_refresh_hz);
}

}  // namespace
