// The self-check's input masher: the pad words it feeds, frame by frame, for a seed and rate.
// The golden words come from an independent model of the generator and the press rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "psx_env.h"
#include "psx_hle_threads.h"
#include "psx_selfcheck.h"

namespace {

struct MashCase {
    const char *name;
    const char *seed, *rate;
    std::vector<uint16_t> words;  // one per frame from the first
};

class SelfcheckMasher : public ::testing::TestWithParam<MashCase> {
protected:
    void SetUp() override {
        setenv("PSX_RB_SELFCHECK", "1", 1);
        setenv("PSX_RB_SELFCHECK_MASH", "1", 1);
        setenv("PSX_HLE_SCHEDULER", "1", 1);
        psx_env_forget_all();
        psx_selfcheck_test_reset();
    }
    void TearDown() override {
        psx_selfcheck_test_reset();
        for (const char *v : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_MASH", "PSX_RB_SELFCHECK_MASH_SEED",
                              "PSX_RB_SELFCHECK_MASH_RATE", "PSX_HLE_SCHEDULER"})
            unsetenv(v);
        psx_env_forget_all();
    }
};

TEST_P(SelfcheckMasher, GoldenWords) {
    const MashCase &c = GetParam();
    if (c.seed) setenv("PSX_RB_SELFCHECK_MASH_SEED", c.seed, 1);
    if (c.rate) setenv("PSX_RB_SELFCHECK_MASH_RATE", c.rate, 1);
    psx_env_forget_all();
    testing::internal::CaptureStderr();
    psx_selfcheck_init(nullptr, 0, 0);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(psx_selfcheck_enabled());
    psx_selfcheck_test_set_first_window(1000000);  // stay between windows
    for (size_t f = 0; f < c.words.size(); f++) {
        uint16_t w = 0, again = 0;
        ASSERT_EQ(psx_selfcheck_mash_override(&w), 1);
        ASSERT_EQ(psx_selfcheck_mash_override(&again), 1);
        EXPECT_EQ(w, c.words[f]) << "frame " << f;
        EXPECT_EQ(again, w) << "one draw per frame, frame " << f;
        psx_selfcheck_finish_frame(0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfcheckMasher,
    ::testing::Values(
        MashCase{"default_seed_and_rate", nullptr, nullptr,
                 {0x7F7F, 0x7F7F, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xFFFF, 0xF77F,
                  0xF77F, 0xEBF7, 0xEBF7, 0xEBF7, 0xEBF7, 0xFFFF, 0xFFFF, 0xDFFF, 0xDFFF, 0xFFFF, 0xFFFF, 0xFDFF}},
        MashCase{"rate_100_presses_every_draw_and_holds_2_to_4", "1", "100",
                 {0xF5FF, 0xF5FF, 0xF5FF, 0xDFFF, 0xDFFF, 0xDF7F, 0xDF7F, 0xDF7F, 0xFFBF, 0xFFBF, 0xFFBF, 0xFFBF,
                  0xBFBF, 0xBFBF, 0xBFBF, 0xCFFF, 0xCFFF, 0xFF7F, 0xFF7F, 0xFF7F, 0xFF7F, 0xFFDF, 0xFFDF, 0xFFBF}},
        MashCase{"rate_1_mostly_released", "7", "1",
                 {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                  0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF3F, 0xFF3F}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(SelfcheckMasher, OffWithoutTheMashSwitch) {
    unsetenv("PSX_RB_SELFCHECK_MASH");
    psx_env_forget_all();
    testing::internal::CaptureStderr();
    psx_selfcheck_init(nullptr, 0, 0);
    testing::internal::GetCapturedStderr();
    uint16_t w = 0x1234;
    EXPECT_EQ(psx_selfcheck_mash_override(&w), 0);
    EXPECT_EQ(w, 0x1234);
}

}  // namespace
