// The render-thread-cost controller on synthetic streams of 64 Hz samples (a window of 0.25 s is
// 16 of them).
#include <gtest/gtest.h>

#include <random>

#include "dynamic_resolution.h"

namespace {

// A power of two makes sixteen intervals add up to exactly 0.25 s, so a window closes on a known
// sample and hold times can be compared for equality.
constexpr double kInterval = 1.0 / 64;

// The clock is the sample count, not the elapsed argument: a sample that claims five intervals
// still moves now() by 1/64 s. The count goes up before the call, so the first sample is stamped
// 1/64.
struct Stream {
    DynrtState s;
    long sample = 0;
    double now() const { return sample / 64.0; }
    int feed(double load, double elapsed = kInterval, double backpressure = 0, int frames = 1) {
        const DynrtSample x{kInterval, elapsed, frames, load * kInterval, backpressure, 0, 0};
        sample++;
        return dynrt_sample(&s, now(), &x);
    }
    // Returns the level after the sixteenth sample. That is the verdict of one whole window only
    // if the controller's window was empty at the start; after a hold the two are out of step.
    int window(double load, double elapsed = kInterval, double backpressure = 0) {
        int level = s.level;
        for (int i = 0; i < 16; i++) level = feed(load, elapsed, backpressure);
        return level;
    }
};

DynrtParams no_descent(void) {
    // A descent window of zero leaves the fast descent unarmed, so a test sees plain steps of one
    // level.
    DynrtParams p;
    dynrt_default_params(&p);
    p.descent_window_s = 0;
    return p;
}

TEST(Dynrt, OverBudgetStepsAfterTwoWindowsAndOverTheIntervalAtOnce) {
    const DynrtParams p = no_descent();
    // Load 0.9 is over budget but still fits the interval, so it has to repeat; 1.2 cannot fit and
    // steps in its first window. The inner loop therefore runs once for 0.9 and not at all for
    // 1.2.
    const struct {
        double load;
        int windows_to_step;
        const char *reason;
    } cases[] = {{0.9, 2, "render cost over budget"}, {1.2, 1, "render cost over the interval"}};
    for (const auto &c : cases) {
        Stream a;
        dynrt_init(&a.s, &p, 1, 8, 8);
        EXPECT_EQ(a.s.descent_armed, 0);
        for (int w = 1; w < c.windows_to_step; w++) {
            EXPECT_EQ(a.window(c.load), 8) << c.load << ": the first window only counts";
            EXPECT_EQ(a.s.over, 1);
        }
        EXPECT_EQ(a.window(c.load), 7) << c.load;
        EXPECT_STREQ(a.s.reason, c.reason);
        EXPECT_EQ(a.s.fast_downs, 0u);
    }
}

TEST(Dynrt, AnArmedFastDescentJumpsByArea) {
    Stream a;
    EXPECT_STREQ(dynrt_init(&a.s, nullptr, 1, 8, 8), "start");
    EXPECT_EQ(a.s.descent_armed, 1);
    // Cost is taken to scale with the square of the level. Level 7 at 0.919 is refused and level 6
    // at 0.675 is accepted, so the budget lies between them. For load 50 even level 1 predicts 50
    // / 64 = 0.78, which does not fit either.
    EXPECT_EQ(dynrt_descent_target(&a.s, 1.2, 8), 6) << "49 x 1.2 / 64 = 0.919, 36 x 1.2 / 64 = 0.675";
    EXPECT_EQ(dynrt_descent_target(&a.s, 50, 8), 1) << "none fits: the floor";
    EXPECT_EQ(a.window(1.2), 6);
    EXPECT_STREQ(a.s.reason, "fast descent (predicted from area)");
    EXPECT_EQ(a.s.fast_downs, 1u);
    EXPECT_EQ(a.s.descent_used, 1);
}

TEST(Dynrt, AQueueFullWindowStepsDownAndBackpressureIsNoGap) {
    const DynrtParams p = no_descent();
    Stream a;
    dynrt_init(&a.s, &p, 1, 8, 6);
    // Load 0.5 alone gives no reason to step; the wait of one interval in every two does.
    EXPECT_EQ(a.window(0.5, 2 * kInterval, kInterval), 5) << "waited half the time";
    EXPECT_STREQ(a.s.reason, "queue full (render thread behind)");
    Stream b;
    dynrt_init(&b.s, &p, 1, 8, 6);
    // Five intervals less four spent waiting leave one, so the sample counts. The same five
    // without the wait empty the window and start a hold of one second.
    b.feed(0.5, 5 * kInterval, 4 * kInterval);
    EXPECT_EQ(b.s.win_samples, 1) << "a wait on the render thread is not a gap";
    b.feed(0.5, 5 * kInterval, 0);
    EXPECT_STREQ(b.s.reason, "gap");
    EXPECT_EQ(b.s.win_samples, 0);
    EXPECT_DOUBLE_EQ(b.s.hold_until, b.now() + 1.0);
}

TEST(Dynrt, AGuestBoundWindowTakesNoStepButGathersHeadroom) {
    Stream a;
    dynrt_init(&a.s, nullptr, 1, 8, 4);
    // Over budget (load 1.0) but the host ran at half speed without waiting on the render thread.
    EXPECT_EQ(a.window(1.0, 2 * kInterval), 4);
    EXPECT_EQ(a.s.guest_bound, 1);
    EXPECT_EQ(a.s.guest_bound_windows, 1u);
    EXPECT_STREQ(a.s.reason, "guest-bound (no step)");
    // A guest-bound window does not count as over budget, so it cannot pair up with a later one to
    // force a step.
    EXPECT_EQ(a.s.over, 0);
    Stream b;
    dynrt_init(&b.s, nullptr, 1, 8, 4);
    b.window(0.3, 2 * kInterval);
    EXPECT_EQ(b.s.guest_bound, 1);
    EXPECT_DOUBLE_EQ(b.s.headroom_s, 0.25) << "the predicted load one level up is low";
    // The guard ends the loop after 100 windows, so a controller that fails to climb fails the
    // test instead of hanging it.
    int guard = 0;
    while (b.s.level == 4 && guard++ < 100) b.window(0.3, 2 * kInterval);
    EXPECT_EQ(b.s.level, 5);
    EXPECT_STREQ(b.s.reason, "headroom");
}

TEST(Dynrt, ThinWindowsAndForcing) {
    Stream a;
    dynrt_init(&a.s, nullptr, 1, 8, 4);
    // Load 2.0 would step down at once, but only the first seven samples carry a measured frame.
    // The window closes as thin and the level stays.
    for (int i = 0; i < 16; i++) a.feed(2.0, kInterval, 0, i < 7 ? 1 : 0);
    EXPECT_EQ(a.s.thin_windows, 1u) << "7 measured frames in 16 samples";
    EXPECT_EQ(a.s.level, 4);
    EXPECT_EQ(dynrt_force(&a.s, 40), 8);
    for (int i = 0; i < 100; i++) EXPECT_EQ(a.feed(2.0), 8);
    EXPECT_EQ(a.s.win_samples, 0);
    // Releasing keeps the forced level 8 and does not go back to the 4 from before; the controller
    // carries on from there.
    EXPECT_EQ(dynrt_force(&a.s, -1), 8);
    EXPECT_STREQ(a.s.reason, "force released");
    dynrt_hold(&a.s, a.now(), 0.5);
    EXPECT_EQ(a.window(2.0), 8) << "held for half a second: two windows of samples are dropped";
    EXPECT_EQ(a.window(2.0), 8);
    // The hold ends 32 samples after it was set. The first 31 are dropped and the 32nd, stamped
    // exactly at hold_until, opens the new window.
    EXPECT_EQ(a.s.win_samples, 1) << "the sample at the hold's end counts";
    // With one sample already in, the window closes on the fifteenth of these. The default
    // parameters allow a fast descent, so the test asks for a drop and not for an exact level.
    EXPECT_LT(a.window(2.0), 8) << "over the interval once the hold is over";
    EXPECT_EQ(dynrt_up_blocked_s(&a.s, 9, a.now()), 0) << "no relapse: nothing blocked";
    EXPECT_EQ(dynrt_up_blocked_s(&a.s, 33, a.now()), 0);
}

// Two useless steps down (the cost did not fall): the second is undone and steps down blocked.
TEST(Dynrt, TwoUselessStepsDownAreUndone) {
    const DynrtParams p = no_descent();
    Stream a;
    dynrt_init(&a.s, &p, 1, 8, 8);
    EXPECT_EQ(a.window(1.2), 7);
    a.window(1.2);   // first window after the step: checking only
    EXPECT_EQ(a.s.level, 7);
    // The load stayed at 1.2 after the step from 8 to 7, so that step earns a strike. strike_level
    // keeps 8, the level from before it, as the place to return to.
    EXPECT_EQ(a.window(1.2), 6) << "the check ends with a strike and the step goes on";
    EXPECT_EQ(a.s.strike_armed, 1);
    EXPECT_EQ(a.s.strike_level, 8);
    a.window(1.2);
    // The return goes to strike_level and so takes back both steps at once, from 6 to 8.
    EXPECT_EQ(a.window(1.2), 8) << "the second useless step: back to the strike's level";
    EXPECT_STREQ(a.s.reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_DOUBLE_EQ(a.s.down_blocked_until - a.now(), 20);
    EXPECT_EQ(a.s.undos, 1u);
}

TEST(Dynrt, RandomStreamsKeepTheBoundsAndCheckEveryStep) {
    std::mt19937 rng(11);
    for (int run = 0; run < 20; run++) {
        Stream a;
        // The ceiling is at most seven above the floor, while the start is drawn from 0 to 39, so
        // many runs begin out of range and rely on the clamp in dynrt_init.
        const int floor = 1 + (int)(rng() % 4), ceiling = floor + (int)(rng() % 8);
        dynrt_init(&a.s, nullptr, floor, ceiling, (int)(rng() % 40));
        uint64_t last_change_windows = 0;
        bool changed = false;
        int level = a.s.level;
        for (int i = 0; i < 16 * 800; i++) {
            const double load = std::uniform_real_distribution<double>(0, 1.4)(rng);
            const double elapsed = (rng() % 6 == 0 ? 1.2 : 1.0) * kInterval;
            const double bp = rng() % 10 == 0 ? 0.3 * kInterval : 0;
            const int now_level = a.feed(load, elapsed, bp);
            ASSERT_GE(now_level, a.s.floor);
            ASSERT_LE(now_level, a.s.ceiling);
            if (now_level != level) {
                // The first change has no earlier one to keep its distance from.
                if (changed) {
                    // The first window after a step judges that step, so the next change can come
                    // with the second at the earliest.
                    ASSERT_GE(a.s.windows, last_change_windows + 2) << "run " << run << " sample " << i;
                }
                changed = true;
                last_change_windows = a.s.windows;
                level = now_level;
            }
        }
        // 12,800 samples make at most 800 windows. The lower bound shows that the late samples do
        // not count as gaps, and that the loop did not pass merely because no window closed.
        EXPECT_GT(a.s.windows, 700u);
    }
}

}  // namespace
