// The high-resolution window without GL: set-up's choice of window and scale, and the tile
// planner's ranges, merges, fits and its one refusal line.
#include <gtest/gtest.h>

#include <string>

#include "gl_scale.h"
#include "gl_tile_plan.h"

namespace {

struct WindowCase {
    const char *name;
    int requested, max_dim;
    const char *budget_env, *mode_env;
    int use, window, reason;
};

class GlWindowChoice : public ::testing::TestWithParam<WindowCase> {};

TEST_P(GlWindowChoice, WinsWhereTheFullSurfaceStops) {
    const WindowCase &c = GetParam();
    const uint64_t budget = gl_vram_budget_choose(c.budget_env);
    const ::GlScaleChoice full = gl_scale_choose(c.requested, c.max_dim, budget);
    const ::GlWindowChoice got = gl_window_choose(c.requested, full.scale, c.max_dim, budget, c.mode_env);
    EXPECT_EQ(got.use, c.use);
    EXPECT_EQ(c.use ? got.scale : full.scale, c.window);   // the full surface's scale without the window
    EXPECT_EQ(got.clamp_reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlWindowChoice,
    ::testing::Values(WindowCase{"limit_8192", 16, 8192, nullptr, nullptr, 1, 16, 0},
                      WindowCase{"limit_8192_off", 16, 8192, nullptr, "0", 0, 8, 0},
                      WindowCase{"budget_64", 8, 16384, "64", nullptr, 1, 7, GL_CLAMP_MEMORY_BUDGET},
                      WindowCase{"budget_64_off", 8, 16384, "64", "0", 0, 4, 0},
                      WindowCase{"limit_4096", 12, 4096, nullptr, nullptr, 1, 8, GL_CLAMP_TEXTURE_LIMIT},
                      WindowCase{"limit_4096_off", 12, 4096, nullptr, "0", 0, 4, 0},
                      WindowCase{"full_surface_enough", 4, 16384, nullptr, nullptr, 0, 4, 0},
                      WindowCase{"forced_at_the_full_scale", 4, 16384, nullptr, "1", 1, 4, 0},
                      WindowCase{"above_the_ceiling", 40, 0, "0", "1", 1, 32, GL_CLAMP_CEILING},
                      WindowCase{"one", 1, 4096, nullptr, "1", 0, 1, 0},
                      WindowCase{"nothing_fits", 8, 512, nullptr, "1", 0, 1, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(TilePlan, RangesRoundOutAndExistingTilesAreFound) {
    TilePlan p = tile_plan(nullptr, 0, 130, 450);
    ASSERT_EQ(p.tries, 1);
    EXPECT_EQ(p.span[0].x0, 128);
    EXPECT_EQ(p.span[0].x1, 512);
    const TileRange one[1] = {{0, 384}};
    p = tile_plan(one, 1, 0, 320);
    EXPECT_EQ(p.found, 0);
    EXPECT_EQ(p.tries, 0);
    p = tile_plan(one, 1, 1000, 2000);   // clipped to VRAM
    EXPECT_EQ(p.aligned.x0, 960);
    EXPECT_EQ(p.aligned.x1, 1024);
    EXPECT_EQ(tile_plan(one, 1, 500, 500).tries, 0);
    EXPECT_EQ(tile_plan(one, 1, -64, 0).tries, 0);
}

// Tiles [0, 320) and [512, 832), range [600, 900): the hull of all, then the overlapped tile
// with the range, then the range alone; a budget that refuses the first takes the second.
TEST(TilePlan, MergesAreTriedWidestFirst) {
    const TileRange two[2] = {{0, 320}, {512, 832}};
    const TilePlan p = tile_plan(two, 2, 600, 900);
    ASSERT_EQ(p.tries, 3);
    EXPECT_EQ(p.span[0].x0, 0);
    EXPECT_EQ(p.span[0].x1, 960);
    EXPECT_EQ(p.replace[0], 3u);
    EXPECT_EQ(p.span[1].x0, 512);
    EXPECT_EQ(p.span[1].x1, 960);
    EXPECT_EQ(p.replace[1], 2u);
    EXPECT_EQ(p.span[2].x0, 576);
    EXPECT_EQ(p.replace[2], 0u);
    const uint64_t budget = 50ull << 20;   // [0, 960) at 4x is 60 MiB; [512, 960) beside [0, 320) 48
    EXPECT_FALSE(tile_fits(two, 2, p.span[0], p.replace[0], 4, 0, budget));
    EXPECT_TRUE(tile_fits(two, 2, p.span[1], p.replace[1], 4, 0, budget));
    EXPECT_FALSE(tile_fits(two, 2, {0, 1024}, 3, 4, 2048, 0));   // 4096 columns past the limit
}

TEST(TilePlan, ATileCostsItsColourAndDepthStencil) {
    EXPECT_EQ(tile_bytes({0, 320}, 4), 320ull * 4 * 512 * 4 * 8);
    EXPECT_EQ(tile_bytes({0, 320}, 4) >> 20, 20u);
}

// Four tiles and a fifth disjoint range that no merge fits: refused, the line printed once.
TEST(TilePlan, AFifthRangeIsRefusedWithOneLine) {
    const TileRange four[4] = {{0, 64}, {128, 192}, {256, 320}, {384, 448}};
    const uint64_t budget = 20ull << 20;
    const TilePlan p = tile_plan(four, 4, 512, 576);
    ASSERT_EQ(p.tries, 2);   // nothing overlaps: the hull, then the range alone
    for (int i = 0; i < p.tries; i++) EXPECT_FALSE(tile_fits(four, 4, p.span[i], p.replace[i], 4, 0, budget));
    tile_refusal_reset();
    ::testing::internal::CaptureStdout();
    tile_note_refused(p.aligned, 4, 4, 16384, budget);
    tile_note_refused(p.aligned, 4, 4, 16384, budget);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "psxzorvek: GL high-resolution window [512,576) at 4x does not fit beside 4 tiles (GPU limit 16384, 20 "
              "MiB budget); that display presents at 1x\n");
    tile_refusal_reset();
}

}  // namespace
