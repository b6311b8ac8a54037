// Tick admission's rules as tables: the delay-sync starvation latch and its release, the
// catch-up budget and the liveness time-out; and the answers without a session and before the
// link runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay_env_guard.h"
#include "netplay_session_internal.h"
#include "psx_netplay.h"

namespace {

// The gameplay admission's answers, one per call; past the end: admitted.
struct ScriptedAdmit {
    std::vector<int> answers;
    size_t next = 0;
    static int call(void *user) {
        ScriptedAdmit *s = (ScriptedAdmit *)user;
        return s->next < s->answers.size() ? s->answers[s->next++] : 1;
    }
};

struct StarvationCase {
    const char *name;
    const char *enter;   // PSX_NET_STARVATION_ENTER_FRAMES, null unset
    uint32_t tick;
    int fails;           // failed polls in a row
    bool want_latched;
};

class NetplayStarvationLatch : public ::testing::TestWithParam<StarvationCase> {
protected:
    NetplayEnvGuard env;
};

TEST_P(NetplayStarvationLatch, LatchesAfterEnterFailedPolls) {
    const StarvationCase &c = GetParam();
    if (c.enter) env.set("PSX_NET_STARVATION_ENTER_FRAMES", c.enter);
    NetplayStarvation s{};
    ScriptedAdmit admit{std::vector<int>((size_t)c.fails, 0)};
    for (int i = 0; i < c.fails; ++i) EXPECT_EQ(np_delay_sync_poll(&s, c.tick, 0, 2, ScriptedAdmit::call, &admit), 0);
    EXPECT_EQ(s.latched != 0, c.want_latched);
    if (c.want_latched) return;
    EXPECT_EQ(np_delay_sync_poll(&s, c.tick, 0, 2, ScriptedAdmit::call, &admit), 1) << "a success admits at once";
    EXPECT_EQ(s.enter_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayStarvationLatch, ::testing::Values(
    StarvationCase{"ThreeFailsNoLatch", nullptr, 100, 3, false},
    StarvationCase{"FourFailsLatch", nullptr, 100, 4, true},
    StarvationCase{"AboveRangeReadsFour", "65", 100, 4, true},
    StarvationCase{"AboveRangeThreeFails", "65", 100, 3, false},
    StarvationCase{"TrailingLetterReadsFour", "4x", 100, 4, true},
    StarvationCase{"TrailingLetterThreeFails", "4x", 100, 3, false},
    StarvationCase{"ZeroLatchesAtOnce", "0", 100, 1, true},
    StarvationCase{"TwoFromTheEnvironment", "2", 100, 2, true},
    StarvationCase{"Tick59NeverLatches", nullptr, 59, 10, false},
    StarvationCase{"Tick60Latches", nullptr, 60, 4, true}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayStarvationRelease, WaitsForTheLeadThenGrantsTheBurst) {
    NetplayEnvGuard env;
    env.set("PSX_NET_STARVATION_RECOVERY_BURST", "5");
    NetplayStarvation s{};
    s.latched = 1;
    ScriptedAdmit admit;
    const int delay = 6;
    EXPECT_EQ(np_delay_sync_poll(&s, 500, delay - 1, delay, ScriptedAdmit::call, &admit), 0) << "lead below D";
    EXPECT_EQ(np_delay_sync_poll(&s, 500, delay, delay, ScriptedAdmit::call, &admit), 0);
    EXPECT_EQ(np_delay_sync_poll(&s, 500, delay - 1, delay, ScriptedAdmit::call, &admit), 0) << "the run restarts";
    EXPECT_EQ(np_delay_sync_poll(&s, 500, delay, delay, ScriptedAdmit::call, &admit), 0);
    EXPECT_EQ(np_delay_sync_poll(&s, 500, delay, delay, ScriptedAdmit::call, &admit), 0);
    EXPECT_EQ(admit.next, 0u) << "no admission is tried while latched";
    EXPECT_EQ(np_delay_sync_poll(&s, 500, delay, delay, ScriptedAdmit::call, &admit), 1) << "the third poll in a row";
    EXPECT_EQ(s.latched, 0u);
    EXPECT_EQ(s.burst, 5u);
    EXPECT_EQ(s.just_cleared, 0u);
}

TEST(NetplayStarvationRelease, AFailedFirstAdmissionGrantsNoBurst) {
    NetplayEnvGuard env;
    env.set("PSX_NET_STARVATION_RECOVERY_BURST", "5");
    env.set("PSX_NET_STARVATION_EXIT_FRAMES", "1");
    NetplayStarvation s{};
    s.latched = 1;
    ScriptedAdmit admit{{0}};
    EXPECT_EQ(np_delay_sync_poll(&s, 500, 8, 6, ScriptedAdmit::call, &admit), 0);
    EXPECT_EQ(s.latched, 0u);
    EXPECT_EQ(s.just_cleared, 0u);
    EXPECT_EQ(np_delay_sync_poll(&s, 500, 8, 6, ScriptedAdmit::call, &admit), 1);
    EXPECT_EQ(s.burst, 0u);
}

struct CatchupCase {
    const char *name;
    const char *cap;
    int burst, lead, delay;
    int want;
};

class NetplayCatchupBudget : public ::testing::TestWithParam<CatchupCase> {};

TEST_P(NetplayCatchupBudget, CapOverTheLeadOrTheBurst) {
    const CatchupCase &c = GetParam();
    EXPECT_EQ(np_catchup_budget(c.cap, c.burst, c.lead, c.delay), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayCatchupBudget, ::testing::Values(
    CatchupCase{"UnsetEvenWithABurst", nullptr, 5, 12, 5, 0},
    CatchupCase{"LeadBeyondDelay", "8", 0, 12, 5, 7},
    CatchupCase{"LeadBelowDelayNoBurst", "8", 0, 2, 5, 0},
    CatchupCase{"BurstBeatsTheLead", "8", 3, 2, 5, 3},
    CatchupCase{"CapHolds", "4", 0, 40, 5, 4},
    CatchupCase{"NegativeBurstIsNone", "8", -3, 2, 5, 0},
    CatchupCase{"CapZeroIsOff", "0", 0, 12, 5, 0},
    CatchupCase{"CapAboveRangeIsOff", "65", 0, 12, 5, 0},
    CatchupCase{"CapNotANumberIsOff", "8x", 0, 12, 5, 0}),
    [](const auto &i) { return std::string(i.param.name); });

struct LivenessCase {
    const char *name;
    uint32_t tick;
    const char *tag;
    const char *env;
    uint32_t want;
};

class NetplayLivenessTimeout : public ::testing::TestWithParam<LivenessCase> {};

TEST_P(NetplayLivenessTimeout, TickTagAndSwitch) {
    const LivenessCase &c = GetParam();
    EXPECT_EQ(np_liveness_timeout(c.tick, c.tag, c.env), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayLivenessTimeout, ::testing::Values(
    LivenessCase{"BootTicksHaveNone", 30, "", nullptr, 0},
    LivenessCase{"Tick48Default", 48, "", nullptr, 1500},
    LivenessCase{"BelowRangeIsDefault", 48, "", "100", 1500},
    LivenessCase{"FromTheSwitch", 48, "", "5000", 5000},
    LivenessCase{"AboveRangeIsDefault", 48, "", "60001", 1500},
    LivenessCase{"NotANumberIsDefault", 48, "", "5000ms", 1500},
    LivenessCase{"BootTipWaitHasNone", 500, "boot_tip_wait", "5000", 0},
    LivenessCase{"FreezeHasNone", 500, "pcap_freeze", nullptr, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayAdmit, WithoutASessionEverythingRunsFree) {
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 0);
    char text[64];
    uint32_t tick = 9;
    int lead = 9;
    psx_netplay_admit_wait_info(text, sizeof text, &tick, &lead);
    EXPECT_STREQ(text, "inactive");
    EXPECT_EQ(tick, 0u);
    psx_netplay_link_diag(text, sizeof text);
    EXPECT_STREQ(text, "inactive");
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_finished_frames(), 0u);
}

TEST(NetplayAdmit, BeforeTheLinkRunsItWaitsWithTheStarvationCleared) {
    NetplayEnvGuard env;
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    std::strcpy(c.bind, "127.0.0.1:0");
    c.transport = 2;
    testing::internal::CaptureStdout();
    ASSERT_EQ(psx_netplay_start(&c), 0);
    testing::internal::GetCapturedStdout();
    np_starvation().latched = 1;
    np_starvation().enter_count = 3;
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(np_starvation().latched, 0u);
    EXPECT_EQ(np_starvation().enter_count, 0u);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 1) << "a session that does not run yet always asks";
    char text[64];
    uint32_t tick = 0;
    int lead = 0;
    psx_netplay_admit_wait_info(text, sizeof text, &tick, &lead);
    EXPECT_STREQ(text, "content_agreement") << "the content agreement comes before the transport's answer";
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_finished_frames(), 0u) << "a tick that was not admitted does not finish";
    psx_netplay_shutdown();
}

}  // namespace

namespace {

struct SelftestCase {
    const char *name;
    uint32_t sim;
    int period;
    uint32_t last;
    bool host_and_quiet;
    bool due;
};

class NetplayDetSelftest : public ::testing::TestWithParam<SelftestCase> {};

TEST_P(NetplayDetSelftest, DueOnTheHostFromTick64EveryPeriod) {
    const SelftestCase &c = GetParam();
    EXPECT_EQ(np_det_selftest_due(c.sim, c.period, c.last, c.host_and_quiet), c.due);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayDetSelftest, ::testing::Values(
    SelftestCase{"FirstAtThePeriod", 100, 100, 0, true, true},
    SelftestCase{"NotBeforeThePeriod", 99, 100, 0, true, false},
    SelftestCase{"NextAfterAnotherPeriod", 200, 100, 100, true, true},
    SelftestCase{"NotEarlier", 199, 100, 100, true, false},
    SelftestCase{"ShortPeriodWaitsForTick64", 63, 10, 0, true, false},
    SelftestCase{"ShortPeriodAtTick64", 64, 10, 0, true, true},
    SelftestCase{"GuestOrBusyNever", 100, 100, 0, false, false},
    SelftestCase{"Off", 100, 0, 0, true, false}),
    [](const testing::TestParamInfo<SelftestCase> &i) { return std::string(i.param.name); });

}  // namespace
