// Planning plain passes, the cost model and the choice among generations, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_pass_gen.h"
#include "render_pass_plan.h"

namespace {
// Checks the arithmetic behind extra render passes through small tables of inputs and expected
// results. The planner turns a present schedule, a pass cost and a time budget into Q16 phases
// between two real frames. The cost model supplies that cost, and an estimate of 0 means it is
// unknown. The generation functions then choose which slot to write and which one or two images to
// show at a given time. plan() wraps the C interface with a buffer of 16 phases, so no case may
// ask for more than 16.
std::vector<uint32_t> plan(RenderPassPlan p, uint32_t *wanted = nullptr) {
    uint32_t phases[16] = {}, w = 0;
    const uint32_t n = render_pass_plan_phases(&p, phases, &w);
    if (wanted) *wanted = w;
    return std::vector<uint32_t>(phases, phases + n);
}

TEST(RenderPassPlan, PhasesAreQ16AndClamped) {
    // A phase is the fraction times 65536, kept within 1 to 65535. Tiny fractions would round to 0
    // and 0.9999999 to 65536, which are the real frames themselves.
    EXPECT_EQ(render_pass_phase_q16(0.5), 32768u);
    EXPECT_EQ(render_pass_phase_q16(1e-9), 1u);
    EXPECT_EQ(render_pass_phase_q16(0.9999999), 65535u);
}

// The first four numbers are the first present, the step, and the window's start and end; then
// come pass cost, budget and the caller's limit. With presents 1 to 5 in a window of 6, present 2
// gives 2/6 x 65536 = 21845. A negative budget sets no limit, and wanted still counts the presents
// that the budget turned away.
TEST(RenderPassPlan, PhasesFromTheScheduleTheBudgetAndTheCost) {
    const struct {
        const char *name;
        RenderPassPlan p;
        uint32_t wanted;
        std::vector<uint32_t> phases;
    } cases[] = {
        // Five presents in the frame, time for two passes: the phases at indices 1 and 3.
        {"5 wanted, 2 allowed", {1, 1, 0, 6, 1, 2, 16}, 5, {21845, 43691}},
        {"all wanted fit", {1, 1, 0, 6, 1, 5, 16}, 5, {10923, 21845, 32768, 43691, 54613}},
        {"no limit", {1, 1, 0, 3, 1, -1, 16}, 2, {21845, 43691}},
        {"caller takes one", {1, 1, 0, 3, 1, -1, 1}, 2, {43691}},
        // A present in the first 1/64 of the window is too close to the real frame.
        {"1/64 skip", {0.5, 32, 0, 64, 0, -1, 16}, 1, {33280}},
        {"first before the window", {-10, 1, 0, 2, 0, -1, 16}, 1, {32768}},
        {"no estimate, some budget: one pass to measure", {1, 1, 0, 4, 0, 0.01, 16}, 3, {32768}},
        {"no estimate, no budget (zero credit)", {1, 1, 0, 4, 0, 0, 16}, 3, {}},
        {"budget below one pass", {1, 1, 0, 4, 5, 4, 16}, 3, {}},
        {"first past the window", {9, 1, 0, 4, 0, -1, 16}, 0, {}},
        {"no step", {1, 0, 0, 4, 0, -1, 16}, 0, {}},
        {"not a number", {NAN, 1, 0, 4, 0, -1, 16}, 0, {}},
    };
    for (const auto &c : cases) {
        // Starts at 99 so that an expected 0 proves the planner wrote the count even when it
        // returned no phases.
        uint32_t wanted = 99;
        EXPECT_EQ(plan(c.p, &wanted), c.phases) << c.name;
        EXPECT_EQ(wanted, c.wanted) << c.name;
    }
    // Never more than 16 of 64 collected, picked evenly.
    uint32_t wanted = 0;
    // Of presents 1 to 99, the one at 1/100 falls inside the skipped first 1/64. The other 98
    // exceed the 64 that are collected, so wanted stops at 64.
    const std::vector<uint32_t> many = plan({1, 1, 0, 100, 0, -1, 16}, &wanted);
    EXPECT_EQ(wanted, 64u);
    EXPECT_EQ(many.size(), 16u);
}

TEST(RenderPassPlan, BudgetShareAndAverages) {
    EXPECT_DOUBLE_EQ(render_pass_budget(10, 6, 100, 0.5), 8);
    EXPECT_DOUBLE_EQ(render_pass_budget(300, -5, 100, 2), 100);   // at most the frame
    EXPECT_DOUBLE_EQ(render_pass_budget(10, 6, 0, 0.5), 0);
    const struct {
        const char *text;
        uint32_t share;
    } shares[] = {{nullptr, 80}, {"4", 80}, {"5", 5}, {"100", 100}, {"101", 80}, {"50%", 80}};
    // Only whole numbers from 5 to 100 count. Anything else falls back to 80 instead of being
    // clamped, so "101" gives 80 and not 100.
    for (const auto &s : shares) EXPECT_EQ(render_pass_budget_share(s.text), s.share) << (s.text ? s.text : "null");
    // An average of 0 means no history, so the first sample is taken whole. Later samples weigh a
    // quarter: 8 + (4 - 8) / 4 = 7. A negative sample leaves the average as it was.
    EXPECT_DOUBLE_EQ(render_pass_ema(0, 8), 8);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, 4), 7);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, -1), 8);
}

// Three samples are the fewest that yield an estimate, and three equal ones make it exactly ticks.
void warm(RenderPassCost &c, double ticks) {
    for (int i = 0; i < 3; i++) render_pass_cost_add(&c, ticks, 0);
}

// Plans until the model asks to warm up again; the count of plans it took.
int plans_until_rewarm(RenderPassCost &c) {
    // The bound of 2000 is over twice the longest period of 960, so a model that never asks fails
    // with -1 instead of hanging.
    for (int n = 1; n <= 2000; n++)
        if (render_pass_cost_note_plan(&c)) return n;
    return -1;
}

TEST(RenderPassPlan, CostModelWarmsUpAgainLessOftenWhileTheCostHolds) {
    RenderPassCost c{};
    // If this sample counted, the two below would complete a set of three and the estimate would
    // not be 0.
    render_pass_cost_add(&c, 50, 1);   // the pass allocated: not representative
    render_pass_cost_add(&c, 300, 0);
    render_pass_cost_add(&c, 100, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0);   // two samples: no estimate yet
    render_pass_cost_add(&c, 200, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 200);   // the median
    // Once warm, a sample moves the estimate by a quarter of the difference: 200 + (100 - 200) / 4
    // = 175.
    render_pass_cost_add(&c, 100, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 175);
    const int expected[] = {30, 60, 120, 240, 480, 960, 960};
    for (int period : expected) {
        EXPECT_EQ(plans_until_rewarm(c), period);
        EXPECT_EQ(render_pass_cost_estimate(&c), 0);
        // Warming up with the same 175 is what doubles the next period, up to 960.
        warm(c, 175);
    }
    EXPECT_EQ(plans_until_rewarm(c), 960);
    warm(c, 100);   // the cost really fell: back to 30
    EXPECT_EQ(plans_until_rewarm(c), 30);
}

TEST(RenderPassPlan, GenerationSlotsAndImageChoice) {
    const uint64_t stamps[3] = {7, 3, 5};
    // The first argument is the slot that must not be overwritten, and the mask marks slots in
    // use. A free slot wins; otherwise the lowest stamp among the others does.
    EXPECT_EQ(render_pass_generation_write(0, 0b001, stamps, 3), 1);
    EXPECT_EQ(render_pass_generation_write(1, 0b011, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_write(0, 0b111, stamps, 3), 1);   // oldest other slot
    EXPECT_EQ(render_pass_generation_write(1, 0b111, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_write(0, 0, stamps, 0), -1);
    // Slot 1 has the lowest stamp, 3, but its mask bit is clear, so slot 2 with 5 beats slot 0
    // with 7.
    EXPECT_EQ(render_pass_generation_oldest(0b101, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_image_cap(1920, 1440), 8u);   // 8.09 fit: image 0 and 7 passes
    EXPECT_EQ(render_pass_generation_image_cap(640, 480), 17u);
    EXPECT_EQ(render_pass_generation_image_cap(4096, 4096), 1u);
    EXPECT_EQ(render_pass_generation_image_cap(8192, 8192), 0u);
    EXPECT_EQ(render_pass_generation_image_cap(0, 480), 0u);

    // These phases are 0, 0.5 and 0.75. At 0.625 the weight is (0.625 - 0.5) / 0.25 = 0.5, unless
    // hold keeps the lower image alone. 0.7499 is close enough to snap to image 2.
    const uint32_t phases[3] = {0, 32768, 49152};
    const struct {
        double x;
        int hold, ok, lo, hi;
        double weight;
    } cases[] = {
        {0, 0, 1, 0, 0, 0},        {0.25, 0, 1, 0, 1, 0.5},  {0.5, 0, 1, 1, 1, 0},  // on an image: that image alone
        {0.625, 0, 1, 1, 2, 0.5}, {0.625, 1, 1, 1, 1, 0},   {0.7499, 0, 1, 2, 2, 0},
        {0.75, 0, 1, 2, 2, 0},    {3, 0, 1, 2, 2, 0},       {4, 0, 1, 2, 2, 0},
        {5, 0, 0, 0, 0, 0},       {NAN, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        int lo = -1, hi = -1;
        double w = -1;
        ASSERT_EQ(render_pass_gen_select_mode(phases, 3, c.x, c.hold, &lo, &hi, &w), c.ok) << c.x;
        if (!c.ok) continue;
        EXPECT_EQ(lo, c.lo) << c.x;
        EXPECT_EQ(hi, c.hi) << c.x;
        EXPECT_NEAR(w, c.weight, 1e-9) << c.x;
    }
    int lo, hi;
    double w;
    EXPECT_EQ(render_pass_select(phases, 3, 5, &lo, &hi, &w), 1);   // no 4-frame limit
    // An age of exactly 24 periods is still fresh, one tick more is not, and neither is a time
    // before the stamp.
    EXPECT_EQ(render_pass_stereo_pair_fresh(100, 100 + 24 * 10, 10), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(100, 101 + 24 * 10, 10), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(100, 99, 10), 0);
}
}  // namespace
