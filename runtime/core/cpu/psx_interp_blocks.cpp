// Decoded straight-line runs for the interpreter's loop. A run's executed-word bits and the
// page's executed bit are checked once per value of g_dirty_marks.code_writes, which every
// clearing of those bits moves; while they hold for all its words, the run's words are RAM's:
// every write to an executed word moves the count (the store sequence, and the writers that
// copy RAM directly: reset, snapshots, state loads, memory_note_direct_write). Otherwise its
// words are compared with RAM on entry. A write to code while a run executes bumps
// g_dirty_marks.code_writes and ends the run after the word that wrote.
#include "psx_interp_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fntrace.h"
#include "psx_dirty_internal.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_interp_blocks_local.h"
#include "psx_interp_blocks_loop.h"
#include "psx_interp_blocks_poll.h"
#include "psx_interp_blocks_records.h"
#include "psx_interp_call_fast.h"
#include "psx_interp_step.h"

namespace {

using namespace interp_blocks;

// Runs whose local part is shorter take the full steps throughout: reading and writing back
// the fields would cost more than the local path saves.
constexpr uint32_t kLocalMinWords = 3;

Block *s_blocks;
// The start pc of the run slot i holds, 0 for none (never a run's pc): a new table needs no pass
// over its slots, which would touch a cache line in each of them. Cleared with the table.
uint32_t s_slot_pc[kInterpBlockSlots];

// Words whose step never transfers control, reads COP0 first or refuses the word: the seven
// loads, the stores, ALU, multiply/divide, LUI, SYSCALL (whose exception ends the run as a
// transfer would) and the COP2 moves and commands.
bool straight_line(uint32_t word) {
    uint32_t op = word >> 26;
    if (op == 0x00) {
        uint32_t fn = word & 0x3F;
        return fn != 0x08 && fn != 0x09 && fn != 0x0D;
    }
    if (op >= 0x08 && op <= 0x0F) return true;
    if (op == 0x12) {
        uint32_t rs = (word >> 21) & 31;
        return (word & (1u << 25)) || rs == 0 || rs == 2 || rs == 4 || rs == 6;
    }
    if (op >= 0x20 && op <= 0x26) return true;
    return op == 0x28 || op == 0x29 || op == 0x2A || op == 0x2B || op == 0x2E || op == 0x32 || op == 0x3A;
}

// Control transfers a run may end with: the branches, the jumps and the calls.
bool control_transfer(uint32_t word) {
    uint32_t op = word >> 26;
    if (op == 0x00) return (word & 0x3F) == 0x08 || (word & 0x3F) == 0x09;
    if (op == 0x01) {
        uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return op >= 0x02 && op <= 0x07;
}

// The timing step's role of each kind (timing_step_fields: bit 0 rs, bit 1 rt, bit 2 rd,
// bit 3 r31) and the most cycles its step charges on the local path.
struct KindTiming {
    uint8_t role, cost;
};
constexpr KindTiming kKindTiming[] = {
    {0, kSlowPath},                                                  // K_STEP
    {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1},  // K_ADDU .. K_SLTU
    {6, 1}, {6, 1}, {6, 1}, {7, 1}, {7, 1}, {7, 1},                  // K_SLL .. K_SRAV
    {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {2, 1},          // K_ADDIU .. K_LUI
    {0, 8}, {3, 1},                                                  // K_LW (fetch, then 7), K_SW
    {0, 8}, {0, 8}, {3, 1}, {3, 1},                                  // K_LH, K_LHU, K_SB, K_SH
    {0, 8}, {0, 8}, {3, 1}, {3, 1},                                  // K_LB, K_LBU, K_SWL, K_SWR
    {3, 1}, {3, 1}, {3, 1}, {3, 1},                                  // K_MULT .. K_DIVU
    {4, 1}, {4, 1}, {1, 1}, {1, 1},                                  // K_MFHI, K_MFLO, K_MTHI, K_MTLO
    {0, 1},                                                          // K_NOP
    {0, 1},                                                          // K_SYSCALL
    {0, kSlowPath},                                                  // K_BRANCH
    {3, 1}, {3, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {9, 1}, {9, 1}, {0, 1}, {5, 1},   // K_BEQ .. K_JR
    {8, 1},                                                                           // K_JAL
};
static_assert(sizeof kKindTiming / sizeof kKindTiming[0] == K_JAL + 1, "one entry per kind");

// Fills the record's cleared slots and cost from its kind.
void set_timing(Rec &x) {
    const KindTiming k = kKindTiming[x.kind];
    const uint8_t fields[4] = {x.rs, x.rt, x.rd, 31};
    x.clear = 0;
    for (int f = 0; f < 4; f++)
        if ((k.role >> f) & 1) x.clear |= 1u << fields[f];
    x.clear &= ~1u;   // slot 0 is put back after the clears
    x.cost = k.cost;
}

Rec decode_word(uint32_t w) {
    Rec x{K_STEP, (uint8_t)((w >> 21) & 31), (uint8_t)((w >> 16) & 31), (uint8_t)((w >> 11) & 31),
          kSlowPath, 0, (uint32_t)(int32_t)(int16_t)w, w};
    switch (w >> 26) {
    case 0x00:
        switch (w & 0x3F) {
        case 0x00: x.kind = K_SLL; x.imm = (w >> 6) & 31; break;
        case 0x02: x.kind = K_SRL; x.imm = (w >> 6) & 31; break;
        case 0x03: x.kind = K_SRA; x.imm = (w >> 6) & 31; break;
        case 0x04: x.kind = K_SLLV; break;
        case 0x06: x.kind = K_SRLV; break;
        case 0x07: x.kind = K_SRAV; break;
        case 0x0C: x.kind = K_SYSCALL; break;
        case 0x10: x.kind = K_MFHI; break;
        case 0x11: x.kind = K_MTHI; break;
        case 0x12: x.kind = K_MFLO; break;
        case 0x13: x.kind = K_MTLO; break;
        case 0x18: x.kind = K_MULT; break;
        case 0x19: x.kind = K_MULTU; break;
        case 0x1A: x.kind = K_DIV; break;
        case 0x1B: x.kind = K_DIVU; break;
        case 0x20: case 0x21: x.kind = K_ADDU; break;
        case 0x22: case 0x23: x.kind = K_SUBU; break;
        case 0x24: x.kind = K_AND; break;
        case 0x25: x.kind = K_OR; break;
        case 0x26: x.kind = K_XOR; break;
        case 0x27: x.kind = K_NOR; break;
        case 0x2A: x.kind = K_SLT; break;
        case 0x2B: x.kind = K_SLTU; break;
        default: break;
        }
        break;
    case 0x08: case 0x09: x.kind = K_ADDIU; break;
    case 0x0A: x.kind = K_SLTI; break;
    case 0x0B: x.kind = K_SLTIU; break;
    case 0x0C: x.kind = K_ANDI; x.imm = w & 0xFFFFu; break;
    case 0x0D: x.kind = K_ORI; x.imm = w & 0xFFFFu; break;
    case 0x0E: x.kind = K_XORI; x.imm = w & 0xFFFFu; break;
    case 0x0F: x.kind = K_LUI; x.imm = w << 16; break;
    case 0x20: x.kind = K_LB; break;
    case 0x24: x.kind = K_LBU; break;
    case 0x23: x.kind = K_LW; break;
    case 0x21: x.kind = K_LH; break;
    case 0x25: x.kind = K_LHU; break;
    case 0x28: x.kind = K_SB; break;
    case 0x2A: x.kind = K_SWL; break;
    case 0x2E: x.kind = K_SWR; break;
    case 0x29: x.kind = K_SH; break;
    case 0x2B: x.kind = K_SW; break;
    default: break;
    }
    set_timing(x);
    return x;
}

// A word the widescreen engine may widen takes the full step, where its sites are consulted.
bool ws_site(uint32_t pc, uint32_t w) {
    return __builtin_expect(g_psx_ws_interp.live, 0) && g_psx_ws_interp.site && g_psx_ws_interp.site(pc, w);
}

// A final control transfer: a branch, jump or JAL with its delay slot when that word is on the
// page and steps as a straight-line word (its word joins the words compared on entry); JALR,
// or any other, through the full step.
Rec decode_branch(uint32_t w, uint32_t pc, uint32_t at, const uint8_t *ram, Block &b, uint32_t &span) {
    Rec x = decode_word(w);
    x.kind = K_BRANCH;
    uint32_t op = w >> 26;
    if ((op == 0x00 && (w & 0x3F) == 0x09) || ((at + 4) & 0xFFFu) == 0) return x;
    uint32_t d = interp_step::rd32(ram + at + 4);
    if (ws_site(pc + 4, d)) return x;   // a widened delay slot takes the full step
    if (d != 0 && (!straight_line(d) || (d >> 26) == 0x10 || (d & 0xFC00003Fu) == 0x0C)) return x;
    b.words[span++] = d;
    b.slot = d == 0 ? Rec{K_NOP, 0, 0, 0, 1, 0, 0, 0} : decode_word(d);
    // The byte loads, the unaligned stores and the multiply/divide unit's words take the full
    // path in a delay slot: their steps inline in every transfer's handler would crowd the
    // common handlers' registers.
    if (b.slot.kind >= K_LB && b.slot.kind <= K_MTLO) b.slot.cost = kSlowPath;
    if (op == 0x00) {
        x.kind = K_JR;
    } else if (op == 0x01) {
        switch ((w >> 16) & 31) {
        case 0x00: x.kind = K_BLTZ; break;
        case 0x01: x.kind = K_BGEZ; break;
        case 0x10: x.kind = K_BLTZAL; break;
        default: x.kind = K_BGEZAL; break;
        }
    } else if (op == 0x02 || op == 0x03) {
        x.kind = op == 0x02 ? K_J : K_JAL;
        x.imm = interp_step::jump_target(pc, w);
    } else {
        static const Kind kBranch[4] = {K_BEQ, K_BNE, K_BLEZ, K_BGTZ};
        x.kind = kBranch[op - 4];
    }
    set_timing(x);
    // The delay slot runs on the local path with it, or both take the full path.
    x.cost = b.slot.cost == kSlowPath || x.cost == kSlowPath ? kSlowPath : (uint8_t)(x.cost + b.slot.cost);
    return x;
}

bool ensure_table() {
    if (s_blocks) return true;
    s_blocks = static_cast<Block *>(std::malloc(sizeof(Block) * kInterpBlockSlots));
    return s_blocks != nullptr;
}

// The run at pc (physical offset p) from RAM as it is now, into a slot no run executes from.
void decode(Block &b, uint32_t pc, uint32_t p) {
    const uint8_t *ram = interp_step::interp_ram();
    uint32_t n = 0, span = 0;
    while (n < kInterpBlockWords) {
        uint32_t at = p + 4 * n;
        if (n > 0 && (at & 0xFFFu) == 0) break;
        uint32_t w = interp_step::rd32(ram + at);
        b.words[span++] = w;
        if (ws_site(pc + 4 * n, w)) break;
        if (!straight_line(w)) {
            if (control_transfer(w)) {
                b.recs[n] = decode_branch(w, pc + 4 * n, at, ram, b, span);
                n++;
            }
            break;
        }
        b.recs[n++] = decode_word(w);
    }
    b.pc = pc;
    b.count = n;
    b.span = span;
    b.busy = 0;
    b.local = 0;
    b.tags_words = 0;
    b.marks_words = 0;
    b.pass.verdict = kPassUnknown;
    while (b.local < n && b.recs[b.local].cost != kSlowPath) b.local++;
}

// True when the page holding physical offset p has its executed-page bit.
bool page_marked(uint32_t p) {
    const uint32_t page = p >> 12;
    return (g_dirty_marks.exec_page[page >> 5] >> (page & 31)) & 1u;
}

// True when every word of [p, p + 4n) has its executed-word bit (n <= 33).
bool words_marked(uint32_t p, uint32_t n) {
    uint32_t byte = p >> 5;
    if (byte + 8 > sizeof g_dirty_marks.exec_pc) return false;
    uint64_t cells;
    std::memcpy(&cells, g_dirty_marks.exec_pc + byte, 8);
    uint64_t mask = ((1ull << n) - 1) << ((p >> 2) & 7);
    return (cells & mask) == mask;
}

// The execution part of the step, out of line so that the loop over the records keeps its
// registers.
__attribute__((noinline)) int exec_word(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next) {
    *next = pc + 4;
    return interp_step::exec_main(cpu, pc, w, next, w >> 26);
}

// The execution part of one record's step (after the cache and executed-word steps).
__attribute__((always_inline)) inline int exec_rec(CPUState *cpu, const Rec &x, uint32_t pc) {
    using namespace interp_step;
    uint32_t *g = cpu->gpr;
    switch (x.kind) {
#define PSX_ALU3(K, ROLE, EXPR)                                                      \
    case K: {                                                                       \
        const uint32_t a = g[x.rs], v = g[x.rt];                                    \
        timing_step_fields(cpu, x.rs, x.rt, x.rd, ROLE);                             \
        g[x.rd] = (EXPR);                                                           \
        g[0] = 0;                                                                   \
        if (__builtin_expect(g_pgxp_active, 0)) pgxp_special(cpu, x.word, a, v);    \
        return 0;                                                                   \
    }
        PSX_ALU3(K_ADDU, 7, a + v)
        PSX_ALU3(K_SUBU, 7, a - v)
        PSX_ALU3(K_AND, 7, a & v)
        PSX_ALU3(K_OR, 7, a | v)
        PSX_ALU3(K_XOR, 7, a ^ v)
        PSX_ALU3(K_NOR, 7, ~(a | v))
        PSX_ALU3(K_SLT, 7, (uint32_t)((int32_t)a < (int32_t)v))
        PSX_ALU3(K_SLTU, 7, (uint32_t)(a < v))
        PSX_ALU3(K_SLL, 6, v << x.imm)
        PSX_ALU3(K_SRL, 6, v >> x.imm)
        PSX_ALU3(K_SRA, 6, (uint32_t)((int32_t)v >> x.imm))
        PSX_ALU3(K_SLLV, 7, v << (a & 31))
        PSX_ALU3(K_SRLV, 7, v >> (a & 31))
        PSX_ALU3(K_SRAV, 7, (uint32_t)((int32_t)v >> (a & 31)))
#undef PSX_ALU3
#define PSX_ALUI(K, ROLE, EXPR)                                                      \
    case K: {                                                                       \
        const uint32_t a = g[x.rs];                                                 \
        timing_step_fields(cpu, x.rs, x.rt, x.rd, ROLE);                             \
        g[x.rt] = (EXPR);                                                           \
        g[0] = 0;                                                                   \
        if (__builtin_expect(g_pgxp_active, 0)) pgxp_immediate(cpu, x.word, a);     \
        return 0;                                                                   \
    }
        PSX_ALUI(K_ADDIU, 3, a + x.imm)
        PSX_ALUI(K_SLTI, 3, (uint32_t)((int32_t)a < (int32_t)x.imm))
        PSX_ALUI(K_SLTIU, 3, (uint32_t)(a < x.imm))
        PSX_ALUI(K_ANDI, 3, a & x.imm)
        PSX_ALUI(K_ORI, 3, a | x.imm)
        PSX_ALUI(K_XORI, 3, a ^ x.imm)
        PSX_ALUI(K_LUI, 2, x.imm)
#undef PSX_ALUI
    case K_LW: {
        uint32_t address = g[x.rs] + x.imm;
        if (address & 3) return address_error(cpu, pc, address, 4);
        g[x.rt] = load_word_ram_or_bus(cpu, address, x.rs, x.rt);
        g[0] = 0;
        if (__builtin_expect(g_pgxp_active, 0)) pgxp_memory(cpu, x.word, address);
        return 0;
    }
    case K_SW: {
        uint32_t address = g[x.rs] + x.imm;
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 3);
        if (address & 3) return address_error(cpu, pc, address, 5);
        g_debug_last_store_pc = pc;
        cpu->write_word(address, g[x.rt]);
        g[0] = 0;
        if (__builtin_expect(g_pgxp_active, 0)) pgxp_memory(cpu, x.word, address);
        return 0;
    }
    case K_NOP:   // step_nop: the delay slot's word 0, no PGXP hook
        timing_step_fields(cpu, 0, 0, 0, 0);
        g[0] = 0;
        return 0;
    default: {
        uint32_t next;
        return exec_word(cpu, pc, x.word, &next);
    }
    }
}

// A branch, jump or JAL whose delay slot was decoded with it: exec_main's control transfer
// with the delay slot's step inline. Returns 1 (the transfer is taken or falls through to
// pc + 8), or for JAL the call resolution's result, with its continuation in *next.
template <bool kMark>
__attribute__((always_inline)) inline int exec_branch(CPUState *cpu, const Rec &x, const Rec &slot, uint32_t pc,
                                                      uint32_t writes, uint32_t *next) {
    using namespace interp_step;
    uint32_t *g = cpu->gpr;
    const uint32_t a = g[x.rs];
    uint32_t target = pc + 4 + (x.imm << 2);
    bool taken;
    switch (x.kind) {
    case K_BEQ: timing_step_fields(cpu, x.rs, x.rt, x.rd, 3); taken = a == g[x.rt]; break;
    case K_BNE: timing_step_fields(cpu, x.rs, x.rt, x.rd, 3); taken = a != g[x.rt]; break;
    case K_BLEZ: timing_step_fields(cpu, x.rs, x.rt, x.rd, 1); taken = (int32_t)a <= 0; break;
    case K_BGTZ: timing_step_fields(cpu, x.rs, x.rt, x.rd, 1); taken = (int32_t)a > 0; break;
    case K_BLTZ: timing_step_fields(cpu, x.rs, x.rt, x.rd, 1); taken = (int32_t)a < 0; break;
    case K_BGEZ: timing_step_fields(cpu, x.rs, x.rt, x.rd, 1); taken = (int32_t)a >= 0; break;
    case K_BLTZAL:
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 9);
        taken = (int32_t)a < 0;
        g[31] = pc + 8;
        break;
    case K_BGEZAL:
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 9);
        taken = (int32_t)a >= 0;
        g[31] = pc + 8;
        break;
    case K_J:
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 0);
        taken = true;
        target = x.imm;
        break;
    case K_JAL:
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 8);
        g[31] = pc + 8;
        taken = true;
        target = x.imm;
        break;
    default:   // K_JR
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 5);
        if (a & 3) return address_error(cpu, pc, a, 4);
        taken = true;
        target = a;
        break;
    }
    // A write to code during the timing step may have replaced the decoded delay slot.
    if (__builtin_expect(g_dirty_marks.code_writes != writes, 0)) {
        if (delay_slot(cpu, pc + 4)) return 1;
    } else {
        if (kMark) mark_executed(pc + 4);
        icache_step(cpu, pc + 4);
        // A decoded slot's step ends in a result only when it enters an exception: that then
        // names the branch, and the transfer is not made.
        const int raised = exec_rec(cpu, slot, pc + 4);
        g_dirty_ram_insns_run++;
        if (__builtin_expect(raised != 0, 0)) {
            psx_cpu_exception_in_delay_slot(cpu, pc);
            return 1;
        }
    }
    if (x.kind == K_JAL) return interp_resolve_call(cpu, pc, target, 31, 0, next);
    cpu->pc = taken ? target : pc + 8;
    return 1;
}

// The step of each record, as interp_step::step runs that word (no kernel load-delay value
// is pending and none can be armed above the kernel area, so that part of the step is void).
template <bool kMark>
__attribute__((always_inline)) inline uint32_t run_records(CPUState *cpu, const Block &b, uint32_t start, uint32_t pc,
                                                           uint32_t n, uint32_t *word, uint32_t *next, int *r) {
    using namespace interp_step;
    const uint32_t writes = g_dirty_marks.code_writes;
    const Rec *const first = b.recs + start, *const end = b.recs + n;
    for (const Rec *at = first;; pc += 4) {
        const Rec &x = *at;
        if (kMark) mark_executed(pc);
        icache_step(cpu, pc);
        int result;
        if (x.kind >= K_BRANCH) {
            // The last record: a call may continue elsewhere than pc + 4 without a transfer.
            uint32_t continuation = pc + 4;
            result = x.kind == K_BRANCH ? exec_word(cpu, pc, x.word, &continuation)
                                        : exec_branch<kMark>(cpu, x, b.slot, pc, writes, &continuation);
            *word = x.word;
            *next = continuation;
            if (__builtin_expect(g_unsupported.seen, 0)) {   // the delay slot was refused
                *r = -1;
                return (uint32_t)(at - first) + 1;
            }
            g_dirty_ram_insns_run++;
            *r = result;
            return (uint32_t)(at - first) + 1;
        } else {
            result = exec_rec(cpu, x, pc);
            if (__builtin_expect(x.kind == K_SYSCALL && g_unsupported.seen, 0)) {   // refused in its handler
                *word = x.word;
                *next = pc + 4;
                *r = -1;
                return (uint32_t)(at - first) + 1;
            }
        }
        g_dirty_ram_insns_run++;
        ++at;
        if (__builtin_expect(result != 0 || g_dirty_marks.code_writes != writes, 0) || at == end) {
            *word = x.word;
            *next = pc + 4;
            *r = result;
            return (uint32_t)(at - first);
        }
    }
}

// Records from `start` (at pc) to n of a run whose words are all marked, each in its full
// step; returns how many ran.
__attribute__((noinline)) uint32_t run_rest(CPUState *cpu, const Block &b, uint32_t start, uint32_t pc, uint32_t n,
                                            uint32_t *word, uint32_t *next, int *r) {
    return run_records<false>(cpu, b, start, pc, n, word, next, r);
}

// A run some of whose words are not yet marked executed: each in its full step, marked as it runs.
__attribute__((noinline)) uint32_t run_marking(CPUState *cpu, const Block &b, uint32_t pc, uint32_t n, uint32_t *word,
                                               uint32_t *next, int *r) {
    return run_records<true>(cpu, b, 0, pc, n, word, next, r);
}

// The full step of one record, as run_records<false> runs it; *next is its continuation and
// the result -1 when a transfer's delay slot, or a word in a SYSCALL's handler, was refused
// (not counted).
__attribute__((noinline)) int step_record(CPUState *cpu, const Block &b, const Rec &x, uint32_t pc, uint32_t writes,
                                          uint32_t *next) {
    using namespace interp_step;
    icache_step(cpu, pc);
    *next = pc + 4;
    int result;
    if (x.kind >= K_BRANCH) {
        result = x.kind == K_BRANCH ? exec_word(cpu, pc, x.word, next)
                                    : exec_branch<false>(cpu, x, b.slot, pc, writes, next);
        if (__builtin_expect(g_unsupported.seen, 0)) return -1;
    } else {
        result = exec_rec(cpu, x, pc);
        if (__builtin_expect(x.kind == K_SYSCALL && g_unsupported.seen, 0)) return -1;
    }
    g_dirty_ram_insns_run++;
    return result;
}

// A run made ready to execute at its pc: its slot, how many of its words run, the words its
// executed-mark test covers and whether they must still be marked.
struct Ready {
    Block *b;
    uint32_t n, checked;
    bool need_mark;
};

template <bool kOnLine = false>
__attribute__((always_inline)) inline bool ready_run(uint32_t pc, uint32_t limit, Ready &x);
__attribute__((always_inline)) inline bool local_path_open(const CPUState *cpu, Block &b, uint32_t n,
                                                           bool modes_known = false);

// The run at the transfer's target that chain_local made ready but left to the loop (b null:
// none): the loop's own tests before it would find the same, as nothing runs in between.
Ready s_handed;

// The status poll being watched at the loop's transfers back to a run's own start.
PollWatch s_poll;

// The dispatch loop's tests between a run that ended in a transfer to t, `insns` instructions
// into the dispatch, and the run at t: true when all of them let the loop go straight on to
// that run. Each only reads, so a false one leaves everything to the loop.
__attribute__((always_inline)) inline bool chain_open(const InterpChain *chain, uint32_t t, uint64_t insns) {
    if ((g_psx_call_bail | g_exc.rfe_escape_pending) != 0) return false;
    if ((t & ~0xFFFu) != chain->line || t == chain->ret) return false;
    if (__builtin_expect(g_fntrace.entry_watch != 0, 0) && (t & 0x1FFFFFFFu) == g_fntrace.entry_watch) return false;
    if ((insns & 4095) == 0 || insns >= kInterpInstructionGuard) return false;   // the debugger's poll, the guard
    return !s_ld_pend.armed;
}

// The loop's safe point at t. Its fast paths change nothing the loop tests before the next
// run; false when it took more (chain->target is then t, the loop goes on after the check).
// `fields`: the run's load-delay fields, still to be written back before the rest of the check.
__attribute__((always_inline)) inline bool chain_safe_point(CPUState *cpu, InterpChain *chain, uint32_t t,
                                                            const LocalTiming *fields = nullptr) {
    g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
    PsxIrqFastOutcome outcome;
    if (__builtin_expect(psx_irq_safe_point_at(cpu, t, &outcome), 1)) return true;
    if (fields) timing_fields_out(cpu, *fields);
    dirty_irq_pump_slow(cpu, 1, t, outcome);
    chain->target = t;
    return false;
}

// The loop's steps from a run on the local path, which ended in a transfer to `target`
// (cpu->pc) after `ran` words, to the run at its target when that run can take the local path
// too: true when it goes on into it (y, at chain->pc); false when the loop takes the transfer
// (*r 2: its safe point taken). `inline_only`: the run's words took the local path alone, so
// nothing was called out since its entry, where the local path's modes were found open: only
// the cache's tags remain to be tested. The target of a transfer on the local path is a word
// (an unaligned JR takes the full step).
__attribute__((always_inline)) inline bool chain_local(CPUState *cpu, InterpChain *chain, uint32_t target, uint32_t ran,
                                                       bool inline_only, const LocalTiming &t, Ready &y, int *r) {
    const uint64_t insns = chain->insns + ran;
    if (!chain_open(chain, target, insns) ||
        !ready_run<true>(target, interp_blocks_limit(chain->ret, insns, target), y)) {
        timing_fields_out(cpu, t);
        return false;
    }
    if (y.need_mark || (y.b->local < kLocalMinWords && y.b->local < y.n) ||
        !local_path_open(cpu, *y.b, y.checked, inline_only)) {
        s_handed = y;
        timing_fields_out(cpu, t);
        return false;
    }
    if (!chain_safe_point(cpu, chain, target, &t)) {
        *r = 2;
        return false;
    }
    chain->insns = insns;
    chain->pc = target;
    g_unsupported.seen = 0;   // a word refused before this run is not this run's
    return true;
}

// The loop's steps from run b on the local path, which took the local path alone and ended
// in a transfer to its own start after `ran` words, to b again: as chain_local takes them, with
// the fields still in t (b's words, marks and cache tags, and the modes, are as at its entry,
// since nothing was called out). 0: b runs again, its first *n words; 1: the loop takes the
// transfer, nothing of its checks done (the fields still in t); 2: the safe point took more
// than its fast path, with the fields written back first (chain->target is b's pc). `words`: 0
// at the loop's first pass through here, then b's words a pass may run but for the guard: the
// loop's other checks read nothing that changes while the run takes the local path alone.
__attribute__((always_inline)) inline int loop_again(CPUState *cpu, InterpChain *chain, const Block &b, uint32_t ran,
                                                     const LocalTiming &t, uint32_t &n, uint32_t &words) {
    const uint32_t target = b.pc;
    const uint64_t insns = chain->insns + ran;
    if (words == 0) {
        if (!chain_open(chain, target, insns)) return 1;
        const uint32_t limit = interp_blocks_limit(chain->ret, 0, target);   // the awaited return's bound
        words = b.count < limit ? b.count : limit;
    } else if ((insns & 4095) == 0 || insns >= kInterpInstructionGuard) {
        return 1;   // chain_open's tests that move: the debugger's poll, the guard
    }
    const uint64_t to_guard = kInterpInstructionGuard - insns;
    const uint32_t m = to_guard < words ? (uint32_t)to_guard : words;
    g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
    PsxIrqFastOutcome outcome;
    if (__builtin_expect(!psx_irq_safe_point_at(cpu, target, &outcome), 0)) {
        timing_fields_out(cpu, t);
        dirty_irq_pump_slow(cpu, 1, target, outcome);
        chain->target = target;
        return 2;
    }
    chain->insns = insns;
    chain->pc = target;
    g_unsupported.seen = 0;   // as at any run's start
    n = m;
    return 0;
}

// How many passes of steady loop b (n records) may follow the one about to start inside the
// untimed pass, with loop_again's steps between each two taken at once afterwards (laps_taken).
// Each such step must find what the next pass's loop_again would: no debugger poll, room for
// a whole pass short of the guard, and a safe point whose fast path finds no mode, no
// interrupt to take and no polls due, so that it only folds the pass's cycles (the batch is
// empty now) and counts a finish; the fold's room must fit the next pass. Nothing those tests
// read changes while the passes run: they call nothing out.
inline uint32_t untimed_laps(const CPUState *cpu, const InterpChain *chain, const LocalTiming &t, const Block &b,
                             uint32_t n) {
    const LoopPass &p = b.pass;
    if (t.batch != 0 || p.cycles == 0 || (g_psx_irq_slow & ~(PSX_IRQ_SLOW_CLOCK | PSX_IRQ_SLOW_PENDING)) != 0 || (int32_t)g_psx_cyc_bb_defer > 0) return 0;
    const uint64_t count = psx_cycle_count, checked = g_irq_last_check.cycle;
    if (checked > count && checked != ~0ull) return 0;   // a check the passes' cycles could meet
    if (psx_irq_fast_finish(cpu, 0) == PSX_IRQ_FINISH_NONE) return 0;
    // Pass j ends at count + j * cycles, which leaves the next its room while the deadline is
    // at least need + 1 cycles further.
    const uint64_t next = psx_next_service_cycle, reserve = (uint64_t)p.need + 1;
    if (next < count + reserve) return 0;
    uint64_t laps = (next - count - reserve) / p.cycles;
    const uint64_t insns = chain->insns, poll = (insns | 4095) + 1;
    laps = std::min(laps, (poll - 1 - insns) / n);
    laps = std::min(laps, (kInterpInstructionGuard - insns - n) / n);
    laps = std::min<uint64_t>(laps, 0x3FFFu - ((uint32_t)g_irq_fast.maintenance & 0x3FFFu));
    return (uint32_t)laps;
}

// The steps between the passes of `laps` laps of steady loop b (n records) taken at once:
// each lap's transfer back to b with its count and its safe point, as loop_again takes them;
// then the fields' room is read again for the pass now running, as a lap's continuation reads it.
template <bool kPgxp>
__attribute__((always_inline)) inline void laps_taken(CPUState *cpu, InterpChain *chain, LocalTiming &t, const Block &b,
                                                      uint32_t n, uint32_t laps, int32_t icache) {
    g_dirty_ram_insns_run += (uint64_t)laps * (n + 1);
    chain->insns += (uint64_t)laps * n;
    g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
    psx_cycle_count += (uint64_t)laps * b.pass.cycles;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    // untimed_laps found the finish; nothing it read has changed.
    (psx_irq_fast_finish(cpu, 0) == PSX_IRQ_FINISH_MASKED ? g_irq_fast.fast_sr : g_irq_fast.fast_none) += laps;
    g_irq_fast.maintenance = (int32_t)((uint32_t)g_irq_fast.maintenance + laps);
    timing_cycles_in<kPgxp, true, true>(cpu, t, icache, b.recs);
}

inline bool store_kind(uint32_t kind) {
    return kind == K_SW || kind == K_SB || kind == K_SH || kind == K_SWL || kind == K_SWR;
}

// Whether the records from `at` to `end` of b (and the delay slot of a final transfer) all take
// the local path and none of them stores.
inline bool rest_local_storeless(const Block &b, const Rec *at, const Rec *end) {
    if ((uint32_t)(end - b.recs) > b.local) return false;
    for (const Rec *x = at; x != end; ++x)
        if (store_kind(x->kind)) return false;
    return end[-1].kind < K_BEQ || !store_kind(b.slot.kind);
}

// The run with the local path; each record it cannot take runs its full step, with the
// fields written back around it. Each record's handler dispatches the next. kPgxp: the
// instance for PGXP active, whose handlers call the CPU hooks. A transfer to a run that can
// take the local path too goes on into it with the fields kept (*bp is then that run's
// block, chain->pc its pc).
template <bool kPgxp>
uint32_t run_local(CPUState *cpu, Block *&bp, uint32_t pc, uint32_t n, uint32_t *word, uint32_t *next, int *r,
                   int32_t icache, InterpChain *chain) {
    static const void *const kHandlers[] = {
        &&rest,                                                                  // K_STEP
        &&k_addu, &&k_subu, &&k_and, &&k_or, &&k_xor, &&k_nor, &&k_slt, &&k_sltu,
        &&k_sll, &&k_srl, &&k_sra, &&k_sllv, &&k_srlv, &&k_srav,
        &&k_addiu, &&k_slti, &&k_sltiu, &&k_andi, &&k_ori, &&k_xori, &&k_lui,
        &&k_lw, &&k_sw, &&k_lh, &&k_lhu, &&k_sb, &&k_sh, &&k_lb, &&k_lbu, &&k_swl, &&k_swr,
        &&k_mult, &&k_multu, &&k_div, &&k_divu, &&k_mfhi, &&k_mflo, &&k_mthi, &&k_mtlo, &&k_nop,
        &&k_syscall,
        &&rest,                                                                  // K_BRANCH
        &&k_beq, &&k_bne, &&k_blez, &&k_bgtz, &&k_bltz, &&k_bgez, &&k_bltzal, &&k_bgezal, &&k_j, &&k_jr,
        &&k_jal,
    };
    static_assert(sizeof kHandlers / sizeof kHandlers[0] == K_JAL + 1, "one handler per kind");
    uint32_t writes = g_dirty_marks.code_writes;
    const Rec *first = bp->recs, *end = bp->recs + n;
    const Rec *at = first;
    LocalOutcome o;
    bool stored, inline_only = true;
    uint32_t to;   // a transfer's continuation
    uint32_t loop_words = 0;   // loop_again's, for the run in bp
    uint32_t loop_tries = 0;   // steady tests of the run in bp's passes
    bool steady = false;       // its passes are steady: each one that comes back ends as it began
    LocalTiming t;
    timing_in<kPgxp, true>(cpu, t, icache, at);

#define PSX_DISPATCH()                                                    \
    do {                                                                 \
        if (__builtin_expect(at->cost > t.room, 0)) goto over;           \
        goto *kHandlers[at->kind];                                       \
    } while (0)
#define PSX_HANDLER(label, K) label: PSX_HANDLER_BODY(K)
// Kinds rarer than the ALU, load and store words: marked cold, so that their registers give
// way to the common handlers'. Cold labels are GCC's; Clang takes the attribute on functions only.
#if defined(__clang__)
#define PSX_COLD_LABEL
#else
#define PSX_COLD_LABEL __attribute__((cold))
#endif
#define PSX_COLD_HANDLER(label, K) label: PSX_COLD_LABEL; PSX_HANDLER_BODY(K)
#define PSX_HANDLER_BODY(K)                                               \
    o = exec_kind<K, kPgxp>(cpu, t, *at, pc, at);                        \
    if (__builtin_expect(o != L_DONE, 0)) goto not_done;                 \
    ++at;                                                                \
    pc += 4;                                                             \
    if (__builtin_expect(at == end, 0)) goto ended;                      \
    PSX_DISPATCH();

    PSX_DISPATCH();
    PSX_HANDLER(k_addu, K_ADDU)
    PSX_HANDLER(k_subu, K_SUBU)
    PSX_HANDLER(k_and, K_AND)
    PSX_HANDLER(k_or, K_OR)
    PSX_HANDLER(k_xor, K_XOR)
    PSX_HANDLER(k_nor, K_NOR)
    PSX_HANDLER(k_slt, K_SLT)
    PSX_HANDLER(k_sltu, K_SLTU)
    PSX_HANDLER(k_sll, K_SLL)
    PSX_HANDLER(k_srl, K_SRL)
    PSX_HANDLER(k_sra, K_SRA)
    PSX_HANDLER(k_sllv, K_SLLV)
    PSX_HANDLER(k_srlv, K_SRLV)
    PSX_HANDLER(k_srav, K_SRAV)
    PSX_HANDLER(k_addiu, K_ADDIU)
    PSX_HANDLER(k_slti, K_SLTI)
    PSX_HANDLER(k_sltiu, K_SLTIU)
    PSX_HANDLER(k_andi, K_ANDI)
    PSX_HANDLER(k_ori, K_ORI)
    PSX_HANDLER(k_xori, K_XORI)
    PSX_HANDLER(k_lui, K_LUI)
    PSX_HANDLER(k_lw, K_LW)
    PSX_HANDLER(k_sw, K_SW)
    PSX_HANDLER(k_lh, K_LH)
    PSX_HANDLER(k_lhu, K_LHU)
    PSX_HANDLER(k_sb, K_SB)
    PSX_HANDLER(k_sh, K_SH)
    PSX_COLD_HANDLER(k_lb, K_LB)
    PSX_COLD_HANDLER(k_lbu, K_LBU)
    PSX_COLD_HANDLER(k_swl, K_SWL)
    PSX_COLD_HANDLER(k_swr, K_SWR)
    PSX_COLD_HANDLER(k_mult, K_MULT)
    PSX_COLD_HANDLER(k_multu, K_MULTU)
    PSX_COLD_HANDLER(k_div, K_DIV)
    PSX_COLD_HANDLER(k_divu, K_DIVU)
    PSX_COLD_HANDLER(k_mfhi, K_MFHI)
    PSX_COLD_HANDLER(k_mflo, K_MFLO)
    PSX_COLD_HANDLER(k_mthi, K_MTHI)
    PSX_COLD_HANDLER(k_mtlo, K_MTLO)
    PSX_COLD_HANDLER(k_syscall, K_SYSCALL)
    PSX_HANDLER(k_nop, K_NOP)
#undef PSX_HANDLER
#undef PSX_COLD_HANDLER
#undef PSX_HANDLER_BODY

    // A transfer ends the run; it and its slot count once the slot has run.
#define PSX_TRANSFER(label, K)                                            \
    label:                                                               \
    stored = false;                                                      \
    if (!exec_branch_local<K, kPgxp>(cpu, t, *at, bp->slot, pc, at, &stored, to)) \
        goto full;                                                       \
    goto transferred;
    PSX_TRANSFER(k_beq, K_BEQ)
    PSX_TRANSFER(k_bne, K_BNE)
    PSX_TRANSFER(k_blez, K_BLEZ)
    PSX_TRANSFER(k_bgtz, K_BGTZ)
    PSX_TRANSFER(k_bltz, K_BLTZ)
    PSX_TRANSFER(k_bgez, K_BGEZ)
    PSX_TRANSFER(k_bltzal, K_BLTZAL)
    PSX_TRANSFER(k_bgezal, K_BGEZAL)
    PSX_TRANSFER(k_j, K_J)
    PSX_TRANSFER(k_jr, K_JR)
#undef PSX_TRANSFER

    // A call: its step and its slot's here. A callee interpreted in place with nothing run (the
    // test only reads) makes it a jump to the callee; any other resolution, or any after a slot's
    // store through the write callback, runs after the fields are written back.
k_jal:
    stored = false;
    if (!exec_branch_local<K_JAL, kPgxp>(cpu, t, *at, bp->slot, pc, at, &stored, to)) goto full;
    if (__builtin_expect(stored || !interp_jal_stays(pc, to), 0)) goto resolve;
    goto jumped;

resolve:
    PSX_COLD_LABEL;
    {
        // The slot counts before the call resolves, the JAL after it, as in their full steps.
        if (!stored) timing_out(cpu, t, at);
        g_dirty_ram_insns_run++;
        uint32_t continuation = pc + 4;
        const int result = interp_resolve_call(cpu, pc, cpu->pc, 31, 0, &continuation);
        *word = at->word;
        *next = continuation;
        if (__builtin_expect(g_unsupported.seen, 0)) {
            *r = -1;
        } else {
            g_dirty_ram_insns_run++;
            *r = result;
        }
        return (uint32_t)(at - first) + 1;
    }

transferred:
    if (!stored && inline_only && to == bp->pc) {
        // A loop of one run: the fields stay in the locals unless the safe point takes more.
        // Its records all took the local path, so the count starts at the run's first.
        const uint32_t ran = (pc - bp->pc) / 4 + 1;
        timing_cycles_out(t);
        g_dirty_ram_insns_run += ran + 1;   // with the delay slot
        const int again = loop_again(cpu, chain, *bp, ran, t, n, loop_words);
        if (again == 0) {
            first = at = bp->recs;
            end = first + n;
            pc = chain->pc;
            timing_cycles_in<kPgxp, true, true>(cpu, t, icache, at);
            if (!steady && n == bp->count) steady = loop_steady(*bp, n, cpu->load_delay, t, loop_tries);
            if (steady && n == bp->count && t.room >= bp->pass.need) {
                uint32_t lapped = 0;
                const uint32_t done = pass_untimed<kPgxp>(cpu, t, *bp, n, pc, untimed_laps(cpu, chain, t, *bp, n), &lapped);
                if (lapped) laps_taken<kPgxp>(cpu, chain, t, *bp, n, lapped, icache);
                if (done == n) {
                    to = cpu->pc;   // the pass's transfer
                    t.room -= bp->pass.cycles;
                    at = end - 1;
                    pc += 4 * (n - 1);
                    stored = false;
                    goto transferred;
                }
                // The record that stopped it runs timed, after the timing of those before it.
                pass_timing(cpu->load_delay, t, *bp, done);
                at += done;
                pc += 4 * done;
            }
            PSX_DISPATCH();
        }
        if (again == 1) timing_fields_out(cpu, t);
        *word = at->word;
        *next = pc + 4;
        *r = again;
        return ran;
    }
jumped:
    // A slot's store through the callback wrote the fields back before it.
    if (!stored) {
        // The load-delay fields are written back only where chain_local leaves the run.
        timing_cycles_out(t);
        g_dirty_ram_insns_run += (uint64_t)(at - (const Rec *)t.from) + 2;
        *r = 1;
        Ready y;
        const uint32_t ran = (uint32_t)(at - first) + 1;
        if (!chain_local(cpu, chain, to, ran, inline_only, t, y, r)) {
            *word = at->word;
            *next = pc + 4;
            return ran;
        }
        // The fields stay in t; the cycles start from the folded batch. Since the fields were
        // read only the local path and chain_local's fast paths ran: the modes, t.loads and the
        // fields' ranges are as that read found them.
        bp->busy--;
        bp = y.b;
        bp->busy++;
        writes = g_dirty_marks.code_writes;
        first = at = bp->recs;
        end = first + y.n;
        n = y.n;
        pc = chain->pc;
        inline_only = true;
        loop_words = 0;
        loop_tries = 0;
        steady = false;
        timing_cycles_in<kPgxp, true, true>(cpu, t, icache, at);
        PSX_DISPATCH();
    }
    g_dirty_ram_insns_run += 2;
    *word = at->word;
    *next = pc + 4;
    *r = 1;
    return (uint32_t)(at - first) + 1;

ended:
    timing_out(cpu, t, at);
    *word = at[-1].word;
    *next = pc;
    *r = 0;
    return (uint32_t)(at - first);

not_done:
    if (o == L_STORED) {
        g_dirty_ram_insns_run++;
        ++at;
        pc += 4;
        if (g_dirty_marks.code_writes != writes || at == end) {
            *word = at[-1].word;
            *next = pc;
            *r = 0;
            return (uint32_t)(at - first);
        }
        // A store through the callback (I/O, a watched page, a recording front) is mostly
        // followed by others: the rest of the run steps in full, unless it stores no more.
        if (!rest_local_storeless(*bp, at, end))
            return (uint32_t)(at - first) + run_rest(cpu, *bp, (uint32_t)(at - first), pc, n, word, next, r);
        inline_only = false;
        timing_in<kPgxp>(cpu, t, icache, at);
        PSX_DISPATCH();
    }
    if (o == L_STEP) goto full;
    // L_FULL: an address off the local path.

rest:
    // A word the local path does not take: the run's remaining records step in full.
    timing_out(cpu, t, at);
    return (uint32_t)(at - first) + run_rest(cpu, *bp, (uint32_t)(at - first), pc, n, word, next, r);

over:
    if (at->cost == kSlowPath) goto rest;
    // The batch has no room for this record: it steps in full, the next ones may fit again.

full: {
    const Rec &x = *at;
    inline_only = false;
    timing_out(cpu, t, at);
    uint32_t continuation;
    const int result = step_record(cpu, *bp, x, pc, writes, &continuation);
    ++at;
    if (__builtin_expect(result != 0, 0) || x.kind >= K_BRANCH || g_dirty_marks.code_writes != writes || at == end) {
        *word = x.word;
        *next = continuation;
        *r = result;
        return (uint32_t)(at - first);
    }
    pc += 4;
    timing_in<kPgxp>(cpu, t, icache, at);
    PSX_DISPATCH();
}
#undef PSX_DISPATCH
#undef PSX_COLD_LABEL
}

// True when the instruction cache holds the n words from pc.
__attribute__((noinline)) bool tags_hold(uint32_t pc, uint32_t n) {
    const uint32_t idx = (pc >> 2) & 0x3FF;
#if defined(__SSE2__)
    if (n >= 4 && idx + n <= 0x400) {
        // Four tags at a time against pc, pc + 4, pc + 8, pc + 12; the last four overlap.
        const __m128i step = _mm_set_epi32(12, 8, 4, 0);
        __m128i diff = _mm_setzero_si128();
        for (uint32_t k = 0;; k += 4) {
            if (k + 4 > n) k = n - 4;
            const __m128i tags = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_psx_icache.tv + idx + k));
            const __m128i want = _mm_add_epi32(_mm_set1_epi32((int)(pc + 4 * k)), step);
            diff = _mm_or_si128(diff, _mm_xor_si128(tags, want));
            if (k + 4 == n) break;
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    for (uint32_t k = 0; k < n; k++) {
        uint32_t a = pc + 4 * k;
        if (g_psx_icache.tv[(idx + k) & 0x3FF] != a) return false;
    }
    return true;
}

// Whether a run of n words from the run's pc may take the local path: no mode that makes every
// charge take the full rule, and the instruction cache either off or holding
// every word (not isolated, so no store of the run can change a tag). A tag test that held
// stays known until a tag changes. `modes_known`: the modes and the cache's state were found
// open at the entry of a run on the local path that has called nothing out since.
__attribute__((always_inline)) inline bool local_path_open(const CPUState *cpu, Block &b, uint32_t n,
                                                           bool modes_known) {
    if (!modes_known && (g_psx_clock_slow | (uint32_t)psx_in_device_service) != 0) return false;
    const int32_t ic = g_psx_icache.active;
    if (ic == 0) return true;
    if (!modes_known && (ic < 0 || (cpu->cop0[PSX_COP0_SR] & 0x10000u))) return false;
    const uint64_t at = g_psx_icache.tag_writes;
    if (b.tags_at == at && b.tags_words >= n) return true;
    if (!tags_hold(b.pc, n)) return false;
    b.tags_at = at;
    b.tags_words = n;
    return true;
}

// True when the n words at ram are the run's words (n <= kInterpBlockWords + 1).
__attribute__((always_inline)) inline bool words_same(const uint32_t *words, const uint8_t *ram, uint32_t n) {
#if defined(__SSE2__)
    if (n >= 4) {
        __m128i diff = _mm_setzero_si128();
        for (uint32_t k = 0;; k += 4) {
            if (k + 4 > n) k = n - 4;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ram + 4 * k));
            diff = _mm_or_si128(diff, _mm_xor_si128(a, b));
            if (k + 4 == n) break;
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    // One to three words: two loads that overlap for two, the first and the last for three.
    if (n == 0) return true;
    uint32_t a0, a1, b0, b1;
    std::memcpy(&b0, ram, 4);
    std::memcpy(&b1, ram + 4 * (n - 1), 4);
    a0 = words[0];
    a1 = words[n - 1];
    if (((a0 ^ b0) | (a1 ^ b1)) != 0) return false;
    if (n < 3) return true;
    std::memcpy(&b0, ram + 4, 4);
    return words[1] == b0;
}

// False when the caller must step the word at pc itself. A run whose marks, found at the
// current g_dirty_marks.code_writes, cover all its words holds RAM's words: every write to a
// marked word moves the count first. kOnLine: pc is a word on the chain's line, past
// chain_open, after a run: in RAM above the first 64 KiB (the line is such a page), with room
// for a step and the table made.
template <bool kOnLine>
__attribute__((always_inline)) inline bool ready_run(uint32_t pc, uint32_t limit, Ready &x) {
    // Mirrors beyond the RAM size are never marked executed, so their stores cannot end a run.
    uint32_t p = pc & 0x1FFFFFFFu;
    if (!kOnLine) {
        if (__builtin_expect(p >= g_psx_ram_size || p < 0x10000 || (pc & 3) || limit == 0, 0)) return false;
        if (__builtin_expect(!s_blocks, 0) && !ensure_table()) return false;
    }
    const uint32_t slot = (pc >> 2) & (kInterpBlockSlots - 1);
    Block &b = s_blocks[slot];
    const bool held = s_slot_pc[slot] == pc;
    const bool covered = held && b.marks_at == g_dirty_marks.code_writes && b.marks_words >= b.span;
    if (!covered && (!held || !words_same(b.words, interp_step::interp_ram() + p, b.span))) {
        if (s_slot_pc[slot] != 0 && b.busy) return false;   // still executing further out
        if (s_slot_pc[slot] != 0) program_forget(b);
        decode(b, pc, p);
        s_slot_pc[slot] = pc;
    }
    uint32_t n = b.count < limit ? b.count : limit;
    if (n == 0) return false;
    // Words not yet marked are marked before the run (mark_ahead) or as they run, as the full
    // step does; a page whose words are marked but whose page bit is clear would let stores to
    // it pass unseen: step it.
    // Marks are only cleared where g_dirty_marks.code_writes moves, so a test that held stays
    // known until it does.
    const uint32_t checked = b.span < n + 1 ? b.span : n + 1;   // with a decoded delay slot
    bool need_mark = false;
    if (!covered && (b.marks_at != g_dirty_marks.code_writes || b.marks_words < checked)) {
        need_mark = !words_marked(p, checked);
        if (!need_mark && !page_marked(p)) return false;
        if (!need_mark) {
            b.marks_at = g_dirty_marks.code_writes;
            b.marks_words = checked;
        }
    }
    x = {&b, n, checked, need_mark};
    return true;
}

// Marks the n words of run b from pc (all on pc's page, as decode keeps them) executed before
// the run starts, as their steps would one by one; false, with nothing changed, when the
// page's mark would not be set with the first word (that word was marked, the page's mark
// clear). A word marked ahead that the run does not reach then changes nothing: a word's mark
// only spares its step the page's marking, and the page's mark is cleared only together with
// all of its words' marks.
bool mark_ahead(Block &b, uint32_t pc, uint32_t n) {
    interp_step::mark_executed(pc);
    if (!page_marked(pc & 0x1FFFFFFFu)) return false;
    for (uint32_t k = 1; k < n; k++) interp_step::mark_executed(pc + 4 * k);
    b.marks_at = g_dirty_marks.code_writes;
    b.marks_words = n;
    return true;
}

// The run x at pc; a run on the local path may go on into further runs (chain).
__attribute__((always_inline)) inline uint32_t run_ready(CPUState *cpu, const Ready &x, uint32_t pc, uint32_t *word,
                                                         uint32_t *next, int *r, InterpChain *chain) {
    Block *b = x.b;
    const uint32_t n = x.n;
    g_unsupported.seen = 0;   // a word refused before this run is not this run's
    b->busy++;
    uint32_t ran;
    if (x.need_mark && !mark_ahead(*b, pc, x.checked)) {
        ran = run_marking(cpu, *b, pc, n, word, next, r);
    } else if ((b->local >= kLocalMinWords || b->local >= n) && local_path_open(cpu, *b, x.checked)) {
        ran = __builtin_expect(g_pgxp_active, 0)
                  ? run_local<true>(cpu, b, pc, n, word, next, r, g_psx_icache.active, chain)
                  : run_local<false>(cpu, b, pc, n, word, next, r, g_psx_icache.active, chain);
    } else {
        ran = run_rest(cpu, *b, 0, pc, n, word, next, r);
    }
    b->busy--;
    return ran;
}

}  // namespace

uint32_t interp_blocks_run(CPUState *cpu, uint32_t pc, uint32_t limit, uint32_t *word, uint32_t *next, int *r,
                           InterpChain *chain) {
    Ready x;
    if (!ready_run(pc, limit, x)) return 0;
    if (s_poll.back_pc == pc && chain->insns == s_poll.back_insns && psx_cycle_count == s_poll.back_cycle)
        poll_pass(cpu, chain, s_poll, *x.b, x.n, pc);
    else
        s_poll.seen = 0;
    s_poll.back_pc = 0;
    for (;;) {
        chain->pc = pc;
        const uint32_t ran = run_ready(cpu, x, pc, word, next, r, chain);
        if (*r != 1) return ran;
        // What the dispatch loop does between a transfer and the run at its target, in its
        // plainest case; anything else is left to the loop, with nothing of it done yet.
        const uint32_t t = cpu->pc;
        const uint64_t insns = chain->insns + ran;
        if (s_handed.b) {
            x = s_handed;
            s_handed.b = nullptr;
        } else if (!chain_open(chain, t, insns) || (t & 3) ||
                   !ready_run<true>(t, interp_blocks_limit(chain->ret, insns, t), x)) {
            return ran;
        }
        if (!chain_safe_point(cpu, chain, t)) {
            if (t == pc) {   // the loop comes straight back here: the watch goes on at that entry
                s_poll.back_pc = t;
                s_poll.back_insns = insns;
                s_poll.back_cycle = psx_cycle_count;
            }
            *r = 2;
            return ran;
        }
        chain->insns = insns;
        if (t == pc) poll_pass(cpu, chain, s_poll, *x.b, x.n, t);
        pc = t;
    }
}

void interp_blocks_free(void) {
    if (!s_blocks) return;
    std::free(s_blocks);
    s_blocks = nullptr;
    programs_forget_all();
    std::memset(s_slot_pc, 0, sizeof s_slot_pc);
}

void interp_blocks_forget(void) {
    if (!s_blocks) return;
    for (uint32_t i = 0; i < kInterpBlockSlots; i++)
        if (!s_blocks[i].busy) s_slot_pc[i] = 0;
    programs_forget_all();
}

uint64_t interp_blocks_poll_passes(void) { return s_poll.taken; }

uint64_t interp_blocks_bytes(void) { return s_blocks ? (uint64_t)sizeof(Block) * kInterpBlockSlots : 0; }
