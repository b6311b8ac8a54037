// The fast interpreted run against the reference run: the same guest code through both must
// leave the same registers, memory, bus traffic and guest cycle count, block after block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu_vram.h"
#include "guest_paths.h"
#include "interp_test_machine.h"
#include "kit_abi.h"
#include "pgxp.h"
#include "pgxp_render.h"
#include "psx_core_hooks.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_env.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_observers.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "psx_timed_load.h"
#include "testgame.h"
#include "tgame_machine.h"

namespace {

// Selects the interpreter for one scope and puts the fast one back after it.
struct UseReference {
    explicit UseReference(bool on) { dirty_ram_dispatch_use_reference(on); }
    ~UseReference() { dirty_ram_dispatch_use_reference(0); }
};

uint64_t fnv(uint64_t h, const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;

// ---- seeded random instruction streams ----------------------------------------------------

constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kLeaf = 0x800F0000;     // a called routine: counts its calls and returns
constexpr uint32_t kVector = 0x80000080;   // address-error handler, kernel code below 64 KiB
constexpr uint32_t kData = 0x80180000;
constexpr uint32_t kDataBytes = 0x1000;

// Registers the stream never writes: the three bases, the loop counter, k0/k1 and ra. In
// streams with edge operands and inner loops, the sum of the edge words' results and the inner
// loops' counter are written by their own words only.
constexpr uint32_t R_BASE_RAM = 16, R_BASE_SCRATCH = 17, R_BASE_IO = 18, R_LOOP = 23, R_SUM = 21, R_INNER = 22;
constexpr bool reserved(uint32_t r) {
    return r == R_BASE_RAM || r == R_BASE_SCRATCH || r == R_BASE_IO || r == R_LOOP || r == 26 || r == 27 || r == 31;
}

// Operands at the edges of the ranges that comparisons, shifts, sign extension, the
// multiply/divide unit and the branches turn on: zero and its neighbours, the signed extremes
// and theirs, the halfword and byte limits an immediate or a narrow load reaches.
constexpr uint32_t kEdges[] = {0,          1,          2,          0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF, 0x7FFFFFFE,
                               0x80000000, 0x80000001, 0x7FFF,     0x8000,     0xFFFF,     0x10000,    0xFFFF8000,
                               0xFFFF7FFF, 0x7F,       0x80,       0xFF,       0xFFFFFF80, 0x807F80FF};

uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

struct StreamGen {
    std::mt19937 rng;
    std::vector<uint32_t> words;
    // Only ALU words, the multiply/divide unit's words, the word, halfword and byte loads and
    // stores and the unaligned stores, mostly into RAM: the words a decoded run keeps in its
    // locals, in long stretches.
    bool plain = false;
    // No misaligned address: the stream raises no exception of its own.
    bool aligned = false;
    // EnterCriticalSection may run: interrupts are off, so masking them changes nothing.
    bool sections = true;
    // Operands are often edge values, set just before the word that reads them, equal to each
    // other or one apart; immediates are often the operand's value or a neighbour (edge_op).
    bool edges = false;
    // Loops of one decoded run with passes of up to a whole run's records (inner_loop).
    bool inner_loops = false;
    uint32_t muldiv_runs = 0;

    StreamGen(uint32_t seed, bool plain_words, bool aligned_only, bool critical_sections)
        : rng(seed), plain(plain_words), aligned(aligned_only), sections(critical_sections) {}
    uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
    uint32_t src() { return pick(32); }
    uint32_t dst() {
        for (;;) {
            uint32_t r = pick(32);
            if (!reserved(r) && !(edges && r == R_SUM) && !(inner_loops && r == R_INNER)) return r;
        }
    }
    uint32_t edge() { return kEdges[pick(sizeof kEdges / 4)]; }

    // r := v in one word where an immediate reaches it, else LUI and ORI.
    void set_value(uint32_t r, uint32_t v) {
        if ((uint32_t)(int32_t)(int16_t)v == v) {
            words.push_back(i_type(0x09, 0, r, v));
        } else if ((v & 0xFFFFu) == 0) {
            words.push_back(i_type(0x0F, 0, r, v >> 16));
        } else {
            words.push_back(i_type(0x0F, 0, r, v >> 16));
            words.push_back(i_type(0x0D, r, r, v));
        }
    }

    // A register the stream writes, not r0: one to hold an operand.
    uint32_t operand() {
        for (;;) {
            uint32_t r = dst();
            if (r != 0) return r;
        }
    }

    // Two registers for the next word to read: a set to an edge value, b equal to it (the
    // same register, or another), one apart, another edge or any value.
    void edge_operands(uint32_t *a, uint32_t *b) {
        *a = operand();
        const uint32_t va = edge();
        set_value(*a, va);
        switch (pick(4)) {
        case 0: *b = *a; break;
        case 1: *b = operand(); set_value(*b, va + pick(3) - 1); break;
        case 2: *b = operand(); set_value(*b, edge()); break;
        default: *b = src(); break;
        }
    }

    // An ALU word, a shift at an edge of its range or (muldiv) a multiply or divide and its
    // result, on edge operands, its result then added to R_SUM, so that a wrong one stays
    // seen even where the stream overwrites its register before reading it: at most six words.
    void edge_op(bool muldiv) {
        static const uint32_t special[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x04, 0x06, 0x07};
        static const uint32_t shift_amounts[] = {0, 1, 15, 16, 31};
        static const uint32_t imm_edges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
        const uint32_t k = pick(muldiv ? 8 : 6), d = operand();
        if (k == 3 || k == 4) {
            // The immediate forms on an edge immediate and its own value, or one either side.
            const uint32_t imm = imm_edges[pick(sizeof imm_edges / 4)], a = operand();
            set_value(a, (uint32_t)(int32_t)(int16_t)imm + (pick(2) ? 0 : pick(2) ? 1 : ~0u));
            static const uint32_t imm_ops[] = {0x08, 0x09, 0x0A, 0x0A, 0x0B, 0x0B, 0x0C, 0x0D, 0x0E};   // the comparisons twice
            words.push_back(i_type(imm_ops[pick(sizeof imm_ops / 4)], a, d, imm));
        } else {
            uint32_t a, b;
            edge_operands(&a, &b);
            if (k <= 2) {
                const uint32_t fn = special[pick(sizeof special / 4)];
                words.push_back(pick(2) ? r_type(a, b, d, 0, fn) : r_type(b, a, d, 0, fn));
            } else if (k == 5) {
                words.push_back(r_type(0, b, d, shift_amounts[pick(5)], pick(2) ? (pick(2) ? 0x02 : 0x03) : 0x00));
            } else {
                words.push_back(r_type(a, b, 0, 0, 0x18 + pick(4)));
                words.push_back(r_type(0, 0, d, 0, pick(2) ? 0x10 : 0x12));
            }
        }
        words.push_back(r_type(R_SUM, d, R_SUM, 0, 0x21));
    }

    // A load or store against RAM, the scratchpad or the timers and interrupt registers.
    uint32_t memory_op() {
        static const uint32_t loads[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
        static const uint32_t stores[] = {0x28, 0x29, 0x2A, 0x2B, 0x2E};
        if (plain && pick(10) != 0) {
            static const uint32_t plain_ops[] = {0x23, 0x23, 0x21, 0x25, 0x2B, 0x2B, 0x29, 0x28, 0x20, 0x24, 0x2A, 0x2E};
            uint32_t op = plain_ops[pick(12)];
            uint32_t off = pick(kDataBytes) & (pick(60) == 0 && !aligned ? ~0u : op == 0x21 || op == 0x25 || op == 0x29 ? ~1u : ~3u);
            if (op == 0x28 || op == 0x20 || op == 0x24 || op == 0x2A || op == 0x2E) off = pick(kDataBytes);
            return i_type(op, R_BASE_RAM, op >= 0x28 ? src() : dst(), off);
        }
        uint32_t where = pick(10);
        bool misaligned = pick(40) == 0 && !aligned;
        if (where < 7) {
            uint32_t off = pick(kDataBytes) & (misaligned ? ~0u : ~3u);
            uint32_t op = pick(2) ? loads[pick(7)] : stores[pick(5)];
            if (!misaligned && (op == 0x21 || op == 0x25 || op == 0x29)) off &= ~1u;
            return i_type(op, R_BASE_RAM, op >= 0x28 ? src() : dst(), off);
        }
        if (where < 9) {
            uint32_t off = pick(0x400) & ~3u;
            uint32_t op = pick(2) ? loads[pick(7)] : stores[pick(5)];
            return i_type(op, R_BASE_SCRATCH, op >= 0x28 ? src() : dst(), off);
        }
        // Root counter values, modes and targets; I_STAT and I_MASK reads.
        static const uint32_t io_reads[] = {0x100, 0x104, 0x108, 0x110, 0x114, 0x120, 0x070, 0x074};
        if (pick(4) == 0) return i_type(0x2B, R_BASE_IO, src(), pick(2) ? 0x108 : 0x118);
        return i_type(pick(2) ? 0x23 : 0x25, R_BASE_IO, dst(), io_reads[pick(8)]);
    }

    uint32_t alu_op() {
        static const uint32_t special[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x20, 0x21, 0x22, 0x23,
                                           0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x01, 0x05};
        uint32_t k = pick(10);
        if (k < 5) return r_type(src(), src(), dst(), pick(32), special[pick(sizeof special / 4)]);
        if (k < 9) return i_type(0x08 + pick(8), src(), dst(), rng());
        return i_type(0x0F, 0, dst(), rng());
    }

    uint32_t muldiv_op() {
        switch (pick(4)) {
        case 0: return r_type(src(), src(), 0, 0, 0x18 + pick(4));
        case 1: return r_type(0, 0, dst(), 0, pick(2) ? 0x10 : 0x12);
        case 2: return r_type(src(), 0, 0, 0, pick(2) ? 0x11 : 0x13);
        default: return r_type(src(), src(), 0, 0, 0x1A + pick(2));
        }
    }

    uint32_t cop_op() {
        static const uint32_t cop0_regs[] = {8, 12, 13, 14};
        static const uint32_t gte_commands[] = {0x4A180001, 0x4A400006, 0x4A480012, 0x4A6C0028, 0x4A280030, 0x4B70002D};
        switch (pick(6)) {
        case 0: return 0x40000000u | (dst() << 16) | (cop0_regs[pick(4)] << 11);                 // MFC0
        case 1: return 0x40800000u | (src() << 16) | (14u << 11);                                 // MTC0 EPC
        case 2: return 0x48800000u | (src() << 16) | (pick(32) << 11);                            // MTC2
        case 3: return 0x48000000u | (dst() << 16) | (pick(32) << 11);                            // MFC2
        case 4: return pick(2) ? 0x48C00000u | (src() << 16) | (pick(32) << 11) : 0x48400000u | (dst() << 16) | (pick(32) << 11);
        default: return gte_commands[pick(6)];
        }
    }

    uint32_t straight() {
        if (plain) {
            uint32_t k = pick(24);
            if (k == 0) return muldiv_op();
            return k < 16 ? alu_op() : memory_op();
        }
        uint32_t k = pick(20);
        if (k < 9) return alu_op();
        if (k < 15) return memory_op();
        if (k < 17) return muldiv_op();
        if (k < 19) return cop_op();
        return 0;
    }

    // A multiply or divide, 0..15 words and a read of HI or LO: the read waits for the unit,
    // finds its result one cycle short of ready, or finds it ready. The gaps take each length
    // in turn, every other round with a load first, so that both parities of the unit's
    // distance are met.
    void muldiv_run() {
        words.push_back(r_type(src(), src(), 0, 0, 0x18 + pick(4)));
        const uint32_t gap = muldiv_runs++ % 16;
        for (uint32_t i = gap; i > 0; i--) {
            if (i == gap && (muldiv_runs & 16)) words.push_back(i_type(0x23, R_BASE_RAM, dst(), pick(kDataBytes) & ~3u));
            else words.push_back(i_type(0x09, src(), dst(), rng()));
        }
        words.push_back(r_type(0, 0, dst(), 0, pick(2) ? 0x10 : 0x12));
    }

    // A forward branch on edge operands over 0..7 words, its delay slot a straight word.
    void edge_branch() {
        static const uint32_t regimm[] = {0, 1, 16, 17};   // BLTZ, BGEZ, BLTZAL, BGEZAL
        uint32_t a, b;
        edge_operands(&a, &b);
        const uint32_t skip = pick(8);
        switch (pick(4)) {
        case 0: words.push_back(i_type(0x04 + pick(2), a, b, skip)); break;   // BEQ, BNE
        case 1: words.push_back(i_type(0x06 + pick(2), a, 0, skip)); break;   // BLEZ, BGTZ
        default: words.push_back(i_type(0x01, a, regimm[pick(4)], skip)); break;
        }
        words.push_back(straight());
        for (uint32_t i = 0; i < skip; i++) words.push_back(straight());
    }

    // A word a steady pass runs without its timing step: an ALU word, or (store) a word,
    // halfword or byte store into RAM, or (load) a word or halfword load from it.
    uint32_t loop_word(bool load, bool store) {
        static const uint32_t special[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x20, 0x21, 0x22,
                                           0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
        static const uint32_t loads[] = {0x23, 0x21, 0x25}, stores[] = {0x2B, 0x29, 0x28};
        const uint32_t k = pick(10);
        if (k < 3 && load) {
            const uint32_t op = loads[pick(3)];
            return i_type(op, R_BASE_RAM, dst(), pick(kDataBytes) & (op == 0x23 ? ~3u : ~1u));
        }
        if (k < 5 && store) {
            const uint32_t op = stores[pick(3)];
            return i_type(op, R_BASE_RAM, src(), pick(kDataBytes) & (op == 0x2B ? ~3u : op == 0x29 ? ~1u : ~0u));
        }
        if (k < 8) return r_type(src(), src(), dst(), pick(32), special[pick(sizeof special / 4)]);
        return i_type(0x08 + pick(8), src(), dst(), rng());
    }

    // A loop of one decoded run: its counter set, then from the loop's start `records` words
    // (the counter's step among them, the last a BNE or BGTZ back to the start) and the delay
    // slot, on one page, so that the run at the start is decoded whole and each pass is that
    // run over itself. Mostly passes of 21 to 32 records, of the words a steady pass runs
    // untimed, a load at most every third word and none in the last eight, so that a pass
    // ends with the load-delay fields it began with; one loop in three stores nothing (a store
    // through a callback leaves the local path), one in four takes any straight word.
    void inner_loop() {
        const uint32_t records = pick(4) == 0 ? 3 + pick(18) : 21 + pick(12);
        const uint32_t passes = pick(8) == 0 ? 100 + pick(200) : 1 + pick(40);
        const bool rough = pick(4) == 0, stores = pick(3) != 0;
        set_value(R_INNER, passes);
        while (((kCode + 4 * (uint32_t)words.size()) & 0xFFFu) + 4 * (records + 1) > 0x1000u) words.push_back(0);
        const size_t start = words.size(), body_end = start + records - 1;
        size_t next_load = start;
        bool stepped = false;
        while (words.size() < body_end) {
            const size_t left = body_end - words.size();
            if (!stepped && pick((uint32_t)left) == 0) {
                words.push_back(i_type(0x09, R_INNER, R_INNER, 0xFFFF));
                stepped = true;
            } else if (edges && left >= 6 && pick(4) == 0) {
                edge_op(false);
            } else if (rough && pick(3) == 0) {
                words.push_back(straight());
            } else {
                const bool load = words.size() >= next_load && left > 8;
                words.push_back(loop_word(load, stores));
                const uint32_t op = words.back() >> 26;
                if (op == 0x23 || op == 0x21 || op == 0x25) next_load = words.size() + 2;
            }
        }
        const uint32_t back = (uint32_t)(start - words.size() - 1) & 0xFFFFu;
        words.push_back(pick(2) ? i_type(0x05, R_INNER, 0, back) : i_type(0x07, R_INNER, 0, back));
        words.push_back(rough ? straight() : pick(4) == 0 ? 0 : loop_word(false, stores));
    }

    // A forward branch or jump over 0..7 words; its delay slot is a straight instruction. Or
    // EnterCriticalSection's SYSCALL, which the kernel takes over and the run goes on after.
    void control() {
        if (edges && pick(2) == 0) return edge_branch();
        uint32_t skip = pick(8);
        switch (pick(9)) {
        case 0: words.push_back(i_type(0x01, src(), pick(2) ? 0 : 1, skip)); break;
        case 1: words.push_back(i_type(0x04, src(), src(), skip)); break;
        case 2: words.push_back(i_type(0x05, src(), src(), skip)); break;
        case 3: words.push_back(i_type(0x06 + pick(2), src(), 0, skip)); break;
        case 4: {  // JAL to the leaf and back, at times while a load into ra counts down
            if (pick(2)) {
                words.push_back(i_type(0x23, R_BASE_RAM, 31, pick(kDataBytes) & ~3u));
                words.push_back(alu_op());
            }
            words.push_back(0x0C000000u | ((kLeaf & 0x0FFFFFFFu) >> 2));
            words.push_back(straight());
            return;
        }
        case 5: {  // J over the next words
            uint32_t here = kCode + 4 * (uint32_t)words.size();
            words.push_back(0x08000000u | (((here + 8 + 4 * skip) & 0x0FFFFFFFu) >> 2));
            break;
        }
        case 8:
            if (sections) {
                words.push_back(i_type(0x09, 0, 4, 1));
                words.push_back(0x0000000Cu);
            }
            words.push_back(straight());
            return;
        default: words.push_back(i_type(0x01, src(), pick(2) ? 16 : 17, skip)); break;  // BLTZAL, BGEZAL: r31
        }
        words.push_back(straight());
        for (uint32_t i = 0; i < skip; i++) words.push_back(straight());
    }

    // Body of `count` words looped over by R_LOOP, ending at the returned exit address.
    uint32_t build(size_t count) {
        while (words.size() < count) {
            if (inner_loops && pick(plain ? 64 : 256) == 0) inner_loop();
            else if (edges && pick(4) == 0) edge_op(true);
            else if (pick(8) == 0) control();
            else if (plain && pick(24) == 0) muldiv_run();
            else words.push_back(straight());
        }
        uint32_t back = (uint32_t)(-(int32_t)(words.size() + 2)) & 0xFFFFu;
        words.push_back(i_type(0x09, R_LOOP, R_LOOP, 0xFFFF));
        words.push_back(i_type(0x05, R_LOOP, 0, back));
        words.push_back(0);
        return kCode + 4 * (uint32_t)words.size();
    }
};

// What one block left behind.
struct BlockState {
    uint32_t pc;
    uint64_t cycles;
    uint64_t counted;   // of them, those in the count (the rest wait in the batch)
    uint32_t batch_limit;   // the limit of that batch
    uint64_t insns;
    uint64_t regs_hash;
    size_t bus_accesses;
    uint64_t shadows;   // the CPU and GTE register shadows (0 without PGXP)
    bool operator==(const BlockState &o) const {
        return pc == o.pc && cycles == o.cycles && counted == o.counted && batch_limit == o.batch_limit && insns == o.insns &&
               regs_hash == o.regs_hash &&
               bus_accesses == o.bus_accesses && shadows == o.shadows;
    }
};

struct StreamRun {
    std::vector<BlockState> blocks;
    std::vector<BusAccess> bus;
    std::vector<uint8_t> data, scratch;
    uint64_t insns;
    uint64_t guard_yields;
    uint64_t memory_shadows, store_ring, stores_noted;   // 0 without PGXP
};

uint64_t regs_hash(const CPUState &cpu) {
    uint64_t h = fnv(kFnvBasis, cpu.gpr, sizeof cpu.gpr);
    h = fnv(h, &cpu.hi, 4);
    h = fnv(h, &cpu.lo, 4);
    h = fnv(h, cpu.cop0, sizeof cpu.cop0);
    h = fnv(h, cpu.gte_data, sizeof cpu.gte_data);
    h = fnv(h, cpu.gte_ctrl, sizeof cpu.gte_ctrl);
    h = fnv(h, cpu.load_delay, sizeof cpu.load_delay);
    uint8_t tail[3] = {cpu.load_delay_index, cpu.last_load_reg, cpu.pending_load_reg};
    h = fnv(h, tail, sizeof tail);
    h = fnv(h, &cpu.hilo_ready_cycle, sizeof cpu.hilo_ready_cycle);
    h = fnv(h, &cpu.gte_ready_cycle, sizeof cpu.gte_ready_cycle);
    return fnv(h, &cpu.pending_load_latency, 4);
}

// ---- PGXP shadows beside the values ---------------------------------------------------------

enum class Pgxp { kOff, kOn, kCpuMode };

// A record as a run leaves it: whether it is current, and when it is every field but the
// generation's number (each run has a generation of its own).
uint64_t shadow_hash(uint64_t h, const PGXPValue &v) {
    const uint32_t current = v.generation == pgxp_test_generation();
    PGXPValue c = current ? v : PGXPValue{};
    c.generation = current;
    return fnv(h, &c, sizeof c);
}
uint64_t scalar_hash(uint64_t h, const PgxpScalar &v) {
    const uint32_t current = v.generation == pgxp_test_generation();
    PgxpScalar c = current ? v : PgxpScalar{};
    c.generation = current;
    return fnv(h, &c, sizeof c);
}

// PGXP on for one run, every shadow invalid at its start, then the stream's data words seeded
// with shadows: most keyed to their word, some to another, halves within a few pixels of the
// integer ones, random flags and depths.
struct UsePgxp {
    Pgxp mode;
    uint64_t ring_at = 0;

    UsePgxp(Pgxp m, uint32_t seed, const InterpMachine *machine, uint32_t data, uint32_t bytes) : mode(m) {
        if (m == Pgxp::kOff) return;
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(m == Pgxp::kCpuMode);
        pgxp_invalidate_all();
        ring_at = pgxp_store_ring(nullptr, nullptr);
        std::mt19937 rng(seed ^ 0x96A1u);
        for (uint32_t i = 0; machine && i < bytes; i += 4) {
            if (rng() % 4 == 0) continue;
            const uint32_t word = machine->peek(data + i);
            PGXPValue v{};
            v.value = rng() % 5 == 0 ? word ^ (1u << (rng() % 32)) : word;
            const uint32_t wobble = rng() % 4 == 0 ? (rng() % 5 - 2) * 65536u : 0;
            v.x = (int32_t)((uint32_t)(int32_t)(int16_t)v.value * 65536u + (rng() & 0xFFFFu) + wobble);
            v.y = (int32_t)((v.value & 0xFFFF0000u) + (rng() & 0xFFFFu));
            v.flags = (uint16_t)((rng() % 8 ? PGXP_FLAG_X | PGXP_FLAG_Y : rng() & 3) |
                                 (rng() & (PGXP_FLAG_Z | PGXP_FLAG_X_LOOSE | PGXP_FLAG_Y_LOOSE)) |
                                 (rng() % 16 == 0 ? PGXP_FLAG_UNCLAMPED : 0));
            v.z = (v.flags & PGXP_FLAG_Z) ? (uint16_t)(1 + rng() % 0xFFFF) : 0;
            v.generation = pgxp_test_generation();
            EXPECT_TRUE(pgxp_test_seed_word(data + i, &v));
        }
    }
    ~UsePgxp() {
        if (mode == Pgxp::kOff) return;
        pgxp_set_enabled(0);
        pgxp_set_cpu_mode(0);
    }
    bool on() const { return mode != Pgxp::kOff; }

    // The CPU registers' shadows, tags and scalars, then the GTE registers'.
    uint64_t registers() const {
        if (!on()) return 0;
        uint64_t h = kFnvBasis;
        for (uint32_t r = 0; r < 34; r++) {
            PGXPValue v;
            PgxpScalar sc;
            uint8_t tag;
            pgxp_test_get_reg(r, &v);
            pgxp_test_get_scalar(r, &sc);
            pgxp_test_get_tag(r, &tag);
            h = scalar_hash(shadow_hash(h, v), sc);
            h = fnv(h, &tag, 1);
        }
        for (int32_t ctrl = 0; ctrl < 2; ctrl++)
            for (uint32_t r = 0; r < 32; r++) {
                PGXPValue v;
                PgxpScalar sc;
                pgxp_test_get_gte(ctrl, r, &v, &sc);
                h = scalar_hash(shadow_hash(h, v), sc);
            }
        return h;
    }
    uint64_t memory(uint32_t address, uint32_t bytes, uint64_t h = kFnvBasis) const {
        if (!on()) return 0;
        for (uint32_t i = 0; i < bytes; i += 4) {
            PGXPValue v{};
            pgxp_test_get_word(address + i, &v);
            h = shadow_hash(h, v);
        }
        return h;
    }
    // How many stores this run noted in the store ring.
    uint64_t stores_noted() const { return on() ? pgxp_store_ring(nullptr, nullptr) - ring_at : 0; }
    // The ring's entries of this run that it still holds, numbered from the run's first; a
    // source that was not current has no flags of its run.
    uint64_t store_ring() const {
        if (!on()) return 0;
        PgxpStoreEvent *ring;
        uint32_t capacity;
        const uint64_t end = pgxp_store_ring(&ring, &capacity);
        uint64_t h = kFnvBasis;
        for (uint64_t k = end - ring_at > capacity ? end - capacity : ring_at; k < end; k++) {
            PgxpStoreEvent e = ring[k & (capacity - 1)];
            e.seq -= ring_at;
            if (!e.src_live) e.src_flags = 0;
            h = fnv(h, &e, sizeof e);
        }
        return h;
    }
};

// Machine settings under which the decoded runs take other paths than the default's.
// kTimerInterrupts: a root counter raises an unmasked interrupt mid-loop with SR enabling
// it, so that safe points inside the loop take the full check;
// kLongDispatch: plain words without an exception of their own, so that one dispatch runs
// into the instruction guard.
enum class Setting {
    kDefault, kBusCallbacks, kCacheOff, kLoadDelayOff, kPlainWords, kPlainWordsBusCallbacks, kTimerInterrupts,
    kLongDispatch
};

// Sets one setting for a scope (before the machine boots, which reads the switches) and puts
// the default back after it.
struct UseSetting {
    Setting setting;
    explicit UseSetting(Setting s) : setting(s) {
        if (s == Setting::kCacheOff) setenv("PSX_ICACHE", "0", 1);
        if (s == Setting::kLoadDelayOff) setenv("PSX_LOAD_DELAY", "0", 1);
        forget();
    }
    ~UseSetting() {
        unsetenv("PSX_ICACHE");
        unsetenv("PSX_LOAD_DELAY");
        forget();
    }
    static void forget() {
        psx_env_forget_all();
        psx_icache_test_reset_env();
        psx_timed_load_test_reset_env();
    }
    // The bus's own callbacks instead of the recording front: RAM stores take their inline path.
    bool plain() const {
        return setting == Setting::kPlainWords || setting == Setting::kPlainWordsBusCallbacks ||
               setting == Setting::kLongDispatch;
    }
    void apply(CPUState &cpu) const {
        if (setting == Setting::kTimerInterrupts) {
            // Root counter 2 at the system clock: an interrupt at every 0x300 cycles, repeated.
            psx_write_word(0x1F801128, 0x300);
            psx_write_word(0x1F801124, 0x58);
            psx_write_word(0x1F801074, 0x40);
            cpu.cop0[12] = 0x401;
        }
        if (setting == Setting::kBusCallbacks || setting == Setting::kPlainWordsBusCallbacks)
            interp_use_bus_callbacks(cpu);
    }
};

// kEdgesAndLoops: edge operands, also in the registers and data words the stream starts with,
// and loops of one run inside the body.
enum class Shape { kRandom, kEdgesAndLoops };

StreamRun run_stream(uint32_t seed, bool reference, uint32_t loops, Setting setting = Setting::kDefault,
                     Pgxp pgxp = Pgxp::kOff, Shape shape = Shape::kRandom) {
    UseReference use(reference);
    UseSetting set(setting);
    InterpMachine m;
    m.cpu.cop0[12] = 0;
    set.apply(m.cpu);
    StreamGen gen(seed, set.plain(), setting == Setting::kLongDispatch, setting != Setting::kTimerInterrupts);
    gen.edges = gen.inner_loops = shape == Shape::kEdgesAndLoops;
    // Plain words: a body that fits the instruction cache, so that its runs hit at entry.
    uint32_t exit = gen.build(set.plain() ? 640 : 4096);
    m.load(kCode, gen.words);
    // Leaf: count the call in v1 and return.
    m.load(kLeaf, {0x24630001, 0x03E00008, 0x00000000});
    // Address-error handler: skip the faulting word and return from the exception; its load
    // of the EPC runs with the kernel's load-delay slot. Its first two words are the LUI/ADDIU
    // pair through which an interrupt delivery finds the handler (the words behind them), so a
    // timer interrupt runs this code too and not the stream's data, whose reserved words would
    // raise exceptions of their own.
    m.load(kVector, {0x3C1A8000, 0x275A0088, 0x3C1A8018, 0x8F5B0FF0, 0x401A7000, 0x275A0004, 0x03400008, 0x42000010});
    std::mt19937 rng(seed ^ 0x5EEDu);
    auto value = [&] { return gen.edges && rng() % 2 ? kEdges[rng() % (sizeof kEdges / 4)] : (uint32_t)rng(); };
    for (uint32_t r = 1; r < 32; r++) m.cpu.gpr[r] = value();
    m.cpu.gpr[R_BASE_RAM] = kData;
    m.cpu.gpr[R_BASE_SCRATCH] = 0x1F800000;
    m.cpu.gpr[R_BASE_IO] = 0x1F801000;
    m.cpu.gpr[R_LOOP] = loops;
    for (uint32_t i = 0; i < kDataBytes; i += 4) m.poke(kData + i, value());
    UsePgxp shadows(pgxp, seed, &m, kData, kDataBytes);

    StreamRun out;
    uint64_t i0 = g_dirty_ram_insns_run, yields0 = g_dirty_records.guard_yields;
    uint32_t pc = kCode;
    for (int guard = 0; pc != exit && guard < 4000000; guard++) {
        if (!dirty_ram_dispatch(&m.cpu, pc, exit)) {
            ADD_FAILURE() << "dispatch refused 0x" << std::hex << pc;
            break;
        }
        pc = m.cpu.pc;
        if (pc == 0) {
            ADD_FAILURE() << "run ended without a continuation: " << g_dirty_records.last_unsupported_reason << " at 0x"
                          << std::hex << g_dirty_records.last_unsupported_pc;
            break;
        }
        out.blocks.push_back({pc, psx_get_cycle_count(), psx_cycle_count, g_psx_cyc_batch_limit, g_dirty_ram_insns_run - i0,
                              regs_hash(m.cpu), m.log.size(), shadows.registers()});
    }
    out.insns = g_dirty_ram_insns_run - i0;
    out.guard_yields = g_dirty_records.guard_yields - yields0;
    out.bus = m.log;
    for (uint32_t i = 0; i < kDataBytes; i += 4) {
        uint32_t w = m.peek(kData + i);
        out.data.insert(out.data.end(), (uint8_t *)&w, (uint8_t *)&w + 4);
    }
    for (uint32_t i = 0; i < 0x400; i += 4) {
        uint32_t w = m.peek(0x1F800000 + i);
        out.scratch.insert(out.scratch.end(), (uint8_t *)&w, (uint8_t *)&w + 4);
    }
    out.memory_shadows = shadows.memory(0x1F800000, 0x400, shadows.memory(kData, kDataBytes));
    out.store_ring = shadows.store_ring();
    out.stores_noted = shadows.stores_noted();
    return out;
}

// The first block that differs, if any, with what differs in it.
void expect_same_blocks(const std::vector<BlockState> &got, const std::vector<BlockState> &want) {
    for (size_t i = 0; i < want.size() && i < got.size(); i++) {
        const BlockState &a = want[i], &b = got[i];
        ASSERT_TRUE(a == b) << "block " << i << ": pc 0x" << std::hex << b.pc << " want 0x" << a.pc << std::dec
                            << ", cycles " << b.cycles << " want " << a.cycles << " (counted " << b.counted
                            << " want " << a.counted << ", batch limit " << b.batch_limit << " want " << a.batch_limit
                            << "), insns " << b.insns << " want "
                            << a.insns << ", registers " << (a.regs_hash == b.regs_hash ? "same" : "differ")
                            << ", bus accesses " << b.bus_accesses << " want " << a.bus_accesses << ", shadows "
                            << (a.shadows == b.shadows ? "same" : "differ");
    }
    ASSERT_EQ(got.size(), want.size());
}

void expect_same_stream(const StreamRun &got, const StreamRun &want) {
    expect_same_blocks(got.blocks, want.blocks);
    ASSERT_EQ(got.bus.size(), want.bus.size());
    for (size_t i = 0; i < want.bus.size(); i++) {
        const BusAccess &a = want.bus[i], &b = got.bus[i];
        ASSERT_TRUE(a.kind == b.kind && a.width == b.width && a.address == b.address && a.value == b.value)
            << "bus access " << i << " at 0x" << std::hex << b.address << " want 0x" << a.address;
    }
    EXPECT_TRUE(got.data == want.data) << "RAM data differs";
    EXPECT_TRUE(got.scratch == want.scratch) << "scratchpad differs";
    EXPECT_EQ(got.guard_yields, want.guard_yields);
    EXPECT_EQ(got.memory_shadows, want.memory_shadows) << "memory shadows differ";
    EXPECT_EQ(got.stores_noted, want.stores_noted);
    EXPECT_EQ(got.store_ring, want.store_ring) << "store ring differs";
}

class RandomStream : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomStream, FastRunMatchesTheReferenceBlockByBlock) {
    const uint32_t loops = 300;
    StreamRun want = run_stream(GetParam(), true, loops);
    StreamRun got = run_stream(GetParam(), false, loops);
    ASSERT_GE(want.insns, 1000000u) << "the stream is long enough";
    expect_same_stream(got, want);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomStream, ::testing::Values(1u, 0xC0FFEEu, 20261219u));

struct SettingCase {
    const char *name;
    Setting setting;
};

class RandomStreamSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(RandomStreamSetting, FastRunMatchesTheReferenceBlockByBlock) {
    const Setting setting = GetParam().setting;
    const bool plain = setting == Setting::kPlainWords || setting == Setting::kPlainWordsBusCallbacks;
    const uint32_t loops = setting == Setting::kLongDispatch ? 2500 : plain ? 500 : 80;
    StreamRun want = run_stream(0xBEEF, true, loops, GetParam().setting);
    StreamRun got = run_stream(0xBEEF, false, loops, GetParam().setting);
    ASSERT_GE(want.insns, 250000u) << "the stream is long enough";
    if (setting == Setting::kLongDispatch) {
        EXPECT_GE(want.guard_yields, 1u) << "a dispatch reached the guard";
    }
    expect_same_stream(got, want);
}

INSTANTIATE_TEST_SUITE_P(Settings, RandomStreamSetting,
                         ::testing::Values(SettingCase{"BusCallbacks", Setting::kBusCallbacks},
                                           SettingCase{"CacheOff", Setting::kCacheOff},
                                           SettingCase{"LoadDelayOff", Setting::kLoadDelayOff},
                                           SettingCase{"PlainWords", Setting::kPlainWords},
                                           SettingCase{"PlainWordsBusCallbacks", Setting::kPlainWordsBusCallbacks},
                                           SettingCase{"TimerInterrupts", Setting::kTimerInterrupts},
                                           SettingCase{"LongDispatch", Setting::kLongDispatch}),
                         [](const auto &i) { return std::string(i.param.name); });

struct PgxpCase {
    const char *name;
    Setting setting;
    Pgxp pgxp;
};

class RandomStreamPgxp : public ::testing::TestWithParam<PgxpCase> {};

// With PGXP on the decoded runs call the CPU hooks from their local path: the shadows they
// leave, in registers, memory and the store ring, must be the reference's block by block.
TEST_P(RandomStreamPgxp, FastRunCarriesTheReferenceShadows) {
    const PgxpCase &c = GetParam();
    const bool plain = c.setting == Setting::kPlainWords || c.setting == Setting::kPlainWordsBusCallbacks;
    const uint32_t loops = plain ? 300 : 60;
    StreamRun want = run_stream(0x5EED0028u, true, loops, c.setting, c.pgxp);
    StreamRun got = run_stream(0x5EED0028u, false, loops, c.setting, c.pgxp);
    ASSERT_GE(want.insns, 150000u) << "the stream is long enough";
    ASSERT_GT(want.stores_noted, 10000u) << "the stream's stores reached the store ring";
    expect_same_stream(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RandomStreamPgxp,
    ::testing::Values(PgxpCase{"CpuMode", Setting::kDefault, Pgxp::kCpuMode},
                      PgxpCase{"PlainWordsCpuMode", Setting::kPlainWords, Pgxp::kCpuMode},
                      PgxpCase{"PlainWordsBusCallbacksCpuMode", Setting::kPlainWordsBusCallbacks, Pgxp::kCpuMode},
                      PgxpCase{"PlainWordsBusCallbacks", Setting::kPlainWordsBusCallbacks, Pgxp::kOn},
                      PgxpCase{"LoadDelayOffCpuMode", Setting::kLoadDelayOff, Pgxp::kCpuMode}),
    [](const auto &i) { return std::string(i.param.name); });

struct EdgeCase {
    const char *name;
    uint32_t seed;
    Setting setting;
    Pgxp pgxp;
};

void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

class EdgeStream : public ::testing::TestWithParam<EdgeCase> {};

// Edge operands, where a comparison, a shift, a sign extension or a division turns, and
// loops of one run with passes of up to a whole run: the fast run must still be the
// reference's block by block.
TEST_P(EdgeStream, FastRunMatchesTheReferenceBlockByBlock) {
    const EdgeCase &c = GetParam();
    const bool plain = c.setting == Setting::kPlainWords || c.setting == Setting::kPlainWordsBusCallbacks;
    const uint32_t loops = plain ? 400 : 40;
    StreamRun want = run_stream(c.seed, true, loops, c.setting, c.pgxp, Shape::kEdgesAndLoops);
    StreamRun got = run_stream(c.seed, false, loops, c.setting, c.pgxp, Shape::kEdgesAndLoops);
    ASSERT_GE(want.insns, 200000u) << "the stream is long enough";
    expect_same_stream(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EdgeStream,
    ::testing::Values(EdgeCase{"Default", 7u, Setting::kDefault, Pgxp::kOff},
                      EdgeCase{"DefaultOtherSeed", 0xED6E5u, Setting::kDefault, Pgxp::kOff},
                      EdgeCase{"BusCallbacks", 8u, Setting::kBusCallbacks, Pgxp::kOff},
                      EdgeCase{"CacheOff", 9u, Setting::kCacheOff, Pgxp::kOff},
                      EdgeCase{"LoadDelayOff", 10u, Setting::kLoadDelayOff, Pgxp::kOff},
                      EdgeCase{"PlainWords", 11u, Setting::kPlainWords, Pgxp::kOff},
                      EdgeCase{"PlainWordsBusCallbacks", 12u, Setting::kPlainWordsBusCallbacks, Pgxp::kOff},
                      EdgeCase{"TimerInterrupts", 13u, Setting::kTimerInterrupts, Pgxp::kOff},
                      EdgeCase{"CpuMode", 14u, Setting::kDefault, Pgxp::kCpuMode},
                      EdgeCase{"PlainWordsCpuMode", 15u, Setting::kPlainWords, Pgxp::kCpuMode}),
    [](const auto &i) { return std::string(i.param.name); });

// A program with a loop of one run, PGXP in CPU mode, block by block: t0 counts its laps up
// to s1, s0 points at the data words, t1 holds 0x4000. Seeded: the data words start with
// shadows (UsePgxp). `check` looks at the machine and the shadows before PGXP is turned off.
StreamRun run_pgxp_loop(bool reference, uint32_t laps, const std::vector<uint32_t> &program, bool seeded,
                        void (*check)(const InterpMachine &m)) {
    UseReference use(reference);
    InterpMachine m;
    m.cpu.cop0[12] = 0;
    const uint32_t exit = m.load(kCode, program);
    interp_use_bus_callbacks(m.cpu);   // RAM stores take their inline path
    m.cpu.gpr[8] = 0;
    m.cpu.gpr[9] = 0x4000;
    m.cpu.gpr[16] = kData;
    m.cpu.gpr[17] = laps;
    UsePgxp shadows(Pgxp::kCpuMode, 0x51EAu, seeded ? &m : nullptr, kData, 32);
    StreamRun out{};
    const uint64_t i0 = g_dirty_ram_insns_run;
    uint32_t pc = kCode;
    for (int guard = 0; pc != exit && guard < 100000; guard++) {
        if (!dirty_ram_dispatch(&m.cpu, pc, exit)) {
            ADD_FAILURE() << "dispatch refused 0x" << std::hex << pc;
            break;
        }
        pc = m.cpu.pc;
        out.blocks.push_back({pc, psx_get_cycle_count(), psx_cycle_count, g_psx_cyc_batch_limit, g_dirty_ram_insns_run - i0,
                              regs_hash(m.cpu), m.log.size(), shadows.registers()});
    }
    out.insns = g_dirty_ram_insns_run - i0;
    if (check) check(m);
    out.memory_shadows = shadows.memory(kData, 32);
    out.store_ring = shadows.store_ring();
    out.stores_noted = shadows.stores_noted();
    return out;
}

// A loop whose registers carry whole-word scalars that are their own integer values (t3
// across passes, t6 within one, read there by an ADDIU's full rule), with word stores of both
// kinds: the steady passes' registers must settle to the reference's records.
const std::vector<uint32_t> kScalarLoop = {
    0x3C0C0000,   //       lui   t4, 0
    0x358C7FFF,   //       ori   t4, t4, 0x7FFF   (both halves exact)
    0x000C5900,   //       sll   t3, t4, 4        (scalar 0x7FFF0)
    0x000C6800,   //       sll   t5, t4, 0        (scalar 0x7FFF)
    0x00005021,   //       addu  t2, zero, zero
    0x10000001,   //       b     loop             (the loop a run of its own)
    0x00000000,   //       nop
    0x254A0003,   // loop: addiu t2, t2, 3
    0x016A5821,   //       addu  t3, t3, t2
    0x01AA7021,   //       addu  t6, t5, t2
    0x25CF8010,   //       addiu t7, t6, -0x7FF0
    0xAE0B0000,   //       sw    t3, 0(s0)        (no 16-bit value: the plain store)
    0xAE0F0004,   //       sw    t7, 4(s0)        (a 16-bit value with a scalar: the full store)
    0x25080001,   //       addiu t0, t0, 1
    0x1511FFF8,   //       bne   t0, s1, loop
    0x00000000,   //       nop
};

TEST(SteadyLoopPgxp, IntegerScalarsSettleToTheReferenceShadows) {
    const uint32_t laps = 3000;
    auto check = [](const InterpMachine &m) {
        PgxpScalar t3{}, t7{};
        EXPECT_TRUE(pgxp_test_get_scalar(11, &t3) && pgxp_test_get_scalar(15, &t7));
        EXPECT_EQ(t3.generation, pgxp_test_generation()) << "t3 kept its scalar";
        EXPECT_EQ(t3.value, double(int32_t(m.cpu.gpr[11])));
        EXPECT_EQ(t7.generation, pgxp_test_generation()) << "t7 took t6's scalar";
    };
    StreamRun want = run_pgxp_loop(true, laps, kScalarLoop, false, check);
    StreamRun got = run_pgxp_loop(false, laps, kScalarLoop, false, check);
    ASSERT_GE(want.insns, 9u * laps) << "the loop ran its laps";
    EXPECT_EQ(want.stores_noted, 2u * laps);
    expect_same_stream(got, want);
}

// More stores than the store ring holds, noted by the steady passes in short form and read
// only at the end: the ring holds the reference's last entries.
TEST(SteadyLoopPgxp, StoresPastTheRingsCapacityLeaveTheReferencesLastEntries) {
    const uint32_t laps = PGXP_STORE_RING_SIZE / 2 + 5000;
    StreamRun want = run_pgxp_loop(true, laps, kScalarLoop, false, nullptr);
    StreamRun got = run_pgxp_loop(false, laps, kScalarLoop, false, nullptr);
    EXPECT_EQ(want.stores_noted, 2u * laps);
    expect_same_stream(got, want);
}

// Deferred integers of a steady pass at their edges: ADDIU, ADDU and SUBU overflow after some
// two hundred laps (the scalar is then stale); a small integer stored whole states its halves;
// a word stored and loaded back in one pass; a word whose seeded shadow the first lap loads,
// then overwrites.
const std::vector<uint32_t> kIntegerEdgeLoop = {
    0x340CFF9B,   //       ori   t4, zero, 0xFF9B (both halves exact)
    0x000C5BC0,   //       sll   t3, t4, 15       (scalar 0x7FCD8000)
    0x000C6BC0,   //       sll   t5, t4, 15
    0x000D7823,   //       subu  t7, zero, t5     (scalar -0x7FCD8000)
    0x340A0100,   //       ori   t2, zero, 0x100
    0x000AC800,   //       sll   t9, t2, 0        (scalar 0x100)
    0x10000001,   //       b     loop
    0x00000000,   //       nop
    0x256B4000,   // loop: addiu t3, t3, 0x4000   (overflows at lap 202)
    0x01A96821,   //       addu  t5, t5, t1       (likewise)
    0x01E97823,   //       subu  t7, t7, t1       (below -2^31 at lap 202)
    0x2739FFFF,   //       addiu t9, t9, -1       (0xFF down to -2744: fits a half)
    0xAE0B0000,   //       sw    t3, 0(s0)
    0xAE190008,   //       sw    t9, 8(s0)        (a deferred integer that fits a half)
    0xAE0D000C,   //       sw    t5, 12(s0)
    0x8E12000C,   //       lw    s2, 12(s0)       (the word just stored)
    0x8E130010,   //       lw    s3, 16(s0)       (seeded, then t7's)
    0xAE0F0010,   //       sw    t7, 16(s0)
    0x25080001,   //       addiu t0, t0, 1
    0x1511FFF4,   //       bne   t0, s1, loop
    0x00000000,   //       nop
};

TEST(SteadyLoopPgxp, DeferredIntegersAtTheirEdgesSettleToTheReferenceShadows) {
    const uint32_t laps = 3000;
    auto check = [](const InterpMachine &m) {
        PgxpScalar t3{}, t9{};
        EXPECT_TRUE(pgxp_test_get_scalar(11, &t3) && pgxp_test_get_scalar(25, &t9));
        EXPECT_NE(t3.generation, pgxp_test_generation()) << "t3 overflowed: no scalar";
        EXPECT_EQ(t9.generation, pgxp_test_generation());
        EXPECT_EQ(t9.value, double(int32_t(m.cpu.gpr[25])));
    };
    StreamRun want = run_pgxp_loop(true, laps, kIntegerEdgeLoop, true, check);
    StreamRun got = run_pgxp_loop(false, laps, kIntegerEdgeLoop, true, check);
    ASSERT_GE(want.insns, 12u * laps) << "the loop ran its laps";
    EXPECT_EQ(want.stores_noted, 4u * laps);
    expect_same_stream(got, want);
}

// The bitwise forms and shifts in a steady pass: operands that carry nothing (deferred), exact
// halves (LUI, zero halves of earlier results) and seeded shadows loaded from memory, which take
// the full rules with deferred registers beside them; results whose zero halves are exact; left
// shifts of exact words whose scalar is their integer value, or none past an overflow.
const std::vector<uint32_t> kBitwiseLoop = {
    0x340A0003,   //       ori   t2, zero, 3
    0x3C190001,   //       lui   t9, 1            (both halves exact)
    0x34017FFF,   //       ori   at, zero, 0x7FFF (likewise)
    0x10000001,   //       b     loop
    0x00000000,   //       nop
    0x01485026,   // loop: xor   t2, t2, t0
    0x01495824,   //       and   t3, t2, t1
    0x01686025,   //       or    t4, t3, t0
    0x01006827,   //       nor   t5, t0, zero     (no live operand, no zero half)
    0x310EFF00,   //       andi  t6, t0, 0xFF00
    0x35CF0010,   //       ori   t7, t6, 0x10
    0x39185555,   //       xori  t8, t0, 0x5555
    0x03289025,   //       or    s2, t9, t0
    0x01A8B825,   //       or    s7, t5, t0       (likewise)
    0x000B10C0,   //       sll   v0, t3, 3        (an exact 16-bit word: its integer)
    0x00121880,   //       sll   v1, s2, 2        (no 16-bit word: no scalar)
    0x01012004,   //       sllv  a0, at, t0       (overflows by 17 and more)
    0x030B3004,   //       sllv  a2, t3, t8       (every amount, 16 among them)
    0x000B3882,   //       srl   a3, t3, 2
    0x00482821,   //       addu  a1, v0, t0
    0x8E140008,   //       lw    s4, 8(s0)        (seeded)
    0x0288A826,   //       xor   s5, s4, t0
    0x028AB024,   //       and   s6, s4, t2
    0xAE0C0000,   //       sw    t4, 0(s0)
    0xAE0B0004,   //       sw    t3, 4(s0)
    0x8E130000,   //       lw    s3, 0(s0)        (the word just stored)
    0x25080001,   //       addiu t0, t0, 1
    0x1628FFE9,   //       bne   t0, s1, loop
    0x00000000,   //       nop
};

TEST(SteadyLoopPgxp, BitwiseFormsAndShiftsSettleToTheReferenceShadows) {
    const uint32_t laps = 3000;
    for (const bool seeded : {false, true}) {
        SCOPED_TRACE(seeded ? "seeded" : "unseeded");
        StreamRun want = run_pgxp_loop(true, laps, kBitwiseLoop, seeded, nullptr);
        StreamRun got = run_pgxp_loop(false, laps, kBitwiseLoop, seeded, nullptr);
        ASSERT_GE(want.insns, 23u * laps) << "the loop ran its laps";
        EXPECT_EQ(want.stores_noted, 2u * laps);
        expect_same_stream(got, want);
    }
}

// ---- the kit's programs, block by block and whole ------------------------------------------

bool s_exited;
uint32_t s_exit_code;
uint64_t s_bus_hash;
size_t s_bus_count;

void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = true;
        s_exit_code = value;
        psx_request_return_to_lobby();
    }
}

void bus_note(char kind, int width, uint32_t address, uint32_t value) {
    uint32_t rec[4] = {(uint32_t)kind, (uint32_t)width, address, value};
    s_bus_hash = fnv(s_bus_hash, rec, sizeof rec);
    s_bus_count++;
}
// The machine's own bus callbacks, wrapped so that every access is noted.
CPUState s_bus;
void w32(uint32_t a, uint32_t v) { bus_note('w', 32, a, v); s_bus.write_word(a, v); }
void w16(uint32_t a, uint32_t v) { bus_note('w', 16, a, v); s_bus.write_half(a, v); }
void w8(uint32_t a, uint32_t v) { bus_note('w', 8, a, v); s_bus.write_byte(a, v); }
uint32_t r32(uint32_t a) { uint32_t v = s_bus.read_word(a); bus_note('r', 32, a, v); return v; }
uint32_t r16(uint32_t a) { uint32_t v = s_bus.read_half(a); bus_note('r', 16, a, v); return v; }
uint32_t r8(uint32_t a) { uint32_t v = s_bus.read_byte(a); bus_note('r', 8, a, v); return v; }

// A program's blocks: the machine wherever the interpreter hands it to the rest of it (each
// dispatch, the safe point's maintenance polls, the host-service polls, each VBlank), so that
// a fault shows where it happens even when the program's later course hides it. The block's pc
// is the dispatch's target, the safe point's pc with bit 0 set, 2 for a service poll or 3 for
// a VBlank.
CPUState s_cpu;
std::vector<BlockState> s_blocks;
uint64_t s_insns_at_start;
const UsePgxp *s_block_shadows;
PsxModHooks s_mod_hooks;   // the runtime's, called first

void note_block(uint32_t pc) {
    s_blocks.push_back({pc, psx_get_cycle_count(), psx_cycle_count, g_psx_cyc_batch_limit,
                        g_dirty_ram_insns_run - s_insns_at_start, regs_hash(s_cpu), s_bus_count,
                        s_block_shadows->registers()});
}
void on_dispatch(uint32_t target) {
    if (s_mod_hooks.dispatched) s_mod_hooks.dispatched(target);
    note_block(target);
}
void on_safe_point(CPUState *, uint32_t pc) { note_block(pc | 1); }
void on_service(CPUState *, uint32_t) { note_block(2); }
void on_frame(CPUState *, uint32_t) { note_block(3); }

struct BlockObserver {
    PsxObserverList list;
    PsxObserverFn fn;
};
constexpr BlockObserver kBlockObservers[] = {
    {PSX_OBSERVE_SAFE_POINT, on_safe_point}, {PSX_OBSERVE_SERVICE, on_service}, {PSX_OBSERVE_FRAME, on_frame}};

// Notes the blocks of one scope's run, the runtime's hooks kept.
struct NoteBlocks {
    explicit NoteBlocks(const UsePgxp &shadows) {
        s_blocks.clear();
        s_insns_at_start = g_dirty_ram_insns_run;
        s_block_shadows = &shadows;
        s_mod_hooks = g_psx_hooks.mods;
        PsxModHooks hooks = s_mod_hooks;
        hooks.dispatched = on_dispatch;
        psx_set_mod_hooks(&hooks);
        for (const BlockObserver &o : kBlockObservers)
            EXPECT_EQ(psx_observer_add(o.list, "differential test", o.fn, nullptr), PSX_OBSERVE_OK);
    }
    ~NoteBlocks() {
        psx_set_mod_hooks(&s_mod_hooks);
        for (const BlockObserver &o : kBlockObservers) psx_observer_remove(o.list, o.fn);
    }
};

struct ProgramRun {
    bool exited;
    uint32_t exit_code;
    uint64_t cycles, insns, ram_hash, vram_hash, regs_hash, bus_hash;
    size_t bus_count;
    uint64_t shadows, memory_shadows, store_ring, stores_noted;   // 0 without PGXP
    std::vector<BlockState> blocks;
};

ProgramRun run_program(const std::string &rom, bool reference, Pgxp pgxp = Pgxp::kOff) {
    UseReference use(reference);
    CPUState &cpu = s_cpu;
    s_exited = false;
    s_exit_code = 0;
    s_bus_hash = kFnvBasis;
    s_bus_count = 0;
    ProgramRun out{};
    if (!psx_test_boot_kit_rom(&cpu, rom)) return out;
    memory_set_exp2_write_hook(on_exp2);
    s_bus = cpu;
    cpu.write_word = w32;
    cpu.write_half = w16;
    cpu.write_byte = w8;
    cpu.read_word = r32;
    cpu.read_half = r16;
    cpu.read_byte = r8;
    UsePgxp shadows(pgxp, 0, nullptr, 0, 0);
    uint64_t i0 = g_dirty_ram_insns_run;
    {
        NoteBlocks note(shadows);
        psx_scheduler_run(&cpu);
    }
    memory_set_exp2_write_hook(nullptr);
    out.blocks = s_blocks;
    out.exited = s_exited;
    out.exit_code = s_exit_code;
    out.cycles = psx_get_cycle_count();
    out.insns = g_dirty_ram_insns_run - i0;
    out.ram_hash = fnv(kFnvBasis, memory_get_ram_ptr(), memory_get_ram_bytes());
    out.vram_hash = fnv(kFnvBasis, vram, sizeof(uint16_t) * PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT);
    out.regs_hash = regs_hash(cpu);
    out.bus_hash = s_bus_hash;
    out.bus_count = s_bus_count;
    out.shadows = shadows.registers();
    out.memory_shadows = shadows.memory(0x1F800000, 0x400, shadows.memory(0x80000000, memory_get_ram_bytes()));
    out.store_ring = shadows.store_ring();
    out.stores_noted = shadows.stores_noted();
    return out;
}

void expect_same_program(const ProgramRun &got, const ProgramRun &want) {
    expect_same_blocks(got.blocks, want.blocks);
    EXPECT_EQ(got.exited, want.exited);
    EXPECT_EQ(got.exit_code, want.exit_code);
    EXPECT_EQ(got.cycles, want.cycles);
    EXPECT_EQ(got.insns, want.insns);
    EXPECT_EQ(got.regs_hash, want.regs_hash) << "registers differ";
    EXPECT_EQ(got.ram_hash, want.ram_hash) << "RAM differs";
    EXPECT_EQ(got.vram_hash, want.vram_hash) << "VRAM differs";
    EXPECT_EQ(got.bus_count, want.bus_count);
    EXPECT_EQ(got.bus_hash, want.bus_hash) << "bus traffic differs";
    EXPECT_EQ(got.shadows, want.shadows) << "register shadows differ";
    EXPECT_EQ(got.memory_shadows, want.memory_shadows) << "memory shadows differ";
    EXPECT_EQ(got.stores_noted, want.stores_noted);
    EXPECT_EQ(got.store_ring, want.store_ring) << "store ring differs";
}

class KitProgram : public ::testing::TestWithParam<const char *> {};

TEST_P(KitProgram, FastRunMatchesTheReference) {
    std::string rom = psx_test_read_file(std::string(PSX_GUEST_DIR "/") + GetParam() + ".rom");
    ASSERT_EQ(rom.size(), (size_t)PSX_BIOS_SIZE);
    ProgramRun want = run_program(rom, true);
    ProgramRun got = run_program(rom, false);
    ASSERT_TRUE(want.exited) << "the program reached its exit";
    EXPECT_GT(want.insns, 5000u) << "the program ran interpreted";
    EXPECT_GT(want.blocks.size(), 1u) << "the run was compared on its way, not only at its end";
    expect_same_program(got, want);
}

// The same with PGXP in CPU mode: the shadows the program's run leaves are the reference's,
// block by block.
TEST_P(KitProgram, FastRunCarriesTheReferenceShadows) {
    std::string rom = psx_test_read_file(std::string(PSX_GUEST_DIR "/") + GetParam() + ".rom");
    ASSERT_EQ(rom.size(), (size_t)PSX_BIOS_SIZE);
    ProgramRun want = run_program(rom, true, Pgxp::kCpuMode);
    ProgramRun got = run_program(rom, false, Pgxp::kCpuMode);
    ASSERT_TRUE(want.exited) << "the program reached its exit";
    EXPECT_GT(want.stores_noted, 0u) << "the program's stores reached the store ring";
    expect_same_program(got, want);
}

INSTANTIATE_TEST_SUITE_P(Programs, KitProgram,
                         ::testing::Values("checksum", "vblank_handler", "gpu_draw", "gpu_transfers", "bios_events",
                                           "spu_regs", "pgxp_mesh", "mdec_decode"),
                         [](const auto &i) { return std::string(i.param); });

// ---- the test game, interpreted ----------------------------------------------------------

struct GameRun {
    std::vector<TgAccess> log;
    uint64_t regs_hash, cycles;
};

GameRun run_game(bool reference) {
    UseReference use(reference);
    TgMachine m(false);
    m.run(TG_MAIN);
    return {m.log, regs_hash(m.cpu), psx_get_cycle_count()};
}

TEST(TestGame, InterpretedFastRunMatchesTheReference) {
    GameRun want = run_game(true);
    GameRun got = run_game(false);
    ASSERT_FALSE(want.log.empty());
    ASSERT_EQ(got.log.size(), want.log.size());
    for (size_t i = 0; i < want.log.size(); i++) {
        ASSERT_TRUE(got.log[i] == want.log[i]) << "access " << i << " at 0x" << std::hex << got.log[i].address;
        ASSERT_EQ(got.log[i].cycle, want.log[i].cycle) << "access " << i;
    }
    EXPECT_EQ(got.regs_hash, want.regs_hash) << "registers differ";
    EXPECT_EQ(got.cycles, want.cycles);
}

}  // namespace
