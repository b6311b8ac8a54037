#include "frame_gen_control.h"

#include <gtest/gtest.h>

namespace {

TEST(FgControl, SlotsAndPlansFollowTheRefreshesOneIntervalSpans) {
    const double vb = 1 / 59.94;
    struct Case {
        double interval, rate;
        int slots;
    } cases[] = {
        {vb, 59.94, 1},          // a game flipping every VBlank at the guest rate
        {2 * vb, 120, 4},        // 30 fps on 120 Hz
        {1.0, 2.03, 2},          // 1.5 % tolerance
        {1.0, 2.04, 3},
        {0, 120, 0},
        {1.0, 0, 0},
        {1.0, 1000, 64},
    };
    for (const Case &c : cases) EXPECT_EQ(fg_slots(c.interval, c.rate), c.slots) << c.interval << " " << c.rate;
    EXPECT_DOUBLE_EQ(fg_plan_hz(1.0, 2.03), 2.0);
    EXPECT_DOUBLE_EQ(fg_plan_hz(0, 120), 120);

    EXPECT_EQ(fg_plan(vb, 59.94, 0, 0.001, 0.85, 15), 0);       // one slot: nothing to fill
    EXPECT_EQ(fg_plan(2 * vb, 120, 0.004, 0.001, 0.85, 15), 3);  // at most slots - 1
    EXPECT_EQ(fg_plan(2 * vb, 120, 0.004, 0.001, 0.85, 2), 2);   // the ceiling
    EXPECT_EQ(fg_plan(2 * vb, 120, 0.004, 0.010, 0.85, 15), 2);  // what the cost leaves room for
    EXPECT_EQ(fg_plan(2 * vb, 120, 0.004, 0.015, 0.85, 15), 1);  // what the cost leaves room for
    EXPECT_EQ(fg_plan(2 * vb, 120, 0.03, 0.001, 0.85, 15), 0);   // no room after the real frame
    // Without an estimate one frame, when a third of the budgeted interval is free.
    const double budget = 2 * vb * 0.85;
    EXPECT_EQ(fg_plan(2 * vb, 120, budget * 2 / 3 - 1e-6, 0, 0.85, 15), 1);
    EXPECT_EQ(fg_plan(2 * vb, 120, budget * 2 / 3 + 1e-6, 0, 0.85, 15), 0);

    EXPECT_DOUBLE_EQ(fg_step_s(2 * vb, 120, 3), 1 / 120.0);
    EXPECT_DOUBLE_EQ(fg_step_s(0.1, 0, 4), 0.02);
    EXPECT_DOUBLE_EQ(fg_step_s(0.1, 0, 0), 0.1);
}

TEST(FgControl, DueTimesKeepTheCadenceUnlessHalfAStepLate) {
    EXPECT_EQ(fg_next_due(1000, 1000, 100), 1100u);
    EXPECT_EQ(fg_next_due(1000, 1049, 100), 1100u);   // late by under half a step
    EXPECT_EQ(fg_next_due(1000, 1050, 100), 1150u);   // later: re-anchored
    EXPECT_EQ(fg_next_due(1000, 990, 100), 1090u);    // early: re-anchored
    EXPECT_EQ(fg_next_due(0, 500, 100), 600u);
    EXPECT_DOUBLE_EQ(fg_clock_phase(100, 100, 400), 0.5);
    EXPECT_DOUBLE_EQ(fg_clock_phase(293, 100, 400), 393 / 400.0);
    EXPECT_EQ(fg_clock_phase(294, 100, 400), 0.0);    // 98.5 %: too late to show
    EXPECT_EQ(fg_clock_phase(100, 100, 0), 0.0);
}

TEST(FgControl, TheBreakerDoublesTripsWithinItsWindowUpToItsMaximum) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8.0, 2.0);
    EXPECT_TRUE(fg_breaker_open(&b, 0));
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10, "guest late"), 0.5);
    EXPECT_FALSE(fg_breaker_open(&b, 10.4));
    EXPECT_TRUE(fg_breaker_open(&b, 10.5));
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 11.0, "queue backed up"), 1.0);
    EXPECT_DOUBLE_EQ(b.open_until, 12.0);
    // A trip while closed counts and names itself, nothing else.
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 11.5, "guest late"), 12.0);
    EXPECT_EQ(b.trips, 3u);
    EXPECT_STREQ(b.last_reason, "guest late");
    EXPECT_DOUBLE_EQ(b.backoff, 1.0);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 20, "guest late"), 0.5);   // long after: initial again
    double now = 20.5, hold = 0;
    for (int i = 0; i < 10; ++i) {   // each trip right as the breaker opens
        hold = fg_breaker_trip(&b, now, "guest late");
        EXPECT_LE(hold, 8.0);
        now += hold;
    }
    EXPECT_DOUBLE_EQ(hold, 8.0);
}

TEST(FgControl, TheCeilingFallsBelowTheRunAndClimbsOneLevelPerStep) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2.0);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 15);
    fg_ceiling_trip(&c, 0, 5);   // nothing planned: no change
    EXPECT_EQ(fg_ceiling_get(&c, 5), 15);
    fg_ceiling_trip(&c, 3, 100);
    EXPECT_EQ(fg_ceiling_get(&c, 100), 2);
    FgCeiling probe = c;
    EXPECT_EQ(fg_ceiling_get(&probe, 125.9), 14);
    EXPECT_EQ(fg_ceiling_get(&c, 126), 15);
    fg_ceiling_trip(&c, 1, 200);   // one frame planned still lowers to 1
    EXPECT_EQ(fg_ceiling_get(&c, 200), 1);
}

TEST(FgControl, TheCostModelSkipsColdSamplesAndProbesAfterItsBackoff) {
    FgCostModel m;
    fg_cost_init(&m, 2.0, 16.0);
    EXPECT_EQ(fg_cost_estimate(&m, 0, 0.01), 0.0);
    fg_cost_cold(&m, 2);
    fg_cost_add(&m, 0.5, 0.01);
    fg_cost_add(&m, 0.5, 0.01);
    EXPECT_EQ(m.cold_skipped, 2u);
    EXPECT_EQ(m.ema, 0.0);
    fg_cost_add(&m, 0.02, 0.01);   // over budget
    EXPECT_DOUBLE_EQ(m.ema, 0.02);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 10, 0.01), 0.02);   // over since 10
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 11.9, 0.01), 0.02);
    EXPECT_EQ(fg_cost_estimate(&m, 12, 0.01), 0.0);            // a probe run
    EXPECT_EQ(m.probes, 1u);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 13, 0.01), 0.02);    // the probe waits for its sample
    fg_cost_add(&m, 0.03, 0.01);   // the probe was over budget too: the backoff doubles
    EXPECT_DOUBLE_EQ(m.backoff, 4.0);
    EXPECT_DOUBLE_EQ(m.ema, 0.03);
    fg_cost_add(&m, 0.005, 0.01);
    EXPECT_NEAR(m.ema, 0.8 * 0.03 + 0.2 * 0.005, 1e-12);
    m.cap_outliers = 1;
    const double before = m.ema;
    fg_cost_add(&m, 10.0, 0.0);    // capped at 4 x the average
    EXPECT_NEAR(m.ema, 0.8 * before + 0.2 * 4 * before, 1e-12);
    EXPECT_EQ(m.over_since, -1.0);
}

TEST(FgControl, ThePaceNoteFindsLateGuestFrames) {
    FgPace p{};
    const double step = 1 / 30.0, tol = 2 / 30.0;
    EXPECT_EQ(fg_pace_note(&p, 0, step, tol), 0);
    EXPECT_EQ(fg_pace_note(&p, step, step, tol), 0);
    EXPECT_EQ(fg_pace_note(&p, 2 * step + tol + 0.001, step, tol), 1);
    EXPECT_EQ(fg_pace_note(&p, 3 * step + tol + 0.001, step, tol), 0);   // re-anchored on the late one
    EXPECT_EQ(fg_pace_note(&p, 1, 0, tol), 0);
}

}  // namespace
