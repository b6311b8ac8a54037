// The swap at the end of every present: counted once per present, and with PSX_PRESENT_TIMING
// beginning with 1 the gaps between swaps bucketed by milliseconds. The switch is read once, so
// the timing cases run as ctest entries of their own with the switch set ("1" and "yes"), each
// the process's only case, so its first swap is the process's first.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gl_fixture.h"
#include "gl_present_internal.h"
#include "gl_swap.h"

namespace {

class GlSwap : public GlTest {};

TEST_F(GlSwap, EveryPresentSwapsOnce) {
    ASSERT_TRUE(start());
    ASSERT_EQ(gl_present_offscreen_window(64, 48), 1);
    const uint64_t before = gl_swaps_total();
    gl_renderer_present_blank();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_swaps_total() - before, 2u);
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
