// The deadline an I/O access at an unchanged cycle leaves behind: kept across reads that move
// no event, computed again after anything that may have moved one; and the catch-up of a span
// that a still-valid deadline shows to be free of events.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "psx_test_machine.h"

namespace {
constexpr uint32_t kMoving = 0x1F801900;   // reads arm an event (a FIFO pop, say)
constexpr uint32_t kQuiet = 0x1F801910;    // reads change nothing

uint32_t s_distance;        // cycles to the fakes' next event
uint32_t s_armed_by_read;   // what a read of the moving fake sets it to
uint32_t s_asks;            // how often the scheduler asked for it
std::vector<uint32_t> s_steps;   // the fakes' advances

void fake_step(uint32_t n) {
    s_steps.push_back(n);
    if (s_distance != PSX_NO_EVENT) s_distance = s_distance > n ? s_distance - n : PSX_NO_EVENT;
}

uint32_t fake_event(void) {
    s_asks++;
    return s_distance;
}
uint32_t moving_read(uint32_t, int) {
    s_distance = s_armed_by_read;
    return 0;
}
uint32_t quiet_read(uint32_t, int) { return 0; }
void fake_write(uint32_t, uint32_t value, int) { s_distance = value; }

const PsxDevice kMovingFake = {.name = "moving", .io_base = kMoving, .io_size = 16, .io_read = moving_read,
                               .io_write = fake_write, .cycles_to_event = fake_event, .advance = fake_step,
                               .dma = {{.channel = -1}, {.channel = -1}}};
const PsxDevice kQuietFake = {.name = "quiet", .io_base = kQuiet, .io_size = 16, .io_read = quiet_read,
                              .io_write = fake_write, .dma = {{.channel = -1}, {.channel = -1}},
                              .reads_keep_events = 1};

enum class Op { Read, Write, HostChange };
struct Step {
    Op op;
    uint32_t address;   // Read, Write
    uint32_t value;     // Write: the new distance; HostChange: the distance the host sets
};
struct DeadlineCase {
    const char *name;
    std::vector<Step> steps;   // all at one cycle, after the deadline was computed there
    uint32_t want_distance;    // deadline - count after a final read of the quiet fake
    uint32_t want_asks;        // distance questions the steps and that read cost
};

void run_steps(const std::vector<Step> &steps) {
    for (const Step &s : steps) {
        if (s.op == Op::Read) psx_read_word(s.address);
        if (s.op == Op::Write) psx_write_word(s.address, s.value);
        if (s.op == Op::HostChange) {
            s_distance = s.value;
            psx_devices_events_changed();
        }
    }
}

template <typename Case>
class FakeEventMachine : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        static const PsxDevice *list[34];
        size_t n = 0;
        psx_runtime_install();
        size_t console_count = 0;
        const PsxDevice *const *console = psx_machine_default_devices(&console_count);
        for (size_t i = 0; i < console_count; i++) list[n++] = console[i];
        list[n++] = &kMovingFake;
        list[n++] = &kQuietFake;
        s_distance = 3000;   // nearer than the cycle-sample limit
        s_armed_by_read = 200;
        ASSERT_TRUE(psx_test_boot(&ctx, nullptr, list, n));
        psx_devices_service_to_now();
        s_asks = 0;
        s_steps.clear();
    }
    void TearDown() override { psx_test_boot(&ctx); }
    CPUState ctx;
};

using IoDeadline = FakeEventMachine<DeadlineCase>;

TEST_P(IoDeadline, FollowsEveryChangeAtOneCycle) {
    const DeadlineCase &c = GetParam();
    const uint64_t count = psx_cycle_count;
    run_steps(c.steps);
    psx_read_word(kQuiet);
    ASSERT_EQ(psx_cycle_count, count) << "the accesses must not move time";
    EXPECT_EQ(psx_next_service_cycle - count, c.want_distance);
    EXPECT_EQ(s_asks, c.want_asks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IoDeadline,
    ::testing::Values(DeadlineCase{"quiet_reads_keep_it", {{Op::Read, kQuiet, 0}, {Op::Read, kQuiet, 0}}, 3000, 0},
                      DeadlineCase{"write_moves_the_event", {{Op::Write, kQuiet, 300}}, 300, 1},
                      DeadlineCase{"read_that_arms_an_event", {{Op::Read, kMoving, 0}}, 200, 1},
                      DeadlineCase{"write_then_quiet_reads", {{Op::Write, kMoving, 700}, {Op::Read, kQuiet, 0}}, 700, 1},
                      DeadlineCase{"host_change", {{Op::HostChange, 0, 100}}, 100, 1}),
    [](const auto &i) { return std::string(i.param.name); });

struct SpanCase {
    const char *name;
    std::vector<Step> steps;     // at the cycle of the last deadline, before 250 cycles pass
    std::vector<uint32_t> want;  // the fakes' steps when an access then catches up
};

using IoSpan = FakeEventMachine<SpanCase>;

TEST_P(IoSpan, EventsInsideTheSpanKeepTheirOwnCycle) {
    const SpanCase &c = GetParam();
    run_steps(c.steps);
    s_steps.clear();
    psx_charge_cycles(250);   // short of the deadline: no service yet
    ASSERT_TRUE(s_steps.empty());
    psx_read_word(kQuiet);
    EXPECT_EQ(s_steps, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IoSpan,
    ::testing::Values(SpanCase{"nothing_changed", {}, {250}},
                      SpanCase{"write_arms_an_event", {{Op::Write, kQuiet, 100}}, {99, 1, 150}},
                      SpanCase{"read_arms_an_event", {{Op::Read, kMoving, 0}}, {199, 1, 50}},
                      SpanCase{"host_arms_an_event", {{Op::HostChange, 0, 40}}, {39, 1, 210}}),
    [](const auto &i) { return std::string(i.param.name); });

// Cycle samples between the devices' events take the sample and leave the devices to their own
// deadline: the fakes step as with no sampling (and exactly so while no event moves), and the
// hook sees every sample point at the cycle the charge that reached it ended on.
struct SampleCase {
    const char *name;
    std::vector<uint32_t> charges;   // from the cycle of a deadline computed with the event 3000 ahead
    std::vector<Step> steps;         // after the first charge (an event they arm makes a full service)
};

std::vector<uint64_t> s_sampled;   // (now, weight, due cycle) of each hook call, from the run's start
uint64_t s_run_start;
void on_sample(uint64_t now, uint32_t weight, uint64_t due) {
    s_sampled.insert(s_sampled.end(), {now - s_run_start, weight, due - s_run_start});
}

using CycleSamples = FakeEventMachine<SampleCase>;

std::vector<uint32_t> steps_of(const SampleCase &c, uint32_t period) {
    psx_cycle_sample_period = period;
    psx_cycle_sample_hook = period ? on_sample : nullptr;
    s_distance = 3000;
    psx_devices_service_to_now();   // the next sample point at most a period on
    psx_devices_events_changed();
    psx_devices_recompute_deadline();
    s_run_start = psx_cycle_count;
    s_sampled.clear();
    s_steps.clear();
    for (size_t i = 0; i < c.charges.size(); i++) {
        psx_charge_cycles(c.charges[i]);
        if (i == 0) run_steps(c.steps);
    }
    psx_read_word(kQuiet);   // catches the devices up to now
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    return s_steps;
}

// The cycles on which single-cycle steps (the events' own) end, and the last one's end.
std::vector<uint64_t> event_cycles(const std::vector<uint32_t> &steps) {
    std::vector<uint64_t> out;
    uint64_t at = 0;
    for (uint32_t n : steps) {
        at += n;
        if (n == 1) out.push_back(at);
    }
    out.push_back(at);
    return out;
}

TEST_P(CycleSamples, LeaveTheDevicesTheirOwnSteps) {
    const SampleCase &c = GetParam();
    const std::vector<uint32_t> plain = steps_of(c, 0);
    const std::vector<uint32_t> sampled = steps_of(c, 700);
    EXPECT_EQ(event_cycles(sampled), event_cycles(plain));
    if (c.steps.empty()) {
        EXPECT_EQ(sampled, plain);
    }
    // Sample points 700 cycles apart from the first, each taken where a charge reached it.
    ASSERT_GE(s_sampled.size(), 3u);
    uint64_t at = 0, due = s_sampled[2];
    EXPECT_GE(due, 1u);
    EXPECT_LE(due, 700u);
    std::vector<uint64_t> want;
    for (uint32_t n : c.charges) {
        at += n;
        if (at >= due) {
            const uint64_t k = (at - due) / 700 + 1;
            want.insert(want.end(), {at, k, due});
            due += 700 * k;
        }
    }
    EXPECT_EQ(s_sampled, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleSamples,
    ::testing::Values(SampleCase{"samples_before_the_event", std::vector<uint32_t>(8, 250), {}},
                      SampleCase{"samples_past_the_event", std::vector<uint32_t>(40, 150), {}},
                      SampleCase{"a_long_charge_over_two_points", {1500, 100}, {}},
                      SampleCase{"event_armed_between_points", std::vector<uint32_t>(12, 200), {{Op::Write, kQuiet, 900}}},
                      SampleCase{"event_armed_by_a_read", std::vector<uint32_t>(12, 200), {{Op::Read, kMoving, 0}}}),
    [](const auto &i) { return std::string(i.param.name); });

// The root counters' reads keep the deadline; a target written through the bus still moves it.
TEST_F(CoreTest, RootCounterTargetWriteMovesTheDeadlineBeforeTheNextRead) {
    psx_devices_service_to_now();
    const uint64_t count = psx_cycle_count;
    psx_read_word(0x1F801100);
    psx_write_word(0x1F801108, 40);       // target
    psx_write_word(0x1F801104, 0x0018);   // IRQ at target, reset there
    psx_read_word(0x1F801100);
    ASSERT_EQ(psx_cycle_count, count);
    EXPECT_EQ(psx_next_service_cycle - count, 40u);
}
}  // namespace
