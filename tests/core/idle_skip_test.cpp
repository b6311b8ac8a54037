// Idle skip: the loop is learned at the safe point and skipped once its pattern holds.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_netplay.h"
#include "psx_store_slow.h"
#include "psx_test_machine.h"

namespace {

constexpr uint32_t kLoop = 0x80010100;
constexpr uint32_t kCountdownWord = 0x80012000;

// The next observable event, 1000 cycles after the loop's first iteration.
uint64_t s_event_at;
uint32_t event_distance(uint32_t) { return s_event_at > psx_cycle_count ? (uint32_t)(s_event_at - psx_cycle_count) : 1; }
const PsxDevice kEventDevice = {.name = "idle_event", .cycles_to_irq = event_distance};

enum class Body { Flag, RegCountdown, RegUp, IoRead, Store, Jitter, MemCountdown, MemSame };

struct LoopCase {
    const char *name;
    Body body;
    int observations;
    uint64_t want_skips;
};

class IdleSkipTest : public ::testing::TestWithParam<LoopCase> {
protected:
    void SetUp() override {
        size_t n = 0;
        const PsxDevice *const *list = psx_test_devices_with(&kEventDevice, &n);
        ASSERT_TRUE(psx_test_boot(&ctx, nullptr, list, n));
        psx_set_idle_skip_enabled(1);
        s_event_at = psx_cycle_count + 1000 + 12;
        ctx.gpr[8] = 55;
    }
    void TearDown() override {
        psx_set_netplay_active(0);
        psx_machine_reset();
    }
    // One pass of the loop body, then the safe point at the loop head.
    void iterate(Body body, int k) {
        switch (body) {
        case Body::RegCountdown: ctx.gpr[8] -= 1; break;
        case Body::RegUp: ctx.gpr[8] += 1; break;
        case Body::IoRead: (void)psx_read_word(0x1F801070); break;
        case Body::Store: psx_write_word(0x80012000, 1); break;
        case Body::MemCountdown: psx_write_word(kCountdownWord, (uint32_t)(10 - k)); break;
        case Body::MemSame: psx_write_word(kCountdownWord, 10); break;
        default: break;
        }
        psx_cycle_count += body == Body::Jitter ? 12 + (k & 1) : 12;
        psx_idle_note_check(&ctx, kLoop);
    }
    CPUState ctx;
};

TEST_P(IdleSkipTest, SkipsOnlyAnEstablishedPattern) {
    const LoopCase &c = GetParam();
    if (c.body == Body::MemCountdown || c.body == Body::MemSame) {
        g_idle_skip.ext = 1;
        psx_idle_skip_set_store_counter_sites(&kLoop, 1);
    }
    for (int k = 0; k < c.observations; k++) iterate(c.body, k);
    EXPECT_EQ(g_idle_skip.count, c.want_skips);
    EXPECT_TRUE(psx_hot_flags_consistent());
    EXPECT_EQ(g_psx_store_slow, psx_store_slow_expected());
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleSkipTest,
                         ::testing::Values(LoopCase{"flag_fifth_not_yet", Body::Flag, 5, 0},
                                           LoopCase{"flag_sixth_skips", Body::Flag, 6, 1},
                                           LoopCase{"countdown_register", Body::RegCountdown, 6, 1},
                                           LoopCase{"register_counts_up", Body::RegUp, 20, 0},
                                           LoopCase{"reads_io", Body::IoRead, 20, 0},
                                           LoopCase{"stores_plain_mode", Body::Store, 20, 0},
                                           LoopCase{"uneven_cost", Body::Jitter, 20, 0},
                                           LoopCase{"memory_countdown_at_site", Body::MemCountdown, 6, 1},
                                           LoopCase{"memory_unchanged", Body::MemSame, 20, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

class IdleSkipCountdown : public IdleSkipTest {};

TEST_F(IdleSkipCountdown, RegisterOfFiftyLimitsTheSkipToFortyNine) {
    ctx.gpr[8] = 56;
    for (int k = 0; k < 5; k++) iterate(Body::RegCountdown, k);
    s_event_at = psx_cycle_count + 12 + 1000;
    uint64_t before = psx_cycle_count + 12;
    iterate(Body::RegCountdown, 5);   // the sixth pass arrives with the register at 50
    EXPECT_EQ(g_idle_skip.count, 1u);
    EXPECT_EQ(g_idle_skip.last_quantum, 12u);
    EXPECT_EQ(g_idle_skip.last_pc, kLoop);
    EXPECT_EQ(ctx.gpr[8], 1u);
    EXPECT_EQ(g_idle_skip.cycles, 588u);
    EXPECT_EQ(psx_cycle_count, before + 588u);
}

TEST_F(IdleSkipCountdown, MemoryCountdownWritesTheFinalWord) {
    g_idle_skip.ext = 1;
    psx_idle_skip_set_store_counter_sites(&kLoop, 1);
    for (int k = 0; k < 6; k++) iterate(Body::MemCountdown, k);   // stores 10 down to 5
    ASSERT_EQ(g_idle_skip.count, 1u);
    EXPECT_EQ(psx_read_word(kCountdownWord), 1u);
    EXPECT_EQ(g_idle_skip.cycles, 4u * 12u);
}

TEST_F(IdleSkipCountdown, NothingIsSkippedUnderNetplay) {
    psx_set_netplay_active(1);
    for (int k = 0; k < 20; k++) iterate(Body::Flag, k);
    EXPECT_EQ(g_idle_skip.count, 0u);
}

}  // namespace
