// Timed loads: waits per region and width, the load-delay bookkeeping and the switches.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch_fixture.h"
#include "psx_env.h"
#include "psx_hot_flags.h"
#include "psx_timed_load.h"
#include "psx_translated_helpers.h"

namespace {
// Checks how many cycles a load is charged and how its latency then covers later instruction
// fetches. Most costs are taken with charged_by, which runs one load or step and returns the
// counter's rise. The environment switches, the replay flag and the cycle scale are global, so
// TearDown resets them. A test that sets a variable must drop the remembered environment and then
// the model's own settings before the new value counts.
class TimedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        fixture_reset_machine(&cpu);
        psx_cycle_count = 1000;
        psx_next_service_cycle = 1u << 30;
    }
    void TearDown() override {
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        psx_env_forget_all();
        psx_timed_load_test_reset_env();
        psx_set_ls_replay_active(0);
        psx_cycle_scale_set_recip_q16(0x10000);
        g_psx_gcs_frac = 0;
    }
    // Charges collect in a batch before they reach the counter, so it is emptied before the first
    // reading and again before the second. The plain function pointer means the lambdas passed in
    // cannot capture.
    uint64_t charged_by(void (*load)(CPUState *)) {
        psx_cyc_batch_flush();
        uint64_t before = psx_cycle_count;
        load(&cpu);
        psx_cyc_batch_flush();
        return psx_cycle_count - before;
    }
    CPUState cpu;
};

// 8 is 1 for the fetch, 5 of RAM wait and 2 on top; the second load finds one in flight and pays
// only 1 + 5.
TEST_F(TimedLoad, BackToBackRamLoadsCostEightThenSix) {
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_slow(c, 0x80001000u, 2, 0); }), 8u);
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_slow(c, 0x80001004u, 3, 0); }), 6u);
    EXPECT_EQ(cpu.load_delay[2], 0);
}

TEST_F(TimedLoad, FetchesAfterTheDelaySlotRunUnderTheLatency) {
    psx_cyc_load_word_slow(&cpu, 0x80001000u, 2, 0);
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_step(c, 0); }), 1u);   // delay slot pays and retires
    // The 5 free fetches match the RAM wait of 5; the sixth is charged again.
    for (int i = 0; i < 5; i++) EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_step(c, 0); }), 0u);
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_step(c, 0); }), 1u);
}

TEST_F(TimedLoad, ReadingTheLoadedRegisterEndsTheOverlap) {
    psx_cyc_load_word_slow(&cpu, 0x80001000u, 2, 0);
    psx_cyc_step(&cpu, 0);
    // Its own fetch still runs under the latency; the countdown ends with it.
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_step(c, 1u << 2); }), 0u);
    EXPECT_EQ(cpu.load_delay[2], 0);
    // Without the read of register 2, this fetch and three more would still be free.
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_step(c, 0); }), 1u);
}

// The newer load takes over register 2, so the older one retires under index 0 and leaves no
// countdown there.
TEST_F(TimedLoad, SameDestinationRetiresIntoSlotZero) {
    psx_cyc_load_word_slow(&cpu, 0x80001000u, 2, 0);
    psx_cyc_load_word_slow(&cpu, 0x80001004u, 2, 0);
    EXPECT_EQ(cpu.load_delay[0], 0);
    EXPECT_EQ(cpu.last_load_reg, 0);
}

struct WaitCase {
    const char *name;
    uint32_t address;
    PsxLoadWidth width;
    // The region's wait alone, without the fetch or the 2 extra cycles.
    uint32_t wait;
};
class RegionWait : public TimedLoad, public ::testing::WithParamInterface<WaitCase> {};
TEST_P(RegionWait, TableGivesTheWait) {
    EXPECT_EQ(psx_timed_load_wait(GetParam().address, GetParam().width), GetParam().wait);
}
// Wider reads of narrow devices cost more: the CD takes 8, 14 and 26, which is 6 for each byte
// after the first. In RAM, LWC2 waits one cycle less than a word load, 4 against 5.
INSTANTIATE_TEST_SUITE_P(Cases, RegionWait, ::testing::Values(
    WaitCase{"ram_word", 0x80010000u, PSX_LOAD_WORD, 5}, WaitCase{"ram_lwc2", 0x00010000u, PSX_LOAD_LWC2, 4},
    WaitCase{"scratchpad", 0x1F800010u, PSX_LOAD_WORD, 0}, WaitCase{"rom", 0xBFC00000u, PSX_LOAD_HALF, 2},
    WaitCase{"spu_word", 0x1F801C00u, PSX_LOAD_WORD, 38}, WaitCase{"spu_half", 0x1F801DAAu, PSX_LOAD_HALF, 18},
    WaitCase{"cd_byte", 0x1F801800u, PSX_LOAD_BYTE, 8}, WaitCase{"cd_half", 0x1F801801u, PSX_LOAD_HALF, 14},
    WaitCase{"cd_word", 0x1F801800u, PSX_LOAD_WORD, 26}, WaitCase{"gpu", 0x1F801814u, PSX_LOAD_WORD, 3},
    WaitCase{"irq_lwc2", 0x1F801070u, PSX_LOAD_LWC2, 2}, WaitCase{"timers", 0x1F801120u, PSX_LOAD_WORD, 3},
    WaitCase{"other_io", 0x1F801060u, PSX_LOAD_WORD, 2}, WaitCase{"exp1", 0x1F000000u, PSX_LOAD_WORD, 2},
    WaitCase{"above_io", 0x1F803000u, PSX_LOAD_LWC2, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(TimedLoad, SpuWordCostsFortyAndFourWithFlatWaits) {
    psx_cyc_step(&cpu, 0);   // a non-load instruction before
    // 1 for the fetch + 38 + 2. With flat waits the same load costs 1 + 2 + 2.
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_timing_only(c, 0x1F801C00u, 2, 0); }), 41u);
    setenv("PSX_MMIO_WAIT", "0", 1);
    psx_env_forget_all();
    psx_timed_load_test_reset_env();
    // Starts from a fresh machine, or the latency left by the first load could cover the next
    // fetches.
    fixture_reset_machine(&cpu);
    psx_cycle_count = 1000;
    psx_next_service_cycle = 1u << 30;
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_timing_only(c, 0x1F801C00u, 2, 0); }), 5u);
}

TEST_F(TimedLoad, ScratchpadChargesOnlyTheFetch) {
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_slow(c, 0x1F800000u, 2, 0); }), 1u);
}

TEST_F(TimedLoad, PollProofAddsToRamLoadsOnly) {
    setenv("PSX_POLL_PROOF", "3", 1);
    psx_env_forget_all();
    psx_timed_load_test_reset_env();
    // The usual 8 plus the 3 from the variable; the scratchpad load below stays at its single
    // fetch cycle.
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_slow(c, 0x80001000u, 2, 0); }), 11u);
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_slow(c, 0x1F800000u, 3, 0); }), 1u);
}

TEST_F(TimedLoad, ModelOffChangesNothingButLwc2StillCharges) {
    setenv("PSX_LOAD_DELAY", "0", 1);
    psx_env_forget_all();
    psx_timed_load_test_reset_env();
    fixture_ram_word(0x1000, 0x12345678u);
    CPUState before = cpu;
    uint32_t v = 0;
    // With the model off not even the fetch is charged here, and the countdowns stay as they were.
    EXPECT_EQ(charged_by([](CPUState *c) { psx_cyc_load_word_slow(c, 0x80001000u, 2, 0); }), 0u);
    EXPECT_EQ(std::memcmp(before.load_delay, cpu.load_delay, sizeof cpu.load_delay), 0);
    psx_cyc_batch_flush();
    uint64_t at = psx_cycle_count;
    v = psx_cyc_lwc2_read(&cpu, 0x80001000u);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(psx_cycle_count - at, 6u);   // 4 + 2 with no load retired before
}

TEST_F(TimedLoad, ScaledChargesKeepTheFraction) {
    psx_cycle_scale_set_recip_q16(0x8000);
    g_psx_gcs_frac = 0;
    cpu.pending_load_reg = 2;   // a load in flight: the charge is the bare wait
    cpu.load_delay[0] = 5;      // and the fetch is covered
    uint64_t at = psx_cycle_count;
    psx_cyc_load_word_timing_only(&cpu, 0x80001000u, 3, 0);
    // 5 * 0x8000 is 2.5 cycles: 2 are charged and the half is kept.
    EXPECT_EQ(psx_cycle_count - at, 2u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}
}  // namespace
