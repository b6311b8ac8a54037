// Instruction cache: tags, refill costs, isolated stores, the switch and the scale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch_fixture.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_hot_flags.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_translated_helpers.h"

namespace {
// Measures instruction fetches by the cycle counter's difference and reads the tag array directly
// for what a fetch or an isolated store left there. Each test starts from a reset machine at cycle
// 1000 with the service deadline far away. The environment switch, the cycle scale and its
// fraction are global, so TearDown puts them back for the next test.
class ICache : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_ICACHE");
        fixture_reset_machine(&cpu);
        psx_cycle_count = 1000;
        psx_next_service_cycle = 1u << 30;
    }
    void TearDown() override {
        unsetenv("PSX_ICACHE");
        psx_env_forget_all();
        psx_icache_test_reset_env();
        psx_set_gcs_recip_q16(0x10000);
        g_psx_gcs_frac = 0;
    }
    uint64_t fetch(uint32_t pc) {
        uint64_t at = psx_cycle_count;
        psx_icache_fetch(&cpu, pc);
        return psx_cycle_count - at;
    }
    CPUState cpu;
};

struct FetchCase {
    const char *name;
    std::vector<uint32_t> pcs;
    std::vector<uint32_t> costs;
};
class FetchSequence : public ICache, public ::testing::WithParamInterface<FetchCase> {};
TEST_P(FetchSequence, CostsFollowTheTags) {
    for (size_t i = 0; i < GetParam().pcs.size(); i++)
        EXPECT_EQ(fetch(GetParam().pcs[i]), GetParam().costs[i]) << "fetch " << i;
}
// A refill costs 3 plus one per word from the entry point to the end of the four-word line: 7 from
// word 0, 4 from word 3. Entering at word 3 leaves word 0 unfilled, so it misses later. Tags keep
// the segment bits, so the last two addresses share an entry but not a tag.
INSTANTIATE_TEST_SUITE_P(Cases, FetchSequence, ::testing::Values(
    FetchCase{"miss_then_hit", {0x80010000u, 0x80010004u}, {7, 0}},
    FetchCase{"last_word_first", {0x8001000Cu, 0x8001000Cu, 0x80010000u}, {4, 0, 7}},
    FetchCase{"uncached_always", {0xBFC00000u, 0xBFC00000u}, {4, 4}},
    FetchCase{"segments_tag_apart", {0x80010000u, 0x00010000u}, {7, 7}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(ICache, UncachedFetchLeavesTags) {
    fetch(0xBFC00000u);
    EXPECT_EQ(g_psx_icache.tv[0], (uint32_t)PSX_ICACHE_NEVER_FILLED);
}

TEST_F(ICache, MissDropsTheLoadCountdown) {
    cpu.load_delay_index = 4;
    cpu.load_delay[4] = 3;
    fetch(0x80010000u);
    EXPECT_EQ(cpu.load_delay[4], 0);
    EXPECT_EQ(cpu.load_delay_index, 0);
}

TEST_F(ICache, IsolatedStoresValidateOrInvalidateTheLine) {
    // 0x804 writes valid tags for all four words, so the fetch of word 2 hits; 0x801 writes the
    // same addresses with bit 1 set, which marks them invalid.
    psx_icache_isc_store(0x804, 0x80010000u, 0xF);
    uint32_t first = (0x80010000u >> 2) & 1023;
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(g_psx_icache.tv[first + k], 0x80010000u + 4 * k);
    EXPECT_EQ(fetch(0x80010008u), 0u);
    psx_icache_isc_store(0x801, 0x80010000u, 0xF);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(g_psx_icache.tv[first + k], (0x80010000u + 4 * k) | 2u);
    psx_icache_isc_store(0x004, 0x80020040u, 0xF);   // code cache disabled: nothing
    EXPECT_EQ(g_psx_icache.tv[(0x80020040u >> 2) & 1023], (uint32_t)PSX_ICACHE_NEVER_FILLED);
}

TEST_F(ICache, SwitchOffChargesNothing) {
    setenv("PSX_ICACHE", "0", 1);
    psx_env_forget_all();
    psx_icache_test_reset_env();
    psx_icache_reset();
    EXPECT_EQ(fetch(0x80010000u), 0u);
    EXPECT_EQ(fetch(0xBFC00000u), 0u);
}

TEST_F(ICache, ScaleTwoHalvesTheRefill) {
    psx_set_gcs_recip_q16(0x8000);
    g_psx_gcs_frac = 0;
    // 7 * 0x8000 is 0x38000 in 16.16 fixed point: 3 whole cycles, with the half kept in the
    // fraction.
    EXPECT_EQ(fetch(0x80010000u), 3u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}

// The interpreter's refill with a step batch open: the batch is folded before the refill is
// charged, so the VBlank that falls inside the sum is serviced on its own cycle.
TEST_F(ICache, RefillAfterAnOpenBatchServicesTheEventOnItsCycle) {
    psx_devices_service_to_now();
    // 20 cycles before the 564480-cycle VBlank period ends, so the deadline is 1000 + 20.
    interrupts_set_cycles_since_vblank(564480 - 20);
    psx_devices_recompute_deadline();
    ASSERT_EQ(psx_next_service_cycle, 1020u);
    psx_cyc_charge(15);
    ASSERT_EQ(g_psx_cyc_batch, 15u);
    const uint64_t raised = g_irq_counts.vblank_raised;
    psx_icache_fetch_miss(&cpu, 0x80010000u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // 1000 + 15 batched + 7 of refill, passing the deadline at 1020 by 2.
    EXPECT_EQ(psx_cycle_count, 1022u);
    EXPECT_EQ(g_irq_counts.vblank_raised - raised, 1u);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 2u) << "VBlank serviced at cycle 1020";
}

// The replay starts from the tags as they were when recording began, so the second line is
// unfilled; its end restores the live tags, and one recording serves one replay.
TEST_F(ICache, ShadowReplayPutsTheLiveTagsBack) {
    fetch(0x80010000u);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    fetch(0x80020040u);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_icache.tv[(0x80020040u >> 2) & 1023], (uint32_t)PSX_ICACHE_NEVER_FILLED);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(g_psx_icache.tv[(0x80020040u >> 2) & 1023], 0x80020040u);
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
}
}  // namespace
