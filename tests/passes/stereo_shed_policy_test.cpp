// The stereo shedding policy as tables: a streak of 8 sheds or 250 ms then a probe, the
// hysteresis band, the switches' clamps, and the budget's sources.
#include <gtest/gtest.h>

#include "stereo_shed_policy.h"

namespace {
StereoShedPolicy policy_at(double budget, double avg) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, budget);
    stereo_shed_policy_note_pair(&p, avg, 0, 1);
    return p;
}

// Asks at now, now + step, ... and returns the answers as a string of 1 (shed) and 0 (render).
std::string answers(StereoShedPolicy *p, int count, uint64_t now, uint64_t step) {
    std::string s;
    for (int i = 0; i < count; i++) s += stereo_shed_policy_should_shed(p, now + (uint64_t)i * step) ? '1' : '0';
    return s;
}

TEST(StereoShedPolicy, StreakEndsInAProbeAfterEightShedsOrTheProbeTime) {
    struct Case {
        uint64_t step_ms;
        const char *expected;
    } cases[] = {
        {1, "1111111101111111"},     // eight sheds, a probe, eight more
        {50, "11111011110"},   // 0..200 ms shed, 250 probes, the streak restarts there
        {300, "100"},   // past the probe time at once
    };
    for (const Case &c : cases) {
        StereoShedPolicy p = policy_at(20, 30);
        EXPECT_EQ(answers(&p, (int)std::string(c.expected).size(), 1000, c.step_ms), c.expected) << c.step_ms;
    }
    // After the probe the pair's cost replaces the average: 15 ms ends the streak, 25 keeps it.
    for (double probe : {15.0, 25.0}) {
        StereoShedPolicy p = policy_at(20, 30);
        EXPECT_EQ(answers(&p, 9, 1000, 1), "111111110");
        EXPECT_EQ(p.probe_pending, 1);
        stereo_shed_policy_note_pair(&p, probe, 1009, 1);
        EXPECT_EQ(p.avg_ms, probe);
        EXPECT_EQ(p.shedding, probe <= 20 ? 0 : 1);
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1010), probe <= 20 ? 0 : 1);
    }
}

TEST(StereoShedPolicy, HysteresisKeepsARunningStreakUntilTheAverageFallsBelowTheBand) {
    struct Case {
        double avg;
        int sheds;   // whether the running streak continues
    } cases[] = {{19.0, 1}, {18.5, 1}, {17.9, 0}, {10.0, 0}};
    for (const Case &c : cases) {
        StereoShedPolicy p = policy_at(20, 30);
        ASSERT_EQ(stereo_shed_policy_should_shed(&p, 100), 1);
        p.avg_ms = c.avg;
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 101), c.sheds) << c.avg;
        EXPECT_EQ(p.shedding, c.sheds) << c.avg;
    }
    // Not shedding, an average inside the band starts nothing.
    StereoShedPolicy calm = policy_at(20, 19);
    EXPECT_EQ(stereo_shed_policy_should_shed(&calm, 5), 0);
    EXPECT_EQ(calm.shedding, 0);
}

TEST(StereoShedPolicy, AverageStreakTimeAndAgeFollowThePairsNoted) {
    StereoShedPolicy p = policy_at(20, 10);
    stereo_shed_policy_note_pair(&p, 30, 40, 1);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 0.1 * 30 + 0.9 * 10);
    stereo_shed_policy_note_pair(&p, -5, 50, 0);   // a negative time counts as 0; not rendered
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 0.9 * (0.1 * 30 + 0.9 * 10));
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 70), 30u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 10), 0u);   // earlier than the last pair

    StereoShedPolicy s = policy_at(20, 30);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&s, 500), 0u);   // not shedding yet
    stereo_shed_policy_should_shed(&s, 500);
    stereo_shed_policy_should_shed(&s, 501);
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&s), 2u);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&s, 620), 120u);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&s, 400), 0u);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&s, 500 + 0x100000000ull), 0xFFFFFFFFu);
    stereo_shed_policy_reset(&s);
    EXPECT_EQ(s.shedding, 0);
    EXPECT_EQ(stereo_shed_policy_avg_ms(&s), 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&s, 600), 0);

    StereoShedPolicy off = policy_at(20, 30);
    stereo_shed_policy_configure(&off, "0", nullptr, nullptr, nullptr);
    EXPECT_EQ(stereo_shed_policy_should_shed(&off, 1), 0);
}

TEST(StereoShedPolicy, SwitchesAreClampedToTheirRanges) {
    struct Case {
        const char *shed, *probe, *streak, *hysteresis;
        int enabled;
        double probe_ms;
        uint32_t max_streak;
        double hyst;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 1, 250, 8, 0.9},   // unset: the defaults
        {"", "5", "0", "0.2", 0, 10, 1, 0.5},
        {"0ff", "x", "-3", "x", 0, 10, 1, 0.5},
        {"1", "6000", "0x20", "1.5", 1, 5000, 32, 1},
        {"yes", "99.5", "010", "0.75", 1, 99.5, 8, 0.75},   // octal 010
        {"on", "300", "1000", "1", 1, 300, 240, 1},
    };
    for (const Case &c : cases) {
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure(&p, c.shed, c.probe, c.streak, c.hysteresis);
        EXPECT_EQ(p.enabled, c.enabled) << (c.shed ? c.shed : "unset");
        EXPECT_DOUBLE_EQ(p.probe_ms, c.probe_ms) << (c.probe ? c.probe : "unset");
        EXPECT_EQ(p.max_streak, c.max_streak) << (c.streak ? c.streak : "unset");
        EXPECT_DOUBLE_EQ(p.hysteresis, c.hyst) << (c.hysteresis ? c.hysteresis : "unset");
    }
}

TEST(StereoShedPolicy, BudgetComesFromTheEnvironmentTheBridgeOrTheGuestFrame) {
    EXPECT_EQ(stereo_shed_budget_of("1000"), 0);
    EXPECT_EQ(stereo_shed_budget_of("999.5"), 999.5);
    EXPECT_EQ(stereo_shed_budget_of("0"), 0);
    EXPECT_EQ(stereo_shed_budget_of("fast"), 0);
    EXPECT_EQ(stereo_shed_budget_of(nullptr), 0);
    struct Case {
        double env, vr;
        uint32_t period;
        double budget;
        uint32_t source;
    } cases[] = {
        {0, 0, 2, 2 * 564480 / 33868.8 * 0.8, 0},   // about 26.67 ms
        {0, 11, 2, 11, 1},
        {999.5, 11, 2, 999.5, 2},
        {0, 0, 1, 564480 / 33868.8 * 0.8, 0},
    };
    for (const Case &c : cases) {
        uint32_t source = 9;
        EXPECT_DOUBLE_EQ(stereo_shed_budget_ms(c.env, c.vr, c.period, 564480, &source), c.budget);
        EXPECT_EQ(source, c.source);
    }
    uint32_t source = 0;
    EXPECT_NEAR(stereo_shed_budget_ms(0, 0, 2, 564480, &source), 26.67, 0.005);
}
}  // namespace
