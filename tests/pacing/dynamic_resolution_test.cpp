// The GPU-load controller on synthetic streams of 64 Hz samples (a window is 32 of them).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dynamic_resolution.h"

namespace {

constexpr double kInterval = 1.0 / 64;   // binary fractions keep the times exact

// Feeds whole windows: load is the busy share of each sample, late the late samples per window.
struct Stream {
    // The clock counts samples and ignores the elapsed argument, so 32 calls are exactly 0.5 s of
    // controller time even when some samples are late.
    DynresState s;
    long sample = 0;
    double now() const { return sample / 64.0; }
    int feed(double busy_share, double elapsed = kInterval) {
        const DynresSample x{kInterval, elapsed, busy_share * kInterval, 0};
        sample++;
        return dynres_sample(&s, now(), &x);
    }
    // The late samples come first in the window. Calls line up with the controller's windows only
    // while its window is empty at the start, which a gap or a hold can upset.
    int window(double load, int late) {
        int level = s.level;
        for (int i = 0; i < 32; i++) level = feed(load, i < late ? 1.2 * kInterval : kInterval);
        return level;
    }
};

TEST(DynresInit, ClampsTheFloorCeilingAndStart) {
    const struct {
        int floor, ceiling, start, want_floor, want_ceiling, want_level;
    } cases[] = {{0, 40, 50, 1, 32, 32}, {5, 3, 1, 3, 3, 3}, {2, 8, 5, 2, 8, 5}, {-4, 0, -2, 1, 1, 1}};
    for (const auto &c : cases) {
        DynresState s;
        EXPECT_STREQ(dynres_init(&s, nullptr, c.floor, c.ceiling, c.start), "start");
        EXPECT_EQ(s.floor, c.want_floor);
        EXPECT_EQ(s.ceiling, c.want_ceiling);
        EXPECT_EQ(s.level, c.want_level);
        // Zero is a valid load, so -1 stands for no previous window.
        EXPECT_EQ(s.prev_load, -1);
        EXPECT_DOUBLE_EQ(s.scaled_share, 0.6);
        EXPECT_DOUBLE_EQ(s.step_cost, 0.004);
    }
}

TEST(Dynres, BusyWindowsStepDownToTheHighestLevelPredictedUnderTarget) {
    Stream a;
    dynres_init(&a.s, nullptr, 1, 8, 4);
    // Only scaled_share, 0.6 of the load, follows the area; the rest stays fixed. From 4 to 3 that
    // is 0.4 + 0.6 x 9/16 = 0.7375, and from 4 to 2 it is 0.4 + 0.6 x 4/16 = 0.55.
    EXPECT_NEAR(dynres_predict(&a.s, 1.0, 4, 3), 0.7375, 1e-12);
    EXPECT_NEAR(dynres_predict(&a.s, 1.0, 4, 2), 0.55, 1e-12);
    EXPECT_NEAR(dynres_predict(&a.s, 1.0, 4, 1), 0.4375, 1e-12);
    // Level 0 has no area to scale from, so the load comes back unchanged.
    EXPECT_EQ(dynres_predict(&a.s, 0.7, 0, 3), 0.7);
    // Two late samples let a single busy window step. Level 3 is taken because its 0.7375 is
    // already under the target, so there is no need to go lower.
    EXPECT_EQ(a.window(1.0, 2), 3);
    EXPECT_STREQ(a.s.reason, "busy with late frames");
    EXPECT_EQ(a.s.downs, 1u);
    EXPECT_EQ(a.s.check_pending, 1);

    Stream b;
    dynres_init(&b.s, nullptr, 1, 8, 4);
    EXPECT_EQ(b.window(0.95, 1), 4) << "one late sample and no previous window: no step";
    EXPECT_EQ(b.window(1.0, 1), 3);
    EXPECT_STREQ(b.s.reason, "busy for two windows");
}

// A step down that does not lower the load: undone after a second, steps down blocked for a
// doubling time that starts again after five minutes without such a verdict.
TEST(Dynres, UselessStepsDownAreUndoneAndBlockedFor30To480Seconds) {
    Stream a;
    dynres_init(&a.s, nullptr, 1, 8, 4);
    std::vector<double> blocks;
    std::vector<double> undo_delays;
    double verdict_at = -1;
    int level = 4;
    while (a.now() < 1500) {
        const int before = level;
        // Level 3 costs 0.95 where about 0.74 was predicted, so the controller must judge the step
        // useless. Back at level 4 the load is 1.0 again and the cycle repeats once the block has
        // run out.
        level = a.window(level == 4 ? 1.0 : 0.95, 2);
        // nrb_verdict holds the time of the last verdict, so equality with now() picks out the
        // window that has just produced one.
        if (a.s.nrb_verdict == a.now() && verdict_at != a.now()) {
            verdict_at = a.now();
            blocks.push_back(a.s.down_blocked_until - a.now());
            EXPECT_STREQ(a.s.reason, "down step did not lower the load (not resolution-bound)");
        }
        // A rise from 3 to 4 is the undo, and its delay is measured from the verdict.
        if (before == 3 && level == 4) {
            EXPECT_STREQ(a.s.reason, "undo");
            undo_delays.push_back(a.now() - verdict_at);
        }
    }
    ASSERT_GE(blocks.size(), 6u);
    // The verdict after the 240 s block comes within 300 s of the last one and doubles to 480. The
    // next comes after more than 300 s, so the sequence starts again at 30. The first five blocks
    // take 930 s, which leaves room for the sixth in 1500 s.
    const double want[6] = {30, 60, 120, 240, 480, 30};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(blocks[i], want[i], 1e-9) << i;
    ASSERT_GE(undo_delays.size(), 6u);
    for (double d : undo_delays) EXPECT_NEAR(d, 1.0, 1e-9);
    EXPECT_GE(a.s.undos, 6u);
}

TEST(Dynres, RelapsesBlockSteppingUpFor10Then20Seconds) {
    Stream a;
    dynres_init(&a.s, nullptr, 1, 8, 4);
    double relapse_at[2] = {0, 0};
    for (int round = 0; round < 2; round++) {
        // Both loops share the guard, so a level that never moves ends in a failed assertion. The
        // second round also has to sit out the block left by the first before it can reach 5
        // again.
        int guard = 0;
        while (a.s.level != 5 && guard++ < 64000) a.feed(0.3);
        ASSERT_EQ(a.s.level, 5) << "headroom steps up into 5";
        const double up_at = a.now();
        // Two late samples in any 32 in a row.
        while (a.s.level == 5 && guard++ < 128000) a.feed(1.0, a.sample % 32 < 2 ? 1.2 * kInterval : kInterval);
        ASSERT_LT(a.s.level, 5);
        relapse_at[round] = a.now();
        EXPECT_LT(relapse_at[round] - up_at, 10) << "stepped down within the relapse window";
        EXPECT_EQ(a.s.relapses, (uint64_t)round + 1);
        // The second relapse comes within 60 s of the first, as checked below, and so doubles the
        // block.
        EXPECT_NEAR(dynres_up_blocked_s(&a.s, 5, a.now()), round == 0 ? 10 : 20, 1e-9);
    }
    EXPECT_LT(relapse_at[1] - relapse_at[0], 60);
    EXPECT_EQ(dynres_up_blocked_s(&a.s, 40, 0), 0);
}

TEST(Dynres, AGapHoldsForASecondAndDiscardsDropTheWindow) {
    Stream a;
    dynres_init(&a.s, nullptr, 1, 8, 4);
    for (int i = 0; i < 10; i++) a.feed(0.5);
    a.feed(0.5, 5 * kInterval);
    EXPECT_STREQ(a.s.reason, "gap");
    EXPECT_EQ(a.s.held_windows, 1u);
    EXPECT_EQ(a.s.win_samples, 0);
    const double gap_at = a.now();
    // These samples are busy and late and would step down if counted. The last one falls 1/64 s
    // short of the end of the hold.
    for (int i = 0; i < 63; i++) {
        a.feed(1.0, 1.2 * kInterval);
        EXPECT_EQ(a.s.win_samples, 0) << "held";
    }
    EXPECT_EQ(a.s.level, 4);
    // The first of the five is stamped exactly gap_at + 1 and already counts, which is why the
    // last is at 4/64 past it and the window holds five.
    for (int i = 0; i < 5; i++) a.feed(0.5);
    EXPECT_EQ(a.now(), gap_at + 1 + 4 / 64.0) << "held for exactly one second";
    EXPECT_EQ(a.s.win_samples, 5);
    const DynresSample discard{kInterval, kInterval, 0, 1};
    // The sample is passed directly and not through feed(), so the clock stays where it is. Its
    // last field asks for the discard, which drops the five samples and counts as one more held
    // window.
    dynres_sample(&a.s, a.now(), &discard);
    EXPECT_EQ(a.s.win_samples, 0);
    EXPECT_EQ(a.s.held_windows, 2u);
    dynres_hold(&a.s, a.now(), 2.0);
    EXPECT_DOUBLE_EQ(a.s.hold_until, a.now() + 2.0);
}

TEST(Dynres, ForcingPinsTheLevelUntilReleased) {
    Stream a;
    dynres_init(&a.s, nullptr, 1, 8, 4);
    EXPECT_EQ(dynres_force(&a.s, 40), 8);
    EXPECT_STREQ(a.s.reason, "forced");
    // Two hundred samples are more than six windows of overload, any of which would step down an
    // unforced controller.
    for (int i = 0; i < 200; i++) EXPECT_EQ(a.feed(1.0, 1.2 * kInterval), 8);
    EXPECT_EQ(a.s.win_samples, 0) << "a forced controller does not touch the window";
    EXPECT_EQ(dynres_force(&a.s, 0), 8);
    EXPECT_STREQ(a.s.reason, "force released");
    // From level 8, level 7 still predicts 0.4 + 0.6 x 49/64 = 0.86, while level 6 gives 0.7375
    // and is taken.
    EXPECT_EQ(a.window(1.0, 2), 6) << "released: the busy window steps down again";
    EXPECT_EQ(dynres_note_step_cost(&a.s, 0.014), 0.004);
    // The stored cost moves from 0.004 towards the noted 0.014 but does not jump to it. A negative
    // cost is answered with 0.
    EXPECT_NEAR(a.s.step_cost, 0.007, 1e-12);
    EXPECT_EQ(dynres_note_step_cost(&a.s, -1), 0);
}

// Random streams: the level stays within floor..ceiling and each step is followed by two closed
// windows before the next change.
TEST(Dynres, RandomStreamsKeepTheBoundsAndCheckEveryStep) {
    std::mt19937 rng(7);
    for (int run = 0; run < 20; run++) {
        Stream a;
        // The start may lie outside floor and ceiling, so the bounds below also cover the clamping
        // in dynres_init.
        const int floor = 1 + (int)(rng() % 4), ceiling = floor + (int)(rng() % 8);
        dynres_init(&a.s, nullptr, floor, ceiling, (int)(rng() % 40));
        uint64_t last_change_windows = 0;
        bool changed = false;
        int level = a.s.level;
        for (int i = 0; i < 32 * 400; i++) {
            const double load = std::uniform_real_distribution<double>(0, 1.3)(rng);
            const double elapsed = (rng() % 8 == 0 ? 1.15 : 1.0) * kInterval;
            const int now_level = a.feed(load, elapsed);
            ASSERT_GE(now_level, a.s.floor);
            ASSERT_LE(now_level, a.s.ceiling);
            if (now_level != level) {
                // Without this flag the first step would be measured against a change that did not
                // happen.
                if (changed) {
                    ASSERT_GE(a.s.windows, last_change_windows + 2) << "run " << run << " sample " << i;
                }
                changed = true;
                last_change_windows = a.s.windows;
                level = now_level;
            }
        }
    }
}

}  // namespace
