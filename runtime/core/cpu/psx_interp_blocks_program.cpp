// Steady passes as programs of operations that each name their handler (psx_interp_blocks_program.h).
//
// A program holds one operation for every record of the run, in order, then the delay slot's
// (unless it is the word 0) and an end. The register a word writes is its `rd` whatever its
// form, and a straight-line word that writes only r0 becomes a no-op (a load to r0 only tests
// its address), so no handler keeps r0 at 0. A transfer's handler finds its continuation
// before the delay slot runs, as exec_branch_local does; with the word 0 in the slot its
// handler ends the pass itself. An operation that stops the pass has done nothing: the pass
// reports the record it belongs to (a slot's is the transfer's), as pass_untimed does.
//
// Nothing reads the store count or the last store's pc while a pass runs (it calls nothing
// out), so the pass leaves both as its stores one by one would have left them when it ends:
// the stores it made are counted at once, and the last of them names its pc.
#include "psx_interp_blocks_program.h"

#include <algorithm>

#include "psx_loadstore.h"
#include "psx_ram_store_fast.h"

namespace interp_blocks {
namespace {

// An operation's registers are one word, read with one load: the handlers' loads bound them
// more than their other steps.
struct Op {
    const void *handler;
    uint32_t imm;    // immediate or shift amount; a transfer's taken target
    uint32_t regs;   // a byte each: rs and rt (the sources: a load's or store's base and a
                     // store's value), then rd (the destination)
};

constexpr uint32_t op_regs(uint32_t rs, uint32_t rt, uint32_t rd) { return rs | rt << 8 | rd << 16; }

// Where a pass takes more than the records' registers and RAM.
enum Needs : uint8_t { kNeedsLoads = 1, kNeedsByteStore = 2, kNeedsHalfStore = 4, kNeedsWordStore = 8 };
constexpr uint8_t kNeedsStores = kNeedsByteStore | kNeedsHalfStore | kNeedsWordStore;

constexpr uint32_t kOps = kInterpBlockWords + 2;

struct Program {
    const Block *owner;   // null: no program here
    uint32_t pc, count;
    bool usable;          // false: this run's passes go through the records
    uint8_t needs;        // Needs
    uint8_t length;       // operations of a pass
    // For each operation: the stores before it in a pass, and 1 + the index of the last of
    // them (0: none); entry `length` is the whole pass's.
    uint8_t stores_before[kOps + 1];
    uint8_t last_store_before[kOps + 1];
    Op ops[kOps];
};

// Loops of one run whose passes are steady are few at a time: a small direct-mapped table by
// the run's pc.
constexpr uint32_t kPrograms = 64;
Program s_programs[kPrograms];

Program &program_slot(uint32_t pc) { return s_programs[(pc >> 2) & (kPrograms - 1)]; }

// The labels of program_pass's handlers, by role.
struct Handlers {
    const void *kinds[K_JAL + 1];   // straight-line kinds; transfers followed by their slot
    // By transfer kind from K_BEQ: transfers whose slot is the word 0, and the same whose taken
    // target is the run's start.
    const void *ended[K_JAL - K_BEQ + 1];
    const void *looped[K_JAL - K_BEQ + 1];
    const void *nop, *end;
    const void *lw_r0, *lh_r0;      // loads to r0: the address test alone (LH and LHU test alike)
};

// The operation of straight-line record x; false when the program cannot take it.
bool straight_op(const Handlers &h, const Rec &x, uint32_t pc, Op &op, uint8_t &needs) {
    if (!h.kinds[x.kind] || x.kind >= K_BEQ) return false;
    const void *handler = h.kinds[x.kind];
    uint32_t rd = x.rd;
    switch (x.kind) {
    case K_ADDIU: case K_SLTI: case K_SLTIU: case K_ANDI: case K_ORI: case K_XORI: case K_LUI:
        rd = x.rt;
        if (rd == 0) handler = h.nop;
        break;
    case K_LW: case K_LH: case K_LHU:
        rd = x.rt;
        if (rd == 0) handler = x.kind == K_LW ? h.lw_r0 : h.lh_r0;
        needs |= kNeedsLoads;
        break;
    case K_SW:
        if (pc == kBusCardEventStorePc) return false;   // the filters look at that store
        needs |= kNeedsWordStore;
        break;
    case K_SH: needs |= kNeedsHalfStore; break;
    case K_SB: needs |= kNeedsByteStore; break;
    default:
        if (rd == 0) handler = h.nop;
        break;
    }
    op = Op{handler, x.imm, op_regs(x.rs, x.rt, rd)};
    return true;
}

bool store_op(const Handlers &h, const Op &op) {
    return op.handler == h.kinds[K_SW] || op.handler == h.kinds[K_SH] || op.handler == h.kinds[K_SB];
}

void build(Program &p, const Handlers &h, const Block &b) {
    const uint32_t n = b.count;
    p = Program{&b, b.pc, n, false, 0, 0, {}, {}, {}};
    if (n == 0) return;
    for (uint32_t i = 0; i + 1 < n; i++)
        if (!straight_op(h, b.recs[i], b.pc + 4 * i, p.ops[i], p.needs)) return;
    const Rec &x = b.recs[n - 1];
    const uint32_t at = b.pc + 4 * (n - 1);
    if (x.kind < K_BEQ || !h.kinds[x.kind]) return;
    const uint32_t target = x.kind == K_J ? x.imm : at + 4 + (x.imm << 2);
    if (b.slot.kind == K_NOP) {
        const void *looped = target == b.pc ? h.looped[x.kind - K_BEQ] : nullptr;
        p.ops[n - 1] = Op{looped ? looped : h.ended[x.kind - K_BEQ], target, op_regs(x.rs, x.rt, 0)};
        p.length = (uint8_t)n;
    } else {
        p.ops[n - 1] = Op{h.kinds[x.kind], target, op_regs(x.rs, x.rt, 0)};
        if (!straight_op(h, b.slot, at + 4, p.ops[n], p.needs)) return;
        p.ops[n + 1] = Op{h.end, 0, 0};
        p.length = (uint8_t)(n + 2);
    }
    for (uint32_t i = 0; i < p.length; i++) {
        const bool store = store_op(h, p.ops[i]);
        p.stores_before[i + 1] = (uint8_t)(p.stores_before[i] + store);
        p.last_store_before[i + 1] = store ? (uint8_t)(i + 1) : p.last_store_before[i];
    }
    p.usable = true;
}

// The store count and the last store's pc after a pass that ran `laps` whole passes over p
// from pc and then the operations before `stop`.
void stores_out(const Program &p, uint32_t pc, uint32_t laps, uint32_t stop) {
    const uint32_t per_pass = p.stores_before[p.length];
    g_guest_store_count += (uint64_t)laps * per_pass + p.stores_before[stop];
    const uint32_t last = p.last_store_before[stop] ? p.last_store_before[stop]
                          : laps && per_pass        ? p.last_store_before[p.length]
                                                    : 0;
    if (last) g_debug_last_store_pc = pc + 4 * (last - 1);   // a slot's pc is its transfer's plus 4
}

}  // namespace

bool program_pass(CPUState *cpu, const LocalTiming &t, const Block &b, uint32_t n, uint32_t pc, uint32_t laps,
                  uint32_t *lapped, uint32_t *done) {
    // By kind, then by transfer kind from K_BEQ (Handlers).
    static const Handlers kHandlers = {
        {
            nullptr,                                                                 // K_STEP
            &&k_addu, &&k_subu, &&k_and, &&k_or, &&k_xor, &&k_nor, &&k_slt, &&k_sltu,
            &&k_sll, &&k_srl, &&k_sra, &&k_sllv, &&k_srlv, &&k_srav,
            &&k_addiu, &&k_slti, &&k_sltiu, &&k_andi, &&k_ori, &&k_xori, &&k_lui,
            &&k_lw, &&k_sw, &&k_lh, &&k_lhu, &&k_sb, &&k_sh,
            nullptr, nullptr, nullptr, nullptr,                                      // K_LB .. K_SWR
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // K_MULT .. K_MTLO
            &&k_nop,
            nullptr, nullptr,                                                        // K_SYSCALL, K_BRANCH
            &&k_beq, &&k_bne, &&k_blez, &&k_bgtz, &&k_bltz, &&k_bgez, nullptr, nullptr, &&k_j, &&k_jr,
            nullptr,                                                                 // K_JAL
        },
        {&&e_beq, &&e_bne, &&e_blez, &&e_bgtz, &&e_bltz, &&e_bgez, nullptr, nullptr, &&e_j, &&e_jr, nullptr},
        {&&l_beq, &&l_bne, &&l_blez, &&l_bgtz, &&l_bltz, &&l_bgez, nullptr, nullptr, &&l_j, nullptr, nullptr},
        &&k_nop,
        &&k_end,
        &&k_lw_r0,
        &&k_lh_r0,
    };
    if (pc != b.pc || n != b.count) return false;
    Program &p = program_slot(pc);
    if (p.owner != &b || p.pc != b.pc || p.count != n) build(p, kHandlers, b);
    if (!p.usable) return false;
    // What the records' own steps test at every word, and no step of the pass can change.
    const uint8_t needs = p.needs;
    if ((needs & kNeedsLoads) && !t.loads) return false;
    if (needs & kNeedsStores) {
        if (*g_bus_sr_ptr & 0x10000u) return false;   // isolated cache
        if (((needs & kNeedsWordStore) && cpu->write_word != psx_write_word) ||
            ((needs & kNeedsHalfStore) && cpu->write_half != psx_write_half) ||
            ((needs & kNeedsByteStore) && cpu->write_byte != psx_write_byte))
            return false;
    }
    uint32_t *const g = cpu->gpr;
    const uint32_t mask = g_psx_ram_mask;
    const uint8_t *const map = g_psx_store_fast_map;
    const uint8_t *const ram = interp_step::interp_ram();
    const Op *const ops = p.ops;
    const uint32_t start = pc, fall = pc + 4 * n + 4;
    const Op *op = ops;
    uint32_t lap = 0, to = 0;

// The registers of the operation at hand, from its one word.
#define PSX_RS (op->regs & 31u)
#define PSX_RT ((op->regs >> 8) & 31u)
#define PSX_RD (op->regs >> 16)
#define PSX_NEXT()        \
    do {                  \
        ++op;             \
        goto *op->handler; \
    } while (0)
#define PSX_ALU(label, EXPR)                          \
    label: {                                          \
        const uint32_t a = g[PSX_RS], v = g[PSX_RT];  \
        (void)a;                                      \
        (void)v;                                      \
        g[PSX_RD] = (EXPR);                           \
        PSX_NEXT();                                   \
    }
// A transfer: its continuation, then its slot (k_) or the end of the pass (e_); with the word 0
// in the slot and the run's start as its taken target, another pass at once while laps are
// left (l_).
#define PSX_TRANSFER(K, COND)                         \
    k_##K: {                                          \
        const uint32_t a = g[PSX_RS], v = g[PSX_RT];  \
        (void)v;                                      \
        to = (COND) ? op->imm : fall;                 \
        PSX_NEXT();                                   \
    }                                                 \
    e_##K: {                                          \
        const uint32_t a = g[PSX_RS], v = g[PSX_RT];  \
        (void)v;                                      \
        to = (COND) ? op->imm : fall;                 \
        goto k_end;                                   \
    }                                                 \
    l_##K: {                                          \
        const uint32_t a = g[PSX_RS], v = g[PSX_RT];  \
        (void)v;                                      \
        if (!(COND)) {                                \
            to = fall;                                \
            goto leave;                               \
        }                                             \
        PSX_LAP();                                    \
    }
// Another pass while laps are left, else the pass ends with its transfer to the start.
#define PSX_LAP()                 \
    do {                          \
        if (lap < laps) {         \
            lap++;                \
            op = ops;             \
            goto *op->handler;    \
        }                         \
        to = start;               \
        goto leave;               \
    } while (0)

    goto *op->handler;
    PSX_ALU(k_addu, a + v)
    PSX_ALU(k_subu, a - v)
    PSX_ALU(k_and, a & v)
    PSX_ALU(k_or, a | v)
    PSX_ALU(k_xor, a ^ v)
    PSX_ALU(k_nor, ~(a | v))
    PSX_ALU(k_slt, (uint32_t)((int32_t)a < (int32_t)v))
    PSX_ALU(k_sltu, (uint32_t)(a < v))
    PSX_ALU(k_sll, v << op->imm)
    PSX_ALU(k_srl, v >> op->imm)
    PSX_ALU(k_sra, (uint32_t)((int32_t)v >> op->imm))
    PSX_ALU(k_sllv, v << (a & 31))
    PSX_ALU(k_srlv, v >> (a & 31))
    PSX_ALU(k_srav, (uint32_t)((int32_t)v >> (a & 31)))
    PSX_ALU(k_addiu, a + op->imm)
    PSX_ALU(k_slti, (uint32_t)((int32_t)a < (int32_t)op->imm))
    PSX_ALU(k_sltiu, (uint32_t)(a < op->imm))
    PSX_ALU(k_andi, a & op->imm)
    PSX_ALU(k_ori, a | op->imm)
    PSX_ALU(k_xori, a ^ op->imm)
    PSX_ALU(k_lui, op->imm)
k_nop:
    PSX_NEXT();
    // Main-RAM loads (local_load_ok: aligned, in the RAM window below KSEG2).
#define PSX_LOAD(label, label_r0, ALIGN, EXPR)                                             \
    label: {                                                                                \
        const uint32_t address = g[PSX_RS] + op->imm;                                       \
        if ((address & (0x1F800000u | (ALIGN - 1))) != 0 || address >= 0xC0000000u) goto stop; \
        g[PSX_RD] = (EXPR);                                                                 \
        PSX_NEXT();                                                                         \
    }                                                                                       \
    label_r0: {                                                                             \
        const uint32_t address = g[PSX_RS] + op->imm;                                       \
        if ((address & (0x1F800000u | (ALIGN - 1))) != 0 || address >= 0xC0000000u) goto stop; \
        PSX_NEXT();                                                                         \
    }
    PSX_LOAD(k_lw, k_lw_r0, 4, interp_step::rd32(ram + (address & mask)))
    PSX_LOAD(k_lh, k_lh_r0, 2, (uint32_t)(int32_t)(int16_t)interp_step::rd16(ram + (address & mask)))
k_lhu: {
    const uint32_t address = g[PSX_RS] + op->imm;
    if ((address & 0x1F800001u) != 0 || address >= 0xC0000000u) goto stop;
    g[PSX_RD] = interp_step::rd16(ram + (address & mask));
    PSX_NEXT();
}
#undef PSX_LOAD
    // Stores on the inline RAM path (store_inline): the fronts and the cache were tested above.
k_sw: {
    const uint32_t address = g[PSX_RS] + op->imm;
    if (address & 3) goto stop;
    if (!bus_ram_store_fast_uncounted<4>(map, mask, address, g[PSX_RT])) goto stop;
    PSX_NEXT();
}
k_sh: {
    const uint32_t address = g[PSX_RS] + op->imm;
    if (address & 1) goto stop;
    if (!bus_ram_store_fast_uncounted<2>(map, mask, address, g[PSX_RT])) goto stop;
    PSX_NEXT();
}
k_sb: {
    const uint32_t address = g[PSX_RS] + op->imm;
    if (!bus_ram_store_fast_uncounted<1>(map, mask, address, g[PSX_RT])) goto stop;
    PSX_NEXT();
}
    PSX_TRANSFER(beq, a == v)
    PSX_TRANSFER(bne, a != v)
    PSX_TRANSFER(blez, (int32_t)a <= 0)
    PSX_TRANSFER(bgtz, (int32_t)a > 0)
    PSX_TRANSFER(bltz, (int32_t)a < 0)
    PSX_TRANSFER(bgez, (int32_t)a >= 0)
k_j:
    to = op->imm;
    PSX_NEXT();
e_j:
    to = op->imm;
    goto k_end;
l_j:
    PSX_LAP();
k_jr:
    to = g[PSX_RS];
    if (to & 3) goto stop;   // the address error takes the full step
    PSX_NEXT();
e_jr:
    to = g[PSX_RS];
    if (to & 3) goto stop;
    goto k_end;
#undef PSX_TRANSFER
#undef PSX_ALU

k_end:
    if (to == start) PSX_LAP();
leave:
    cpu->pc = to;
    if (needs & kNeedsStores) stores_out(p, start, lap + 1, 0);
    *lapped = lap;
    *done = n;
    return true;
stop: {
    // A pass that went round left pc at its transfer's continuation, the start.
    if (lap) cpu->pc = start;
    const uint32_t at = (uint32_t)(op - ops);
    if (needs & kNeedsStores) stores_out(p, start, lap, at);
    *lapped = lap;
    *done = std::min(at, n - 1);
    return true;
}
#undef PSX_LAP
#undef PSX_NEXT
#undef PSX_RD
#undef PSX_RT
#undef PSX_RS
}

void program_forget(const Block &b) {
    Program &p = program_slot(b.pc);
    if (p.owner == &b) p.owner = nullptr;
}

void programs_forget_all(void) {
    for (Program &p : s_programs) p.owner = nullptr;
}

}  // namespace interp_blocks
