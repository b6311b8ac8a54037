// The debug traces a session arms from the environment: the parity watch list and the lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_session_traces.h"

namespace {

struct WatchCase {
    const char *text;  // null: unset
    std::vector<uint32_t> want;
};

const std::vector<uint32_t> kDefaults = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};

class ParityWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(ParityWatch, ParsesUpToSixNumbers) {
    uint32_t out[kParityWatchMax] = {};
    const int n = host_parity_watch_parse(GetParam().text, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParityWatch,
    ::testing::Values(WatchCase{nullptr, kDefaults}, WatchCase{"", kDefaults},
                      WatchCase{"0x80010000", {0x80010000u}},
                      WatchCase{"0x10,,16, 020", {0x10u, 16u, 020u}},
                      WatchCase{",1,2,", {1u, 2u}},
                      WatchCase{"1,2,3,4,5,6,7,8", {1u, 2u, 3u, 4u, 5u, 6u}}));

struct ArmCase {
    const char *parity, *devtrace, *tcb, *trigger, *watch;
    const char *want;  // the whole output
};

class ArmTraces : public ::testing::TestWithParam<ArmCase> {
protected:
    void TearDown() override {
        for (const char *n : kNames) unsetenv(n);
    }
    static void put(const char *name, const char *v) {
        if (v) setenv(name, v, 1);
        else unsetenv(name);
    }
    static constexpr const char *kNames[] = {"PSX_PARITY_TRACE", "PSX_DEVTRACE", "PSX_PARITY_TCB",
                                             "PSX_PARITY_TRIGGER", "PSX_PARITY_WATCH"};
};

TEST_P(ArmTraces, PrintsWhatTheSwitchesArm) {
    const ArmCase &c = GetParam();
    put("PSX_PARITY_TRACE", c.parity);
    put("PSX_DEVTRACE", c.devtrace);
    put("PSX_PARITY_TCB", c.tcb);
    put("PSX_PARITY_TRIGGER", c.trigger);
    put("PSX_PARITY_WATCH", c.watch);
    testing::internal::CaptureStdout();
    host_session_arm_traces();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArmTraces,
    ::testing::Values(
        ArmCase{nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        ArmCase{"0", "", "0x1", nullptr, nullptr, ""},
        ArmCase{"1", nullptr, nullptr, nullptr, nullptr,
                "psxzorvek: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
                "psxzorvek: device-event trace ARMED\n"},
        ArmCase{"yes", nullptr, "0x80001000", "0x80020000", "0x1,0x2",
                "psxzorvek: parity trace ARMED tcb=0x80001000 trigger=0x80020000 (2 watch)\n"
                "psxzorvek: device-event trace ARMED\n"},
        ArmCase{nullptr, "1", nullptr, nullptr, nullptr, "psxzorvek: device-event trace ARMED\n"}));

}  // namespace
