// The swap at the end of every present: counted once per present, its result told to the video
// telemetry, timed into the dynamic-resolution ledger while that is on, and with
// PSX_PRESENT_TIMING beginning with 1 the gaps between swaps bucketed by milliseconds. The switch
// is read once, so the timing cases run as ctest entries of their own with the switch set ("1"
// and "yes"), each the process's only case, so its first swap is the process's first.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "gl_present_internal.h"
#include "gl_swap.h"

namespace {

class GlSwap : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_hooks(nullptr);
        GlTest::TearDown();
    }
};

std::vector<int> g_told;
void telemetry(int result) { g_told.push_back(result); }

TEST_F(GlSwap, EveryPresentSwapsOnce) {
    ASSERT_TRUE(start());
    ASSERT_EQ(gl_present_offscreen_window(64, 48), 1);
    const uint64_t before = gl_swaps_total();
    gl_renderer_present_blank();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_swaps_total() - before, 2u);
}

// Each swap of the window tells the video telemetry its result, once, through the host's hook;
// without the hook nothing is told and the swap still happens.
TEST_F(GlSwap, EachSwapTellsTheTelemetryItsResult) {
    ASSERT_TRUE(start());
    ASSERT_EQ(gl_present_offscreen_window(64, 48), 1);
    static const GlRendererHooks hooks = {.telemetry_present = telemetry};
    g_told.clear();
    gl_renderer_set_hooks(&hooks);
    gl_renderer_present_blank();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_told, (std::vector<int>{1, 1}));
    gl_renderer_set_hooks(nullptr);
    const uint64_t swaps = gl_swaps_total();
    gl_renderer_present_blank();
    EXPECT_EQ(g_told.size(), 2u);
    EXPECT_EQ(gl_swaps_total() - swaps, 1u);
}

std::vector<std::vector<int>> g_composed;
void composed(int backend, int scale, int sw, int sh, int ow, int oh, int a, int b) {
    g_composed.push_back({backend, scale, sw, sh, ow, oh, a, b});
    g_told.push_back(-1);   // marks where the composition came among the results
}

// Each swap is composed first: the OpenGL back end, the output scale, the last drawn present's
// source, the window's size and the picture's fitted size.
TEST_F(GlSwap, EachSwapComposesTheTelemetryBeforeItsResult) {
    ASSERT_TRUE(start(2));
    ASSERT_EQ(gl_present_offscreen_window(160, 90), 1);
    static const GlRendererHooks hooks = {.telemetry_present = telemetry, .telemetry_compose = composed};
    g_told.clear();
    g_composed.clear();
    gl_renderer_set_hooks(&hooks);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_blank();
    EXPECT_EQ(g_told, (std::vector<int>{-1, 1, -1, 1}));
    ASSERT_EQ(g_composed.size(), 2u);
    EXPECT_EQ(g_composed[0], (std::vector<int>{2, 2, 320, 240, 160, 90, 120, 90})) << "4:3 pillarboxed in 16:9";
    EXPECT_EQ(g_composed[1], (std::vector<int>{2, 2, 0, 0, 160, 90, 160, 90})) << "the blank fills the window";
}

// The host's ledger counts and times every plain present's swap while dynamic resolution is on,
// and none while it is off.
TEST_F(GlSwap, TheLedgerTakesSwapsOnlyWhileDynamicResolutionIsOn) {
    for (int on : {1, 0}) {
        gl_renderer_set_dynamic_resolution(on);
        ASSERT_TRUE(start(2));
        ASSERT_EQ(gl_present_offscreen_window(64, 48), 1);
        GlHostLedger before{}, after{};
        gl_renderer_host_ledger(&before);
        gl_renderer_present_blank();
        gl_renderer_present_blank();
        gl_renderer_host_ledger(&after);
        gl_renderer_set_dynamic_resolution(0);
        gl_renderer_shutdown();
        EXPECT_EQ(after.swaps - before.swaps, on ? 2u : 0u) << "on " << on;
        if (!on) {
            EXPECT_EQ(after.swap_ticks, before.swap_ticks);
        }
    }
}

TEST_F(GlSwap, AStallBetweenSwapsLandsInTheLastBucketOnlyWhenTimingIsOn) {
    const char *v = std::getenv("PSX_PRESENT_TIMING");
    if (!v) GTEST_SKIP() << "run by its ctest entries, with PSX_PRESENT_TIMING set";
    ASSERT_TRUE(start());
    uint64_t before[64], after[64];
    gl_swap_gaps(before);
    gl_window_swap();
    gl_swap_gaps(after);
    for (int i = 0; i < 64; i++) EXPECT_EQ(after[i], before[i]) << "the process's first swap is no gap: bucket " << i;
    gl_swap_gaps(before);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the stall itself
    gl_window_swap();
    gl_swap_gaps(after);
    const uint64_t expected_last = v[0] == '1' ? 1 : 0;
    EXPECT_EQ(after[63] - before[63], expected_last) << "PSX_PRESENT_TIMING=" << v;
    for (int i = 0; i < 63; i++) EXPECT_EQ(after[i], before[i]) << "bucket " << i;
}

}  // namespace
