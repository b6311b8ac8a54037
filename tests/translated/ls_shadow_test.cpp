// Load/store shadow: a test-game function recorded in the interpreter and replayed compiled
// passes; a tampered trace reports its mismatch kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dirty_ram.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_hot_flags.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_store_slow.h"
#include "testgame.h"
#include "tgame_machine.h"

namespace {

enum class Tamper { None, StoreValue, LoadAddress };
struct ShadowCase {
    const char *name;
    uint32_t function;
    Tamper tamper;
    int want_result, want_kind;
};

void interpreted_tables(void) {
    psx_dispatch_set_tables(nullptr);
    g_overlay_region_floor = 0x10000;
    dirty_ram_text_bounds_moved();
}
void compiled_tables(void) {
    psx_dispatch_set_tables(&psx_testgame_tables);
    g_overlay_region_floor = (TG_TEXT_LO & 0x1FFFFFFFu) + TG_TEXT_BYTES;
    dirty_ram_text_bounds_moved();
}

void tamper(Tamper how) {
    uint32_t n = 0;
    LsTraceEntry *t = ls_shadow_trace(&n);
    for (uint32_t i = 0; i < n; i++) {
        if (how == Tamper::StoreValue && t[i].kind == 1) {
            t[i].value ^= 1;
            return;
        }
        if (how == Tamper::LoadAddress && t[i].kind == 0) {
            t[i].address += 4;
            return;
        }
    }
}

class LsShadow : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(LsShadow, InterpretedRecordReplaysCompiled) {
    const ShadowCase &c = GetParam();
    TgMachine m(true);
    m.cpu.gpr[R_RA] = 0;
    m.cpu.gpr[R_A1] = 4;   // tg_sum's word count
    const CPUState start = m.cpu;
    std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());

    interpreted_tables();
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "one shadow at a time";
    m.run(c.function);
    int entries = 0, saw = 1;
    ASSERT_EQ(ls_shadow_record_end(&entries, &saw), 1);
    EXPECT_GT(entries, 0);
    EXPECT_EQ(saw, 0);

    m.cpu = start;
    std::memcpy(memory_get_ram_ptr(), ram.data(), ram.size());
    compiled_tables();
    tamper(c.tamper);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_TRUE(g_ls_replay_active && g_ls_mode == 2);
    EXPECT_TRUE(psx_hot_flags_consistent());
    m.run(c.function);
    int consumed = -1, kind = -1;
    EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, nullptr, nullptr, nullptr, nullptr), c.want_result);
    EXPECT_EQ(kind, c.want_kind);
    if (c.tamper == Tamper::None) {
        EXPECT_EQ(consumed, entries);
    }
    EXPECT_FALSE(g_ls_replay_active || g_ls_mode);
    EXPECT_EQ(g_psx_store_slow, psx_store_slow_expected());
}

INSTANTIATE_TEST_SUITE_P(Cases, LsShadow,
                         ::testing::Values(ShadowCase{"sum_passes", TG_SUM, Tamper::None, 1, 0},
                                           ShadowCase{"chain_passes", TG_CHAIN, Tamper::None, 1, 0},
                                           ShadowCase{"store_value", TG_CHAIN, Tamper::StoreValue, 0, 3},
                                           ShadowCase{"load_address", TG_SUM, Tamper::LoadAddress, 0, 1}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(LsShadowTrace, OverflowMakesTheRecordingIncomplete) {
    TgMachine m(true);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (uint32_t i = 0; i <= LS_TRACE_MAX; i++) ls_read_hook(TG_DATA, 4, i);
    int entries = 0;
    EXPECT_EQ(ls_shadow_record_end(&entries, nullptr), 0);
    EXPECT_EQ(entries, (int)LS_TRACE_MAX);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST(LsShadowTrace, SuppressEndNeverGoesBelowZero) {
    TgMachine m(true);
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ls_suppress_end();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

}  // namespace
