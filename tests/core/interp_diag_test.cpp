// Interpreter diagnostics: cross-probe watch list and trip, site counters, card tables, and
// JSON writers that stay inside their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "interp_diag.h"
#include "psx_dirty_dispatch.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_native_guard.h"
#include "psx_store_slow.h"
#include "psx_test_machine.h"

namespace {

class InterpDiagTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(psx_test_boot(&cpu)); }
    void TearDown() override {
        dirty_ram_xprobe_watch_set(nullptr);
        dirty_ram_xprobe_arm(0, 0, 0);
        psx_machine_reset();
    }
    CPUState cpu;
};

struct WatchCase {
    const char *name, *text;
    std::vector<uint32_t> want;
};
class XprobeWatch : public InterpDiagTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(XprobeWatch, ParsesNumbersUntilTheFirstNonNumber) {
    dirty_ram_xprobe_watch_set(GetParam().text);
    std::vector<uint32_t> got;
    uint32_t a;
    for (int i = 0; dirty_ram_xprobe_watch_get(i, &a); i++) got.push_back(a);
    EXPECT_EQ(got, GetParam().want);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), (int)GetParam().want.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, XprobeWatch,
                         ::testing::Values(WatchCase{"stops_at_letter", "0x8001A954, x 0x80046264", {0x0001A954}},
                                           WatchCase{"bases", "0x10;010\t10", {0x10, 8, 10}},
                                           WatchCase{"empty", "", {}},
                                           WatchCase{"thirty_three", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 "
                                                                     "22 23 24 25 26 27 28 29 30 31 32 33",
                                                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(InterpDiagTest, XprobeTripsAtTheFourthCrossingOfAFrame) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    dirty_ram_xprobe_arm(3, 0, 0);
    for (int i = 0; i < 3; i++) dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0);
    EXPECT_DEATH(dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0), "xprobe: interp<->compiled boundary onset trip");
}

TEST_F(InterpDiagTest, XprobeIgnoresUnwatchedTargetsAndReportsFrames) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    dirty_ram_xprobe_arm(3, 0, 0);
    for (int i = 0; i < 10; i++) dirty_ram_xprobe_call_note(&cpu, 0x80020000, 0x80010000, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x0001A954, 0x80010000, 0);
    psx_frame_advance();
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 1);
    std::vector<char> buf(64 * 1024);
    int n = dirty_ram_xprobe_json(buf.data(), buf.size());
    std::string json(buf.data());
    ASSERT_EQ((size_t)n, json.size());
    EXPECT_NE(json.find("\"tripped\": 0, \"trip_frame\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"f\":0,\"cr\":1,\"a954\":0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"site\":21,"), std::string::npos) << json;
    EXPECT_EQ(json.substr(json.size() - 5), "]\n  }");
}

TEST_F(InterpDiagTest, JsonWritersNeverWritePastSize) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    for (int f = 0; f < 40; f++, psx_frame_advance()) {
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0);
        site_counter_note(&g_sites.dd954, (uint32_t)f);
    }
    for (int (*writer)(char *, size_t) : {dirty_ram_xprobe_json, dirty_ram_re954_json}) {
        for (size_t size : {(size_t)0, (size_t)1, (size_t)100, (size_t)300, (size_t)2000}) {
            std::vector<char> buf(size + 16, '#');
            int n = writer(buf.data(), size);
            for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "size " << size;
            if (size) {
                EXPECT_LT(std::strlen(buf.data()), size);
                EXPECT_GE((size_t)n, std::strlen(buf.data()));
            }
        }
    }
}

TEST_F(InterpDiagTest, SiteCounterKeepsPerFrameHistory) {
    for (uint32_t f : {5u, 5u, 5u, 6u, 9u, 9u}) site_counter_note(&g_sites.interp, f);
    EXPECT_EQ(g_sites.interp.max_per_frame, 3u);
    EXPECT_EQ(g_sites.interp.cur_frame, 9u);
    EXPECT_EQ(g_sites.interp.cur_count, 2u);
    char buf[512];
    site_json(buf, sizeof buf, "s", &g_sites.interp);
    EXPECT_NE(std::string(buf).find("\"history\":[{\"f\":5,\"n\":3,"), std::string::npos) << buf;
}

TEST_F(InterpDiagTest, DirtyDispatchCountsItsTwoSites) {
    const uint32_t code[] = {0x03E00008, 0x00000000};   // jr ra; nop
    for (uint32_t site : {0x8001A954u, 0x80046264u})
        for (uint32_t i = 0; i < 2; i++) psx_host_write_word(site + 4 * i, code[i]);
    for (int k = 0; k < 3; k++) {
        cpu.gpr[R_RA] = 0x80030000;
        dirty_ram_dispatch(&cpu, 0x8001A954, 0x80030000);
    }
    cpu.gpr[R_RA] = 0x80030000;
    dirty_ram_dispatch(&cpu, 0x80046264, 0x80030000);
    EXPECT_EQ(g_sites.dd954.cur_count, 3u);
    EXPECT_EQ(g_sites.dd264.cur_count, 1u);
    EXPECT_EQ(g_sites.interp.cur_count, 0u);
}

TEST_F(InterpDiagTest, CardReadSummaryKeepsThirtyTwo) {
    uint8_t data[128] = {1, 2, 3};
    for (int i = 0; i < 33; i++) card_read_summary_record(0, 0x52, i, 0, i, data);
    const CardReadSummaryEntry *e = nullptr;
    ASSERT_EQ(card_read_summary_get(&e), 32u);
    EXPECT_EQ(e[31].sector, 31u);
    EXPECT_EQ(e[0].data[2], 3u);
}

TEST_F(InterpDiagTest, CardDataWriteIsRecordedOnceUntilArmedAgain) {
    card_data_writes_arm(0x5A, 7, 3, 1);
    EXPECT_EQ(g_psx_store_slow & PSX_STORE_SLOW_CARD_WATCH, PSX_STORE_SLOW_CARD_WATCH);
    card_data_writes_check(0x1000, 0x11, 1);
    card_data_writes_check(0x1004, 0x125A, 2);
    card_data_writes_check(0x1008, 0x5A, 1);
    const CardDataWriteEntry *e = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    ASSERT_EQ(card_data_writes_get(&e, &total, &head), 1u);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(e[0].address, 0x1004u);
    EXPECT_EQ(e[0].state, 7u);
    EXPECT_EQ(e[0].size, 2u);
    EXPECT_EQ(g_psx_store_slow & PSX_STORE_SLOW_CARD_WATCH, 0u);
    for (int i = 0; i < 4999; i++) {
        card_data_writes_arm(1, 0, 0, 0);
        card_data_writes_check(0x2000, 1, 1);
    }
    EXPECT_EQ(card_data_writes_get(&e, &total, &head), 4096u);
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(head, 5000u % 4096u);
}

TEST_F(InterpDiagTest, CallReturnWatchRecordsInterpretedJalrsInItsWindow) {
    const uint32_t code[] = {0x03E08821,   // addu s1, ra, zero
                             0x3C198010,   // lui t9, 0x8010
                             0x37390100,   // ori t9, t9, 0x0100
                             0x0320F809,   // jalr t9 (link ra)
                             0x00000000,
                             0x27390100,   // addiu t9, t9, 0x100
                             0x0320C009,   // jalr t8, t9 (link t8)
                             0x00000000,
                             0x02200008,   // jr s1
                             0x00000000};
    for (uint32_t i = 0; i < 10; i++) psx_write_word(0x80100000 + 4 * i, code[i]);
    psx_write_word(0x80100100, 0x03E00008);   // jr ra
    psx_write_word(0x80100104, 0x24020007);   // addiu v0, zero, 7
    psx_write_word(0x80100200, 0x03000008);   // jr t8
    psx_write_word(0x80100204, 0x00000000);
    // Guest stores make the code dirty: the interpreter runs it.
    g_callret.lo = 0x80100000;
    g_callret.hi = 0x80100010;   // the first JALR only
    cpu.gpr[R_RA] = 0x80030000;
    dirty_ram_dispatch(&cpu, 0x80100000, 0x80030000);
    EXPECT_EQ(cpu.gpr[R_V0], 7u);
    ASSERT_EQ(g_callret.seq, 1u);
    const CallRetRecord &r = g_callret.ring[0];
    EXPECT_EQ(r.pc, 0x8010000Cu);
    EXPECT_EQ(r.target, 0x80100100u);
    const uint32_t want = dirty_ram_is_dirty(0x100100) ? 14u : 13u;
    EXPECT_EQ(r.result & 0xFF, want) << "in place when the callee is dirty, else through the dispatcher";

    g_callret.hi = 0x80100100;
    cpu.gpr[R_RA] = 0x80030000;
    dirty_ram_dispatch(&cpu, 0x80100000, 0x80030000);
    ASSERT_EQ(g_callret.seq, 3u);
    EXPECT_EQ(g_callret.ring[2].pc, 0x80100018u);
    EXPECT_EQ(g_callret.ring[2].target, 0x80100200u);
    EXPECT_EQ(g_callret.ring[2].result, 14u) << "a JALR that does not link ra is not followed";
    interp_diag_reset();
}

}  // namespace
