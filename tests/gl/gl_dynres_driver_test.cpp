// The dynamic-resolution driver on the OpenGL renderer (llvmpipe) with a 4x ceiling: frames
// made to cost twice their period step the scale down through the renderer's scale step, idle
// frames bring it back up, with the set-up line and the trace's step lines; a level pinned by
// PSX_DYNRES_FORCE and by the debug command is the renderer's level. The session's facts and
// the clock are the test's.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "debug_command_run.h"
#include "dynres.h"
#include "dynres_internal.h"
#include "gl_fixture.h"
#include "host_settings.h"
#include "psx_fake_clock.h"
#include "psx_test_tempdir.h"

namespace {

constexpr double kPeriod = 1.0 / 60.0;

class GlDynresDriver : public GlTest {
protected:
    void SetUp() override {
        clock.read_cost_ns = 0;
        dynres_set_hooks(nullptr);
        DynresHooks h = dynres_hooks();
        h.gl_active = [] { return 1; };
        h.game_started = [] { return 1; };
        h.fast_forward = [] { return 0; };
        h.no_display = [] { return 0; };
        h.resim = [] { return 0; };
        h.window_size = [](int *, int *) { return 0; };
        h.pacer_period_s = [] { return kPeriod; };
        h.display_lines = [] { return 1080; };
        dynres_set_hooks(&h);
        host_settings_reset_for_test();
        host_settings_update([](HostSettings &s) {
            s.video_dynres = 1;
            s.video_dynres_min = 240;
        });
        gl_renderer_set_dynamic_resolution(1);
    }
    void TearDown() override {
        unsetenv("PSX_DYNRES_FORCE");
        unsetenv("PSX_DYNRES_TRACE");
        dynres_set_hooks(nullptr);
        dynres_setup();   // off again (no session context), the trace closed
        host_settings_reset_for_test();
        gl_renderer_set_dynamic_resolution(0);
        GlTest::TearDown();
    }
    std::string setup(void) {
        testing::internal::CaptureStdout();
        dynres_setup();
        return testing::internal::GetCapturedStdout();
    }
    void tick(double elapsed, double idle) {
        clock.now += (uint64_t)(elapsed * 1e9 + 0.5);
        dynres_add_pacer_wait((uint64_t)(idle * 1e9 + 0.5));
        dynres_tick();
    }
    // Ticks until the renderer's scale is the level (at most limit frames): the frames taken.
    int run_until(int level, double elapsed, double idle, int limit) {
        for (int i = 0; i < limit; i++) {
            if (g_glr.hr_scale == level) return i;
            tick(elapsed, idle);
        }
        return -1;
    }

    PsxFakeClock clock;
};

TEST_F(GlDynresDriver, ACostlyFrameStepsDownThroughTheRendererAndIdleFramesStepBackUp) {
    PsxTempDir dir;
    const std::string path = (dir.path() / "trace.csv").string();
    setenv("PSX_DYNRES_TRACE", path.c_str(), 1);
    ASSERT_TRUE(start(4));
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    EXPECT_EQ(setup(), "psxzorvek: dynamic resolution on: 1x..4x (240..960 lines)\n");
    GlDynresStats before{};
    gl_renderer_dynres_stats(&before);
    // Past the game's entry hold, then frames that take twice their period.
    for (int i = 0; i < 6 * 60; i++) tick(kPeriod, kPeriod * 0.5);
    ASSERT_EQ(g_glr.hr_scale, 4);
    EXPECT_GT(run_until(1, 2 * kPeriod, 0, 120), 0) << "no step down";
    GlDynresStats down{};
    gl_renderer_dynres_stats(&down);
    EXPECT_EQ(down.level, 1);
    EXPECT_EQ(down.last_from, 4);
    EXPECT_EQ(down.last_to, 1);
    EXPECT_EQ(down.steps, before.steps + 1);
    // Frames that leave most of their period idle.
    EXPECT_GT(run_until(4, kPeriod, kPeriod * 0.9, 120 * 60), 0) << "no way back up";
    GlDynresStats up{};
    gl_renderer_dynres_stats(&up);
    EXPECT_EQ(up.level, 4);
    EXPECT_GE(up.steps, down.steps + 1);
    tick(kPeriod, kPeriod * 0.9);   // the trace's line for the last step
    dynres_set_hooks(nullptr);
    dynres_setup();
    std::ifstream in(path);
    std::vector<std::string> steps;
    for (std::string l; std::getline(in, l);)
        if (l.find(",,,,step ") != std::string::npos) steps.push_back(l.substr(l.find("step ")));
    // The scale step takes no time on the test's clock; the interval is the next frame's. Down
    // at once to the floor, then back up one level at a time.
    const std::vector<std::string> want = {
        "step 4->1 0.00 ms interval 16.67 ms", "step 1->2 0.00 ms interval 16.67 ms",
        "step 2->3 0.00 ms interval 16.67 ms", "step 3->4 0.00 ms interval 16.67 ms"};
    EXPECT_EQ(steps, want);
}

// PSX_DYNRES_FORCE=2 steps the renderer at set-up; the debug state shows level 2 pinned, and
// the debug command pins 1 and releases.
TEST_F(GlDynresDriver, AForcedLevelIsTheRenderersLevelInTheDebugState) {
    setenv("PSX_DYNRES_FORCE", "2", 1);
    ASSERT_TRUE(start(4));
    setup();
    EXPECT_EQ(g_glr.hr_scale, 2);
    const std::string state = debug_run_line("dynres", R"({"id":1})");
    EXPECT_NE(state.find(R"("ceiling":4,"floor":1,"level":2,"internal_lines":480,"forced":2,)"), std::string::npos)
        << state;
    EXPECT_EQ(debug_run_line("dynres_force", R"({"id":2,"scale":1})"), R"({"id":2,"ok":true,"level":1,"forced":1})");
    EXPECT_EQ(g_glr.hr_scale, 1);
    for (int i = 0; i < 60; i++) tick(2 * kPeriod, 0);
    EXPECT_EQ(g_glr.hr_scale, 1) << "pinned";
    EXPECT_EQ(debug_run_line("dynres_force", R"({"id":3,"scale":0})"), R"({"id":3,"ok":true,"level":1,"forced":0})");
    const std::string released = debug_run_line("dynres", R"({"id":4})");
    EXPECT_NE(released.find(R"("forced":0,)"), std::string::npos) << released;
    EXPECT_NE(released.find(R"("last_reason":"force released")"), std::string::npos) << released;
}

}  // namespace
