// The host clock's sleeps, the deadline wait and the frame pacer against a fake clock.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <random>
#include <thread>

#include "frame_pacing.h"
#include "host_deadline.h"
#include "host_time.h"
#include "psx_fake_clock.h"

namespace {

// Checks the host sleeps, the bounded wait for a deadline and the frame pacer, mostly on a fake
// clock whose time the tests can set and whose sleeps they can inspect. Two of the sleep tests run
// on the real system instead, one for the elapsed time and one for the thread's timer slack. The
// pacer keeps its state in a deadline owned by the caller: a call with 0 anchors it, and later
// calls wait for it and move it on by one period, or anchor it anew when the frame is far too
// late.
constexpr double kNtscMs = 1000.0 / (60000.0 / 1001.0);
// Truncated to 16683333 whole nanoseconds; the tests compare deadlines exactly, so this must round
// as the pacer does.
constexpr uint64_t kNtscTicks = (uint64_t)(kNtscMs / 1000.0 * 1e9);

TEST(HostSleep, ZeroIsNoSleepAndLongSleepsAreClamped) {
    PsxFakeClock clock;
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    EXPECT_TRUE(clock.sleeps_us.empty());
    // 2000000 ms would be 2000 s; the clamp cuts it to 1000 s, recorded as 1000000000
    // microseconds.
    psx_host_sleep_ms(2000000);
    psx_host_sleep_micros(250);
    ASSERT_EQ(clock.sleeps_us.size(), 2u);
    EXPECT_EQ(clock.sleeps_us[0], 1000000000u);
    EXPECT_EQ(clock.sleeps_us[1], 250u);
}

TEST(HostSleep, SystemClockSleepsAtLeastTheAskedTime) {
    const uint64_t t0 = psx_host_counter();
    psx_host_sleep_micros(2000);
    const uint64_t dt = psx_host_counter() - t0;
    EXPECT_GE(dt, 2000000u);
    // The upper bound of half a second is loose because a busy host may wake the thread late.
    EXPECT_LT(dt, 500000000u);
    EXPECT_EQ(psx_host_counter_frequency(), 1000000000u);
    EXPECT_EQ(psx_host_mono_ms(), psx_host_counter() / 1000000u);
}

long thread_timer_slack_ns() { return prctl(PR_GET_TIMERSLACK, 0ul, 0ul, 0ul, 0ul); }

TEST(HostSleep, EveryThreadSleepsWithTheSmallestTimerSlack) {
    long before = 0, after = 0;
    // Timer slack belongs to a thread, so a thread of its own keeps the 50000 ns setting away from
    // the other tests.
    std::thread t([&] {
        prctl(PR_SET_TIMERSLACK, 50000ul, 0ul, 0ul, 0ul);   // a thread inherits its creator's slack
        before = thread_timer_slack_ns();
        psx_host_sleep_micros(10);
        after = thread_timer_slack_ns();
    });
    t.join();
    ASSERT_EQ(before, 50000);
    EXPECT_EQ(after, 1);
}

struct SliceCase {
    const char *name;
    uint64_t now, deadline, freq, max;
    unsigned want_us, want_ms;
};

class DeadlineSlice : public ::testing::TestWithParam<SliceCase> {};

// The microsecond form takes the nearest of the deadline, max and one second, then leaves 200 us
// to spin: 16683 gives 16483. With 300 us or less it does not sleep at all. The millisecond form
// drops the fraction and one more millisecond, so 16683 gives 15, and it has no one-second cap.
TEST_P(DeadlineSlice, SleepsLeaveTheSpinMargin) {
    const SliceCase &c = GetParam();
    EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, c.freq, c.max), c.want_us);
    EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.max), c.want_ms);
}

// Frequency 1 MHz: one tick is one microsecond.
INSTANTIATE_TEST_SUITE_P(Cases, DeadlineSlice, ::testing::Values(
    SliceCase{"passed", 500, 500, 1000000, 100000, 0, 0},
    SliceCase{"no_freq", 0, 500, 0, 100000, 0, 0},
    SliceCase{"no_max", 0, 5000, 1000000, 0, 0, 0},
    SliceCase{"spin_300", 0, 300, 1000000, 100000, 0, 0},
    SliceCase{"sleep_301", 0, 301, 1000000, 100000, 101, 0},
    SliceCase{"frame", 0, 16683, 1000000, 100000, 16483, 15},
    SliceCase{"max_caps", 0, 16683, 1000000, 5000, 4800, 4},
    SliceCase{"one_second_caps", 0, 5000000, 1000000, 10000000, 999800, 4999},
    SliceCase{"two_ms", 0, 2000, 1000000, 100000, 1800, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(HostWaitUntil, LandsOnTheDeadlineAndNeverWaitsBeyondMax) {
    PsxFakeClock clock;
    // Each clock read costs 100 ns, so spinning moves time on, and the limit of 1000 ns past the
    // deadline allows about ten reads.
    clock.read_cost_ns = 100;
    const uint64_t f = psx_host_counter_frequency();
    EXPECT_EQ(psx_host_wait_until(0, f, 1000), 0u);
    EXPECT_EQ(psx_host_wait_until(clock.now - 1, f, 1000000), 0u);

    uint64_t deadline = clock.now + 5000000;  // 5 ms
    psx_host_wait_until(deadline, f, 20000000);
    EXPECT_GE(clock.now, deadline);
    EXPECT_LT(clock.now, deadline + 1000);
    // The first recorded sleep is 5000 us less the 200 us spin margin; the two calls above must
    // not have slept.
    EXPECT_EQ(clock.sleeps_us.front(), 4800u);

    const uint64_t start = clock.now;
    psx_host_wait_until(start + 50000000, f, 2000000);  // 50 ms ahead, max 2 ms
    EXPECT_LT(clock.now, start + 2100000);
    EXPECT_GE(clock.now, start + 2000000);
}

struct PacerCase {
    const char *name;
    int late_periods;    // how far past the deadline the frame arrives; -1: half a period early
    bool anchored;
    bool want_reanchor;  // deadline = now + period
    bool want_wait;
};

class PacerStep : public ::testing::TestWithParam<PacerCase> {};

TEST_P(PacerStep, AnchorsCatchesUpOrReanchors) {
    const PacerCase &c = GetParam();
    PsxFakeClock clock;
    uint64_t deadline = 0;
    if (c.anchored) {
        frame_pacer_wait(&deadline, kNtscMs);
        // Time is set directly rather than slept, so sleeps_us holds nothing but the pacer's own
        // waits.
        if (c.late_periods >= 0) clock.now = deadline + c.late_periods * kNtscTicks;
        else clock.now = deadline - kNtscTicks / 2;
    }
    // Taken before the call, because waiting moves the clock and the call changes the deadline.
    const uint64_t before = deadline, arrive = clock.now;
    frame_pacer_wait(&deadline, kNtscMs);
    if (c.want_reanchor) EXPECT_EQ(deadline, arrive + kNtscTicks);
    else EXPECT_EQ(deadline, before + kNtscTicks);
    EXPECT_EQ(!clock.sleeps_us.empty(), c.want_wait);
    if (c.want_wait) {
        EXPECT_GE(clock.now, before);
    }
}

// The limit lies between 11 and 12 periods. At 11 the deadline moves by one period and is still 10
// behind, so the next frames run without waiting until they catch up; at 12 the backlog is
// dropped.
INSTANTIATE_TEST_SUITE_P(Cases, PacerStep, ::testing::Values(
    PacerCase{"first_call_anchors", 0, false, true, false},
    PacerCase{"early_waits", -1, true, false, true},
    PacerCase{"on_deadline", 0, true, false, false},
    PacerCase{"late_11_catches_up", 11, true, false, false},
    PacerCase{"late_12_reanchors", 12, true, true, false},
    PacerCase{"late_40_reanchors", 40, true, true, false}),
    [](const auto &i) { return std::string(i.param.name); });

int s_served;
void count_serve(void) { s_served++; }

// Served while it waits: at least once a millisecond, and the frame still ends on its deadline.
TEST(FramePacer, AServedWaitAnswersEveryMillisecondAndKeepsItsDeadline) {
    PsxFakeClock clock;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, kNtscMs, count_serve);   // anchors, no wait
    // Discards any calls made while anchoring, so that only the wait below is counted.
    s_served = 0;
    const uint64_t due = deadline, start = clock.now;
    frame_pacer_wait(&deadline, kNtscMs, count_serve);
    EXPECT_GE(clock.now, due);
    EXPECT_EQ(deadline, due + kNtscTicks);
    EXPECT_GE(s_served, (int)((due - start) / 1000000) - 2) << "once a millisecond";
    // Every sleep but the last is checked; writing i + 1 keeps the bound from wrapping around when
    // the list is empty.
    for (size_t i = 0; i + 1 < clock.sleeps_us.size(); i++) EXPECT_LE(clock.sleeps_us[i], 1000u) << "sleep " << i;
}

TEST(FramePacer, ZeroPeriodDoesNothing) {
    PsxFakeClock clock;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, 0.0);
    frame_pacer_wait(&deadline, -5.0);
    // The deadline stays 0, which means still not anchored.
    EXPECT_EQ(deadline, 0u);
}

// At most 150 us late, which is below the 200 us kept for spinning.
unsigned overshoot_0_to_150(void *user) { return (*(std::mt19937 *)user)() % 151; }

TEST(FramePacer, NoDriftOverTenThousandFrames) {
    PsxFakeClock clock;
    clock.read_cost_ns = 200;
    clock.record_sleeps = false;
    // The fixed seed gives the same work times and overshoots on each run.
    std::mt19937 rng(26);
    clock.overshoot_us = overshoot_0_to_150;
    clock.overshoot_user = &rng;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, kNtscMs);
    const uint64_t anchor = deadline;
    uint64_t worst_late = 0;
    for (int i = 0; i < 10000; i++) {
        clock.advance_us(rng() % 15000);  // frame work, always inside the period
        const uint64_t due = deadline;
        frame_pacer_wait(&deadline, kNtscMs);
        ASSERT_GE(clock.now, due) << "frame " << i << " woke early";
        worst_late = std::max(worst_late, clock.now - due);
    }
    // Holds only if each deadline is derived from the previous one; lateness carried over from a
    // wake-up would add up here.
    EXPECT_EQ(deadline, anchor + 10000 * kNtscTicks);
    // The clock counts nanoseconds, so this allows 2 us, or ten reads of 200 ns.
    EXPECT_LT(worst_late, 2000u) << "overshoots under the spin margin must land on the deadline";
}

}  // namespace
