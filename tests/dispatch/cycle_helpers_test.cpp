// Per-file helpers of translated code: spans, batched charges, scale, merges, step.
#include <gtest/gtest.h>

#include <cstring>

#include "dispatch_fixture.h"
#include "psx_hot_flags.h"
#include "psx_page_maps.h"
#include "psx_translated_helpers.h"
#include "psx_store_slow.h"

namespace {
uint32_t s_callback_reads = 0;
uint32_t counting_read(uint32_t address) {
    s_callback_reads++;
    return 0xCAFE0000u | (address & 0xFFFF);
}

class CycleHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        fixture_reset_machine(&cpu);
        cpu.read_word = cpu.read_half = cpu.read_byte = counting_read;
        s_callback_reads = 0;
        psx_cycle_scale_set_recip_q16(0x10000);
        g_psx_gcs_frac = 0;
    }
    void TearDown() override {
        psx_cycle_scale_set_recip_q16(0x10000);
        g_psx_gcs_frac = 0;
        g_psx_cyc_bb_defer = 0;
        psx_set_ram_read_watch_active(0);
        psx_set_dma_exec_depth(0);
    }
    // Deadline `ahead` cycles from now with an empty batch.
    void deadline_in(uint64_t ahead) {
        psx_cycle_count = 1000;
        psx_next_service_cycle = 1000 + ahead;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    CPUState cpu;
};

struct SpanCase {
    const char *name;
    uint32_t address;
    int width;   // 4, 2, 1
    bool direct;
};

class SpanPath : public CycleHelpers, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(SpanPath, DirectOnlyInsidePlainRam) {
    const SpanCase &c = GetParam();
    const uint32_t off = c.address & g_psx_ram_mask;
    const uint8_t bytes[4] = {0x81, 0x92, 0xA3, 0xB4};
    if (c.direct) std::memcpy(memory_get_ram_ptr() + off, bytes, (size_t)c.width);
    uint32_t v = c.width == 4 ? psx_native_span_word(&cpu, c.address)
                 : c.width == 2 ? psx_native_span_half(&cpu, c.address)
                                : psx_native_span_byte(&cpu, c.address);
    EXPECT_EQ(s_callback_reads, c.direct ? 0u : 1u);
    if (!c.direct) {
        EXPECT_EQ(v, 0xCAFE0000u | (c.address & 0xFFFF));
    } else {
        EXPECT_EQ(v, c.width == 4 ? 0xB4A39281u : c.width == 2 ? 0x9281u : 0x81u) << "the bytes at the RAM offset";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpanPath, ::testing::Values(
    SpanCase{"word_at_mask_minus_3", 0x80000000u + 0x1FFFFF - 3, 4, true},
    SpanCase{"word_at_mask_minus_2", 0x80000000u + 0x1FFFFF - 2, 4, false},
    SpanCase{"half_at_mask_minus_1", 0x80000000u + 0x1FFFFF - 1, 2, true},
    SpanCase{"half_at_mask", 0x80000000u + 0x1FFFFF, 2, false},
    SpanCase{"byte_at_mask", 0x80000000u + 0x1FFFFF, 1, true},
    SpanCase{"word_in_kseg1", 0xA0012344u, 4, true},
    SpanCase{"word_in_a_kuseg_alias", 0x60612344u, 4, true},
    SpanCase{"half_in_a_ram_mirror", 0x00612346u, 2, true},
    SpanCase{"scratchpad", 0x1F800000u, 4, false},
    SpanCase{"bios_rom", 0xBFC00000u, 4, false},
    SpanCase{"kseg2", 0xFFFE0130u, 4, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(CycleHelpers, SpanLeavesFastPathWhileWatchedOrDuringDma) {
    psx_set_ram_read_watch_active(1);
    psx_native_span_word(&cpu, 0x80001000u);
    psx_set_ram_read_watch_active(0);
    psx_set_dma_exec_depth(1);
    psx_native_span_byte(&cpu, 0x80001000u);
    EXPECT_EQ(s_callback_reads, 2u);
}

// Each mode that sends loads to the callbacks, armed through its setter: the span load and the
// repeated runs' load check both leave the direct path, and come back once it is disarmed.
struct SpanModeCase {
    const char *name;
    void (*arm)(int on);
};

class SpanMode : public CycleHelpers, public ::testing::WithParamInterface<SpanModeCase> {};

TEST_P(SpanMode, ArmedModeSendsLoadsToTheCallback) {
    const SpanModeCase &c = GetParam();
    ASSERT_TRUE(psx_repeat_loads_direct());
    c.arm(1);
    EXPECT_FALSE(psx_repeat_loads_direct());
    psx_native_span_word(&cpu, 0x80001000u);
    psx_native_span_half(&cpu, 0x80001000u);
    psx_native_span_byte(&cpu, 0x80001000u);
    EXPECT_EQ(s_callback_reads, 3u);
    c.arm(0);
    EXPECT_TRUE(psx_repeat_loads_direct());
    psx_native_span_word(&cpu, 0x80001000u);
    EXPECT_EQ(s_callback_reads, 3u);
    EXPECT_EQ(g_psx_span_slow, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpanMode, ::testing::Values(
    SpanModeCase{"ls_record", [](int on) { psx_set_ls_mode(on); }},
    SpanModeCase{"ls_replay", [](int on) { psx_set_ls_replay_active(on); }},
    SpanModeCase{"ds_recording", [](int on) { psx_set_ds_recording(on); }},
    SpanModeCase{"read_watch", [](int on) { psx_set_ram_read_watch_active(on); }},
    SpanModeCase{"dma", [](int on) { psx_set_dma_exec_depth(on); }}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(CycleHelpers, SpanReadsTheMirrorOf2MbRam) {
    fixture_ram_word(4, 0x11223344u);
    EXPECT_EQ(psx_native_span_word(&cpu, 0x80200004u), 0x11223344u);
    EXPECT_EQ(s_callback_reads, 0u);
}

TEST_F(CycleHelpers, BatchFillsToTheLimitOf64) {
    deadline_in(100);
    psx_cyc_charge(7);
    EXPECT_EQ(g_psx_cyc_batch, 7u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
    for (int i = 0; i < 8; i++) psx_cyc_charge(7);
    EXPECT_EQ(g_psx_cyc_batch, 63u);
    EXPECT_EQ(psx_cycle_count, 1000u);
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_count, 1070u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CycleHelpers, BatchLimitFollowsANearDeadlineAndServices) {
    deadline_in(10);
    psx_cyc_charge(7);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    psx_cyc_charge(5);
    EXPECT_EQ(psx_cycle_count, 1012u);
    EXPECT_GT(psx_next_service_cycle, 1012u);   // the service computed a new deadline
}

TEST_F(CycleHelpers, PassedDeadlineServicesAtTheFirstCharge) {
    deadline_in(0);
    psx_cyc_charge(3);
    EXPECT_EQ(g_psx_cyc_batch_limit, 1u);
    EXPECT_EQ(psx_cycle_count, 1003u);
    EXPECT_GT(psx_next_service_cycle, 1003u);
}

TEST_F(CycleHelpers, DeferredBatchFlushesAtTheOutermostExit) {
    deadline_in(100);
    g_psx_cyc_bb_defer = 2;
    for (int i = 0; i < 20; i++) psx_cyc_charge(7);
    EXPECT_EQ(g_psx_cyc_batch, 140u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 140u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 1140u);
}

// A function's exit at every depth: one level left, the batch folded only when none is left (a
// negative depth is left as it is and folds nothing).
TEST_F(CycleHelpers, ExitBookkeepingAtEveryDepth) {
    struct Case {
        int32_t depth, after;
        bool folds;
    } cases[] = {{-1, -1, false}, {0, 0, true}, {1, 0, true}, {2, 1, false}, {3, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        deadline_in(100);
        g_psx_cyc_bb_defer = 2;
        psx_cyc_charge(7);
        psx_cyc_charge(7);
        g_psx_cyc_bb_defer = (uint32_t)c.depth;
        psx_cyc_bb_defer_end();
        EXPECT_EQ((int32_t)g_psx_cyc_bb_defer, c.after);
        EXPECT_EQ(g_psx_cyc_batch, c.folds ? 0u : 14u);
        EXPECT_EQ(psx_cycle_count, c.folds ? 1014u : 1000u);
    }
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
}

TEST_F(CycleHelpers, ScaledBlockChargesKeepTheFraction) {
    deadline_in(100000);
    psx_cycle_scale_set_recip_q16(0x8000);
    struct Step { uint32_t n, added, frac; } steps[] = {{3, 1, 0x8000}, {3, 2, 0}, {1, 0, 0x8000}};
    for (const Step &s : steps) {
        uint64_t before = psx_cycle_count;
        psx_cpu_charge(s.n);
        EXPECT_EQ(psx_cycle_count - before, s.added);
        EXPECT_EQ(g_psx_gcs_frac, s.frac);
    }
}

TEST_F(CycleHelpers, BlockChargeFoldsTheBatch) {
    deadline_in(100000);
    psx_cyc_charge(5);
    psx_cpu_charge(10);
    EXPECT_EQ(psx_cycle_count, 1015u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

struct MergeCase {
    const char *name;
    bool left;
    uint32_t low_bits;
    uint32_t want;
};
class LoadMerge : public CycleHelpers, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(LoadMerge, MergesTheMemoryWordIntoOld) {
    const MergeCase &c = GetParam();
    fixture_ram_word(0x2000, 0x11223344u);
    uint32_t a = 0x80002000u | c.low_bits;
    uint32_t v = c.left ? psx_lwl(&cpu, a, 0xAABBCCDDu, 2, 1u << 4) : psx_lwr(&cpu, a, 0xAABBCCDDu, 2, 1u << 4);
    EXPECT_EQ(v, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadMerge, ::testing::Values(
    MergeCase{"lwr_2", false, 2, 0xAABB1122u}, MergeCase{"lwl_1", true, 1, 0x3344CCDDu},
    MergeCase{"lwl_0", true, 0, 0x44BBCCDDu}, MergeCase{"lwl_3", true, 3, 0x11223344u},
    MergeCase{"lwr_0", false, 0, 0x11223344u}, MergeCase{"lwr_3", false, 3, 0xAABBCC11u}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(CycleHelpers, StoreMergesReadModifyWrite) {
    fixture_reset_machine(&cpu);
    fixture_ram_word(0x3000, 0x11223344u);
    psx_swl(&cpu, 0x80003001u, 0xAABBCCDDu);
    EXPECT_EQ(fixture_ram_read(0x3000), 0x1122AABBu);
    fixture_ram_word(0x3000, 0x11223344u);
    psx_swr(&cpu, 0x80003001u, 0xAABBCCDDu);
    EXPECT_EQ(fixture_ram_read(0x3000), 0xBBCCDD44u);
}

TEST_F(CycleHelpers, StepChargesOneCycleWithNoLoadInFlight) {
    deadline_in(100000);
    CPUState before = cpu;
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(g_psx_cyc_batch + psx_cycle_count - 1000, 1u);
    before.load_delay[32] = (uint8_t)before.pending_load_latency;
    EXPECT_EQ(std::memcmp(before.load_delay, cpu.load_delay, sizeof cpu.load_delay), 0);
    EXPECT_EQ(cpu.load_delay_index, before.load_delay_index);
    EXPECT_EQ(cpu.pending_load_reg, PSX_LOAD_REG_NONE);
}

TEST_F(CycleHelpers, LoadCountdownCoversTheFollowingSteps) {
    fixture_reset_machine(&cpu);
    deadline_in(100000);
    psx_cyc_load_word(&cpu, 0x80001000u, 2, 0);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(cpu.load_delay[2], 5);
    EXPECT_EQ(cpu.load_delay_index, 2);
    psx_cyc_batch_flush();
    uint64_t at = psx_cycle_count;
    for (int i = 0; i < 5; i++) psx_cyc_step(&cpu, 0);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, at);
    psx_cyc_step(&cpu, 0);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, at + 1);
}

// The inline multiply/divide timing against psx_muldiv_set and psx_muldiv_stall themselves,
// from the same state: the same clock, batch, ready cycle, countdown, fraction and deadline
// (a service moves it), with `gap` cycles charged between the result and its read.
struct MuldivCase {
    const char *name;
    uint64_t ahead;   // the deadline from now
    uint32_t latency, gap, batch, recip;
    uint8_t countdown;
};

void PrintTo(const MuldivCase &c, std::ostream *os) { *os << c.name; }

class MuldivInline : public CycleHelpers, public ::testing::WithParamInterface<MuldivCase> {
protected:
    struct After {
        uint64_t count, ready, deadline;
        uint32_t batch, frac;
        uint8_t countdown;
    };
    After once(bool inline_helpers) {
        const MuldivCase &c = GetParam();
        deadline_in(c.ahead);
        g_psx_cyc_batch = c.batch;
        g_psx_cyc_batch_limit = c.batch ? 64 : 0;
        psx_cycle_scale_set_recip_q16(c.recip);
        g_psx_gcs_frac = 0;
        cpu.load_delay_index = 3;
        cpu.load_delay[3] = c.countdown;
        if (inline_helpers) psx_native_muldiv_set(&cpu, c.latency);
        else psx_muldiv_set(&cpu, c.latency);
        psx_cycle_count += c.gap;
        if (inline_helpers) psx_native_muldiv_stall(&cpu);
        else psx_muldiv_stall(&cpu);
        After a{psx_cycle_count, cpu.hilo_ready_cycle, psx_next_service_cycle, g_psx_cyc_batch, g_psx_gcs_frac,
                cpu.load_delay[3]};
        psx_cycle_scale_set_recip_q16(0x10000);
        return a;
    }
};

TEST_P(MuldivInline, MatchesTheStallModel) {
    After f = once(false), i = once(true);
    EXPECT_EQ(i.count, f.count);
    EXPECT_EQ(i.ready, f.ready);
    EXPECT_EQ(i.deadline, f.deadline);
    EXPECT_EQ(i.batch, f.batch);
    EXPECT_EQ(i.frac, f.frac);
    EXPECT_EQ(i.countdown, f.countdown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MuldivInline,
    ::testing::Values(MuldivCase{"far_deadline", 100000, 14, 0, 0, 0x10000, 0},
                      MuldivCase{"deadline_inside_the_stall", 10, 14, 0, 0, 0x10000, 0},
                      MuldivCase{"deadline_at_the_ready_cycle", 14, 14, 0, 0, 0x10000, 0},
                      MuldivCase{"one_cycle_short", 100000, 10, 9, 0, 0x10000, 0},
                      MuldivCase{"ready_already", 100000, 7, 9, 0, 0x10000, 0},
                      MuldivCase{"countdown_outlasts_the_stall", 100000, 10, 0, 0, 0x10000, 20},
                      MuldivCase{"countdown_used_up", 100000, 10, 0, 0, 0x10000, 4},
                      MuldivCase{"batch_to_fold", 100000, 10, 0, 6, 0x10000, 0},
                      MuldivCase{"scaled_clock", 100000, 14, 0, 0, 0x8000, 0}),
    [](const ::testing::TestParamInfo<MuldivCase> &i) { return std::string(i.param.name); });

// The inline GTE timing against psx_gte_set, psx_gte_stall and psx_gte_read themselves: a
// command of `latency` cycles starts, `gap` cycles pass, then a move waits for it (a stall, or
// a read into register 9), and a second command starts at once after it.
class GteTimingInline : public CycleHelpers, public ::testing::WithParamInterface<MuldivCase> {
protected:
    struct After {
        uint64_t count, ready, deadline;
        uint32_t batch, frac, latency;
        uint8_t pending;
    };
    After once(bool inline_helpers, bool read) {
        const MuldivCase &c = GetParam();
        deadline_in(c.ahead);
        g_psx_cyc_batch = c.batch;
        g_psx_cyc_batch_limit = c.batch ? 64 : 0;
        psx_cycle_scale_set_recip_q16(c.recip);
        g_psx_gcs_frac = 0;
        cpu.gte_ready_cycle = psx_cycle_count + c.countdown;   // an earlier command still running
        cpu.pending_load_reg = PSX_LOAD_REG_NONE;
        cpu.pending_load_latency = 77;
        if (inline_helpers) psx_native_gte_set(&cpu, c.latency);
        else psx_gte_set(&cpu, c.latency);
        psx_cycle_count += c.gap;
        if (read) {
            if (inline_helpers) psx_native_gte_read(&cpu, 9);
            else psx_gte_read(&cpu, 9);
        } else {
            if (inline_helpers) psx_native_gte_stall(&cpu);
            else psx_gte_stall(&cpu);
        }
        if (inline_helpers) psx_native_gte_set(&cpu, c.latency);
        else psx_gte_set(&cpu, c.latency);
        After a{psx_cycle_count, cpu.gte_ready_cycle, psx_next_service_cycle, g_psx_cyc_batch, g_psx_gcs_frac,
                cpu.pending_load_latency, cpu.pending_load_reg};
        psx_cycle_scale_set_recip_q16(0x10000);
        return a;
    }
};

TEST_P(GteTimingInline, MatchesTheStallModel) {
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "stall");
        After f = once(false, read), i = once(true, read);
        EXPECT_EQ(i.count, f.count);
        EXPECT_EQ(i.ready, f.ready);
        EXPECT_EQ(i.deadline, f.deadline);
        EXPECT_EQ(i.batch, f.batch);
        EXPECT_EQ(i.frac, f.frac);
        EXPECT_EQ(i.latency, f.latency);
        EXPECT_EQ(i.pending, f.pending);
    }
}

// countdown here: how long the command before the first one still runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, GteTimingInline,
    ::testing::Values(MuldivCase{"far_deadline", 100000, 22, 0, 0, 0x10000, 0},
                      MuldivCase{"busy_before_the_first", 100000, 22, 0, 0, 0x10000, 9},
                      MuldivCase{"deadline_inside_the_wait", 10, 22, 0, 0, 0x10000, 0},
                      MuldivCase{"deadline_at_the_ready_cycle", 22, 22, 0, 0, 0x10000, 0},
                      MuldivCase{"ready_already", 100000, 7, 9, 0, 0x10000, 0},
                      MuldivCase{"batch_to_fold", 100000, 10, 0, 6, 0x10000, 0},
                      MuldivCase{"scaled_clock", 100000, 14, 0, 0, 0x8000, 0}),
    [](const ::testing::TestParamInfo<MuldivCase> &i) { return std::string(i.param.name); });
}  // namespace
