// Decoded straight-line runs under code that changes: a store into the run being executed, a
// RAM snapshot that replaces code between runs, data stores into a page that holds code. Each
// program runs through the dirty-RAM dispatch with the decoded runs and with the reference
// step, and both must give the program's known result with the same registers and cycles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp_test_machine.h"
#include "boot_state.h"
#include "dirty_ram.h"
#include "dma.h"
#include "psx_bios_backend.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interp_blocks.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_test_tempdir.h"
#include "psx_trace_facts.h"
#include "ws_engine.h"
#include "psx_ws_sites.h"

namespace {

constexpr uint32_t kCode = 0x80100000;

struct UseReference {
    explicit UseReference(bool on) { dirty_ram_dispatch_use_reference(on); }
    ~UseReference() { dirty_ram_dispatch_use_reference(0); }
};

// The safe points' fast-path counters when the last run_to began.
PsxIrqFastCounters s_irq_at_start;

struct Outcome {
    uint32_t gpr[32];
    uint64_t cycles;
    uint64_t insns;
    uint32_t marks;   // executed-word bits of the program's first 32 words
    uint64_t yields;  // dispatches ended by the instruction guard (where counted)
    uint8_t load_delay[33];
    uint8_t load_delay_index, last_load_reg, pending_load_reg;
    uint32_t pending_load_latency;
    uint64_t fast_sr, fast_none, path_other;   // the safe points' counts since the last run_to began
    int32_t maintenance;
};

// Runs from pc until it reaches `exit` (its address, after the program's last word).
void run_to(InterpMachine &m, uint32_t pc, uint32_t exit) {
    s_irq_at_start = g_irq_fast;
    for (int guard = 0; pc != exit && guard < 100000; guard++) {
        ASSERT_TRUE(dirty_ram_dispatch(&m.cpu, pc, exit)) << "dispatch refused 0x" << std::hex << pc;
        pc = m.cpu.pc;
        ASSERT_NE(pc, 0u) << "run ended without a continuation";
    }
    ASSERT_EQ(pc, exit);
}

Outcome outcome(const InterpMachine &m, uint64_t c0, uint64_t i0) {
    Outcome o;
    std::memcpy(o.gpr, m.cpu.gpr, sizeof o.gpr);
    o.cycles = psx_get_cycle_count() - c0;
    o.insns = g_dirty_ram_insns_run - i0;
    std::memcpy(&o.marks, g_dirty_marks.exec_pc + ((kCode & 0x1FFFFFu) >> 5), 4);
    o.yields = 0;
    std::memcpy(o.load_delay, m.cpu.load_delay, sizeof o.load_delay);
    o.load_delay_index = m.cpu.load_delay_index;
    o.last_load_reg = m.cpu.last_load_reg;
    o.pending_load_reg = m.cpu.pending_load_reg;
    o.pending_load_latency = m.cpu.pending_load_latency;
    o.fast_sr = g_irq_fast.fast_sr - s_irq_at_start.fast_sr;
    o.fast_none = g_irq_fast.fast_none - s_irq_at_start.fast_none;
    o.path_other = g_irq_fast.path_other - s_irq_at_start.path_other;
    o.maintenance = (int32_t)((uint32_t)g_irq_fast.maintenance - (uint32_t)s_irq_at_start.maintenance);
    return o;
}

void expect_same(const Outcome &got, const Outcome &want) {
    for (int r = 0; r < 32; r++) EXPECT_EQ(got.gpr[r], want.gpr[r]) << "register " << r;
    EXPECT_EQ(got.cycles, want.cycles);
    EXPECT_EQ(got.insns, want.insns);
    EXPECT_EQ(got.marks, want.marks) << "executed-word marks";
    EXPECT_EQ(got.yields, want.yields) << "instruction guard yields";
    for (int k = 0; k < 33; k++) EXPECT_EQ(got.load_delay[k], want.load_delay[k]) << "load-delay slot " << k;
    EXPECT_EQ(got.load_delay_index, want.load_delay_index);
    EXPECT_EQ(got.last_load_reg, want.last_load_reg);
    EXPECT_EQ(got.pending_load_reg, want.pending_load_reg);
    EXPECT_EQ(got.pending_load_latency, want.pending_load_latency);
    EXPECT_EQ(got.fast_sr, want.fast_sr) << "safe points finished with the interrupt masked";
    EXPECT_EQ(got.fast_none, want.fast_none) << "safe points finished with nothing pending";
    EXPECT_EQ(got.path_other, want.path_other) << "safe points past the fast paths";
    EXPECT_EQ(got.maintenance, want.maintenance) << "maintenance count";
}

// A loop that stores the next form of an instruction over a later word of its own run: the
// patched word adds 1 and 2 in turn.
const char *kSelfPatch = R"(
loop:
    sw    $s1, 0($s0)
    nop
    nop
patch:
    addiu $t1, $t1, 100
    xor   $s1, $s1, $s2
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    nop
)";

Outcome run_self_patch(bool reference) {
    UseReference use(reference);
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(kSelfPatch, kCode);
    uint32_t exit = m.load(kCode, words);
    const uint32_t add1 = interp_assemble("addiu $t1, $t1, 1", 0).at(0);
    const uint32_t add2 = interp_assemble("addiu $t1, $t1, 2", 0).at(0);
    m.cpu.gpr[8] = 100;    // t0: iterations
    m.cpu.gpr[9] = 0;      // t1
    m.cpu.gpr[16] = kCode + 12;   // s0: patch
    m.cpu.gpr[17] = add1;
    m.cpu.gpr[18] = add1 ^ add2;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    if (!reference) {
        EXPECT_GT(dirty_ram_dispatch_run_bytes(), 0u) << "the decoded runs were used";
    }
    return outcome(m, c0, i0);
}

TEST(InterpBlocks, StoreIntoTheRunningRunTakesEffectAtOnce) {
    Outcome want = run_self_patch(true);
    Outcome got = run_self_patch(false);
    EXPECT_EQ(want.gpr[9], 150u) << "the reference ran each patched form";
    EXPECT_EQ(got.gpr[9], 150u) << "the decoded run ran each patched form";
    expect_same(got, want);
}

// A counting loop; between two runs a RAM snapshot replaces its add with a larger one.
const char *kCounter = R"(
loop:
    addiu $t1, $t1, 1
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    nop
)";

Outcome run_snapshot_swap(bool reference) {
    UseReference use(reference);
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(kCounter, kCode);
    uint32_t exit = m.load(kCode, words);
    m.cpu.gpr[8] = 10;
    m.cpu.gpr[9] = 0;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.cpu.gpr[9], 10u);

    std::vector<uint8_t> ram(memory_ram_snapshot_size());
    EXPECT_TRUE(memory_ram_snapshot_write(ram.data(), ram.size()));
    const uint32_t add5 = interp_assemble("addiu $t1, $t1, 5", 0).at(0);
    std::memcpy(ram.data() + (kCode & 0x1FFFFFu), &add5, 4);
    char err[128];
    EXPECT_TRUE(memory_ram_snapshot_read(ram.data(), ram.size(), err, sizeof err)) << err;

    m.cpu.gpr[8] = 10;
    m.cpu.gpr[9] = 0;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    if (!reference) {
        EXPECT_GT(dirty_ram_dispatch_run_bytes(), 0u) << "the decoded runs were used";
    }
    return outcome(m, c0, i0);
}

TEST(InterpBlocks, CodeReplacedByARamSnapshotRunsNew) {
    Outcome want = run_snapshot_swap(true);
    Outcome got = run_snapshot_swap(false);
    EXPECT_EQ(want.gpr[9], 50u);
    EXPECT_EQ(got.gpr[9], 50u) << "a decoded run outlived the code it was made from";
    expect_same(got, want);
}

// The counting loop run twice; between the runs another writer of RAM replaces its add with a
// larger one. The second run finds the loop's words all marked executed: only the writer's own
// report of the write can tell it that its decoded words are stale.
struct CodeWriter {
    const char *name;
    void (*prepare)(InterpMachine &m, uint32_t address, uint32_t word);   // before the first run (may be null)
    void (*rewrite)(InterpMachine &m, uint32_t address, uint32_t word);
};

constexpr uint32_t kStateBios = 0x1234ABCD, kStateEntry = 0x80010000;
std::vector<uint8_t> s_state;   // a machine state whose RAM holds the new word

Outcome run_rewritten(bool reference, const CodeWriter &c) {
    UseReference use(reference);
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(kCounter, kCode);
    uint32_t exit = m.load(kCode, words);
    const uint32_t add5 = interp_assemble("addiu $t1, $t1, 5", 0).at(0);
    if (c.prepare) c.prepare(m, kCode, add5);
    m.cpu.gpr[8] = 10;
    m.cpu.gpr[9] = 0;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.cpu.gpr[9], 10u);
    c.rewrite(m, kCode, add5);
    EXPECT_EQ(m.peek(kCode), add5);
    m.cpu.gpr[8] = 10;
    m.cpu.gpr[9] = 0;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    return outcome(m, c0, i0);
}

class InterpBlocksRewrite : public ::testing::TestWithParam<CodeWriter> {};

TEST_P(InterpBlocksRewrite, CodeRewrittenBetweenRunsRunsNew) {
    Outcome want = run_rewritten(true, GetParam());
    Outcome got = run_rewritten(false, GetParam());
    EXPECT_EQ(want.gpr[9], 50u);
    EXPECT_EQ(got.gpr[9], 50u) << "a decoded run outlived the code it was made from";
    expect_same(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, InterpBlocksRewrite,
    ::testing::Values(
        CodeWriter{"HostWord", nullptr, [](InterpMachine &, uint32_t a, uint32_t w) { psx_host_write_word(a, w); }},
        CodeWriter{"HostBytes", nullptr,
                   [](InterpMachine &, uint32_t a, uint32_t w) {
                       for (uint32_t k = 0; k < 4; k++) psx_host_write_byte(a + k, (w >> (8 * k)) & 0xFFu);
                   }},
        CodeWriter{"CdromDma", nullptr,
                   [](InterpMachine &, uint32_t a, uint32_t w) { ASSERT_TRUE(dma_host_cdrom_write(a, &w, 4, -1)); }},
        CodeWriter{"DirectWriteReported", nullptr,
                   [](InterpMachine &, uint32_t a, uint32_t w) {
                       std::memcpy(memory_get_ram_ptr() + (a & 0x1FFFFFu), &w, 4);
                       memory_note_direct_write(a & 0x1FFFFFu, 4);
                   }},
        CodeWriter{"StateLoad",
                   [](InterpMachine &m, uint32_t a, uint32_t w) {
                       const uint32_t old = m.peek(a);
                       psx_host_write_word(a, w);
                       uint8_t *data = nullptr;
                       size_t length = 0;
                       ASSERT_TRUE(boot_state_save_buffer(&m.cpu, kStateBios, kStateEntry, &data, &length));
                       s_state.assign(data, data + length);
                       std::free(data);
                       psx_host_write_word(a, old);
                   },
                   [](InterpMachine &m, uint32_t, uint32_t) {
                       ASSERT_TRUE(
                           boot_state_load_buffer(s_state.data(), s_state.size(), kStateBios, kStateEntry, &m.cpu));
                       psx_cycles_resync_after_restore(&m.cpu);
                   }}),
    [](const auto &i) { return std::string(i.param.name); });

// The counting loop run twice; between the runs a data store into its page clears the page's
// executed-code marks, so the second run must mark its words again.
Outcome run_marks_cleared(bool reference) {
    UseReference use(reference);
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(kCounter, kCode);
    uint32_t exit = m.load(kCode, words);
    m.cpu.gpr[8] = 10;
    run_to(m, kCode, exit);
    psx_write_word(kCode + 0x800, 0x1234);
    uint32_t cleared;
    std::memcpy(&cleared, g_dirty_marks.exec_pc + ((kCode & 0x1FFFFFu) >> 5), 4);
    EXPECT_EQ(cleared, 0u) << "the store cleared the marks";
    m.cpu.gpr[8] = 10;
    m.cpu.gpr[9] = 0;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    return outcome(m, c0, i0);
}

TEST(InterpBlocks, MarksClearedBetweenRunsAreSetAgain) {
    Outcome want = run_marks_cleared(true);
    Outcome got = run_marks_cleared(false);
    EXPECT_NE(want.marks, 0u);
    expect_same(got, want);
}

// The counting loop run twice; between the runs the instruction cache's tags change, so the
// second run's first pass must pay the refills again.
struct TagChange {
    const char *name;
    void (*change)();
};

Outcome run_tags_changed(bool reference, void (*change)()) {
    UseReference use(reference);
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(kCounter, kCode);
    uint32_t exit = m.load(kCode, words);
    m.cpu.gpr[8] = 10;
    run_to(m, kCode, exit);
    change();
    m.cpu.gpr[8] = 10;
    m.cpu.gpr[9] = 0;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    return outcome(m, c0, i0);
}

class InterpBlocksTags : public ::testing::TestWithParam<TagChange> {};

TEST_P(InterpBlocksTags, ChangedTagsChargeTheRefillsAgain) {
    Outcome want = run_tags_changed(true, GetParam().change);
    Outcome got = run_tags_changed(false, GetParam().change);
    expect_same(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InterpBlocksTags,
    ::testing::Values(TagChange{"IsolatedStoreDropsTheLine", [] { psx_icache_isc_store(0x804u, kCode, 0); }},
                      TagChange{"ResetEmptiesTheCache", [] { psx_icache_reset(); }},
                      TagChange{"ReplayPutsBackTheEntryTags",
                                [] {
                                    psx_icache_shadow_abort();
                                    ASSERT_TRUE(psx_icache_shadow_record_begin());
                                    psx_icache_reset();
                                    ASSERT_TRUE(psx_icache_shadow_replay_begin());
                                    psx_icache_shadow_replay_end();
                                }}),
    [](const auto &i) { return std::string(i.param.name); });

// Data stores into the page the loop runs on: each clears the page's executed-code marks.
const char *kSamePageData = R"(
loop:
    lw    $t2, 0($s0)
    addu  $t2, $t2, $t0
    sw    $t2, 0($s0)
    sll   $t3, $t2, 2
    xor   $t4, $t4, $t3
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    nop
)";

Outcome run_same_page_data(bool reference) {
    UseReference use(reference);
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(kSamePageData, kCode);
    uint32_t exit = m.load(kCode, words);
    const uint32_t data = kCode + 0x800;
    m.poke(data, 0);
    m.cpu.gpr[8] = 200;
    m.cpu.gpr[16] = data;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.peek(data), 200u * 201u / 2u);
    if (!reference) {
        EXPECT_GT(dirty_ram_dispatch_run_bytes(), 0u) << "the decoded runs were used";
    }
    return outcome(m, c0, i0);
}

TEST(InterpBlocks, DataStoresIntoTheCodePageKeepResultsAndCycles) {
    Outcome want = run_same_page_data(true);
    Outcome got = run_same_page_data(false);
    EXPECT_EQ(got.gpr[10], 200u * 201u / 2u);
    expect_same(got, want);
}

// A widescreen site inside a loop on a page the decoded runs would take: every pass still asks
// the engine, so each SLTI at the site gives the engine's answer.
uint32_t s_slti_site;
const PsxWsSiteFake kSltiSite = [] {
    PsxWsSiteFake f{};
    f.is_site = [](PsxWsSiteList list, uint32_t pc) { return list == PSX_WS_SLTI && (pc & 0x1FFFFFFFu) == s_slti_site ? 1 : 0; };
    f.cull_slti = [](uint32_t, uint32_t) { return 7u; };
    return f;
}();

TEST(InterpBlocks, WidescreenSitesAreAskedInsideLoops) {
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(R"(
loop:
    slti  $t1, $t0, 1000
    addu  $t2, $t2, $t1
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    nop
)", kCode);
    uint32_t exit = m.load(kCode, words);
    m.cpu.gpr[8] = 50;
    m.cpu.gpr[10] = 0;
    s_slti_site = kCode & 0x1FFFFFFFu;
    psx_ws_sites_install_fake(&kSltiSite);
    run_to(m, kCode, exit);
    psx_ws_sites_install_fake(nullptr);
    EXPECT_EQ(m.cpu.gpr[10], 50u * 7u);
}

// The engine's own sites: the loop's words around the site still run decoded, the SLTI at the
// site steps and takes the widened bound on every pass.
TEST(InterpBlocks, DecodedRunsStandAsideOnlyAtSiteWords) {
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(R"(
loop:
    addiu $t0, $t0, -1
    slti  $t1, $t0, 20
    addu  $t2, $t2, $t1
    bne   $t0, $zero, loop
    nop
)", kCode);
    uint32_t exit = m.load(kCode, words);
    m.cpu.gpr[8] = 51;
    m.cpu.gpr[10] = 0;
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    const uint32_t site[1] = {kCode + 4};
    gpu_ws_set_explicit_cull_sites(nullptr, 0, site, 1, nullptr, 0);
    const int margin = psx_ws_x_margin();
    ASSERT_GT(margin, 0);
    run_to(m, kCode, exit);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    uint32_t want = 0;
    for (int t0 = 0; t0 <= 50; t0++) want += t0 < 20 + margin ? 1 : 0;
    ASSERT_GT(want, 20u) << "the widened bound differs from the plain one";
    EXPECT_EQ(m.cpu.gpr[10], want);
    EXPECT_GT(dirty_ram_dispatch_run_bytes(), 0u) << "the decoded runs were used";
}

// A loop that is one run, branching back to its own start: on the local path it goes on into
// itself without comparing its words, so every store that may reach the run's page must end it
// first. With the bus's own callbacks RAM stores take their inline path.
const char *kSelfLoop = R"(
loop:
    lw    $t2, 0($s0)
    addu  $t2, $t2, $t0
    sw    $t2, 0($s0)
    sll   $t3, $t2, 2
    xor   $t4, $t4, $t3
    sh    $t4, 6($s0)
    lhu   $t5, 6($s0)
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    addu  $t6, $t6, $t5
)";

// Root counter 2 at the system clock: an interrupt at every `period` cycles, repeated, enabled
// in the mask and the status register.
void counter_interrupts(InterpMachine &m, uint32_t period) {
    psx_write_word(0x1F801128, period);
    psx_write_word(0x1F801124, 0x58);
    psx_write_word(0x1F801074, 0x40);
    m.cpu.cop0[12] = 0x401;
}

struct SelfLoopCase {
    const char *name;
    bool bus_callbacks;
    bool interrupts;   // a root counter's interrupt pending and enabled: the loop's safe points take the full check
    uint32_t iterations;
};

Outcome run_self_loop(bool reference, const SelfLoopCase &c) {
    UseReference use(reference);
    InterpMachine m;
    uint32_t exit = m.load(kCode, interp_assemble(kSelfLoop, kCode));
    const uint32_t data = kCode + 0x2000;
    m.poke(data, 0);
    m.cpu.gpr[8] = c.iterations;
    m.cpu.gpr[16] = data;
    if (c.bus_callbacks) interp_use_bus_callbacks(m.cpu);
    if (c.interrupts) counter_interrupts(m, 0x300);
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run, yields0 = g_dirty_records.guard_yields;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.peek(data), (uint32_t)((uint64_t)c.iterations * (c.iterations + 1) / 2));
    if (c.interrupts) {
        EXPECT_TRUE(psx_read_word(0x1F801070) & 0x40) << "the interrupt stayed pending";
    }
    Outcome o = outcome(m, c0, i0);
    o.yields = g_dirty_records.guard_yields - yields0;
    if (o.insns > 1000000) {
        EXPECT_GT(o.yields, 0u) << "a dispatch reached its guard of a million instructions";
    }
    return o;
}

class InterpBlocksSelfLoop : public ::testing::TestWithParam<SelfLoopCase> {};

TEST_P(InterpBlocksSelfLoop, KeepsResultsAndCycles) {
    Outcome want = run_self_loop(true, GetParam());
    Outcome got = run_self_loop(false, GetParam());
    expect_same(got, want);
}

INSTANTIATE_TEST_SUITE_P(Fronts, InterpBlocksSelfLoop,
                         ::testing::Values(SelfLoopCase{"RecordingFront", false, false, 5000},
                                           SelfLoopCase{"BusCallbacks", true, false, 5000},
                                           SelfLoopCase{"BusCallbacksInterruptPending", true, true, 5000},
                                           // One dispatch runs the loop into the instruction guard.
                                           SelfLoopCase{"BusCallbacksPastTheGuard", true, false, 120000}),
                         [](const auto &i) { return std::string(i.param.name); });

// A loop of one run whose passes settle into the same load-delay fields at each start. From
// iteration `move` on (counting down), its load, its store or its delay slot's access (through
// t9) may address the scratchpad, which takes them off the inline RAM path in the middle of a
// settled pass; the delay slot of the back branch holds a load, a store, an ALU word or nothing.
struct SteadyLoopCase {
    const char *name;
    const char *slot;
    bool move_load, move_store, move_slot;
    uint32_t move;         // 0: the addresses stay in RAM
    bool interrupts;       // a root counter's interrupt becomes pending and enabled mid-loop
    uint32_t iterations;
    bool masked = false;   // with interrupts: SR masks it, so every safe point after it stays fast
};

std::string steady_loop_source(const char *slot) {
    return std::string(R"(
loop:
    sltu  $t6, $t0, $s5
    subu  $t6, $zero, $t6
    and   $t7, $t6, $s3
    addu  $t7, $t7, $s0
    lw    $t2, 0($t7)
    and   $t8, $t6, $s4
    addu  $t8, $t8, $s1
    and   $t9, $t6, $s6
    addu  $t9, $t9, $s2
    addu  $t3, $t3, $t2
    sw    $t3, 0($t8)
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    )") + slot + "\n";
}

// The loop's outcome and the words its stores leave in RAM and the scratchpad.
Outcome run_steady_loop(bool reference, const SteadyLoopCase &c, std::vector<uint32_t> &stored) {
    UseReference use(reference);
    InterpMachine m;
    uint32_t exit = m.load(kCode, interp_assemble(steady_loop_source(c.slot), kCode));
    const uint32_t data = kCode + 0x2000, scratch = 0x1F800100;
    for (uint32_t k = 0; k < 4; k++) m.poke(data + 4 * k, 0x11 * (k + 1));
    interp_use_bus_callbacks(m.cpu);
    m.cpu.gpr[8] = c.iterations;                              // t0
    m.cpu.gpr[16] = data;                                     // s0: the load's base
    m.cpu.gpr[17] = data + 0x100;                             // s1: the store's base
    m.cpu.gpr[18] = data + 0x200;                             // s2: the slot's base
    m.cpu.gpr[19] = c.move_load ? scratch - data : 0;         // s3
    m.cpu.gpr[20] = c.move_store ? scratch - data - 0x100 : 0;   // s4
    m.cpu.gpr[21] = c.move;                                   // s5
    m.cpu.gpr[22] = c.move_slot ? scratch - data - 0x200 : 0;    // s6
    if (c.interrupts) counter_interrupts(m, 0x3000);
    if (c.masked) m.cpu.cop0[12] = 0x400;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run, yields0 = g_dirty_records.guard_yields;
    run_to(m, kCode, exit);
    Outcome o = outcome(m, c0, i0);
    o.yields = g_dirty_records.guard_yields - yields0;
    EXPECT_EQ(m.cpu.gpr[8], 0u);
    stored = {m.peek(data + 0x100), m.peek(data + 0x204), psx_read_word(scratch), psx_read_word(scratch + 4)};
    return o;
}

class InterpBlocksSteadyLoop : public ::testing::TestWithParam<SteadyLoopCase> {};

// A program run with the reference step and with the decoded runs: the same outcome and the
// same words left in memory (run(reference, words) returns the outcome and fills the words).
template <class Run>
void expect_runs_alike(Run run) {
    std::vector<uint32_t> want_words, got_words;
    Outcome want = run(true, want_words);
    Outcome got = run(false, got_words);
    expect_same(got, want);
    EXPECT_EQ(got_words, want_words);
}

TEST_P(InterpBlocksSteadyLoop, KeepsResultsCyclesAndLoadDelayFields) {
    expect_runs_alike([](bool reference, std::vector<uint32_t> &stored) { return run_steady_loop(reference, GetParam(), stored); });
}

INSTANTIATE_TEST_SUITE_P(
    Passes, InterpBlocksSteadyLoop,
    ::testing::Values(SteadyLoopCase{"NopSlot", "nop", false, false, false, 0, false, 3000},
                      SteadyLoopCase{"LoadInSlot", "lw $t5, 4($t9)", false, false, false, 0, false, 3000},
                      SteadyLoopCase{"LoadInSlotUsedNext", "lw $t6, 4($t9)", false, false, false, 0, false, 3000},
                      SteadyLoopCase{"StoreInSlot", "sw $t0, 4($t9)", false, false, false, 0, false, 3000},
                      SteadyLoopCase{"AluInSlot", "addu $a0, $a0, $t2", false, false, false, 0, false, 3000},
                      SteadyLoopCase{"LoadLeavesRam", "nop", true, false, false, 1000, false, 3000},
                      SteadyLoopCase{"StoreLeavesRam", "lw $t5, 4($t9)", false, true, false, 1000, false, 3000},
                      SteadyLoopCase{"SlotLoadLeavesRam", "lw $t5, 4($t9)", false, false, true, 1000, false, 3000},
                      SteadyLoopCase{"SlotStoreLeavesRam", "sw $t0, 4($t9)", false, false, true, 1000, false, 3000},
                      SteadyLoopCase{"InterruptMidLoop", "lw $t5, 4($t9)", false, false, false, 0, true, 3000},
                      SteadyLoopCase{"MaskedInterruptMidLoop", "lw $t5, 4($t9)", false, false, false, 0, true, 3000, true},
                      SteadyLoopCase{"PastTheGuard", "lw $t5, 4($t9)", false, false, false, 0, false, 90000}),
    [](const auto &i) { return std::string(i.param.name); });

// Loops of one run whose passes settle, made of each kind a settled pass runs without the
// records' timing steps: the ALU forms (with negative operands and shifts by a register), the
// immediates, writes to r0, the RAM loads and stores of each width, every transfer that ends
// such a pass, and delay slots of each sort. t0 counts the passes down; t9 and s5-s7 serve
// the transfers (s5 the exit, s6 the loop minus the exit, s7 1). A JR loop picks its target
// from t0; a J loop never exits, and runs until its dispatch's instruction guard stops it.
struct SteadyKindsCase {
    const char *name;
    const char *body;
    const char *transfer;   // after t0's decrement: the transfer back to the loop
    const char *slot;
    bool endless = false;
};

constexpr uint32_t kSteadyData = kCode + 0x2000;

Outcome run_steady_kinds(bool reference, const SteadyKindsCase &c, std::vector<uint32_t> &data) {
    UseReference use(reference);
    InterpMachine m;
    const std::string source = std::string("loop:\n") + c.body + "\naddiu $t0, $t0, -1\n" + c.transfer + "\n" +
                               c.slot + "\n";
    const uint32_t exit = m.load(kCode, interp_assemble(source, kCode));
    const uint32_t init[8] = {0x8000F123, 0x7FFF8001, 0x00FF00FF, 0xDEADBEEF, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 8; k++) m.poke(kSteadyData + 4 * k, init[k]);
    interp_use_bus_callbacks(m.cpu);
    m.cpu.gpr[8] = 3000;          // t0
    m.cpu.gpr[9] = 0x12345678;    // t1
    m.cpu.gpr[10] = 0x87654321;   // t2
    m.cpu.gpr[16] = kSteadyData;  // s0
    m.cpu.gpr[21] = exit;         // s5
    m.cpu.gpr[22] = kCode - exit; // s6
    m.cpu.gpr[23] = 1;            // s7
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    if (c.endless) {
        s_irq_at_start = g_irq_fast;
        EXPECT_TRUE(dirty_ram_dispatch(&m.cpu, kCode, exit));
    } else {
        run_to(m, kCode, exit);
        EXPECT_EQ(m.cpu.gpr[8], 0u);
    }
    Outcome o = outcome(m, c0, i0);
    data.assign(10, 0);
    for (uint32_t k = 0; k < 8; k++) data[k] = m.peek(kSteadyData + 4 * k);
    data[8] = m.cpu.pc;   // where the guard stopped an endless loop
    data[9] = g_debug_last_store_pc;
    return o;
}

class InterpBlocksSteadyKinds : public ::testing::TestWithParam<SteadyKindsCase> {};

TEST_P(InterpBlocksSteadyKinds, KeepResultsCyclesAndMemory) {
    expect_runs_alike([](bool reference, std::vector<uint32_t> &data) {
        Outcome o = run_steady_kinds(reference, GetParam(), data);
        EXPECT_EQ(o.gpr[0], 0u);
        return o;
    });
}

constexpr const char *kAluBody = R"(
    addu  $t1, $t1, $t0
    subu  $t2, $t2, $t1
    and   $t3, $t1, $t2
    or    $t4, $t3, $t0
    xor   $t5, $t4, $t1
    nor   $t6, $t5, $t2
    slt   $t7, $t1, $t2
    sltu  $t8, $t1, $t2
    addu  $a0, $a0, $t7
    addu  $a1, $a1, $t8
    xor   $a2, $a2, $t6
)";
constexpr const char *kShiftBody = R"(
    addiu $t1, $t1, 0x777
    subu  $t2, $t2, $t1
    sll   $t3, $t1, 3
    srl   $t4, $t2, 5
    sra   $t5, $t2, 7
    sllv  $t6, $t1, $t0
    srlv  $t7, $t2, $t0
    srav  $t8, $t2, $t0
    xor   $a0, $a0, $t3
    addu  $a1, $a1, $t4
    addu  $a1, $a1, $t5
    xor   $a2, $a2, $t6
    addu  $a2, $a2, $t7
    xor   $a3, $a3, $t8
)";
constexpr const char *kImmediateBody = R"(
    addiu $t1, $t1, -3
    slti  $t2, $t1, -100
    sltiu $t3, $t1, -100
    andi  $t4, $t1, 0xF0F0
    ori   $t5, $t1, 0x8001
    xori  $t6, $t1, 0xFFFF
    lui   $t7, 0x8123
    addu  $a0, $a0, $t2
    addu  $a0, $a0, $t3
    xor   $a1, $a1, $t4
    xor   $a1, $a1, $t5
    addu  $a2, $a2, $t6
    subu  $a3, $t7, $t1
)";
constexpr const char *kZeroBody = R"(
    addu  $zero, $t1, $t0
    addiu $zero, $t1, 5
    lui   $zero, 0x1234
    sll   $zero, $t1, 2
    lw    $zero, 0($s0)
    addiu $t1, $t1, 1
    addu  $a0, $a0, $zero
    or    $a1, $zero, $t1
)";
constexpr const char *kMemoryBody = R"(
    lw    $t2, 0($s0)
    addu  $t1, $t1, $t0
    xor   $a0, $a0, $t2
    lh    $t3, 0($s0)
    addu  $a1, $a1, $t3
    addiu $t1, $t1, 7
    lhu   $t4, 6($s0)
    addu  $a2, $a2, $t4
    sb    $t1, 17($s0)
    sh    $t1, 18($s0)
    sw    $t1, 20($s0)
    lw    $t5, 16($s0)
    addu  $a3, $a3, $t5
    sh    $a3, 2($s0)
)";
constexpr const char *kBne = "bne $t0, $zero, loop";
constexpr const char *kBeq = "sltiu $t9, $t0, 1\n beq $t9, $zero, loop";
constexpr const char *kBgtz = "bgtz $t0, loop";
constexpr const char *kBlez = "subu $t9, $s7, $t0\n blez $t9, loop";
constexpr const char *kBltz = "subu $t9, $zero, $t0\n bltz $t9, loop";
constexpr const char *kBgez = "addiu $t9, $t0, -1\n bgez $t9, loop";
constexpr const char *kJr = "sltu $t9, $zero, $t0\n subu $t9, $zero, $t9\n and $t9, $t9, $s6\n addu $t9, $t9, $s5\n jr $t9";

INSTANTIATE_TEST_SUITE_P(
    Kinds, InterpBlocksSteadyKinds,
    ::testing::Values(SteadyKindsCase{"AluRegister", kAluBody, kBne, "nop"},
                      SteadyKindsCase{"Shifts", kShiftBody, kBne, "nop"},
                      SteadyKindsCase{"Immediates", kImmediateBody, kBne, "nop"},
                      SteadyKindsCase{"WritesToR0", kZeroBody, kBne, "addu $zero, $t1, $t1"},
                      SteadyKindsCase{"Memory", kMemoryBody, kBne, "nop"},
                      SteadyKindsCase{"Beq", kAluBody, kBeq, "nop"},
                      SteadyKindsCase{"BeqAluSlot", kAluBody, kBeq, "addu $v0, $v0, $t9"},
                      SteadyKindsCase{"Bgtz", kShiftBody, kBgtz, "nop"},
                      SteadyKindsCase{"Blez", kShiftBody, kBlez, "nop"},
                      SteadyKindsCase{"Bltz", kImmediateBody, kBltz, "nop"},
                      SteadyKindsCase{"Bgez", kImmediateBody, kBgez, "sltu $v0, $t9, $t1"},
                      SteadyKindsCase{"Jr", kAluBody, kJr, "nop"},
                      SteadyKindsCase{"JrSlotReadsTarget", kAluBody, kJr, "addu $v0, $v0, $t9"},
                      SteadyKindsCase{"HalfLoadInSlot", kAluBody, kBne, "lh $v0, 2($s0)"},
                      SteadyKindsCase{"ByteStoreInSlot", kAluBody, kBne, "sb $t0, 24($s0)"},
                      SteadyKindsCase{"HalfStoreInSlot", kAluBody, kBne, "sh $t1, 26($s0)"},
                      SteadyKindsCase{"WordStoreInSlot", kShiftBody, kBgtz, "sw $a2, 28($s0)"},
                      SteadyKindsCase{"SlotWritesTheBranchOperand", kAluBody, kBgtz, "addiu $t0, $t0, 0"},
                      SteadyKindsCase{"JumpToItself", kAluBody, "j loop", "nop", true},
                      SteadyKindsCase{"JumpToItselfStoreSlot", kMemoryBody, "j loop", "sw $t1, 24($s0)", true}),
    [](const auto &i) { return std::string(i.param.name); });

// A loop whose only load is its delay slot's, run once, then entered again with calm fields
// whose latency is not a RAM load's (as an I/O load's wait leaves them): its first pass on the
// local path starts with slot 0x20 holding that latency, which its passes replace with a RAM
// load's.
const char *kSlotLoadLoop = R"(
loop:
    addiu $t0, $t0, -1
    addu  $t3, $t3, $t5
    bne   $t0, $zero, loop
    lw    $t5, 0($s0)
)";

Outcome run_slot_load_loop(bool reference) {
    UseReference use(reference);
    InterpMachine m;
    uint32_t exit = m.load(kCode, interp_assemble(kSlotLoadLoop, kCode));
    m.poke(kCode + 0x2000, 3);
    interp_use_bus_callbacks(m.cpu);
    m.cpu.gpr[8] = 1;
    m.cpu.gpr[16] = kCode + 0x2000;
    run_to(m, kCode, exit);
    m.cpu.gpr[8] = 2000;
    m.cpu.gpr[11] = 0;
    std::memset(m.cpu.load_delay, 0, sizeof m.cpu.load_delay);
    m.cpu.load_delay_index = 0;
    m.cpu.pending_load_reg = 0x20;
    m.cpu.last_load_reg = 0x20;
    m.cpu.pending_load_latency = 2;
    m.cpu.load_delay[32] = 2;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.cpu.gpr[11], 3u * 2000u);
    return outcome(m, c0, i0);
}

TEST(InterpBlocks, LoopWithItsOnlyLoadInTheSlotEnteredWithAnotherLatency) {
    Outcome want = run_slot_load_loop(true);
    Outcome got = run_slot_load_loop(false);
    expect_same(got, want);
}

// The self-patching loop with the bus's own callbacks, its store addressed through each alias
// of the patched word: none may take the inline path past the run that holds the word.
Outcome run_self_patch_alias(bool reference, uint32_t alias) {
    UseReference use(reference);
    InterpMachine m;
    uint32_t exit = m.load(kCode, interp_assemble(kSelfPatch, kCode));
    const uint32_t add1 = interp_assemble("addiu $t1, $t1, 1", 0).at(0);
    const uint32_t add2 = interp_assemble("addiu $t1, $t1, 2", 0).at(0);
    interp_use_bus_callbacks(m.cpu);
    m.cpu.gpr[8] = 100;
    m.cpu.gpr[9] = 0;
    m.cpu.gpr[16] = ((kCode + 12) & 0x1FFFFFu) | alias;
    m.cpu.gpr[17] = add1;
    m.cpu.gpr[18] = add1 ^ add2;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    return outcome(m, c0, i0);
}

class InterpBlocksPatchAlias : public ::testing::TestWithParam<uint32_t> {};

TEST_P(InterpBlocksPatchAlias, StoreIntoTheRunningRunTakesEffectAtOnce) {
    Outcome want = run_self_patch_alias(true, GetParam());
    Outcome got = run_self_patch_alias(false, GetParam());
    EXPECT_EQ(want.gpr[9], 150u);
    EXPECT_EQ(got.gpr[9], 150u);
    expect_same(got, want);
}

// KSEG0, KSEG1, KUSEG and RAM mirrors above 2 MiB in each segment.
INSTANTIATE_TEST_SUITE_P(Aliases, InterpBlocksPatchAlias,
                         ::testing::Values(0x80000000u, 0xA0000000u, 0x00000000u, 0x00200000u, 0x80600000u,
                                           0xA0400000u));

// A loop whose run holds two SYSCALLs with the service code in s1, one while a load counts
// down and one whose fetch costs a cycle: the critical-section services and a code that runs
// the guest's handler (mfc0 k0, EPC; addiu k0, 4; li v0, 0x55; jr k0; rfe) to its exception
// return, after which the run goes on.
const char *kSyscallLoop = R"(
loop:
    lw    $t2, 0($s0)
    addiu $a0, $s1, 0
    syscall
    addu  $t3, $t3, $v0
    addu  $t1, $t1, $t2
    syscall
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    nop
)";

struct SyscallCase {
    const char *name;
    uint32_t code;
    uint32_t sr_in, sr_out;
    uint32_t v0_sum;   // what v0 after the first SYSCALL adds up to over the loop's 300 passes
};

Outcome run_syscall_loop(bool reference, const SyscallCase &c, uint32_t *sr) {
    UseReference use(reference);
    InterpMachine m;
    if (c.code > 3) {
        EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        m.load(0x80000080, {0x401A7000, 0, 0x275A0004, 0x24020055, 0x03400008, 0x42000010});
    }
    uint32_t exit = m.load(kCode, interp_assemble(kSyscallLoop, kCode));
    m.poke(kCode + 0x2000, 7);
    m.cpu.gpr[2] = 0;
    m.cpu.gpr[8] = 300;
    m.cpu.gpr[16] = kCode + 0x2000;
    m.cpu.gpr[17] = c.code;
    m.cpu.cop0[12] = c.sr_in;
    m.cpu.cop0[13] = 0;
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.cpu.gpr[9], 7u * 300u);
    EXPECT_EQ(m.cpu.gpr[11], c.v0_sum);
    *sr = m.cpu.cop0[12];
    return outcome(m, c0, i0);
}

class InterpBlocksSyscall : public ::testing::TestWithParam<SyscallCase> {};

TEST_P(InterpBlocksSyscall, KeepsResultsCyclesAndLoadDelayFields) {
    PsxTempDir state;
    setenv("PSX_STATE_DIR", state.path().c_str(), 1);
    uint32_t want_sr = 0, got_sr = 0;
    Outcome want = run_syscall_loop(true, GetParam(), &want_sr);
    Outcome got = run_syscall_loop(false, GetParam(), &got_sr);
    unsetenv("PSX_STATE_DIR");
    psx_bios_registry_test_reset(nullptr, 0);   // the back end activated stays active across boots
    expect_same(got, want);
    EXPECT_EQ(want_sr, GetParam().sr_out);
    EXPECT_EQ(got_sr, GetParam().sr_out);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, InterpBlocksSyscall,
    ::testing::Values(SyscallCase{"EnterCriticalSection", 1, 0x00000401, 0x00000400, 1},
                      SyscallCase{"ExitCriticalSection", 2, 0x00000000, 0x00000401, 0},
                      SyscallCase{"GuestHandler", 9, 0x00000001, 0x00000001, 0x55u * 300u}),
    [](const auto &i) { return std::string(i.param.name); });

// A loop whose run stores a byte to an expansion-2 port (through the write callback) and then
// loads, adds and branches, or stores again to RAM: the run's rest after the port's store.
struct PortStoreCase {
    const char *name;
    const char *after;   // the word behind the port's store
    bool bus_callbacks;
};

Outcome run_port_store_loop(bool reference, const PortStoreCase &c, std::vector<BusAccess> &log) {
    UseReference use(reference);
    InterpMachine m;
    const std::string source = std::string(R"(
loop:
    addiu $t1, $t1, 3
    sb    $t1, 0x23($s1)
    )") + c.after + R"(
    lw    $t2, 0($s0)
    addu  $t3, $t3, $t2
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    addu  $t4, $t4, $t1
)";
    uint32_t exit = m.load(kCode, interp_assemble(source.c_str(), kCode));
    m.poke(kCode + 0x2000, 5);
    m.cpu.gpr[8] = 400;
    m.cpu.gpr[16] = kCode + 0x2000;
    m.cpu.gpr[17] = 0x1F802000;
    if (c.bus_callbacks) interp_use_bus_callbacks(m.cpu);
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCode, exit);
    EXPECT_EQ(m.cpu.gpr[11], 5u * 400u);
    log = m.log;
    return outcome(m, c0, i0);
}

class InterpBlocksPortStore : public ::testing::TestWithParam<PortStoreCase> {};

TEST_P(InterpBlocksPortStore, KeepsResultsCyclesAndBusOrder) {
    std::vector<BusAccess> want_log, got_log;
    Outcome want = run_port_store_loop(true, GetParam(), want_log);
    Outcome got = run_port_store_loop(false, GetParam(), got_log);
    expect_same(got, want);
    ASSERT_EQ(got_log.size(), want_log.size());
    for (size_t i = 0; i < want_log.size(); i++) {
        const BusAccess &a = want_log[i], &b = got_log[i];
        EXPECT_TRUE(a.kind == b.kind && a.width == b.width && a.address == b.address && a.value == b.value)
            << "bus access " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rests, InterpBlocksPortStore,
    ::testing::Values(PortStoreCase{"NoStoreAfter", "xor $t5, $t5, $t1", false},
                      PortStoreCase{"NoStoreAfterBusCallbacks", "xor $t5, $t5, $t1", true},
                      PortStoreCase{"RamStoreAfter", "sw $t1, 4($s0)", false},
                      PortStoreCase{"RamStoreAfterBusCallbacks", "sw $t1, 4($s0)", true}),
    [](const auto &i) { return std::string(i.param.name); });

// A loop that calls a leaf on its own page from a short run; the call's delay slot varies. On
// the local path the call's step and its slot's run in the locals, and a callee interpreted in
// place is gone on into as a jump; an overridden callee, and a slot whose store goes through the
// write callback, take the resolution after the fields are written back.
const char *kCallLoop = R"(
leaf:
    addu  $v0, $v0, $t0
    xor   $v1, $v1, $t1
    jr    $ra
    addiu $a0, $a0, 1
loop:
    sw    $t0, 0($s0)
    jal   leaf
    %SLOT%
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    or    $ra, $s4, $zero
)";
constexpr uint32_t kCallLoopStart = kCode + 16;

struct CallCase {
    const char *name;
    const char *slot;
    bool overridden;   // a host override takes the leaf: v0 += t0, and back at the return address
    bool bus_callbacks;
    uint32_t ra;       // before each call
};

int leaf_override(CPUState *cpu, uint32_t phys) {
    if (phys != (kCode & 0x1FFFFFFFu)) return 0;
    cpu->gpr[2] += cpu->gpr[8];
    return 1;
}

struct OverrideHook {
    explicit OverrideHook(bool on) { psx_dispatch_set_override_hook(on ? leaf_override : nullptr); }
    ~OverrideHook() { psx_dispatch_set_override_hook(nullptr); }
};

Outcome run_call_loop(bool reference, const CallCase &c) {
    UseReference use(reference);
    InterpMachine m;
    OverrideHook hook(c.overridden);   // after the machine's reset, which clears the hook
    std::string source = kCallLoop;
    source.replace(source.find("%SLOT%"), 6, c.slot);
    uint32_t exit = m.load(kCode, interp_assemble(source, kCode));
    // The address error's handler goes on behind the delay slot (EPC names the JAL), at the
    // general vector in RAM.
    m.load(0x80000080, interp_assemble("mfc0 $k0, $14\n addiu $k0, $k0, 8\n jr $k0\n rfe", 0x80000080));
    m.cpu.cop0[12] = 0;
    const uint32_t data = kCode + 0x2000;
    m.poke(data, 0);
    if (c.bus_callbacks) interp_use_bus_callbacks(m.cpu);
    m.cpu.gpr[20] = c.ra;  // s4
    m.cpu.gpr[31] = c.ra;
    m.cpu.gpr[8] = 300;    // t0: iterations
    m.cpu.gpr[16] = data;  // s0
    m.cpu.gpr[17] = kCode; // s1: the leaf
    m.cpu.gpr[18] = interp_assemble("addu $v0, $v0, $t1", 0).at(0);   // s2: another first word for it
    m.cpu.gpr[19] = m.peek(kCode) ^ m.cpu.gpr[18];                     // s3: the two forms apart
    uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
    run_to(m, kCallLoopStart, exit);
    EXPECT_EQ(m.peek(data), 1u);
    if (c.overridden) {
        EXPECT_EQ(m.cpu.gpr[4], 0u) << "the leaf's own words never ran";
    }
    if (!reference) {
        EXPECT_GT(dirty_ram_dispatch_run_bytes(), 0u) << "the decoded runs were used";
    }
    return outcome(m, c0, i0);
}

class InterpBlocksCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(InterpBlocksCall, KeepsResultsAndCycles) {
    Outcome want = run_call_loop(true, GetParam());
    Outcome got = run_call_loop(false, GetParam());
    expect_same(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, InterpBlocksCall,
    ::testing::Values(CallCase{"Nop", "nop", false, true, 0},
                      CallCase{"Alu", "addiu $t1, $t1, 5", false, true, 0},
                      CallCase{"AluRecordingFront", "addiu $t1, $t1, 5", false, false, 0},
                      // The link is written before the slot runs: this loads the JAL itself.
                      CallCase{"LoadThroughTheLink", "lw $t1, -8($ra)", false, true, 0},
                      // Aligned through the ra before the call, misaligned through its link: the
                      // slot's address error names the JAL, whose call is not made; the handler
                      // returns behind the slot.
                      CallCase{"MisalignedStoreThroughTheLink", "sw $t0, -6($ra)", false, true, kCode + 2},
                      // A data store into the code page goes through the write callback.
                      CallCase{"StoreThroughTheLinkIntoTheCodePage", "sw $t0, 0x800($ra)", false, true, 0},
                      // The callee's first word changes form at each call before it runs.
                      CallCase{"StoreOverTheCallee", "sw $s2, 0($s1)\n xor $s2, $s2, $s3", false, true, 0},
                      CallCase{"OverriddenCallee", "addiu $t1, $t1, 5", true, true, 0},
                      CallCase{"OverriddenCalleeRecordingFront", "nop", true, false, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// The run limit against its definition, stepped out word by word: the steps from cur, at most a
// run's words, none of which but the last lands on ret or reaches the guard.
uint32_t limit_by_steps(uint32_t ret, uint64_t insns, uint32_t cur) {
    uint32_t n = 0;
    while (n < kInterpBlockWords) {
        n++;
        if (cur + 4 * n == ret || insns + n >= kInterpInstructionGuard) break;
    }
    return n;
}

TEST(InterpBlocks, RunLimitStopsAtTheAwaitedReturnAndTheGuard) {
    constexpr uint32_t cur = 0x80100100;
    const uint64_t counts[] = {0, 4095, kInterpInstructionGuard - 40, kInterpInstructionGuard - 32,
                               kInterpInstructionGuard - 31, kInterpInstructionGuard - 2, kInterpInstructionGuard - 1};
    for (uint64_t insns : counts)
        for (int32_t delta = -12; delta <= 4 * 40; delta++) {
            const uint32_t ret = cur + (uint32_t)delta;
            EXPECT_EQ(interp_blocks_limit(ret, insns, cur), limit_by_steps(ret, insns, cur))
                << "ret cur" << (delta < 0 ? "" : "+") << delta << " insns " << insns;
        }
}

}  // namespace
