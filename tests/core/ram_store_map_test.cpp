// Which guest stores take the inline RAM store and which the full sequence, seen through the
// page map and through what only the full sequence does (exec-page clear, overlay page
// generation, kernel dirty page, the logged word, KSEG2 count, scratchpad).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "dirty_ram.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_native_guard.h"
#include "psx_ram_store_fast.h"
#include "psx_store_slow.h"

namespace {

constexpr uint32_t kValue = 0x5A5A5A5Au;

enum class Prep { None, Ran, Watched };
enum class Effect { Ram, ExecCleared, ExecKept, GenBumped, KernelDirty, LoggedWord, Kseg2Ignored, Scratchpad };

struct MapCase {
    const char *name;
    bool ram_8mb;
    Prep prep;
    uint32_t prep_addr;  // the page the interpreter ran or the overlay watch covers
    uint32_t store_addr;
    bool want_fast;
    Effect effect;
    uint32_t ram_off;    // where the value must land in RAM (Ram, Exec*, GenBumped, KernelDirty, LoggedWord)
};

class RamStoreMap : public CoreTest, public ::testing::WithParamInterface<MapCase> {
protected:
    void TearDown() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        dirty_ram_reset_for_boot();
    }
};

uint32_t ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + off, 4);
    return v;
}

bool exec_page_set(uint32_t phys) {
    uint32_t page = phys >> 12;
    return (g_dirty_marks.exec_page[page >> 5] >> (page & 31)) & 1u;
}

TEST_P(RamStoreMap, StoreTakesThePathItsPageNeeds) {
    const MapCase &c = GetParam();
    // Boot with the other RAM size, then switch: the map must follow the new mirrors.
    psx_mod_set_main_ram_8mb(!c.ram_8mb);
    psx_ram_apply_size_request();
    dirty_ram_reset_for_boot();
    psx_mod_set_main_ram_8mb(c.ram_8mb);
    psx_ram_apply_size_request();
    uint32_t prep_phys = c.prep_addr & g_psx_ram_mask;
    if (c.prep == Prep::Ran) {
        uint32_t next = 0;
        ASSERT_EQ(exec_one_fetched(&ctx, c.prep_addr, 0 /* nop */, &next), 0);
        ASSERT_TRUE(exec_page_set(prep_phys));
    } else if (c.prep == Prep::Watched) {
        overlay_watch_set_range(c.prep_addr, 4);
    }
    uint32_t gen = overlay_watch_pagegen_sum(c.prep_addr, 4);
    uint64_t kseg2 = g_bus_counts.kseg2_ignored_writes, logged = g_d44_seq, stores = g_guest_store_count;

    EXPECT_EQ(g_psx_store_fast_map[c.store_addr >> 12] != 0, c.want_fast);
    psx_write_word(c.store_addr, kValue);

    EXPECT_EQ(g_guest_store_count - stores, 1u);
    switch (c.effect) {
    case Effect::Kseg2Ignored:
        EXPECT_EQ(g_bus_counts.kseg2_ignored_writes - kseg2, 1u);
        EXPECT_EQ(ram_word(c.store_addr & g_psx_ram_mask), 0u);
        return;
    case Effect::Scratchpad:
        EXPECT_EQ(psx_read_word(0x1F800000u + (c.store_addr & 0x3FFu)), kValue);
        EXPECT_EQ(ram_word(c.store_addr & g_psx_ram_mask), 0u);
        return;
    case Effect::ExecCleared: EXPECT_FALSE(exec_page_set(prep_phys)); break;
    case Effect::ExecKept: EXPECT_TRUE(exec_page_set(prep_phys)); break;
    case Effect::GenBumped: EXPECT_EQ(overlay_watch_pagegen_sum(c.prep_addr, 4) - gen, 1u); break;
    case Effect::KernelDirty: EXPECT_NE(dirty_ram_get_bitmap_word(0) & (1u << (c.ram_off >> 12)), 0u); break;
    case Effect::LoggedWord: EXPECT_EQ(g_d44_seq - logged, 1u); break;
    case Effect::Ram: break;
    }
    EXPECT_EQ(ram_word(c.ram_off), kValue);
}

INSTANTIATE_TEST_SUITE_P(Pages, RamStoreMap, ::testing::Values(
    MapCase{"kuseg", false, Prep::None, 0, 0x00030000, true, Effect::Ram, 0x30000},
    MapCase{"kseg0", false, Prep::None, 0, 0x80030004, true, Effect::Ram, 0x30004},
    MapCase{"kseg1", false, Prep::None, 0, 0xA0030008, true, Effect::Ram, 0x30008},
    MapCase{"kseg0_last_mirror_2mb", false, Prep::None, 0, 0x807FFFFC, true, Effect::Ram, 0x1FFFFC},
    MapCase{"kseg0_upper_ram_8mb", true, Prep::None, 0, 0x80630000, true, Effect::Ram, 0x630000},
    MapCase{"kseg0_8mb_over_kernel_mirror", true, Prep::None, 0, 0x80601000, true, Effect::Ram, 0x601000},
    MapCase{"ran_page", false, Prep::Ran, 0x80030000, 0x80030010, false, Effect::ExecCleared, 0x30010},
    MapCase{"ran_page_kseg1_mirror_2mb", false, Prep::Ran, 0x80030000, 0xA0230010, false, Effect::ExecCleared, 0x30010},
    MapCase{"ran_page_kuseg_mirror_2mb", false, Prep::Ran, 0x80030000, 0x00630010, false, Effect::ExecCleared, 0x30010},
    MapCase{"ran_page_no_mirror_8mb", true, Prep::Ran, 0x80030000, 0x80230010, true, Effect::ExecKept, 0x230010},
    MapCase{"ran_page_8mb", true, Prep::Ran, 0x80030000, 0xA0030010, false, Effect::ExecCleared, 0x30010},
    MapCase{"ran_page_alias_2000", false, Prep::Ran, 0x80030000, 0x20030010, false, Effect::ExecCleared, 0x30010},
    MapCase{"neighbour_of_ran_page", false, Prep::Ran, 0x80030000, 0x80031000, true, Effect::ExecKept, 0x31000},
    MapCase{"watched_page", false, Prep::Watched, 0x80040000, 0x00040020, false, Effect::GenBumped, 0x40020},
    MapCase{"watched_page_mirror_2mb", false, Prep::Watched, 0x80040000, 0xA0640020, false, Effect::GenBumped, 0x40020},
    MapCase{"watched_page_8mb", true, Prep::Watched, 0x80440000, 0x80440020, false, Effect::GenBumped, 0x440020},
    MapCase{"kernel_page", false, Prep::None, 0, 0x80001000, false, Effect::KernelDirty, 0x1000},
    MapCase{"kernel_page_mirror_2mb", false, Prep::None, 0, 0xA060F000, false, Effect::KernelDirty, 0xF000},
    MapCase{"kernel_page_8mb", true, Prep::None, 0, 0x0000E000, false, Effect::KernelDirty, 0xE000},
    MapCase{"logged_word", false, Prep::None, 0, 0x80079D44, false, Effect::LoggedWord, 0x79D44},
    MapCase{"logged_word_mirror_2mb", false, Prep::None, 0, 0xA0279D44, false, Effect::LoggedWord, 0x79D44},
    MapCase{"alias_2000", false, Prep::None, 0, 0x20030000, false, Effect::Ram, 0x30000},
    MapCase{"alias_4000", false, Prep::None, 0, 0x40230000, false, Effect::Ram, 0x30000},
    MapCase{"alias_6000_8mb", true, Prep::None, 0, 0x60630000, false, Effect::Ram, 0x630000},
    MapCase{"kseg2", false, Prep::None, 0, 0xC0030000, false, Effect::Kseg2Ignored, 0},
    MapCase{"scratchpad", false, Prep::None, 0, 0x1F800010, false, Effect::Scratchpad, 0},
    MapCase{"scratchpad_kseg0", false, Prep::None, 0, 0x9F800020, false, Effect::Scratchpad, 0}),
    [](const auto &i) { return std::string(i.param.name); });

using RamStoreExecPages = CoreTest;

// The map entries of every mirror and segment of one RAM page (2 MiB: four mirrors).
std::vector<uint32_t> page_map_entries(uint32_t phys) {
    std::vector<uint32_t> out;
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u})
        for (uint32_t mirror = 0; mirror < 4; mirror++) out.push_back(g_psx_store_fast_map[(seg + mirror * 0x200000u + phys) >> 12]);
    return out;
}

// A store to a run page opens that page again in every mirror, and only that page: a run page
// beside it in the same bitmap word stays closed, and running the page closes it again.
TEST_F(RamStoreExecPages, StoreOpensOnlyItsOwnRunPage) {
    ASSERT_EQ(g_psx_ram_size, 0x200000u);
    const std::vector<uint32_t> open(12, 1), closed(12, 0);
    uint32_t next = 0;
    for (uint32_t pc : {0x80030000u, 0x80031000u}) ASSERT_EQ(exec_one_fetched(&ctx, pc, 0, &next), 0);
    EXPECT_EQ(page_map_entries(0x30000), closed);
    EXPECT_EQ(page_map_entries(0x31000), closed);
    EXPECT_EQ(page_map_entries(0x32000), open);

    psx_write_word(0x80030010, kValue);
    EXPECT_FALSE(exec_page_set(0x30000));
    EXPECT_EQ(page_map_entries(0x30000), open);
    EXPECT_EQ(page_map_entries(0x31000), closed);
    EXPECT_TRUE(exec_page_set(0x31000));

    ASSERT_EQ(exec_one_fetched(&ctx, 0x80030004u, 0, &next), 0);
    EXPECT_EQ(page_map_entries(0x30000), closed);
}

struct TextCase { const char *name; uint32_t lo, size; std::vector<uint32_t> closed, open; };
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class RamStoreText : public CoreTest, public ::testing::WithParamInterface<TextCase> {
protected:
    void TearDown() override { dirty_ram_register_text_image(0, nullptr, 0); }
};

bool text_modified(uint32_t page) { return (dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31)) & 1u; }

// Reference text closes the pages it lies on, in every mirror, and no others; a store there
// is compared with the text, a store beside it takes the inline path. Dropping the text opens
// its pages again.
TEST_P(RamStoreText, ReferenceTextClosesOnlyItsPages) {
    const TextCase &c = GetParam();
    ASSERT_EQ(g_psx_ram_size, 0x200000u);
    static const std::vector<uint8_t> image(0x10000, 0);
    ASSERT_LE(c.size, image.size());
    dirty_ram_register_text_image(0x80000000u | c.lo, image.data(), c.size);
    const std::vector<uint32_t> open(12, 1), closed(12, 0);
    for (uint32_t page : c.closed) EXPECT_EQ(page_map_entries(page << 12), closed) << "page " << page;
    for (uint32_t page : c.open) EXPECT_EQ(page_map_entries(page << 12), open) << "page " << page;

    psx_write_word(0x80000000u | c.lo, kValue);
    EXPECT_TRUE(text_modified(c.lo >> 12));
    EXPECT_EQ(ram_word(c.lo), kValue);
    uint32_t beside = c.open.back() << 12;
    psx_write_word(0x80000000u | beside, kValue);
    EXPECT_FALSE(text_modified(c.open.back()));
    EXPECT_EQ(ram_word(beside), kValue);

    dirty_ram_register_text_image(0, nullptr, 0);
    for (uint32_t page : c.closed) EXPECT_EQ(page_map_entries(page << 12), open) << "page " << page;
}

INSTANTIATE_TEST_SUITE_P(Ranges, RamStoreText, ::testing::Values(
    TextCase{"inside_one_page", 0x30800, 0x100, {0x30}, {0x2F, 0x31}},
    TextCase{"ends_on_a_page_boundary", 0x30800, 0x1800, {0x30, 0x31}, {0x2F, 0x32}},
    TextCase{"crosses_a_bitmap_word", 0x1F000, 0x2000, {0x1F, 0x20}, {0x1E, 0x21}},
    TextCase{"clipped_at_the_end_of_ram", 0x1FF000, 0x10000, {0x1FF}, {0x1FE}}),
    [](const auto &i) { return std::string(i.param.name); });

void no_flush(void) {}

struct ModeCase { const char *name; std::function<void(bool)> set; };

class RamStoreModes : public CoreTest, public ::testing::WithParamInterface<ModeCase> {};

// Every mode sends every store to the full front while it is on, also while a second mode
// is switched on and off.
TEST_P(RamStoreModes, ModeClosesEveryPage) {
    const ModeCase &c = GetParam();
    void (*other)(int) = std::string(c.name) == "track_last" ? psx_set_parity_trace_active : psx_set_track_last_store;
    const uint32_t plain = 0x80030000u >> 12;
    ASSERT_NE(g_psx_store_fast_map[plain], 0);
    c.set(true);
    EXPECT_EQ(g_psx_store_fast_map[plain], 0);
    other(1);
    other(0);
    EXPECT_EQ(g_psx_store_fast_map[plain], 0);
    c.set(false);
    EXPECT_NE(g_psx_store_fast_map[plain], 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RamStoreModes, ::testing::Values(
    ModeCase{"overlay_flush", [](bool on) { psx_set_overlay_flush_pending_cycles(on ? no_flush : nullptr); }},
    ModeCase{"ls_mode", [](bool on) { psx_set_ls_mode(on ? 1 : 0); }},
    ModeCase{"ds_recording", [](bool on) { psx_set_ds_recording(on); }},
    ModeCase{"render_pass", [](bool on) { psx_set_render_pass_active(on); }},
    ModeCase{"track_last", [](bool on) { psx_set_track_last_store(on); }},
    ModeCase{"dma", [](bool on) { psx_set_dma_exec_depth(on ? 1 : 0); }},
    ModeCase{"host", [](bool on) { psx_set_host_store_depth(on ? 1 : 0); }},
    ModeCase{"parity_trace", [](bool on) { psx_set_parity_trace_active(on); }},
    ModeCase{"card_watch", [](bool on) { psx_set_card_data_writes_watch(on); }}),
    [](const auto &i) { return std::string(i.param.name); });

using RamStoreFront = CoreTest;

TEST_F(RamStoreFront, StoreWithAModeOnTakesTheFullFront) {
    psx_set_track_last_store(1);
    psx_write_word(0x80030000, kValue);
    psx_set_track_last_store(0);
    EXPECT_EQ(g_last_store.addr, 0x80030000u);
    EXPECT_EQ(psx_read_word(0x80030000), kValue);
}

// Three word stores at once: all when each would take the inline store on its own, else none,
// RAM and the store count untouched. Runs within a page, across two open pages, with either
// end's page one the interpreter ran, across the end of the last mirror, and with the word
// the card-event filter looks at from its site.
struct WordsCase {
    const char *name;
    bool ram_8mb;
    uint32_t ran;   // a page the interpreter ran, or 0
    uint32_t address, pc, middle;
    bool want;
};
void PrintTo(const WordsCase &c, std::ostream *os) { *os << c.name; }

class RamStoreWords : public CoreTest, public ::testing::WithParamInterface<WordsCase> {
protected:
    void TearDown() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        dirty_ram_reset_for_boot();
    }
};

TEST_P(RamStoreWords, AllOrNoneAsEachStoreAlone) {
    const WordsCase &c = GetParam();
    psx_mod_set_main_ram_8mb(c.ram_8mb);
    psx_ram_apply_size_request();
    dirty_ram_reset_for_boot();
    uint32_t next = 0;
    if (c.ran) {
        ASSERT_EQ(exec_one_fetched(&ctx, c.ran, 0 /* nop */, &next), 0);
    }
    const uint32_t values[3] = {0x11111111u, c.middle, 0x33333333u};
    bool each = true;
    for (uint32_t k = 0; k < 3; k++) each = each && g_psx_store_fast_map[(c.address + 4 * k) >> 12] != 0;
    const uint64_t stores = g_guest_store_count;
    const uint32_t off = c.address & g_psx_ram_mask;
    const uint32_t pcs[3] = {c.pc, c.pc + 4, c.pc + 8};
    const bool got = bus_ram_store_fast_words<3>(c.address, pcs, values);
    EXPECT_EQ(got, c.want);
    if (c.pc != 0x1CE0u) {
        EXPECT_EQ(got, each) << "each store alone";
    }
    EXPECT_EQ(g_guest_store_count - stores, got ? 3u : 0u);
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(ram_word((off + 4 * k) & g_psx_ram_mask), got ? values[k] : 0u) << k;
}

INSTANTIATE_TEST_SUITE_P(Runs, RamStoreWords, ::testing::Values(
    WordsCase{"one_page", false, 0, 0x80030010, 0x80010000, 0x2000, true},
    WordsCase{"two_open_pages", false, 0, 0x80030FF8, 0x80010000, 0x2000, true},
    WordsCase{"last_page_ran", false, 0x80031000, 0x80030FF8, 0x80010000, 0x2000, false},
    WordsCase{"first_page_ran", false, 0x80030000, 0x80030FFC, 0x80010000, 0x2000, false},
    WordsCase{"end_of_the_last_mirror", false, 0, 0x807FFFF8, 0x80010000, 0x2000, false},
    WordsCase{"end_of_2mb_with_8mb", true, 0, 0x801FFFF8, 0x80010000, 0x2000, true},
    WordsCase{"card_event_word", false, 0, 0x80030010, 0x1CE0, 0x2000, false},
    WordsCase{"card_event_site_other_word", false, 0, 0x80030010, 0x1CE0, 0x2001, true}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
