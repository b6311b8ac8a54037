// SDK-style programs run from psxrun --exe on the built-in kernel, no disc and no options: each
// prints what its arithmetic expects and exits.
#include <gtest/gtest.h>

#include <string>

#include "guest_paths.h"
#include "psx_test_psxrun.h"

namespace {

PsxRunOutput run_sdk(const char *name, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args{"--exe", std::string(PSX_GUEST_DIR) + "/" + name + ".exe", "--frames", "2000"};
    args.insert(args.end(), more.begin(), more.end());
    return psx_test_psxrun(PSXRUN_BIN, args);
}

// Counter 2 named RCntCNT2 (0xF2000002) counts the system clock to 0xF000: 33868800 / 61440
// interrupts a second, 1102 in 120 frames of 564480 cycles.
TEST(SdkPrograms, TimerCountsTheRateItsArithmeticExpects) {
    const PsxRunOutput r = run_sdk("sdk_timer");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "set 1 start 1\ntimer 1102 ticks in 120 frames\nstop 1\n");
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
}

}  // namespace
