/*
 * Checks the timing sums behind frame interpolation: a schedule that lays presents and blend
 * factors over the time of one source frame, and a tracker that derives the same kind of blend
 * position by counting vblanks between flips. A phase has to begin before presents can be drawn
 * from it, either by next, which hands one out and moves on, or by due, which repeats its answer
 * until consume is called. The schedule carries its chain end and next due time from phase to
 * phase, so the order of calls within a test matters. Expected times are worked out by hand from
 * 60 Hz and 144 Hz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame_interpolation.h"

namespace {

// Time units per second: a 60 Hz source frame lasts 16,666.67 of them and a 144 Hz present
// 6,944.44.
constexpr double kUnits = 1000000;

TEST(FrameInterpolation, SixtyToOneFortyFourLaysTwoPresentsAndContinuesTheTimeLine) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000000, kUnits, 60, 144, 0, 1), 1);
    EXPECT_NEAR(s.phase_end, 1016666.6667, 1e-3);
    EXPECT_NEAR(s.present_interval, 6944.4444, 1e-3);
    // Times are kept as fractions and rounded to the nearest unit on the way out, so rounding
    // errors do not add up: 1,016,666.67 gives 1016667 and the first present at 1,006,944.44 gives
    // 1006944.
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 1016667u);
    uint64_t due = 0;
    float blend = -1;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000, &due, &blend), 1);
    EXPECT_EQ(due, 1006944u);
    EXPECT_NEAR(blend, 6944.4444 / 16666.6667, 1e-6);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 1006944, &due, &blend), 1);
    EXPECT_EQ(due, 1013889u);
    EXPECT_NEAR(blend, 2 * 6944.4444 / 16666.6667, 1e-6);
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 1013889, &due, &blend), 0) << "1,020,833 lies past the end";
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1016700, kUnits, 60, 144, 0, 1), 1);
    // The call came 33 units after the chain end, yet the phase starts at the chain end, so small
    // delays of the caller do not shift the time line.
    EXPECT_NEAR(s.phase_start, 1016666.6667, 1e-3) << "the phase continues from the chain end";
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 1016700, &due, &blend), 1);
    // Presents keep their own 144 Hz spacing across the border: 1,013,888.89 + 6,944.44 =
    // 1,020,833.33. Counting from the new phase start would have given 1,023,611.
    EXPECT_EQ(due, 1020833u);
}

TEST(FrameInterpolation, ALatePhaseStartsAfreshAndMissedPresentsAreSkipped) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000000, kUnits, 60, 144), 1);
    // The chain ends at 1,016,666.67 and four source intervals later is 1,083,333.33. This time is
    // about 12 units beyond that, just enough to drop the old chain.
    const uint64_t late = 1016667 + 4 * 16667 + 10;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, kUnits, 60, 144), 1);
    EXPECT_DOUBLE_EQ(s.phase_start, (double)late);
    EXPECT_NEAR(s.next_due, late + 6944.4444, 1e-3);
    // Within four intervals it continues, and the due time catches up to at most one overdue.
    FrameInterpolationSchedule c{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&c, 1000000, kUnits, 60, 144), 1);
    ASSERT_EQ(frame_interpolation_schedule_begin(&c, 1040000, kUnits, 60, 144), 1);
    EXPECT_NEAR(c.phase_start, 1016666.6667, 1e-3);
    // The two bounds together leave one present of the 144 Hz chain, 1,034,722: the earlier ones
    // are skipped and 1,041,667 is still to come.
    EXPECT_LE(c.next_due, 1040000.0);
    EXPECT_GT(c.next_due + c.present_interval, 1040000.0);
}

TEST(FrameInterpolation, RefusedPhasesLeaveAnInactiveSchedule) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The rows cover a source faster than the display, rates outside the accepted range, values
    // that are not finite, and unusable units. With 100 units a second, a 144 Hz interval would be
    // 0.69 of a unit. NaN needs its own row because every ordered comparison with it is false, so
    // a check for too low or too high lets it pass.
    const struct {
        double units, source, present;
    } cases[] = {{kUnits, 150, 144}, {kUnits, 60, 1001}, {0, 60, 144},      {kUnits, 0.5, 144},
                 {kUnits, nan, 144}, {kUnits, 60, inf},  {100, 60, 144}, {kUnits, 1001, 1001}};
    for (const auto &c : cases) {
        FrameInterpolationSchedule s{};
        // The schedule is made active first, so the zeros below show that a refused phase clears
        // the old state and does not just leave it alone.
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, kUnits, 60, 144), 1);
        EXPECT_EQ(frame_interpolation_schedule_begin_phase(&s, 5000, c.units, c.source, c.present, 0, 1), 0)
            << c.units << " " << c.source << " " << c.present;
        EXPECT_EQ(s.chain_end + s.next_due + s.phase_start + s.phase_end + s.present_interval, 0.0);
        uint64_t due;
        EXPECT_EQ(frame_interpolation_schedule_next(&s, 6000, &due, nullptr), 0);
        EXPECT_EQ(frame_interpolation_schedule_due(&s, 6000, 1e12, &due), 0);
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    }
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 0, kUnits, 60, 144), 0);
    EXPECT_EQ(frame_interpolation_schedule_next(nullptr, 0, nullptr, nullptr), 0);
}

TEST(FrameInterpolation, BlendBoundsAreClampedAndNeverFall) {
    // Both bounds are limited to 0 to 1, and an end below the start is raised to the start: 0.5
    // and 0.25 become 0.5 and 0.5, so the picture holds still and does not run backwards.
    const struct {
        double b0, b1, start, end;
    } cases[] = {{0.5, 0.25, 0.5, 0.5}, {0, 0.5, 0, 0.5}, {2, 3, 1, 1}, {-1, 0, 0, 0}, {0.25, 0.75, 0.25, 0.75}};
    for (const auto &c : cases) {
        FrameInterpolationSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000000, kUnits, 60, 120, c.b0, c.b1), 1);
        EXPECT_DOUBLE_EQ(s.blend_start, c.start) << c.b0 << " " << c.b1;
        EXPECT_DOUBLE_EQ(s.blend_end, c.end) << c.b0 << " " << c.b1;
        float blend;
        // The due time may be left out by passing null. At 120 Hz the first present falls 8,333
        // units into a phase of 16,667, hence the factor 0.5 below.
        ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000, nullptr, &blend), 1);
        EXPECT_NEAR(blend, c.start + (c.end - c.start) * 0.5, 1e-6) << "60 to 120: the one present is half way";
    }
}

TEST(FrameInterpolation, DueIsNotConsumedUntilTheCallerPresents) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000000, kUnits, 60, 144), 1);
    uint64_t due = 0;
    // The third argument is the latest due time the caller accepts; 1e12 is far beyond these times
    // and so sets no limit.
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1006000, 1e12, &due), 0) << "not yet";
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 1007000, 1e12, &due), 1);
    EXPECT_EQ(due, 1006944u);
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 1007000, 1e12, &due), 1);
    EXPECT_EQ(due, 1006944u) << "still due";
    // Consuming moves on to the next present at 1,013,889, which is not due at 1,007,000.
    frame_interpolation_schedule_consume(&s);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1007000, 1e12, &due), 0);
    // Far behind: the older due presents are dropped up to the limit.
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 1030000, 1030000, &due), 1);
    // Of the presents at 1,013,889, 1,020,833 and 1,027,778 the newest one is returned. It lies
    // past the phase end of 1,016,667: unlike next, due is bounded by the caller's limit and not
    // by the phase.
    EXPECT_EQ(due, 1027778u);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1030000, 1010000, &due), 0) << "beyond the limit";
}

// Blend position at a vblank and the one expected at the vblank after it, as shares of the frame.
struct Vblank {
    double phase, next;
};

// Flags a flip on vblank 0 and then once every frame_len vblanks. The tracker is not reset here,
// so the caller has to do it between two rates.
std::vector<Vblank> run(FrameFlipTracker *t, int frame_len, int vblanks) {
    std::vector<Vblank> out;
    for (int v = 0; v < vblanks; v++) {
        Vblank b;
        frame_flip_tracker_vblank(t, v % frame_len == 0, &b.phase, &b.next);
        out.push_back(b);
    }
    return out;
}

TEST(FrameFlipTracker, ThirdsForEveryThirdVblankAndPeriodFourForSeven) {
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    EXPECT_EQ(t.period, 1u);
    std::vector<Vblank> v = run(&t, 3, 12);
    EXPECT_EQ(t.period, 3u);
    // The period is learned from the distance between two flips. Before the second flip at vblank
    // 3 it is still the 1 set by the reset, so the first three entries are left out.
    for (int i = 3; i < 12; i++) {   // from the second flip on
        const int k = i % 3;
        EXPECT_NEAR(v[i].phase, k / 3.0, 1e-12) << i;
        EXPECT_NEAR(v[i].next, (k + 1) / 3.0, 1e-12) << i;
    }
    frame_flip_tracker_reset(&t);
    v = run(&t, 7, 28);
    EXPECT_EQ(t.period, 4u);
    // The period stops at 4 for a frame of seven vblanks, so the blend is complete after four and
    // then rests at 1 until the next flip.
    const double want[7][2] = {{0, .25}, {.25, .5}, {.5, .75}, {.75, 1}, {1, 1}, {1, 1}, {1, 1}};
    for (int i = 7; i < 28; i++) {
        EXPECT_NEAR(v[i].phase, want[i % 7][0], 1e-12) << i;
        EXPECT_NEAR(v[i].next, want[i % 7][1], 1e-12) << i;
    }
    EXPECT_EQ(t.flips, 4u);
}

TEST(FrameFlipTracker, CountsAndNullTrackers) {
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    double ph = -1, next = -1;
    // The result is the number of vblanks since the flip or reset: 0, then 1, and 0 again when a
    // flip arrives.
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &ph, &next), 0) << "right after a reset";
    EXPECT_EQ(ph, 0);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &ph, &next), 1);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &ph, &next), 0);
    // There is no earlier flip to measure from, so the vblanks counted since the reset do not
    // become a period.
    EXPECT_EQ(t.period, 1u) << "the first flip keeps the period";
    // A tracker that was zeroed but not reset has period 0; it is raised to 1 before it can serve
    // as a divisor.
    FrameFlipTracker zero{0, 0, 0};
    frame_flip_tracker_vblank(&zero, 0, nullptr, nullptr);
    EXPECT_EQ(zero.period, 1u);
    // Without a tracker the outputs are still written, as the full step from 0 to 1.
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &ph, &next), 0);
    EXPECT_EQ(ph, 0);
    EXPECT_EQ(next, 1);
    // Both counters start at their largest value and have to stay there. If the vblank count
    // wrapped to 0, a long still picture would look like a fresh flip.
    FrameFlipTracker full{65535, 2, 0xFFFFFFFFu};
    frame_flip_tracker_vblank(&full, 0, nullptr, nullptr);
    EXPECT_EQ(full.vblanks, 65535u);
    frame_flip_tracker_vblank(&full, 1, nullptr, nullptr);
    EXPECT_EQ(full.flips, 0xFFFFFFFFu);
    EXPECT_EQ(full.period, 4u);
}

TEST(FrameFlipTracker, ANewFrameIsAFlagOrAMovedOrigin) {
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 10, 20, 10, 20), 0);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 11, 20, 10, 20), 1);
    // The origin moved backwards here, so a difference in either direction counts, and one
    // coordinate is enough.
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 10, 19, 10, 20), 1);
    EXPECT_EQ(frame_flip_is_new_frame(1, 0, 0, 10, 20, 10, 20), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 1, 0, 10, 20, 10, 20), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 1, 10, 20, 10, 20), 1);
}

}  // namespace
