// Dispatcher: BIOS trampolines, key mapping with segment misses, call bails, recursion and the
// game-table lookup, against synthetic tables and a zeroed RAM/ROM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dispatch_fixture.h"
#include "dma.h"
#include "psx_memory.h"
#include "psx_bios_dispatch.h"
#include "psx_bios_image.h"
#include "psx_dispatch.h"
#include "psx_loadstore.h"
#include "psx_native_guard.h"
#include "psx_segment_miss.h"
#include "psx_translated_helpers.h"

// Runs guest addresses through the dispatcher and checks which compiled rows ran, by the keys that
// stub functions push into s_log. Dispatcher::SetUp zeroes the machine, installs the synthetic
// tables and clears the log and counters before a test writes RAM or dispatches. A stub either
// sets pc to 0, leaving nothing to continue at, or leaves the next address there, and the tests
// compare the resulting order with counters, cycles and recorded segment misses. The later tests
// register a reference image of the game text and show that a compiled game function runs only
// while RAM still matches it.
extern "C" uint64_t psx_get_cycle_count(void);

namespace {
// The order of the keys matters as much as their presence: a bail or a recursion shows only in the
// sequence.
std::vector<uint32_t> s_log;
// Lets fn_rom_f recurse exactly once; it has to be 0 when a test starts, or the recursion does not
// take place.
int s_f_calls = 0;

// With pc at 0 there is no address to continue at, so a dispatch that awaits no return address
// ends after this entry.
#define LOGGING_FN(name, key) \
    void name(CPUState *cpu) { s_log.push_back(key); cpu->pc = 0; }
LOGGING_FN(fn_kernel_510, 0x510)
LOGGING_FN(fn_kernel_540, 0x540)
LOGGING_FN(fn_shell_a510, 0x1FC0A510)
LOGGING_FN(fn_rom_c, 0x1FC00300)

// Calls B and waits for 0xBFC00600; returns at once when the call bailed.
void fn_rom_a(CPUState *cpu) {
    s_log.push_back(0x1FC00100);
    psx_dispatch_call(cpu, 0xBFC00200u, 0xBFC00600u);
}
// Returns without a continuation to somewhere other than where its caller waits.
void fn_rom_b(CPUState *cpu) {
    s_log.push_back(0x1FC00200);
    // This differs from 0xBFC00600, the address fn_rom_a waits for, so the nested call cannot
    // complete and is counted as a bail.
    cpu->gpr[R_RA] = 0xBFC00300u;
    cpu->pc = 0;
}
// Recursive function: the first entry calls itself with the same return address.
void fn_rom_f(CPUState *cpu) {
    s_log.push_back(0x1FC00400);
    if (s_f_calls++ == 0) {
        // Both entries share the return address 0xBFC00500, so only the lowered sp tells the inner
        // return from the outer one.
        cpu->gpr[R_SP] -= 0x10;
        cpu->pc = 0xBFC00400u;
    } else {
        cpu->pc = cpu->gpr[R_RA];
    }
}
// The code at the awaited return address: pops one frame and returns there again.
void fn_rom_r(CPUState *cpu) {
    s_log.push_back(0x1FC00500);
    cpu->gpr[R_SP] += 0x10;
    cpu->pc = cpu->gpr[R_RA];
}

// Keys are physical: kernel rows use their RAM address, ROM rows the 0x1FCxxxxx form. Shell code
// is keyed by its place in ROM even when it is entered through its RAM copy.
const PsxBiosDispatchRow kBiosRows[] = {
    {0x510, fn_kernel_510},           {0x540, fn_kernel_540},      {0x1FC00100, fn_rom_a},
    {0x1FC00200, fn_rom_b},           {0x1FC00300, fn_rom_c},      {0x1FC00400, fn_rom_f},
    {0x1FC00500, fn_rom_r},           {0x1FC0A510, fn_shell_a510},
};

void fn_game(CPUState *cpu) {
    s_log.push_back(0x80014998u);
    cpu->pc = 0;
}
// Both rows share fn_game, so the log shows 0x80014998 even when 0x800149A0 was entered.
const PsxGameDispatchRow kGameRows[] = {
    {0x80014998u, 0, 0, 1, fn_game},
    {0x800149A0u, 0x800149A0u, 0, 1, fn_game},
};
const PsxGameCodeRange kGameRanges[] = {{0x80014998u, 0x20}};
// Holds one entry per text word: the row number plus one, with 0 for a word that starts no row.
uint16_t s_game_index[16];

// The entry for an address is its distance from 0x14998 divided by 4: 0x149A0 is 8 bytes in and
// uses entry 2. The 16 entries cover 0x40 bytes, so the text ends just before 0x149D8.
PsxGeneratedTables make_tables() {
    std::memset(s_game_index, 0, sizeof s_game_index);
    s_game_index[0] = 1;   // 0x14998
    s_game_index[2] = 2;   // 0x149A0
    return PsxGeneratedTables{kBiosRows, sizeof kBiosRows / sizeof kBiosRows[0], kGameRows, 2, kGameRanges, 1,
                              s_game_index, 16, 0x14998, 0x14998, 0x149D8};
}
PsxGeneratedTables s_tables;

// The second body spans 0x540 up to 0x560, so a changed byte at 0x544 counts against the row at
// 0x540.
const PsxKernelBody kBodies[] = {{0x510, 0x510, 0x520}, {0x540, 0x540, 0x560}};

int s_override_seen = 0;
// Keeps the physical address it was asked about and returns 1 to report it as handled.
int override_hook(CPUState *, uint32_t phys) {
    s_override_seen = (int)phys;
    return 1;
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        fixture_reset_machine(&cpu);
        s_tables = make_tables();
        psx_dispatch_set_tables(&s_tables);
        psx_bios_image = PsxBiosImage{};
        // These three values tie the kernel's RAM window to its ROM image: ROM offset 0x1E4D4
        // corresponds to RAM 0x500, so 0xBFC1E4D4 + 0x10 gets the key 0x510.
        psx_bios_image.kbless_ram_lo = 0x500;
        psx_bios_image.kbless_ram_hi = 0x4BA0;
        psx_bios_image.kbless_rom_off = 0x1E4D4;
        const PsxKernelTables kernel = {kBodies, 2, nullptr, 0};
        psx_kernel_tables_set(&kernel);
        // Runs once the image and the body table are in place, so that no verdict from an earlier
        // test carries over. Zeroed RAM matches the empty ROM, and the kernel rows may run until a
        // test changes the copy.
        psx_kernel_bless_reset_for_boot();
        s_log.clear();
        s_f_calls = 0;
        s_override_seen = 0;
        cpu.gpr[R_SP] = 0x801FFF00u;
        // Puts the next service far beyond the few cycles a test spends, so the cycle counts hold
        // nothing but the dispatched code.
        psx_next_service_cycle = 1u << 30;
    }
    // The tables, the image and the hook are global to the process; left installed, they would
    // steer the dispatches of whatever test runs next.
    void TearDown() override {
        psx_dispatch_set_tables(nullptr);
        psx_kernel_tables_set(nullptr);
        psx_bios_image = PsxBiosImage{};
        psx_kernel_bless_reset_for_boot();
        psx_dispatch_set_override_hook(nullptr);
    }
    CPUState cpu;
};

struct TrampolineCase {
    const char *name;
    uint32_t target;
    std::vector<uint32_t> words;
    uint64_t cycles;
};
class Trampoline : public Dispatcher, public ::testing::WithParamInterface<TrampolineCase> {};

TEST_P(Trampoline, JumpsThroughT0WithTranslatedCharges) {
    const TrampolineCase &c = GetParam();
    // RAM is filled at the physical address while the dispatch uses the segment of the case, which
    // decides between cached and uncached fetch costs.
    uint32_t p = c.target & 0x1FFFFFFF;
    for (size_t i = 0; i < c.words.size(); i++) fixture_ram_word(p + 4 * (uint32_t)i, c.words[i]);
    uint64_t before = psx_get_cycle_count();
    psx_dispatch_impl(&cpu, c.target, 0);
    // The translated trampoline must leave t0 as the guest instructions would, since code after
    // the jump can read it.
    EXPECT_EQ(cpu.gpr[R_T0], 0x540u);
    ASSERT_EQ(s_log, std::vector<uint32_t>({0x540}));
    EXPECT_EQ(psx_get_cycle_count() - before, c.cycles);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// Loads t0 with 0x540, jumps through it and has a nop in the delay slot: three executed
// instructions. Uncached, each costs a fetch of 4 and a step of 1, which makes 15. The fourth word
// is not executed.
const std::vector<uint32_t> kShort = {0x24080540u, 0x01000008u, 0, 0};
// Loads t0 in two halves, so the jump's delay slot is the fourth word and four instructions are
// charged: 7 + 4 = 11.
const std::vector<uint32_t> kLong = {0x3C080000u, 0x25080540u, 0x01000008u, 0};
INSTANTIATE_TEST_SUITE_P(Cases, Trampoline, ::testing::Values(
    // refill of the line (7) and one step cycle per instruction
    TrampolineCase{"a0_short", 0x000000A0u, kShort, 7 + 3},
    TrampolineCase{"b0_short_cached", 0x800000B0u, kShort, 7 + 3},
    TrampolineCase{"c0_short", 0x000000C0u, kShort, 7 + 3},
    TrampolineCase{"a0_short_uncached", 0xA00000A0u, kShort, 3 * 4 + 3},
    TrampolineCase{"b0_long", 0x000000B0u, kLong, 7 + 4}),
    [](const auto &i) { return std::string(i.param.name); });

// The first three words equal the short trampoline, but the fourth is not zero, so the pattern
// does not match. The hook then receives the address, and t0 stays unloaded because nothing ran.
TEST_F(Dispatcher, TrampolineWithAnotherFourthWordGoesToTheOverrideHook) {
    std::vector<uint32_t> w = {0x24080540u, 0x01000008u, 0, 0x1234u};
    for (size_t i = 0; i < w.size(); i++) fixture_ram_word(0xA0 + 4 * (uint32_t)i, w[i]);
    psx_dispatch_set_override_hook(override_hook);
    psx_dispatch_impl(&cpu, 0xA0, 0);
    EXPECT_EQ(s_override_seen, 0xA0);
    EXPECT_NE(cpu.gpr[R_T0], 0x540u);
}

struct KeyCase {
    const char *name;
    uint32_t target;
    uint32_t key;
    // True when the target is not the form the code is at home in; home then names that form,
    // otherwise it is 0 and goes unchecked.
    bool miss;
    uint32_t home;
};
class KeyMapping : public Dispatcher, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMapping, RunsTheKeyedRowAndRecordsSegmentMisses) {
    const KeyCase &c = GetParam();
    // The key alone does not show a miss: 0x540 and 0x80000540 share one key, and only the second
    // is recorded, with 0x540 as its home.
    EXPECT_EQ(psx_dispatch_bios_key(c.target), c.key);
    psx_dispatch_impl(&cpu, c.target, 0);
    ASSERT_EQ(s_log, std::vector<uint32_t>({c.key}));
    EXPECT_EQ(g_debug_current_func_addr, c.key);
    EXPECT_EQ(g_dispatch_counts.static_hits, 1u);
    ASSERT_EQ(psx_segment_miss_total(), c.miss ? 1u : 0u);
    if (c.miss) {
        PsxSegmentMissEvent e = psx_segment_miss_get(0);
        EXPECT_EQ(e.address, c.target);
        EXPECT_EQ(e.home, c.home);
        EXPECT_EQ(e.kind, (uint32_t)PSX_SEGMENT_MISS_BIOS);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyMapping, ::testing::Values(
    KeyCase{"kernel_cached", 0x80000540u, 0x540, true, 0x540},
    KeyCase{"kernel_physical", 0x00000540u, 0x540, false, 0},
    KeyCase{"kernel_rom_image", 0xBFC1E4D4u + 0x10, 0x510, true, 0x510},
    KeyCase{"shell_rom_image", 0xBFC0A510u, 0x1FC0A510u, true, 0x80030010u},
    KeyCase{"shell_ram_copy", 0x80030010u, 0x1FC0A510u, false, 0},
    KeyCase{"rom_code", 0xBFC00300u, 0x1FC00300u, false, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Dispatcher, KernelRowRefusedByTheBlessGoesElsewhere) {
    uint8_t *ram = memory_get_ram_ptr();
    // Writes straight through the RAM pointer. Read as an instruction, the word 0x00000042 shifts
    // register zero, so it is harmless in the delay slot of the jump placed at 0x540.
    ram[0x544] = 0x42;   // RAM copy no longer matches the ROM image
    psx_dispatch_set_override_hook(nullptr);
    fixture_ram_word(0x540, 0x03E00008u);   // jr ra, so the interpreter can run it
    // The interpreted jump lands on the row for 0x1FC00300, which ends the chain. The log is
    // therefore not empty, and the test only asks that 0x540 is absent.
    cpu.gpr[R_RA] = 0xBFC00300u;
    psx_dispatch_impl(&cpu, 0x80000540u, 0);
    EXPECT_TRUE(std::find(s_log.begin(), s_log.end(), 0x540u) == s_log.end());
}

// The outermost dispatch awaits no address, so once fn_rom_a has returned it carries on at the ra
// left by fn_rom_b, 0xBFC00300. That is the third log entry, and the bail counts as flattened.
TEST_F(Dispatcher, BailFromANestedCallFlattensAtTheOutermost) {
    psx_dispatch_impl(&cpu, 0xBFC00100u, 0);
    EXPECT_EQ(s_log, std::vector<uint32_t>({0x1FC00100, 0x1FC00200, 0x1FC00300}));
    EXPECT_EQ(g_dispatch_counts.bail_first, 1u);
    EXPECT_EQ(g_dispatch_counts.bail_flattened, 1u);
    EXPECT_EQ(g_dispatch_counts.bail_resolved, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// Same chain, but the outer dispatch has an awaited address. The bail is counted as resolved and
// the row for 0x1FC00300 does not run here, although ra names it.
TEST_F(Dispatcher, BailIsResolvedByAnEnclosingCallThatWaits) {
    uint32_t sp = cpu.gpr[R_SP];
    psx_dispatch_impl(&cpu, 0xBFC00100u, 0xBFC00700u);
    EXPECT_EQ(s_log, std::vector<uint32_t>({0x1FC00100, 0x1FC00200}));
    EXPECT_EQ(g_dispatch_counts.bail_first, 1u);
    EXPECT_EQ(g_dispatch_counts.bail_resolved, 1u);
    EXPECT_EQ(cpu.gpr[R_SP], sp);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
}

// The second entry returns to 0xBFC00500 with sp still 0x10 too low, so the address matches but
// the call is not over. fn_rom_r runs, raises sp back to its value at entry and returns there
// again; only then does the dispatch finish.
TEST_F(Dispatcher, RecursionToTheSameReturnAddressDoesNotFinishEarly) {
    uint32_t sp = cpu.gpr[R_SP];
    cpu.gpr[R_RA] = 0xBFC00500u;
    psx_dispatch_impl(&cpu, 0xBFC00400u, 0xBFC00500u);
    EXPECT_EQ(s_log, std::vector<uint32_t>({0x1FC00400, 0x1FC00400, 0x1FC00500}));
    EXPECT_EQ(cpu.gpr[R_SP], sp);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dispatch_counts.bail_first, 0u);
}

struct EntryCase {
    uint32_t address;
    int want;
};
TEST_F(Dispatcher, GameFunctionEntryMatchesOnlyTheCachedForm) {
    // 0x8001499C is aligned and inside the text, but its index entry is 0; 0x80014994 lies just
    // below the text.
    const EntryCase cases[] = {{0x00014998u, 0}, {0xA0014998u, 0}, {0x80014998u, 1}, {0x80014999u, 0},
                               {0x8001499Au, 0}, {0x800149A0u, 1}, {0x8001499Cu, 0}, {0x80014994u, 0}};
    for (const EntryCase &c : cases) EXPECT_EQ(psx_game_is_function_entry(c.address), c.want) << std::hex << c.address;
    // Unlike the entry check, the text check accepts the physical form; the end address 0x149D8 is
    // exclusive.
    EXPECT_EQ(psx_game_address_in_text(0x00014998u), 1);
    EXPECT_EQ(psx_game_address_in_text(0x800149D8u), 0);
}

// An alias of a game row's address runs interpreted and is noted as a game segment miss whose
// home is the row's own form; a text word that no row names notes none.
TEST_F(Dispatcher, InterpretedTextAliasOfARowIsASegmentMiss) {
    struct AliasCase {
        uint32_t target, home;
    };
    // A home of 0 means that no miss is expected, because no row starts at that word in any
    // segment.
    const AliasCase cases[] = {{0x00014998u, 0x80014998u}, {0xA00149A0u, 0x800149A0u}, {0x000149A4u, 0}, {0x800149A8u, 0}};
    for (const AliasCase &c : cases) fixture_ram_word(c.target, 0x03E00008u);   // jr ra
    for (const AliasCase &c : cases) {
        psx_segment_miss_reset();
        // The interpreted return then goes to address 0, which ends the dispatch after the one
        // function.
        cpu.gpr[R_RA] = 0;
        psx_dispatch_impl(&cpu, c.target, 0);
        EXPECT_TRUE(s_log.empty()) << std::hex << c.target;
        ASSERT_EQ(psx_segment_miss_total(), c.home ? 1u : 0u) << std::hex << c.target;
        if (c.home) {
            PsxSegmentMissEvent e = psx_segment_miss_get(0);
            EXPECT_EQ(e.address, c.target);
            EXPECT_EQ(e.home, c.home);
            EXPECT_EQ(e.kind, (uint32_t)PSX_SEGMENT_MISS_GAME);
        }
    }
}

TEST_F(Dispatcher, StubTablesHaveNoGameText) {
    static uint8_t ref[0x20];
    std::memcpy(ref, memory_get_ram_ptr() + 0x14998, sizeof ref);
    dirty_ram_register_text_image(0x14998, ref, sizeof ref);
    // Has to pass first; otherwise the 0 expected after the tables are gone could come from text
    // that never matched.
    ASSERT_EQ(psx_game_text_native_ok(0x80014998u), 1);   // passed under the game's tables
    psx_dispatch_set_tables(nullptr);
    EXPECT_EQ(psx_game_address_in_text(0x80014998u), 0);
    EXPECT_EQ(psx_game_is_function_entry(0x80014998u), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80014998u), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80014998u), 0);
    dirty_ram_register_text_image(0, nullptr, 0);
}

TEST_F(Dispatcher, CompiledGameFunctionRunsOnlyOverIntactText) {
    static uint8_t ref[0x20];
    std::memcpy(ref, memory_get_ram_ptr() + 0x14998, sizeof ref);
    dirty_ram_register_text_image(0x14998, ref, sizeof ref);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80014998u), 1);
    EXPECT_EQ(s_log, std::vector<uint32_t>({0x80014998u}));
    s_log.clear();
    // Changes a word 8 bytes into the 0x20-byte image, not the entry point itself, so the whole
    // range has to be compared.
    psx_write_word(0x800149A0u, 0xDEADBEEFu);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80014998u), 0);
    EXPECT_TRUE(s_log.empty());
    dirty_ram_register_text_image(0, nullptr, 0);
}

// The guard remembers a range it found clean; every way guest text can change makes it look
// again. Each writer changes one word inside the range after two passing entries.
struct TextWriterCase {
    const char *name;
    void (*write)(uint32_t address, uint32_t value);
};

void write_by_cpu_store(uint32_t a, uint32_t v) { psx_write_word(a, v); }
// Sends the low byte first, as the guest stores words: 0x00FFFFFF becomes FF, FF, FF, 00.
void write_by_host(uint32_t a, uint32_t v) {   // the debug server's RAM writes
    for (uint32_t i = 0; i < 4; i++) psx_host_write_byte(a + i, (v >> (8 * i)) & 0xFFu);
}
void write_by_dma(uint32_t a, uint32_t) {   // an ordering-table clear of one word: the end marker
    // The channel must be enabled before the control write, which comes last because it starts the
    // transfer. The value argument is ignored, as the hardware writes 0x00FFFFFF by itself.
    dma_write(DMA_DPCR_ADDR, 0x0FFFFFFFu);
    dma_write(0x1F8010E0u, a);
    dma_write(0x1F8010E4u, 1);
    dma_write(0x1F8010E8u, 0x11000002u);
}
// Takes a snapshot of the present RAM, patches one word and loads it back, so nothing else
// changes. A failed ASSERT leaves only this helper; the caller's check of the word then stops the
// test.
void write_by_state_load(uint32_t a, uint32_t v) {
    std::vector<uint8_t> ram(memory_ram_snapshot_size());
    ASSERT_EQ(memory_ram_snapshot_write(ram.data(), ram.size()), 1);
    std::memcpy(ram.data() + (a & 0x1FFFFF), &v, 4);
    char err[128];
    ASSERT_EQ(memory_ram_snapshot_read(ram.data(), ram.size(), err, sizeof err), 1) << err;
}

class TextWriter : public Dispatcher, public ::testing::WithParamInterface<TextWriterCase> {};

TEST_P(TextWriter, ChangedTextStopsTheCompiledFunctionItOncePassed) {
    static uint8_t ref[0x20];
    std::memcpy(ref, memory_get_ram_ptr() + 0x14998, sizeof ref);
    dirty_ram_register_text_image(0x14998, ref, sizeof ref);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80014998u), 1);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x800149A0u), 1);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x800149A0u, 0), 1);
    EXPECT_EQ(s_log.size(), 3u) << "the dirty-RAM dispatch runs a passed row compiled";
    // The address is 0x18 bytes into the range and starts no row, yet both functions have to be
    // refused. The value equals the DMA end marker, so the writers agree on the result.
    GetParam().write(0x800149B0u, 0x00FFFFFFu);
    ASSERT_NE(fixture_ram_read(0x149B0u), 0u) << "the writer left the text as it was";
    s_log.clear();
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80014998u), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x800149A0u), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80014998u), 0);
    // Whether the interpreter accepts the changed text is left open; only the empty log counts,
    // which proves that no compiled row ran.
    cpu.pc = 0;
    (void)dirty_ram_dispatch(&cpu, 0x800149A0u, 0);
    EXPECT_TRUE(s_log.empty());
    // Written back as it was, the text runs compiled again.
    write_by_cpu_store(0x800149B0u, 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80014998u), 1);
    dirty_ram_register_text_image(0, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, TextWriter,
                         ::testing::Values(TextWriterCase{"CpuStore", write_by_cpu_store},
                                           TextWriterCase{"DebugServerWrite", write_by_host},
                                           TextWriterCase{"Dma", write_by_dma},
                                           TextWriterCase{"StateLoad", write_by_state_load}),
                         [](const auto &info) { return std::string(info.param.name); });
}  // namespace
