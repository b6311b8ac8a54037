// The policies a render pass runs under: where each guest store goes, which device reads are
// refused, and the VRAM write policy with its journal.
#include <gtest/gtest.h>

#include <vector>

#include "psx_store_slow.h"
#include "render_pass.h"
#include "render_pass_vram.h"

namespace {
struct Forwarded {
    uint32_t phys = 0, value = 0;
    int width = 0, count = 0;
};
Forwarded s_forwarded;
void forward(uint32_t phys, uint32_t value, int width) { s_forwarded = {phys, value, width, s_forwarded.count + 1}; }

struct StoreCase {
    uint32_t address, value;
    int width, expected;
};

TEST(RenderPassPolicy, StoreClassesForwardOnlyWhatDrawingNeeds) {
    std::vector<uint8_t> ram(0x200000), pad(1024);
    const StoreCase cases[] = {
        {0x1F801810, 0xE1000000, 4, -1}, {0x1F801810, 0xE100, 2, 4},        // GP0: words only
        {0x1F801814, 0x04000002, 4, -1}, {0x1F801814, 0x10000007, 4, -1},   // GP1 04h, 10h
        {0x1F801814, 0x01000000, 4, 4},  {0x1F801814, 0x08000000, 4, 4},    // other GP1 commands
        {0x1F801814, 0x1000, 2, 4},      {0xBF801070, 0xFFFFFFFE, 4, -1},   // I_STAT acknowledge
        {0x1F8010A8, 0x01000401, 4, -1}, {0x1F8010E8, 0x11000002, 4, -1},   // GPU and OT-clear DMA
        {0x1F8010F4, 0, 4, -1},          {0x1F8010C8, 0x01000201, 4, 3},    // DICR; SPU DMA
        {0x1F801080, 0, 4, 3},           {0x1F801C00, 0x3FFF, 2, 0},        // MDEC-in DMA; SPU voice
        {0x1F801DAA, 0xC000, 2, 0},      {0x1F801801, 0x01, 1, 1},          // SPUCNT; CD-ROM command
        {0x1F801100, 0, 2, 2},           {0x1F801128, 0, 2, 2},             // root counters
        {0x1F801040, 0, 1, 5},           {0x1F802041, 0, 1, 5},             // SIO; expansion 2
        {0xFFFE0130, 0x804, 4, 5},       {0x1F000000, 0, 4, 5},             // cache control; expansion 1
    };
    for (const StoreCase &c : cases) {
        s_forwarded = {};
        RenderPassMemoryContext ctx{ram.data(), 0x200000, pad.data(), 1024, 0, forward};
        EXPECT_EQ(render_pass_store_to(&ctx, c.address, c.value, c.width), c.expected) << std::hex << c.address;
        EXPECT_EQ(s_forwarded.count, c.expected == -1 ? 1 : 0) << std::hex << c.address;
        if (c.expected == -1) {
            EXPECT_EQ(s_forwarded.phys, c.address & 0x1FFFFFFF);
        }
    }
}

TEST(RenderPassPolicy, MemoryStoresStayInsideTheirCopies) {
    // Exactly sized buffers: a byte past either end would be a write out of bounds.
    std::vector<uint8_t> ram(0x200000), pad(1024);
    RenderPassMemoryContext ctx{ram.data(), 0x200000, pad.data(), 1024, 0, forward};
    EXPECT_EQ(render_pass_store_to(&ctx, 0x801FFFFE, 0x44332211, 4), -1);
    EXPECT_EQ(ram[0x1FFFFE], 0x11);
    EXPECT_EQ(ram[0x1FFFFF], 0x22);
    EXPECT_EQ(ram[0], 0x33);   // the word wraps as the mirrors do
    EXPECT_EQ(ram[1], 0x44);
    EXPECT_EQ(render_pass_store_to(&ctx, 0xA0600010, 0xAB, 1), -1);   // a mirror of 2 MiB
    EXPECT_EQ(ram[0x10], 0xAB);
    EXPECT_EQ(render_pass_store_to(&ctx, 0x1F8003FE, 0xDDCCBBAA, 4), -1);
    EXPECT_EQ(pad[0x3FE], 0xAA);
    EXPECT_EQ(pad[0x3FF], 0xBB);
    ctx.isolated = 1;   // the bus already put an isolated-cache store in the cache
    EXPECT_EQ(render_pass_store_to(&ctx, 0x80000020, 0x77, 1), -1);
    EXPECT_EQ(ram[0x20], 0);
}

TEST(RenderPassPolicy, ReadsOfUncheckpointedDevicesAreRefused) {
    render_pass_reset_state();
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800, 1), 1);   // no pass: everything reads
    psx_set_render_pass_active(1);
    const struct {
        uint32_t address;
        int allowed;
    } cases[] = {{0x1F801814, 1}, {0x1F801810, 1}, {0x1F801070, 1}, {0x1F8010F0, 1}, {0x1F801100, 1},
                 {0x1F801800, 0}, {0x1F801803, 0}, {0x1F801044, 0}, {0x1F801824, 0}, {0x1F801DAE, 0}};
    for (const auto &c : cases) EXPECT_EQ(render_pass_mmio_read_allowed(c.address, 2), c.allowed) << std::hex << c.address;
    psx_set_render_pass_active(0);
    RenderPassStats st;
    render_pass_get_stats(&st);
    EXPECT_EQ(st.device_reads, 5u);
    EXPECT_EQ(st.last_device_read, 0x1F801DAEu);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    render_pass_reset_state();
}

TEST(RenderPassPolicy, WatchdogBudgetFromTheEnvironmentValue) {
    const struct {
        const char *text;
        uint64_t budget;
    } cases[] = {{nullptr, 8000000}, {"", 8000000},        {"999", 8000000},   {"1000", 1000},
                 {"5000", 5000},     {"7999999", 7999999}, {"8000000", 8000000}, {"5000x", 8000000},
                 {"-5000", 8000000}};
    for (const auto &c : cases) EXPECT_EQ(render_pass_watchdog_budget_of(c.text), c.budget) << (c.text ? c.text : "null");
}

struct VramCase {
    int x, y, w, h, journaling, verdict, cx, cy, cw, ch;
};

TEST(RenderPassPolicy, VramWritesInsideAreFreePartialOverlapsJournaledOthersRefusedUnjournaled) {
    RenderPassJournal j{};
    // Pass rectangle (0, 0) 320 x 240.
    const VramCase cases[] = {
        {10, 10, 20, 20, 1, 0, 10, 10, 20, 20},       // inside
        {0, 0, 0, 5, 1, 0, 0, 0, 0, 5},               // empty
        {300, 200, 40, 40, 1, 1, 300, 200, 40, 40},   // partly outside: journaled
        {300, 200, 40, 40, 0, 2, 300, 200, 40, 40},   // journaling off: refused
        {-8, -4, 16, 8, 1, 0, 0, 0, 8, 4},            // clipped into the pass rectangle
        {1000, 500, 100, 100, 1, 1, 1000, 500, 24, 12},   // clipped at the VRAM edge
        {2000, 0, 10, 10, 1, 0, 2000, 0, -976, 10},   // nothing left after clipping
    };
    for (const VramCase &c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, c.journaling, &x, &y, &w, &h), c.verdict)
            << c.x << "," << c.y;
        if (c.verdict) {
            EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.cx, c.cy, c.cw, c.ch}));
        }
    }
}

TEST(RenderPassPolicy, SixtyFourthJournalEntrySavesAllOfVramSoNothingLaterIsRefused) {
    std::vector<uint16_t> vram(1024 * 512);
    RenderPassJournal j{};
    for (int i = 0; i < 63; i++) {
        int x = 400 + (i % 8) * 16, y = 300 + (i / 8) * 16, w = 8, h = 8;
        ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &x, &y, &w, &h), 1);
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), i);
    }
    int x = 900, y = 10, w = 4, h = 4;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &x, &y, &w, &h), 1);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 1024, 512}));
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), 63);
    int x2 = 700, y2 = 450, w2 = 300, h2 = 60;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &x2, &y2, &w2, &h2), 0);
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 1, 1), -1);   // full
    render_pass_journal_free(&j);
    EXPECT_EQ(j.count, 0);
}

TEST(RenderPassPolicy, JournalRollbackGoesLastFirstSoTheOldestContentStays) {
    std::vector<uint16_t> vram(1024 * 512, 0x1111);
    RenderPassJournal j{};
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 500, 300, 4, 2), 0);   // saves 0x1111
    for (int y = 300; y < 302; y++)
        for (int x = 500; x < 504; x++) vram[(size_t)y * 1024 + x] = 0x2222;
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 502, 301, 4, 2), 1);   // saves 0x2222 partly
    for (int y = 300; y < 303; y++)
        for (int x = 500; x < 506; x++) vram[(size_t)y * 1024 + x] = 0x3333;
    render_pass_journal_rollback(&j, vram.data(), 1024);
    EXPECT_EQ(j.count, 0);
    // The overlap (502..503, 301) held 0x2222 when the second entry saved it: the first entry's
    // older 0x1111 must win. Cells no entry saved keep the pass's 0x3333.
    for (int y = 300; y < 303; y++)
        for (int x = 500; x < 506; x++) {
            const bool first = x < 504 && y < 302, second = x >= 502 && y >= 301;
            EXPECT_EQ(vram[(size_t)y * 1024 + x], first || second ? 0x1111 : 0x3333) << x << "," << y;
        }
    render_pass_journal_free(&j);
}
}  // namespace
