// Decoded straight-line runs for the interpreter's loop. A run is checked against RAM on every
// entry (its words, their executed-word bits, the page's executed bit), so writers that copy
// RAM directly need no hook here; a write to code while a run executes bumps
// g_dirty_ram_code_writes and ends the run after the word that wrote.
#include "psx_interp_blocks.h"

#include <cstdlib>
#include <cstring>

#include "psx_interp_step.h"

namespace {

constexpr uint32_t kEmpty = 1;   // never a word address

// How a decoded word runs: the common ALU forms and the word load and store with their fields
// taken out once; every other straight-line word through the interpreter's own step.
enum Kind : uint8_t {
    K_STEP,
    K_ADDU, K_SUBU, K_AND, K_OR, K_XOR, K_NOR, K_SLT, K_SLTU,
    K_SLL, K_SRL, K_SRA, K_SLLV, K_SRLV, K_SRAV,
    K_ADDIU, K_SLTI, K_SLTIU, K_ANDI, K_ORI, K_XORI, K_LUI,
    K_LW, K_SW,
    K_NOP,      // word 0 in a delay slot
    K_BRANCH,   // a control transfer that ends the run, its delay slot through the full step
    // Control transfers whose delay slot is decoded with them (Block::slot).
    K_BEQ, K_BNE, K_BLEZ, K_BGTZ, K_BLTZ, K_BGEZ, K_BLTZAL, K_BGEZAL, K_J, K_JR,
};

struct Rec {
    uint8_t kind, rs, rt, rd;
    uint32_t imm;    // sign- or zero-extended immediate, shift amount, or the LUI value
    uint32_t word;
};

struct Block {
    uint32_t pc;      // start pc, kEmpty for a free slot
    uint32_t count;   // straight-line words from pc (0: the word at pc needs the full step)
    uint32_t span;    // words compared on entry: the run and the word that ended it
    uint32_t busy;    // runs of it executing (a handler called out may interpret again)
    uint32_t words[kInterpBlockWords + 1];
    Rec recs[kInterpBlockWords];
    Rec slot;         // the delay slot of a final K_BEQ..K_JR
};

static_assert(sizeof(Block) == 544, "the table's bound stated in psx_interp_blocks.h");

Block *s_blocks;

// Words whose step never transfers control, reads COP0 first or refuses the word: the seven
// loads, the stores, ALU, multiply/divide, LUI and the COP2 moves and commands.
bool straight_line(uint32_t word) {
    uint32_t op = word >> 26;
    if (op == 0x00) {
        uint32_t fn = word & 0x3F;
        return fn != 0x08 && fn != 0x09 && fn != 0x0C && fn != 0x0D;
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

Rec decode_word(uint32_t w) {
    Rec x{K_STEP, (uint8_t)((w >> 21) & 31), (uint8_t)((w >> 16) & 31), (uint8_t)((w >> 11) & 31),
          (uint32_t)(int32_t)(int16_t)w, w};
    switch (w >> 26) {
    case 0x00:
        switch (w & 0x3F) {
        case 0x00: x.kind = K_SLL; x.imm = (w >> 6) & 31; break;
        case 0x02: x.kind = K_SRL; x.imm = (w >> 6) & 31; break;
        case 0x03: x.kind = K_SRA; x.imm = (w >> 6) & 31; break;
        case 0x04: x.kind = K_SLLV; break;
        case 0x06: x.kind = K_SRLV; break;
        case 0x07: x.kind = K_SRAV; break;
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
    case 0x23: x.kind = K_LW; break;
    case 0x2B: x.kind = K_SW; break;
    default: break;
    }
    return x;
}

// A final control transfer: a branch or jump with its delay slot when that word is on the page
// and steps as a straight-line word (its word joins the words compared on entry); a call, or
// any other, through the full step.
Rec decode_branch(uint32_t w, uint32_t pc, uint32_t at, const uint8_t *ram, Block &b, uint32_t &span) {
    Rec x = decode_word(w);
    x.kind = K_BRANCH;
    uint32_t op = w >> 26;
    if (op == 0x03 || (op == 0x00 && (w & 0x3F) == 0x09) || ((at + 4) & 0xFFFu) == 0) return x;
    uint32_t d = interp_step::rd32(ram + at + 4);
    if (d != 0 && (!straight_line(d) || (d >> 26) == 0x10)) return x;
    b.words[span++] = d;
    b.slot = d == 0 ? Rec{K_NOP, 0, 0, 0, 0, 0} : decode_word(d);
    if (op == 0x00) {
        x.kind = K_JR;
    } else if (op == 0x01) {
        switch ((w >> 16) & 31) {
        case 0x00: x.kind = K_BLTZ; break;
        case 0x01: x.kind = K_BGEZ; break;
        case 0x10: x.kind = K_BLTZAL; break;
        default: x.kind = K_BGEZAL; break;
        }
    } else if (op == 0x02) {
        x.kind = K_J;
        x.imm = ((w & 0x3FFFFFFu) << 2) | ((pc + 4) & 0xF0000000u);
    } else {
        static const Kind kBranch[4] = {K_BEQ, K_BNE, K_BLEZ, K_BGTZ};
        x.kind = kBranch[op - 4];
    }
    return x;
}

bool ensure_table() {
    if (s_blocks) return true;
    s_blocks = static_cast<Block *>(std::malloc(sizeof(Block) * kInterpBlockSlots));
    if (!s_blocks) return false;
    for (uint32_t i = 0; i < kInterpBlockSlots; i++) {
        s_blocks[i].pc = kEmpty;
        s_blocks[i].busy = 0;
    }
    return true;
}

// The run at pc (physical offset p) from RAM as it is now.
void decode(Block &b, uint32_t pc, uint32_t p) {
    const uint8_t *ram = interp_step::interp_ram();
    uint32_t n = 0, span = 0;
    while (n < kInterpBlockWords) {
        uint32_t at = p + 4 * n;
        if (n > 0 && (at & 0xFFFu) == 0) break;
        uint32_t w = interp_step::rd32(ram + at);
        b.words[span++] = w;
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
}

// True when every word of [p, p + 4n) has its executed-word bit (n <= 33).
bool words_marked(uint32_t p, uint32_t n) {
    uint32_t byte = p >> 5;
    if (byte + 8 > sizeof g_dirty_ram_exec_pc_bitmap) return false;
    uint64_t cells;
    std::memcpy(&cells, g_dirty_ram_exec_pc_bitmap + byte, 8);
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

// A branch or jump whose delay slot was decoded with it: exec_main's control transfer with
// the delay slot's step inline. Returns 1 (the transfer is taken or falls through to pc + 8).
template <bool kMark>
__attribute__((always_inline)) inline int exec_branch(CPUState *cpu, const Rec &x, const Rec &slot, uint32_t pc,
                                                      uint32_t writes) {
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
    default:   // K_JR
        timing_step_fields(cpu, x.rs, x.rt, x.rd, 5);
        if (a & 3) return address_error(cpu, pc, a, 4);
        taken = true;
        target = a;
        break;
    }
    // A write to code during the timing step may have replaced the decoded delay slot.
    if (__builtin_expect(g_dirty_ram_code_writes != writes, 0)) {
        delay_slot(cpu, pc + 4);
        if (g_unsupported_seen) return 1;
    } else {
        if (kMark) mark_executed(pc + 4);
        icache_step(cpu, pc + 4);
        exec_rec(cpu, slot, pc + 4);   // its result does not change the transfer
        g_dirty_ram_insns_run++;
    }
    cpu->pc = taken ? target : pc + 8;
    return 1;
}

// The step of each record, as interp_step::step runs that word (no kernel load-delay value
// is pending and none can be armed above the kernel area, so that part of the step is void).
template <bool kMark>
__attribute__((always_inline)) inline uint32_t run_records(CPUState *cpu, const Block &b, uint32_t pc, uint32_t n,
                                                           uint32_t *word, uint32_t *next, int *r) {
    using namespace interp_step;
    const uint32_t writes = g_dirty_ram_code_writes;
    const Rec *const first = b.recs, *const end = b.recs + n;
    for (const Rec *at = first;; pc += 4) {
        const Rec &x = *at;
        if (kMark) mark_executed(pc);
        icache_step(cpu, pc);
        int result;
        if (x.kind >= K_BRANCH) {
            // The last record: a call may continue elsewhere than pc + 4 without a transfer.
            uint32_t continuation = pc + 4;
            result = x.kind == K_BRANCH ? exec_word(cpu, pc, x.word, &continuation)
                                        : exec_branch<kMark>(cpu, x, b.slot, pc, writes);
            *word = x.word;
            *next = continuation;
            if (__builtin_expect(g_unsupported_seen, 0)) {   // the delay slot was refused
                *r = -1;
                return (uint32_t)(at - first) + 1;
            }
            g_dirty_ram_insns_run++;
            *r = result;
            return (uint32_t)(at - first) + 1;
        } else {
            result = exec_rec(cpu, x, pc);
        }
        g_dirty_ram_insns_run++;
        ++at;
        if (__builtin_expect(result != 0 || g_dirty_ram_code_writes != writes, 0) || at == end) {
            *word = x.word;
            *next = pc + 4;
            *r = result;
            return (uint32_t)(at - first);
        }
    }
}

}  // namespace

uint32_t interp_blocks_run(CPUState *cpu, uint32_t pc, uint32_t limit, uint32_t *word, uint32_t *next, int *r) {
    // Mirrors beyond the RAM size are never marked executed, so their stores cannot end a run.
    uint32_t p = pc & 0x1FFFFFFFu;
    if (__builtin_expect(p >= g_psx_ram_size || p < 0x10000 || (pc & 3) || limit == 0, 0)) return 0;
    if (__builtin_expect(!s_blocks, 0) && !ensure_table()) return 0;
    Block &b = s_blocks[(pc >> 2) & (kInterpBlockSlots - 1)];
    if (b.pc != pc || std::memcmp(b.words, interp_step::interp_ram() + p, 4 * b.span) != 0) {
        if (b.busy) return 0;   // still executing further out
        decode(b, pc, p);
    }
    uint32_t n = b.count < limit ? b.count : limit;
    if (n == 0) return 0;
    // Words not yet marked are marked as they run, as the full step does; a page whose words
    // are marked but whose page bit is clear would let stores to it pass unseen: step it.
    uint32_t page = p >> 12;
    bool page_marked = (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1u;
    bool need_mark = !words_marked(p, b.span < n + 1 ? b.span : n + 1);   // with a decoded delay slot
    if (!need_mark && !page_marked) return 0;
    g_unsupported_seen = 0;   // a word refused before this run is not this run's
    b.busy++;
    uint32_t ran = need_mark ? run_records<true>(cpu, b, pc, n, word, next, r)
                             : run_records<false>(cpu, b, pc, n, word, next, r);
    b.busy--;
    return ran;
}

void interp_blocks_free(void) {
    std::free(s_blocks);
    s_blocks = nullptr;
}

uint64_t interp_blocks_bytes(void) { return s_blocks ? (uint64_t)sizeof(Block) * kInterpBlockSlots : 0; }
