// The status rows' own logic in-process: freeze_check's window over injected function entries
// (the 16-pair table, its replacement rule and the order of equal counts), irq_state's pending
// word, and gpu_state reading GPUSTAT without counting as the guest's poll.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_trace_rings.h"
#include "gpu.h"
#include "gpu_internal.h"
#include "psx_exception.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_test_machine.h"

namespace {

using ojson = nlohmann::ordered_json;

struct WindowCase {
    const char *name;
    std::vector<uint32_t> funcs;   // injected in this order
    int window;
    std::vector<std::pair<uint32_t, uint32_t>> hist;   // expected {func, count}, in order
    const char *min, *max;
    uint32_t total;
};

class FreezeWindow : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu_));
        debug_server_clear_rings();
        debug_trace_ring_clear(DTR_FN_ENTRY);
    }
    void TearDown() override { debug_trace_ring_clear(DTR_FN_ENTRY); }
    CPUState cpu_{};
};

TEST_P(FreezeWindow, CountsTheNewestEntries) {
    const WindowCase &c = GetParam();
    for (uint32_t f : c.funcs) {
        FnEntryRecord e{};
        e.func = f;
        ASSERT_TRUE(debug_trace_ring_inject(DTR_FN_ENTRY, &e));
    }
    const ojson r = ojson::parse(debug_run_line("freeze_check", "{\"window\":" + std::to_string(c.window) + "}"));
    EXPECT_EQ(r["recent_func_min"], c.min);
    EXPECT_EQ(r["recent_func_max"], c.max);
    EXPECT_EQ(r["recent_total"], c.total);
    EXPECT_EQ(r["fn_entry_total"], c.funcs.size());
    std::vector<std::pair<uint32_t, uint32_t>> hist;
    for (const auto &h : r["hist"]) hist.emplace_back(std::stoul(h["func"].get<std::string>(), nullptr, 16), h["count"]);
    EXPECT_EQ(hist, c.hist);
}

std::vector<uint32_t> distinct(uint32_t first, int n, int times = 1) {
    std::vector<uint32_t> out;
    for (int t = 0; t < times; t++)
        for (int i = 0; i < n; i++) out.push_back(first + 4u * (uint32_t)i);
    return out;
}

std::vector<uint32_t> plus(std::vector<uint32_t> v, std::vector<uint32_t> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

std::vector<std::pair<uint32_t, uint32_t>> pairs(const std::vector<uint32_t> &funcs, uint32_t count) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t f : funcs) out.emplace_back(f, count);
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> plus_pairs(std::vector<std::pair<uint32_t, uint32_t>> a,
                                                     const std::vector<std::pair<uint32_t, uint32_t>> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(Cases, FreezeWindow, ::testing::Values(
    WindowCase{"empty", {}, 256, {}, "0x00000000", "0x00000000", 0},
    WindowCase{"counts_highest_first", {0x100, 0x200, 0x200, 0x300}, 256,
               {{0x200, 2}, {0x100, 1}, {0x300, 1}}, "0x00000100", "0x00000300", 4},
    WindowCase{"window_keeps_the_newest", {0x100, 0x200, 0x300}, 2, {{0x200, 1}, {0x300, 1}}, "0x00000200",
               "0x00000300", 2},
    WindowCase{"window_zero_reads_one", {0x100, 0x200}, 0, {{0x200, 1}}, "0x00000200", "0x00000200", 1},
    // A 17th function takes the first pair counted once.
    WindowCase{"full_table_replaces_a_single", distinct(0x1000, 17), 256,
               plus_pairs({{0x1040, 1}}, pairs(distinct(0x1004, 15), 1)), "0x00001000", "0x00001040", 17},
    // With every pair counted twice a new function is not counted.
    WindowCase{"full_table_keeps_its_pairs", plus(distinct(0x1000, 16, 2), {0x9000}), 256,
               pairs(distinct(0x1000, 16), 2), "0x00001000", "0x00009000", 33}),
    [](const auto &i) { return std::string(i.param.name); });

// A window that crosses the ring's end reads its newest entries from both ends of the storage.
TEST_F(FreezeWindow, WindowAcrossTheRingsEndReadsOnlyTheNewest) {
    const uint64_t cap = debug_trace_ring_capacity(DTR_FN_ENTRY), n = cap + 10;
    for (uint64_t i = 0; i < n; i++) {
        FnEntryRecord e{};
        e.func = i + 100 < n ? 0x100u : 0x9000u + 4u * (uint32_t)(i & 1);
        ASSERT_TRUE(debug_trace_ring_inject(DTR_FN_ENTRY, &e));
    }
    const ojson r = ojson::parse(debug_run_line("freeze_check", "{\"window\":100}"));
    EXPECT_EQ(r["recent_total"], 100u);
    EXPECT_EQ(r["recent_func_min"], "0x00009000");
    EXPECT_EQ(r["recent_func_max"], "0x00009004");
    EXPECT_EQ(r["hist"], ojson::parse(R"([{"func":"0x00009000","count":50},{"func":"0x00009004","count":50}])"));
}

TEST(IrqState, PendingIsStatusAndMaskInEightDigits) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    i_stat = 1;
    i_mask = 13;
    const ojson r = ojson::parse(debug_run_line("irq_state", "{}"));
    EXPECT_EQ(r["i_stat"], "0x00000001");
    EXPECT_EQ(r["i_mask"], "0x0000000D");
    EXPECT_EQ(r["pending"], "0x00000001");
    i_stat = 0;
    i_mask = 0;
}

// A pending interrupt that a delivery in progress holds back counts under the first gate that
// holds it, and freeze_check reports the gates.
struct NestGateCase {
    const char *key;
    int32_t depth, rfe_pending;
    uint32_t reason;
};

class NestGate : public ::testing::TestWithParam<NestGateCase> {};

TEST_P(NestGate, FreezeCheckCountsTheGate) {
    const NestGateCase &c = GetParam();
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    i_mask = 1;
    i_stat = 1;
    psx_set_in_exception(1);
    exception_nest_depth = c.depth;
    g_exc.rfe_escape_pending = c.rfe_pending;
    g_exc.escape_reason = c.reason;
    psx_check_interrupts(&cpu);
    psx_check_interrupts(&cpu);
    psx_set_in_exception(0);
    exception_nest_depth = 0;
    g_exc.rfe_escape_pending = 0;
    g_exc.escape_reason = 0;
    i_stat = i_mask = 0;
    const ojson r = ojson::parse(debug_run_line("freeze_check", "{}"));
    for (const char *key : {"nestgate_depth", "nestgate_rfepend", "nestgate_escreason", "nestgate_iec"})
        EXPECT_EQ(r[key], std::string(key) == c.key ? 2u : 0u) << key;
}

INSTANTIATE_TEST_SUITE_P(Gates, NestGate, ::testing::Values(
    NestGateCase{"nestgate_depth", 2, 1, 1}, NestGateCase{"nestgate_rfepend", 1, 1, 1},
    NestGateCase{"nestgate_escreason", 1, 0, 1}),
    [](const auto &i) { return std::string(i.param.key); });

// The poll hack raises a VBlank after 1000 GPUSTAT polls in a frame: the debug server's reads
// must not bring it closer.
TEST(GpuState, ReadsGpustatWithoutCountingAPoll) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    const uint32_t polls = g_gpustat_poll_count;
    for (int i = 0; i < 3; i++) {
        const ojson r = ojson::parse(debug_run_line("gpu_state", "{}"));
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", gpu_peek_gpustat());
        EXPECT_EQ(r["gpustat"], want);
    }
    EXPECT_EQ(g_gpustat_poll_count, polls);
}

}  // namespace
