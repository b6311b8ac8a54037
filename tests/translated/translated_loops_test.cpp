// The test game's loops compiled and interpreted, and compiled with their iterations run as
// repeated blocks against the same code run block by block: registers, memory and the order
// of bus accesses agree with the interpreter, and the clock with the charging rules; with
// repeated blocks the clock, the safe point's counters, the store count and every other trace
// of the run agree with block by block too, wherever the run stops (the device deadline, the
// safe point's maintenance polls, a page the inline store must not take, the end of a RAM
// mirror) and whatever mode keeps it from starting.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "debug_server.h"
#include "dirty_ram.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_dirty_dispatch.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_page_maps.h"
#include "psx_stall.h"
#include "psx_test_irq.h"
#include "psx_translated_shape.h"
#include "tgame_loops.h"
#include "tgame_machine.h"
#include "testgame.h"

namespace {

enum Mode { INTERPRETED, BLOCKS, REPEATED };

struct Outcome {
    std::array<uint32_t, 32> gpr;
    uint32_t hi, lo, pc;
    std::array<uint32_t, 64> gte;
    std::vector<uint32_t> memory;   // both buffers, the matrix, the first page of RAM
    std::vector<TgAccess> log;
    // The traces a compiled run leaves besides the guest's own state.
    uint64_t cycles, hilo_ready, gte_ready, stores, fast_none, maintenance_runs, path_entries, slices;
    int32_t maintenance;
    uint32_t last_store_pc, code_writes, vblank_cycles, istat;
    std::array<uint8_t, 33> load_delay;
    uint32_t pending_load_latency, pending_load_reg;
};

std::vector<uint32_t> memory_words(const TgMachine &m) {
    std::vector<uint32_t> words;
    for (uint32_t base : {TG_BUF_A, TG_BUF_B})
        for (uint32_t a = base; a < base + TG_BUF_BYTES; a += 4) words.push_back(m.peek(a));
    for (uint32_t a = TG_MATRIX; a < TG_MATRIX + 64; a += 4) words.push_back(m.peek(a));
    for (uint32_t a = 0x80000000u; a < 0x80001000u; a += 4) words.push_back(m.peek(a));
    return words;
}

Outcome capture(const TgMachine &m) {
    Outcome o;
    for (int i = 0; i < 32; i++) o.gpr[i] = m.cpu.gpr[i];
    o.hi = m.cpu.hi;
    o.lo = m.cpu.lo;
    o.pc = m.cpu.pc;
    for (int i = 0; i < 32; i++) o.gte[i] = m.cpu.gte_data[i], o.gte[32 + i] = m.cpu.gte_ctrl[i];
    o.memory = memory_words(m);
    o.log = m.log;
    o.cycles = psx_get_cycle_count();
    o.hilo_ready = m.cpu.hilo_ready_cycle;
    o.gte_ready = m.cpu.gte_ready_cycle;
    o.stores = g_guest_store_count;
    o.fast_none = g_irq_fast.fast_none;
    o.maintenance = g_irq_fast.maintenance;
    o.maintenance_runs = psx_interrupt_maintenance_runs();
    uint64_t unused;
    psx_interrupt_check_path_diag(&o.path_entries, &unused, &unused, &unused, &unused, &unused);
    o.slices = g_slice.fired;
    o.last_store_pc = g_debug_last_store_pc;
    o.code_writes = g_dirty_marks.code_writes;
    o.vblank_cycles = interrupts_get_cycles_since_vblank();
    o.istat = i_stat;
    for (int i = 0; i < 33; i++) o.load_delay[i] = m.cpu.load_delay[i];
    o.pending_load_latency = m.cpu.pending_load_latency;
    o.pending_load_reg = m.cpu.pending_load_reg;
    return o;
}

// The first differing word, so that a failure names one place instead of the whole buffer.
void expect_same_memory(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "memory word " << i << ": 0x" << std::hex << a[i] << " vs 0x" << b[i];
            return;
        }
}

// Registers, memory and the order of bus accesses: what compiled and interpreted code share.
void expect_same_guest(const Outcome &a, const Outcome &b) {
    EXPECT_EQ(a.gpr, b.gpr);
    EXPECT_EQ(a.hi, b.hi);
    EXPECT_EQ(a.lo, b.lo);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.gte, b.gte);
    expect_same_memory(a.memory, b.memory);
    ASSERT_EQ(a.log.size(), b.log.size());
    for (size_t i = 0; i < a.log.size(); i++)
        if (!(a.log[i] == b.log[i])) {
            ADD_FAILURE() << "access " << i << ": " << a.log[i].kind << a.log[i].width << " 0x" << std::hex
                          << a.log[i].address << " vs " << b.log[i].kind << b.log[i].width << " 0x" << b.log[i].address;
            return;
        }
}

// Everything: repeated blocks against block by block.
void expect_same_run(const Outcome &a, const Outcome &b) {
    expect_same_guest(a, b);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.hilo_ready, b.hilo_ready);
    EXPECT_EQ(a.gte_ready, b.gte_ready);
    EXPECT_EQ(a.stores, b.stores);
    EXPECT_EQ(a.fast_none, b.fast_none);
    EXPECT_EQ(a.maintenance, b.maintenance);
    EXPECT_EQ(a.maintenance_runs, b.maintenance_runs);
    EXPECT_EQ(a.path_entries, b.path_entries);
    EXPECT_EQ(a.slices, b.slices);
    EXPECT_EQ(a.last_store_pc, b.last_store_pc);
    EXPECT_EQ(a.code_writes, b.code_writes);
    EXPECT_EQ(a.vblank_cycles, b.vblank_cycles);
    EXPECT_EQ(a.istat, b.istat);
    EXPECT_EQ(a.load_delay, b.load_delay);
    EXPECT_EQ(a.pending_load_latency, b.pending_load_latency);
    EXPECT_EQ(a.pending_load_reg, b.pending_load_reg);
}

using Prepare = std::function<void(TgMachine &)>;

// One call of the loop in a fresh machine; `before` changes the machine after the loop's set-up.
// The traces are what the call added to them.
Outcome run(Mode mode, const TgLoop &loop, uint32_t size, bool record, const Prepare &before = nullptr) {
    TgMachine m(mode != INTERPRETED, record);
    loop.setup(m, size);
    g_irq_fast.maintenance = 0;
    if (before) before(m);
    g_psx_block_repeat = mode == REPEATED;
    m.log.clear();
    const Outcome start = capture(m);
    m.run(loop.entry);
    g_psx_block_repeat = 1;
    EXPECT_EQ(g_psx_cyc_bb_defer, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    Outcome o = capture(m);
    o.cycles -= start.cycles;
    o.stores -= start.stores;
    o.fast_none -= start.fast_none;
    o.maintenance_runs -= start.maintenance_runs;
    o.path_entries -= start.path_entries;
    o.code_writes -= start.code_writes;
    o.slices -= start.slices;
    return o;
}

// The loop's results themselves, so that agreement is not agreement on nothing.
void expect_results(const TgLoop &loop, uint32_t size, const Outcome &o) {
    const std::string name = loop.name;
    const uint32_t a = 0, b = TG_BUF_BYTES / 4;   // the buffers' first words in o.memory
    if (name == "memset") {
        EXPECT_EQ(o.memory[b], 0x5A5AA5A5u);
        EXPECT_EQ(o.memory[b + size - 1], 0x5A5AA5A5u);
        EXPECT_EQ(o.memory[b + size], 0u);
    } else if (name == "memcpy") {
        EXPECT_EQ(o.memory[b + size - 1], o.memory[a + size - 1]);
        EXPECT_NE(o.memory[b + size - 1], 0u);
    } else if (name == "checksum") {
        uint32_t sum = 0, x = 0;
        for (uint32_t i = 0; i < size; i++) sum += o.memory[a + i], x ^= o.memory[a + i];
        EXPECT_EQ(o.gpr[R_V0], sum);
        EXPECT_EQ(o.gpr[R_V1], x);
    } else if (name == "matvec") {
        const uint32_t *mat = &o.memory[2 * b];
        for (uint32_t row = 0; row < 4; row++) {
            int32_t want = 0;
            for (uint32_t k = 0; k < 4; k++)
                want += (int32_t)((int64_t)(int32_t)mat[4 * row + k] * (int32_t)o.memory[a + 4 * (size - 1) + k]);
            EXPECT_EQ(o.memory[b + 4 * (size - 1) + row], (uint32_t)(want >> 12)) << "row " << row;
        }
    } else if (name == "list") {
        EXPECT_EQ(o.gpr[R_V1], 8 * size);
    } else if (name == "transform") {
        EXPECT_GT(o.gpr[R_V0], size / 4);
        EXPECT_LT(o.gpr[R_V0], size);
    }
}

// A block's charge as the program's words give it: its instructions plus two per load.
uint32_t charge_from_words(const std::vector<uint32_t> &text, uint32_t lo, uint32_t hi) {
    uint32_t charge = 0;
    for (uint32_t a = lo; a < hi; a += 4) {
        const uint32_t op = text[(a - TG_TEXT_LO) / 4] >> 26;
        charge += (op >= 0x20 && op <= 0x26) || op == 0x32 ? 3 : 1;
    }
    return charge;
}

// A compiled call's cycles as the charging rules give them: every block it runs costs its
// charge from the words, and an MFLO or GTE access right after its product or command waits
// the whole latency, the block having been charged at its start. The interpreter's figure is
// not this one: it pays instruction-cache refills and steps every load's delay (5 or 7 a load
// against 3 in a block charge), so only the loop without loads (memset) costs it the same an
// iteration.
uint64_t cycles_by_the_rules(const std::vector<uint32_t> &text, const TgLoop &loop, uint32_t size, const Outcome &o) {
    auto c = [&](uint32_t lo, uint32_t hi) -> uint64_t { return charge_from_words(text, lo, hi); };
    auto gte_wait = [&](uint32_t at) -> uint64_t { return psx_gte_cmd_latency(text[(at - TG_TEXT_LO) / 4]); };
    const std::string name = loop.name;
    auto exit = [&](uint32_t at) { return c(at, at + 8); };   // jr ra and its slot
    if (name == "memset")
        return c(TG_MEMSET, TG_MEMSET_LOOP) + size * c(TG_MEMSET_LOOP, TG_MEMSET_EXIT) + exit(TG_MEMSET_EXIT);
    if (name == "memcpy")
        return c(TG_MEMCPY, TG_MEMCPY_LOOP) + size * c(TG_MEMCPY_LOOP, TG_MEMCPY_EXIT) + exit(TG_MEMCPY_EXIT);
    if (name == "checksum")
        return c(TG_CHECKSUM, TG_CHECKSUM_LOOP) + size * c(TG_CHECKSUM_LOOP, TG_CHECKSUM_EXIT) + exit(TG_CHECKSUM_EXIT);
    if (name == "matvec") {
        uint64_t products = 0;   // each row's four MULT by the matrix words, each read at once
        for (uint32_t k = 0; k < 16; k++) products += psx_mult_latency_s((int32_t)o.memory[TG_BUF_BYTES / 2 + k]);
        return size * (c(TG_MATVEC, TG_MATVEC_EXIT) + products) + exit(TG_MATVEC_EXIT);
    }
    if (name == "list") {
        const uint32_t passes = 8;
        return c(TG_LIST, TG_LIST_PASS) +
               passes * (c(TG_LIST_PASS, TG_LIST_NODE) + size * c(TG_LIST_NODE, TG_LIST_NEXT_PASS) +
                         c(TG_LIST_NEXT_PASS, TG_LIST_EXIT)) +
               exit(TG_LIST_EXIT);
    }
    // transform: NCLIP waits for RTPT, MFC2 for NCLIP and the first SWC2 for AVSZ3 of a
    // front-facing triangle (v0 counts them); the next triangle's LWC2 find the GTE idle.
    const uint64_t front = o.gpr[R_V0];
    return c(TG_TRANSFORM, TG_TRANSFORM_LOOP) +
           size * (c(TG_TRANSFORM_LOOP, TG_TRANSFORM_FRONT) + gte_wait(TG_TRANSFORM_LOOP + 24) +
                   gte_wait(TG_TRANSFORM_LOOP + 28) + c(TG_TRANSFORM_NEXT, TG_TRANSFORM_EXIT)) +
           front * (c(TG_TRANSFORM_FRONT, TG_TRANSFORM_NEXT) + gte_wait(TG_TRANSFORM_FRONT)) + exit(TG_TRANSFORM_EXIT);
}

// Small calls of every loop, with the accesses recorded: the recording callbacks keep stores
// on the callbacks, while loads off the buffers' pages still run as repeated blocks.
TEST(TestGameLoops, CompiledAndInterpretedAgree) {
    const uint32_t sizes[] = {300, 300, 300, 24, 40, 60};
    const std::vector<uint32_t> text = TgMachine(true, false).text;
    for (int i = 0; i < 6; i++) {
        const TgLoop &loop = kTgLoops[i];
        SCOPED_TRACE(loop.name);
        Outcome interpreted = run(INTERPRETED, loop, sizes[i], true);
        Outcome repeated = run(REPEATED, loop, sizes[i], true);
        expect_same_guest(repeated, interpreted);
        expect_same_run(repeated, run(BLOCKS, loop, sizes[i], true));
        expect_results(loop, sizes[i], repeated);
        EXPECT_EQ(repeated.cycles, cycles_by_the_rules(text, loop, sizes[i], repeated));
        if (i == 0) {   // memset: an iteration more costs the interpreter the same
            const uint64_t more = run(REPEATED, loop, sizes[i] + 1, true).cycles - repeated.cycles;
            EXPECT_EQ(more, run(INTERPRETED, loop, sizes[i] + 1, true).cycles - interpreted.cycles);
        }
    }
}

// The bus's own callbacks, so that stores take the inline RAM store, on the machine's real
// device schedule: the runs stop at deadlines and the devices are serviced at the same cycles.
TEST(TestGameLoops, RepeatedBlocksMatchBlockByBlockOnTheDeviceSchedule) {
    const uint32_t sizes[] = {5000, 5000, 5000, 300, 600, 200};
    const std::vector<uint32_t> text = TgMachine(true, false).text;
    for (int i = 0; i < 6; i++) {
        const TgLoop &loop = kTgLoops[i];
        SCOPED_TRACE(loop.name);
        auto schedule = [](TgMachine &) { psx_devices_recompute_deadline(); };
        Outcome repeated = run(REPEATED, loop, sizes[i], false, schedule);
        expect_same_run(repeated, run(BLOCKS, loop, sizes[i], false, schedule));
        expect_same_guest(repeated, run(INTERPRETED, loop, sizes[i], false, schedule));
        expect_results(loop, sizes[i], repeated);
        EXPECT_EQ(repeated.cycles, cycles_by_the_rules(text, loop, sizes[i], repeated));
    }
}

// A countdown of an earlier timed load still running when the loop starts: the stalls of its
// products use it up, block by block or at once.
TEST(TestGameLoops, RepeatedBlocksUseUpALoadCountdownAsTheStallsDo) {
    for (int i = 0; i < 5; i++) {
        const TgLoop &loop = kTgLoops[i];
        SCOPED_TRACE(loop.name);
        for (uint8_t countdown : {3, 200}) {
            auto timed_load = [&](TgMachine &m) {
                m.cpu.load_delay_index = 9;
                m.cpu.load_delay[9] = countdown;
            };
            Outcome repeated = run(REPEATED, loop, 40, false, timed_load);
            expect_same_run(repeated, run(BLOCKS, loop, 40, false, timed_load));
        }
    }
}

// Runs stopped by the safe point's maintenance polls: far more iterations than one run may
// take, and a count that reaches the next poll early.
TEST(TestGameLoops, RepeatedBlocksStopForTheMaintenancePolls) {
    for (int32_t maintenance : {0x2000, 0x3FF0, 0x3FFF}) {
        for (int i = 0; i < 5; i++) {
            const TgLoop &loop = kTgLoops[i];
            SCOPED_TRACE(std::string(loop.name) + " from " + std::to_string(maintenance));
            const uint32_t size = i == 3 ? 9000 : i == 4 ? 2500 : 20000;
            auto polls = [&](TgMachine &) { g_irq_fast.maintenance = maintenance; };
            Outcome repeated = run(REPEATED, loop, size, false, polls);
            Outcome blocks = run(BLOCKS, loop, size, false, polls);
            expect_same_run(repeated, blocks);
            EXPECT_GT(repeated.maintenance_runs, 0u);
        }
    }
}

// The interpreter runs a return at `at`, so that its page is one stores must not take inline.
void run_code_at(TgMachine &m, uint32_t at) {
    psx_host_write_word(at, 0x03E00008u);   // jr ra
    psx_host_write_word(at + 4, 0);
    CPUState saved = m.cpu;
    m.use_tables(false);
    m.cpu.gpr[R_RA] = 0;
    m.run(at);
    m.use_tables(true);
    m.cpu = saved;
    ASSERT_NE(g_dirty_marks.exec_page[(at & 0x1FFFFFu) >> 17] & (1u << (((at & 0x1FFFFFu) >> 12) & 31)), 0u);
}

// Pages where the inline store must not go: a page of the destination the interpreter has run
// code on takes the full store sequence, which drops the page's run marks; the run stops short
// of it and goes on behind it.
TEST(TestGameLoops, StoresIntoAPageTheInterpreterRanTakeTheFullSequence) {
    for (int i : {0, 1, 3}) {
        const TgLoop &loop = kTgLoops[i];
        SCOPED_TRACE(loop.name);
        const uint32_t size = i == 3 ? 600 : 5000;
        auto ran_code_in_b = [](TgMachine &m) { run_code_at(m, TG_BUF_B + 0x2000); };
        Outcome repeated = run(REPEATED, loop, size, false, ran_code_in_b);
        Outcome blocks = run(BLOCKS, loop, size, false, ran_code_in_b);
        expect_same_run(repeated, blocks);
        EXPECT_GT(repeated.code_writes, 0u);
    }
}

// Buffers across the end of RAM's first mirror (2 MiB), in the scratchpad, and outputs over a
// loop's own inputs: the run stops at the mirror's end, the loads outside RAM go through the
// callback, and a matrix the loop overwrites is read again for every vector.
TEST(TestGameLoops, RunsStopAtTheEndOfAMirrorOutsideRamAndOverTheirInputs) {
    struct Case {
        const char *what;
        int loop;
        Prepare place;
    } cases[] = {
        {"checksum across the mirror", 2,
         [](TgMachine &m) {
             for (uint32_t i = 0; i < 512; i++) {
                 psx_host_write_word(0x801FF800u + 4 * i, 0x01010101u * i);
                 psx_host_write_word(0x80000000u + 4 * i, 0x10000u * i);   // behind the mirror's end
             }
             m.cpu.gpr[R_A0] = 0x801FF800u;
             m.cpu.gpr[R_A1] = 1024;
         }},
        {"memset across the mirror", 0,
         [](TgMachine &m) {
             m.cpu.gpr[R_A0] = 0x801FFC00u + 0x200000u;   // the second mirror, into the third
             m.cpu.gpr[R_A2] = 600;
         }},
        {"matvec writing over its own matrix", 3,
         [](TgMachine &m) { m.cpu.gpr[R_A2] = TG_MATRIX - 32; }},
        {"matvec in place", 3, [](TgMachine &m) { m.cpu.gpr[R_A2] = m.cpu.gpr[R_A1]; }},
        {"list through a node in the scratchpad", 4,
         [](TgMachine &m) {
             // The head node moves to the scratchpad: every pass reads it through the callback.
             const uint32_t head = m.cpu.gpr[R_A0];
             psx_host_write_word(0x1F800100u, m.peek(head));
             psx_host_write_word(0x1F800104u, m.peek(head + 4));
             m.cpu.gpr[R_A0] = 0x1F800100u;
         }},
        {"memcpy from the scratchpad", 1,
         [](TgMachine &m) {
             for (uint32_t i = 0; i < 64; i++) psx_host_write_word(0x1F800000u + 4 * i, 0xC0DE0000u | i);
             m.cpu.gpr[R_A1] = 0x1F800000u;
             m.cpu.gpr[R_A2] = 64;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TgLoop &loop = kTgLoops[c.loop];
        Outcome repeated = run(REPEATED, loop, 300, false, c.place);
        expect_same_run(repeated, run(BLOCKS, loop, 300, false, c.place));
        expect_same_guest(repeated, run(INTERPRETED, loop, 300, false, c.place));
    }
}

// Compiled, one more iteration of a loop costs the charge of the blocks it runs, counted from
// the guest words, block by block and as repeated blocks: the hand-written charges are the
// program's. tg_sum is called on its own; a node more in the list is walked in each of the
// eight passes.
TEST(TestGameLoops, AnIterationMoreCostsItsBlocksChargeFromTheWords) {
    const TgLoop sum = {"sum", TG_SUM, [](TgMachine &m, uint32_t words) {
                            m.cpu.gpr[R_A0] = TG_DATA;
                            m.cpu.gpr[R_A1] = words;
                            m.cpu.gpr[R_RA] = 0;
                        }, 0};
    struct Case {
        const TgLoop *loop;
        uint32_t lo, hi, times;
    };
    const Case cases[] = {{&sum, TG_SUM_LOOP, TG_SUM_EXIT, 1},
                          {&kTgLoops[0], TG_MEMSET_LOOP, TG_MEMSET_EXIT, 1},
                          {&kTgLoops[1], TG_MEMCPY_LOOP, TG_MEMCPY_EXIT, 1},
                          {&kTgLoops[2], TG_CHECKSUM_LOOP, TG_CHECKSUM_EXIT, 1},
                          {&kTgLoops[4], TG_LIST_NODE, TG_LIST_NEXT_PASS, 8}};
    const std::vector<uint32_t> text = TgMachine(true, false).text;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop->name);
        const uint32_t want = c.times * charge_from_words(text, c.lo, c.hi);
        for (Mode mode : {BLOCKS, REPEATED}) {
            const uint64_t shorter = run(mode, *c.loop, 5, false).cycles;
            EXPECT_EQ(run(mode, *c.loop, 6, false).cycles - shorter, want) << (mode == BLOCKS ? "blocks" : "repeated");
        }
    }
}

// Modes in which the safe point or the block start does more than its fast path: a pending
// interrupt the status register holds back, precise slicing of every block, a scaled clock, the
// debugger's RAM read watch (which sends loads to the callbacks). Every block then runs on its
// own, with the same traces.
TEST(TestGameLoops, ModesThatWatchEveryBlockKeepItsOwnChargeAndSafePoint) {
    struct Case {
        const char *what;
        Prepare set;
        std::function<void()> reset;
        bool record = false;
    } cases[] = {
        {"masked interrupt pending",
         [](TgMachine &m) {
             psx_irq_set_lines(1, 1);
             m.cpu.cop0[PSX_COP0_SR] = 0x400;
         },
         [] {
             psx_irq_set_lines(0, 0);
         }},
        {"precise slicing of every block",
         [](TgMachine &) {
             g_psx_precise_slice = 1;
             setenv("PSX_PRECISE_ALWAYS", "1", 1);
         },
         [] {
             g_psx_precise_slice = 0;
             unsetenv("PSX_PRECISE_ALWAYS");
         }},
        {"scaled clock", [](TgMachine &) { psx_cycle_scale_set_recip_q16(0x8000); }, [] { psx_cycle_scale_set_recip_q16(0x10000); }},
        // Loads through the recording callbacks: the log holds every one of them.
        {"RAM read watch", [](TgMachine &) { psx_set_ram_read_watch_active(1); },
         [] { psx_set_ram_read_watch_active(0); }, true},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 5; i++) {
            const TgLoop &loop = kTgLoops[i];
            SCOPED_TRACE(std::string(c.what) + ": " + loop.name);
            const uint32_t size = i == 3 ? 100 : 2000;
            Outcome repeated = run(REPEATED, loop, size, c.record, c.set);
            c.reset();
            Outcome blocks = run(BLOCKS, loop, size, c.record, c.set);
            c.reset();
            expect_same_run(repeated, blocks);
            if (std::string(c.what).rfind("precise", 0) == 0) {
                EXPECT_GT(repeated.slices, 0u);
            }
        }
    }
}

// The transform loop's six LWC2 from direct RAM at once against one at a time through the
// callbacks (the RAM read watch keeps every load on them): the same run to the cycle, on the
// plain clock and on a scaled one, with the GTE busy when the first load comes.
TEST(TestGameLoops, VertexLoadsAtOnceCostWhatOneLwc2AtATimeCosts) {
    const TgLoop &loop = kTgLoops[5];
    const std::pair<const char *, uint32_t> clocks[] = {{"plain clock", 0x10000}, {"scaled clock", 0x8000}};
    for (auto [what, recip] : clocks) {
        SCOPED_TRACE(what);
        auto schedule = [recip](TgMachine &m) {
            psx_cycle_scale_set_recip_q16(recip);
            psx_devices_recompute_deadline();
            m.cpu.gte_ready_cycle = psx_get_cycle_count() + 40;
        };
        Outcome at_once = run(BLOCKS, loop, 300, false, schedule);
        Outcome one_by_one = run(BLOCKS, loop, 300, false, [&](TgMachine &m) {
            schedule(m);
            psx_set_ram_read_watch_active(1);
        });
        psx_set_ram_read_watch_active(0);
        psx_cycle_scale_set_recip_q16(0x10000);
        expect_same_run(at_once, one_by_one);
        expect_results(loop, 300, at_once);
    }
}

// The transform loop's three SWC2 of the screen words and the SW of OTZ, stored at once where
// all take the inline store, against the interpreter where one of them cannot: the last
// front-facing triangle's words across into a page the interpreter ran code on (the screen
// words or OTZ alone), and runs across the end of RAM's first mirror. The same guest state,
// stores, code writes and last store pc, and the clock the rules give.
TEST(TestGameLoops, ScreenStoresAtOnceFallBackToOneStoreAtATime) {
    const TgLoop &loop = kTgLoops[5];
    const std::vector<uint32_t> text = TgMachine(true, false).text;
    static uint32_t s_front;
    s_front = run(BLOCKS, loop, 300, false).gpr[R_V0];
    const struct Case {
        const char *what;
        Prepare place;
    } cases[] = {
        {"all inline", nullptr},
        {"into a page the interpreter ran",
         [](TgMachine &m) {
             run_code_at(m, TG_BUF_B + 0x2000);
             m.cpu.gpr[R_A2] = TG_BUF_B + 0x2000 - 8 - 16 * (s_front - 1);
         }},
        {"the last OTZ alone in a page the interpreter ran",
         [](TgMachine &m) {
             run_code_at(m, TG_BUF_B + 0x2000);
             m.cpu.gpr[R_A2] = TG_BUF_B + 0x2000 - 12 - 16 * (s_front - 1);
         }},
        {"across the end of the mirror", [](TgMachine &m) { m.cpu.gpr[R_A2] = 0x80200000u - 8 - 16 * 10; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome compiled = run(BLOCKS, loop, 300, false, c.place);
        const Outcome interpreted = run(INTERPRETED, loop, 300, false, c.place);
        expect_same_guest(compiled, interpreted);
        EXPECT_EQ(compiled.stores, interpreted.stores);
        EXPECT_EQ(compiled.last_store_pc, interpreted.last_store_pc);
        EXPECT_EQ(compiled.code_writes, interpreted.code_writes);
        EXPECT_EQ(compiled.cycles, cycles_by_the_rules(text, loop, 300, compiled));
        expect_results(loop, 300, compiled);
    }
}

}  // namespace
