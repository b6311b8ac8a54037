// Compact register shadows: random instruction streams through the CPU hooks and the decoded
// runs' inline forms leave every reader (register, scalar, tag, debug and GTE reads, memory
// words, the store ring, checkpoints) the view it has when every record is written in full,
// and the one the CPU hooks alone give it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pgxp_cpu_inline.h"
#include "pgxp_test_fixture.h"

namespace {

constexpr uint32_t kBase = 0x80100000u;   // the words the streams load and store
// A power of two is not needed here, but the generator draws indexes below this count and run()
// turns an address back into an index with it, so both must use the same value. Sub-word offsets
// of 0 to 3 stay inside the chosen word.
constexpr uint32_t kWords = 16;
// A short list, so that results are soon read again as sources and shadows pass through chains of
// instructions. Register 0 is among them to cover writes that must not stick.
constexpr uint32_t kRegs[] = {0, 2, 3, 8, 9, 10, 11};

// Packs a MIPS register-form word: special(8, 9, 10, 0x21) gives 0x01095021. The shift amount is
// masked because make_stream passes whole random words for it, whose upper bits would otherwise
// spill into rd, rt and rs.
uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | (sa & 31) << 6 | fn;
}
// The immediate is cut to 16 bits since callers pass full words: 0xFFFF8000 goes in as 0x8000 and
// leaves the register and opcode fields alone.
uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); }

// A _DECODED kind carries the same instruction as its plain kind and differs only in the entry
// point run() takes, which is what lets one stream be replayed through the hooks alone.
enum Kind { ALU, ALU_DECODED, MULDIV, LOAD, LOAD_DECODED, STORE, STORE_DECODED, COP2, SEED, INVALIDATE, CHECKPOINT, LOOK };

struct Step {
    Kind kind;
    // r0 is the address for loads, stores, COP2 and SEED steps, and the choice between begin and
    // rollback for CHECKPOINT. r1 is the guest word that a COP2 or SEED step brings with it.
    uint32_t ins, r0, r1, r2, r3;   // the instruction and its values (what each kind needs)
    PGXPValue seed;
};

// One guest-side state the stream evolves, so that each hook sees the operands the guest would.
struct Guest {
    // Slots 32 and 33 of g are HI and LO, the numbering view() also reads the shadows by.
    // Everything starts at zero, so each replay of a stream computes the same operands.
    uint32_t g[34] = {}, mem[kWords] = {};
};

// Takes a and b in the order alu_operands() gives them, so for shifts a is the word of rt.
// Immediate forms take the immediate from the instruction and ignore b.
uint32_t alu_result(uint32_t ins, uint32_t a, uint32_t b) {
    const uint32_t op = ins >> 26, imm = ins & 0xFFFFu, simm = uint32_t(int32_t(int16_t(imm)));
    switch (op) {
    case 0x09: return a + simm;
    case 0x0A: return int32_t(a) < int32_t(simm);
    // The immediate is sign-extended first and then compared unsigned: 0xFFFF stands for
    // 0xFFFFFFFF, and every other word is below it.
    case 0x0B: return a < simm;
    case 0x0C: return a & imm;
    case 0x0D: return a | imm;
    case 0x0E: return a ^ imm;
    case 0x0F: return imm << 16;
    default: break;
    }
    const uint32_t sa = (ins >> 6) & 31;
    switch (ins & 0x3F) {
    case 0x00: return a << sa;
    case 0x02: return a >> sa;
    case 0x03: return uint32_t(int32_t(a) >> sa);
    // Register shifts use the low five bits, so an amount of 35 shifts by 3. Without the mask an
    // amount of 32 or more would be undefined in C++.
    case 0x04: return a << (b & 31);
    case 0x06: return a >> (b & 31);
    case 0x07: return uint32_t(int32_t(a) >> (b & 31));
    case 0x21: return a + b;
    case 0x23: return a - b;
    case 0x24: return a & b;
    case 0x25: return a | b;
    case 0x26: return a ^ b;
    case 0x27: return ~(a | b);
    case 0x2A: return int32_t(a) < int32_t(b);
    default: return a < b;   // 0x2B
    }
}

// The hook's operands: (rt, amount) for shifts, (rs, immediate) for immediate forms, else (rs, rt).
void alu_operands(const Guest &s, uint32_t ins, uint32_t *a, uint32_t *b) {
    const uint32_t rs = (ins >> 21) & 31, rt = (ins >> 16) & 31, fn = ins & 0x3F, op = ins >> 26;
    // Sign extension applies to these three only: 0xFFF0 becomes 0xFFFFFFF0 here and 0x0000FFF0
    // for the logical forms and LUI. The opcode must be tested before fn, which in an immediate
    // form is just the low bits of the immediate.
    if (op == 0x09 || op == 0x0A || op == 0x0B) {
        *a = s.g[rs];
        *b = uint32_t(int32_t(int16_t(ins & 0xFFFFu)));
    } else if (op) {
        *a = s.g[rs];
        *b = ins & 0xFFFFu;
    } else if (fn <= 0x03) {
        *a = s.g[rt];
        *b = (ins >> 6) & 31;
    } else if (fn <= 0x07) {
        *a = s.g[rt];
        *b = s.g[rs];
    } else {
        *a = s.g[rs];
        *b = s.g[rt];
    }
}

// The decoded forms as a steady pass runs them when it may (pgxp_steady), else as any other run.
template <PgxpAluClass C>
void decoded(uint32_t ins, uint32_t r, uint32_t a, uint32_t b) {
    const uint32_t rs = (ins >> 21) & 31, rt = (ins >> 16) & 31, rd = (ins >> 11) & 31;
    // Asked at each instruction, not once for a stream, so the form follows whatever state the
    // steps before have left.
    if (pgxp_steady()) pgxp_alu_decoded<C, true, true>(ins, &ins, rs, rt, rd, r, a, b);
    else pgxp_alu_decoded<C>(ins, &ins, rs, rt, rd, r, a, b);
}

// Picks the class from the encoding, as the class is a template argument. Opcodes come first,
// because fn means something only when the opcode is 0; AND, XOR and NOR are what is left for the
// last branch.
void run_alu(bool inline_form, uint32_t ins, uint32_t r, uint32_t a, uint32_t b, CPUState *cpu) {
    if (!inline_form) return psx_pgxp_alu(cpu, ins, r, a, b);
    const uint32_t op = ins >> 26, fn = ins & 0x3F;
    if (op == 0x09) decoded<PGXP_ALU_ADD_IMM>(ins, r, a, b);
    else if (op == 0x0A || op == 0x0B) decoded<PGXP_ALU_SET_IMM>(ins, r, a, b);
    else if (op >= 0x0C && op <= 0x0E) decoded<PGXP_ALU_LOGIC_IMM>(ins, r, a, b);
    else if (op == 0x0F) decoded<PGXP_ALU_LUI>(ins, r, a, b);
    else if (fn <= 0x07) decoded<PGXP_ALU_SHIFT>(ins, r, a, b);
    else if (fn == 0x21 || fn == 0x23) decoded<PGXP_ALU_ADD>(ins, r, a, b);
    else if (fn == 0x25) decoded<PGXP_ALU_OR>(ins, r, a, b);
    else if (fn == 0x2A || fn == 0x2B) decoded<PGXP_ALU_SET>(ins, r, a, b);
    else decoded<PGXP_ALU_LOGIC>(ins, r, a, b);
}

// All random choices are made here and none in run(), so the same steps can be replayed under
// different settings. Of 100 draws about 40 are ALU steps, 5 HI/LO work, 15 loads, 15 stores, 10
// COP2, 7 seeds, 2 invalidations, 2 checkpoint steps and 4 looks.
std::vector<Step> make_stream(std::mt19937 &rng, size_t n) {
    // Half of the drawn words come from this list, since uniform draws would seldom reach the
    // borders: 0x0000FFFF + 1 carries into the upper half, and 0x7FFFFFFF + 1 turns the sign.
    constexpr uint32_t kEdges[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x0000FFFFu, 0xFFFF0000u,
                                   0x00008000u, 0x00010000u, 0x00000400u, 0x00120034u, 0xFFF9FFF0u};
    auto value = [&] { return rng() % 2 ? kEdges[rng() % (sizeof kEdges / 4)] : uint32_t(rng()); };
    auto reg = [&] { return kRegs[rng() % (sizeof kRegs / 4)]; };
    constexpr uint32_t kFns[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
    constexpr uint32_t kOps[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    std::vector<Step> out;
    for (size_t i = 0; i < n; i++) {
        Step s{};
        const uint32_t pick = rng() % 100, at = kBase + 4 * (rng() % kWords);
        if (pick < 40) {
            s.kind = rng() % 3 ? ALU_DECODED : ALU;
            const uint32_t imm = rng() % 2 ? value() : rng();
            // One shift amount in four is forced to 16, the one that moves a whole half onto the
            // other; a uniform draw would give it once in 32.
            s.ins = rng() % 3 == 0 ? immediate(kOps[rng() % 7], reg(), reg(), imm)
                                   : special(reg(), reg(), reg(), kFns[rng() % 14], rng() % 4 ? rng() : 16);
        } else if (pick < 45) {
            // MULT, MULTU, DIV, DIVU, or MFHI, MFLO, MTHI, MTLO.
            const uint32_t fn = rng() % 2 ? 0x18 + rng() % 4 : 0x10 + rng() % 4;
            // The HI and LO moves stay of kind ALU because they go through the ALU hook; run()
            // picks them out by function number before it computes a result. They are never marked
            // decoded.
            s.kind = fn >= 0x18 ? MULDIV : ALU;
            s.ins = special(reg(), reg(), fn >= 0x18 ? 0 : reg(), fn);
        } else if (pick < 60) {
            constexpr uint32_t kLoads[] = {0x23, 0x23, 0x21, 0x25, 0x20, 0x24, 0x22, 0x26};
            const uint32_t op = kLoads[rng() % 8];
            // Of the loads only LW has a decoded form here, so the other widths must keep the
            // plain kind.
            s.kind = op == 0x23 && rng() % 2 ? LOAD_DECODED : LOAD;
            s.ins = immediate(op, 0, reg(), 0);
            // Words are aligned, halves fall on offset 0 or 2, and bytes and the unaligned pair
            // LWL and LWR on any of 0 to 3. The address reaches the hooks through r0, not through
            // the base register and offset of the instruction.
            s.r0 = op == 0x23 ? at : at + (op == 0x21 || op == 0x25 ? 2 * (rng() % 2) : rng() % 4);
        } else if (pick < 75) {
            constexpr uint32_t kStores[] = {0x2B, 0x2B, 0x29, 0x28, 0x2A, 0x2E};
            const uint32_t op = kStores[rng() % 6];
            s.kind = op == 0x2B && rng() % 2 ? STORE_DECODED : STORE;
            s.ins = immediate(op, 0, reg(), 0);
            s.r0 = op == 0x2B ? at : at + (op == 0x29 ? 2 * (rng() % 2) : rng() % 4);
        } else if (pick < 85) {
            // MFC2, CFC2, MTC2, CTC2 of the screen and data registers; LWC2, SWC2.
            const uint32_t form = rng() % 6, rd = rng() % 2 ? 12 + rng() % 3 : rng() % 32;
            s.kind = COP2;
            // Forms 0 to 3 put 0, 2, 4 and 6 in the rs field: MFC2, CFC2, MTC2 and CTC2. That is
            // why run() can tell the direction of a move by comparing the field with 4.
            if (form < 4) s.ins = 0x12u << 26 | (2 * form) << 21 | reg() << 16 | rd << 11;
            else s.ins = (form == 4 ? 0x32u : 0x3Au) << 26 | rd << 16;
            s.r0 = at;
            s.r1 = value();
        } else if (pick < 92) {
            // A shadow in memory for later loads: exact halves, sub-pixel, with depth, or stale.
            s.kind = SEED;
            s.r0 = at;
            const uint32_t w = value();
            const uint16_t halves = uint16_t(1 + rng() % 3);
            // An exact shadow holds each half of its word in the upper 16 bits of a coordinate:
            // 0x00120034 gives x = 0x00340000 and y = 0x00120000. A half whose flag is not set is
            // left at 0.
            s.seed = pgxp_shadow(w, (halves & PGXP_FLAG_X) ? int32_t(w << 16) : 0,
                                 (halves & PGXP_FLAG_Y) ? int32_t(w & 0xFFFF0000u) : 0, halves);
            switch (rng() % 4) {
            // Shifts x by -0x10000 to +0xFFFF, from one whole unit down to just under one up. The
            // sum is done unsigned because signed overflow would be undefined.
            case 0: s.seed.x = int32_t(uint32_t(s.seed.x) + uint32_t(rng() % 0x20000) - 0x10000u); break;   // wraps
            case 1: s.seed.flags |= PGXP_FLAG_Z; s.seed.z = uint16_t(1 + rng() % 4000); break;
            // Generation 0 marks the shadow stale. run() keeps that zero and replaces any other
            // generation with the current one.
            case 2: s.seed.generation = 0; break;
            default: break;
            }
            // One time in three the guest word is drawn anew, so a later load can meet a shadow
            // keyed to some other word than the one in memory.
            s.r1 = rng() % 3 ? w : value();   // the guest word there
        } else if (pick < 94) {
            s.kind = INVALIDATE;
        } else if (pick < 96) {
            s.kind = CHECKPOINT;
            s.r0 = rng() % 2;   // 1 begins, 0 rolls back
        } else {
            s.kind = LOOK;
        }
        s.r2 = value();   // a fresh register word for a load's destination in CPU state
        out.push_back(s);
    }
    return out;
}

// Every reader's view of the PGXP state, in bytes.
std::vector<uint8_t> view(void) {
    // Two states are alike for the test when these byte strings are equal, so the order and number
    // of bytes added must not depend on the state being looked at.
    std::vector<uint8_t> v;
    auto add = [&](const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        v.insert(v.end(), b, b + n);
    };
    for (uint32_t r = 0; r < 34; r++) {
        PGXPValue s;
        PgxpScalar sc;
        uint8_t tag;
        EXPECT_TRUE(pgxp_test_get_reg(r, &s) && pgxp_test_get_scalar(r, &sc) && pgxp_test_get_tag(r, &tag));
        add(&s, sizeof s);
        // The scalar goes in field by field, which keeps out any padding. Its double is compared
        // as bytes, so 0.0 and -0.0 differ while identical NaNs match.
        add(&sc.value, 8);
        add(&sc.word, 4);
        add(&sc.generation, 4);
        add(&tag, 1);
        // Cleared before the call, so an output it does not write adds the same zero bytes to
        // every view.
        int32_t cur = 0, val = 0, flags = 0, x = 0, y = 0;
        int16_t z = 0;
        pgxp_debug_shadow(1, r, &cur, &val, &flags, &x, &y, &z);
        for (int32_t f : {cur, val, flags, x, y, int32_t(z)}) add(&f, 4);
    }
    for (int32_t ctrl = 0; ctrl < 2; ctrl++)
        for (uint32_t r = 0; r < 32; r++) {
            PGXPValue s;
            PgxpScalar sc;
            pgxp_test_get_gte(ctrl, r, &s, &sc);
            add(&s, sizeof s);
            add(&sc.value, 8);
            add(&sc.word, 4);
            add(&sc.generation, 4);
        }
    for (uint32_t i = 0; i < kWords; i++) {
        PGXPValue s{};
        pgxp_test_get_word(kBase + 4 * i, &s);
        add(&s, sizeof s);
    }
    return v;
}

// The store ring's entries after `from`, but for their sequence numbers.
std::vector<uint8_t> ring_since(uint64_t from) {
    PgxpStoreEvent *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t end = pgxp_store_ring(&ring, &cap);
    std::vector<uint8_t> v;
    // A sequence number finds its slot by masking, which needs a capacity that is a power of two:
    // with 4 slots, entry 6 is in slot 2. The result is whole only if no more than cap entries
    // were added since `from`, as later ones reuse the slots.
    for (uint64_t s = from; ring && s < end; s++) {
        PgxpStoreEvent e = ring[s & (cap - 1)];
        // Cleared in the copy, not in the ring. Replays append to the same ring one after the
        // other, so their numbers differ even when the stores are alike.
        e.seq = 0;
        const auto *b = reinterpret_cast<const uint8_t *>(&e);
        v.insert(v.end(), b, b + sizeof e);
    }
    return v;
}

// Runs the stream from a wiped state; `full` writes every record out after each step, as the
// hooks did before register shadows were held compactly. Returns the views at each LOOK and at
// the end, and the store ring.
// full: every record is written in full after each step; hooks: the decoded kinds run through
// the CPU hooks instead.
std::vector<std::vector<uint8_t>> run(const std::vector<Step> &stream, bool cpu_mode, bool full, CPUState *cpu,
                                      bool hooks = false) {
    pgxp_set_cpu_mode(cpu_mode);
    // The last generation before the wrap, so that the next call wipes what an earlier run left
    // and numbering restarts. Views contain generations; without a common start, equal shadows of
    // two runs would compare as different.
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_invalidate_all();   // wraps: every shadow wiped, generation 1
    PgxpStoreEvent *ring = nullptr;
    uint32_t cap = 0;
    // The ring is not emptied between runs, so the position is noted here and only entries from it
    // on are returned.
    const uint64_t ring_from = pgxp_store_ring(&ring, &cap);
    Guest st;
    int open = 0;
    std::vector<std::vector<uint8_t>> views;
    for (const Step &s : stream) {
        const uint32_t rt = (s.ins >> 16) & 31, rs = (s.ins >> 21) & 31, w = (s.r0 - kBase) / 4 % kWords;
        switch (s.kind) {
        case ALU:
        case ALU_DECODED: {
            const uint32_t fn = s.ins & 0x3F;
            if (!(s.ins >> 26) && fn >= 0x10 && fn <= 0x13) {
                // The moves of HI and LO.
                const uint32_t dst = fn == 0x11 ? 32 : fn == 0x13 ? 33 : (s.ins >> 11) & 31;
                const uint32_t r = fn == 0x10 ? st.g[32] : fn == 0x12 ? st.g[33] : st.g[rs];
                // A move hands its word to the hook as both result and first operand. It takes
                // this path in every run, whatever the inline setting.
                psx_pgxp_alu(cpu, s.ins, r, r, 0);
                st.g[dst] = r;
                break;
            }
            uint32_t a, b;
            alu_operands(st, s.ins, &a, &b);
            const uint32_t r = alu_result(s.ins, a, b);
            run_alu(s.kind == ALU_DECODED && !hooks, s.ins, r, a, b, cpu);
            st.g[s.ins >> 26 ? rt : (s.ins >> 11) & 31] = r;
            break;
        }
        case MULDIV: {
            const uint32_t a = st.g[rs], b = st.g[rt], fn = s.ins & 0x3F;
            uint32_t hi, lo;
            if (fn <= 0x19) {
                // MULT widens with sign and MULTU without: 0xFFFFFFFF times 2 leaves HI at
                // 0xFFFFFFFF for the first and at 1 for the second, with LO 0xFFFFFFFE in both.
                const uint64_t p = fn == 0x18 ? uint64_t(int64_t(int32_t(a)) * int32_t(b)) : uint64_t(a) * b;
                hi = uint32_t(p >> 32);
                lo = uint32_t(p);
            } else if (b == 0) {
                // Division by zero does not trap on this CPU: HI keeps the dividend and LO becomes
                // 0xFFFFFFFF, or 1 for a negative dividend of DIV. This must be caught before the
                // C++ divisions below, where it would be undefined.
                hi = a;
                lo = fn == 0x1A && int32_t(a) < 0 ? 1 : 0xFFFFFFFFu;
            } else if (fn == 0x1A && a == 0x80000000u && b == 0xFFFFFFFFu) {
                // The quotient 2147483648 does not fit a signed word, so this case too has to come
                // before the signed division.
                hi = 0;
                lo = a;
            } else if (fn == 0x1A) {
                hi = uint32_t(int32_t(a) % int32_t(b));
                lo = uint32_t(int32_t(a) / int32_t(b));
            } else {
                hi = a % b;
                lo = a / b;
            }
            psx_pgxp_muldiv(cpu, s.ins, hi, lo, a, b);
            st.g[32] = hi;
            st.g[33] = lo;
            break;
        }
        case LOAD:
        case LOAD_DECODED: {
            const uint32_t op = s.ins >> 26, word = st.mem[w], sh = (s.r0 & 3) * 8;
            uint32_t v;
            switch (op) {
            case 0x20: v = uint32_t(int32_t(int8_t(word >> sh))); break;
            case 0x24: v = (word >> sh) & 0xFF; break;
            case 0x21: v = uint32_t(int32_t(int16_t(word >> sh))); break;
            case 0x25: v = (word >> sh) & 0xFFFF; break;
            // Fills the register from the top: at offset 1, memory 0x11223344 over register
            // 0xAABBCCDD gives 0x3344CCDD.
            case 0x22: v = (st.g[rt] & (0x00FFFFFFu >> sh)) | word << (24 - sh); break;   // LWL
            // Fills it from the bottom: with the same words and offset the result is 0xAA112233.
            case 0x26: v = (st.g[rt] & ~(0xFFFFFFFFu >> sh)) | word >> sh; break;        // LWR
            default: v = word; break;
            }
            if (s.kind != LOAD_DECODED || hooks) psx_pgxp_load(cpu, s.ins, s.r0, v);
            else if (pgxp_steady()) pgxp_load_word_decoded<true, true>(cpu, s.ins, rt, s.r0, v);
            else pgxp_load_word_decoded(cpu, s.ins, rt, s.r0, v);
            if (rt) st.g[rt] = v;
            break;
        }
        case STORE:
        case STORE_DECODED: {
            const uint32_t op = s.ins >> 26, sh = (s.r0 & 3) * 8, v = st.g[rt];
            uint32_t &word = st.mem[w];
            switch (op) {
            case 0x28: word = (word & ~(0xFFu << sh)) | (v & 0xFF) << sh; break;
            case 0x29: word = (word & ~(0xFFFFu << sh)) | (v & 0xFFFF) << sh; break;
            // At offset 1, register 0xAABBCCDD over memory 0x11223344 leaves 0x1122AABB here, and
            // 0xBBCCDD44 for SWR.
            case 0x2A: word = (word & ~(0xFFFFFFFFu >> (24 - sh))) | v >> (24 - sh); break;   // SWL
            case 0x2E: word = (word & ~(0xFFFFFFFFu << sh)) | v << sh; break;                // SWR
            default: word = v; break;
            }
            // Byte and half stores hand the hook just the part stored, SW the register, and SWL
            // and SWR the merged memory word. `word` must therefore already be updated by the
            // switch above.
            const uint32_t hooked = op == 0x28 ? v & 0xFF : op == 0x29 ? v & 0xFFFF : op == 0x2B ? v : word;
            if (s.kind != STORE_DECODED || hooks) psx_pgxp_store(cpu, s.ins, s.r0, hooked);
            else if (pgxp_steady()) pgxp_store_word_decoded<true, true, true>(cpu, s.ins, rt, s.r0, hooked);
            else pgxp_store_word_decoded(cpu, s.ins, rt, s.r0, hooked);
            break;
        }
        case COP2: {
            const uint32_t op = s.ins >> 26, move = (s.ins >> 21) & 31;
            if (op == 0x12 && move >= 4) {
                psx_pgxp_cop2(cpu, s.ins, st.g[rt], 0);   // MTC2, CTC2: the register's word
            } else if (op == 0x12) {
                psx_pgxp_cop2(cpu, s.ins, s.r1, 0);   // MFC2, CFC2
                if (rt) st.g[rt] = s.r1;
            } else {
                psx_pgxp_cop2(cpu, s.ins, st.mem[w], s.r0);
                if (op == 0x3A) st.mem[w] = s.r1;
            }
            break;
        }
        case SEED: {
            PGXPValue seed = s.seed;
            // Filled in now because the stream is built before any run, and invalidations inside
            // it move the generation on.
            if (seed.generation) seed.generation = pgxp_test_generation();
            pgxp_test_seed_word(s.r0, &seed);
            st.mem[w] = s.r1;
            break;
        }
        case INVALIDATE: pgxp_invalidate_all(); break;
        case CHECKPOINT:
            // At most one checkpoint is open at a time; a begin while one is open and a rollback
            // without one do nothing.
            if (s.r0 && !open) {
                pgxp_checkpoint_begin();
                open = 1;
            } else if (!s.r0 && open) {
                // The guest's own registers and memory are not rolled back, so the steps after
                // this can meet shadows that belong to older words.
                pgxp_checkpoint_rollback();
                open = 0;
            }
            break;
        case LOOK: views.push_back(view()); break;
        }
        // Undoes any write a step made to register 0, so the next operands see it as zero.
        st.g[0] = 0;
        if (full) pgxp_regs_full();
    }
    // Closed before the last view, which thus shows the state after rollback, and so that no
    // checkpoint stays open into the next run.
    if (open) pgxp_checkpoint_rollback();
    views.push_back(view());
    views.push_back(ring_since(ring_from));
    return views;
}

TEST_F(PgxpMachine, CompactRegistersLeaveEveryReaderTheFullView) {
    // One generator feeds all streams, so each differs. C++ leaves the order of argument
    // evaluation open, so the streams repeat within one build but may differ between compilers.
    std::mt19937 rng(0x5EEDC0DEu);
    size_t looks = 0;
    uint32_t compact_seen = 0;
    for (int stream = 0; stream < 60; stream++) {
        const bool cpu_mode = stream % 2;
        enable(cpu_mode);
        // With CPU mode on odd streams and this on every third, any six streams in a row cover all
        // four combinations.
        pgxp_set_preserve_projection(stream % 3 == 0);
        const std::vector<Step> steps = make_stream(rng, 400);
        const auto compact = run(steps, cpu_mode, false, &cpu);
        // Must be counted before the next run changes the flags. run() ends with a view of every
        // register, so a flag still set means that reading did not expand the record.
        for (uint32_t r = 0; r < 34; r++) compact_seen += s_pgxp.cpu_compact[r];
        const auto full = run(steps, cpu_mode, true, &cpu);
        // Differs from `full` only in its entry points, so a mismatch here points at the inline
        // forms, while one between `compact` and `full` points at the compact records.
        const auto hooked = run(steps, cpu_mode, true, &cpu, true);
        ASSERT_EQ(compact.size(), full.size());
        ASSERT_EQ(hooked.size(), full.size());
        for (size_t i = 0; i < compact.size(); i++) {
            ASSERT_EQ(compact[i].size(), full[i].size()) << "stream " << stream << " view " << i;
            ASSERT_EQ(std::memcmp(compact[i].data(), full[i].data(), compact[i].size()), 0)
                << "stream " << stream << " view " << i << " of " << compact.size();
            ASSERT_EQ(hooked[i], full[i]) << "decoded forms against the hooks: stream " << stream << " view " << i;
        }
        looks += compact.size();
    }
    // Each stream adds two entries at its end, 120 in all, so passing this takes more than 180
    // LOOK steps in the middle of streams.
    EXPECT_GT(looks, 300u);
    EXPECT_EQ(compact_seen, 0u) << "a reader left a register compact";
}

// A store a steady pass notes in short form keeps the trace sources it was noted under (none)
// when sources are installed before the ring is read; later stores take the sources.
TEST_F(PgxpMachine, ShortStoresKeepTheTraceSourcesTheyWereNotedUnder) {
    enable(true);
    ASSERT_TRUE(pgxp_steady());
    const uint32_t addiu = immediate(0x09, 0, 8, 5), sw = immediate(0x2B, 0, 8, 0);
    pgxp_alu_decoded<PGXP_ALU_ADD_IMM, true, true>(addiu, &addiu, 0, 8, 0, 5, 0, 5);
    // Stores the same 5 the ADDIU has just put in register 8; the entry's src_live is expected to
    // be 1 for it.
    pgxp_store_word_decoded<true, true, true>(&cpu, sw, 8, kBase, 5);
    const uint32_t pc = 0x80012340;
    const int32_t frame = 77;
    pgxp_set_trace_sources(&pc, &frame);
    EXPECT_FALSE(pgxp_steady());
    pgxp_store_word_decoded(&cpu, sw, 8, kBase + 4, 5);
    // The sources point at locals of this test, so they are taken out before it returns. The
    // second entry is still expected to show their values.
    pgxp_set_trace_sources(nullptr, nullptr);
    PgxpStoreEvent *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t end = pgxp_store_ring(&ring, &cap);
    ASSERT_TRUE(ring);
    // `end` is the number the next store would get, so the last two stores are at end - 2 and end
    // - 1.
    const PgxpStoreEvent &a = ring[(end - 2) & (cap - 1)], &b = ring[(end - 1) & (cap - 1)];
    EXPECT_EQ(a.seq, end - 2);
    EXPECT_EQ(a.address, kBase);
    EXPECT_EQ(a.value, 5u);
    EXPECT_EQ(a.reg, 8);
    EXPECT_EQ(a.src_live, 1);
    EXPECT_EQ(a.pc, 0u);
    EXPECT_EQ(a.frame, 0u);
    EXPECT_EQ(b.address, kBase + 4);
    EXPECT_EQ(b.pc, pc);
    EXPECT_EQ(b.frame, 77u);
}

// The plain paths do leave compact records between readers, and each reader expands them.
TEST_F(PgxpMachine, PlainPathsWriteCompactRecords) {
    enable(true);
    const uint32_t lui = immediate(0x0F, 0, 8, 0x1234), ori = immediate(0x0D, 8, 9, 0x0056);
    pgxp_alu_decoded<PGXP_ALU_LUI>(lui, &lui, 0, 8, 0, 0x12340000u, 0, 0);
    pgxp_alu_decoded<PGXP_ALU_LOGIC_IMM>(ori, &ori, 8, 9, 0, 0x12340056u, 0x12340000u, 0x56);
    // Looks at the flags directly, because reading the registers through the test accessors would
    // already expand them.
    EXPECT_EQ(s_pgxp.cpu_compact[8], 1);
    EXPECT_EQ(s_pgxp.cpu_compact[9], 1);
    PGXPValue v;
    ASSERT_TRUE(pgxp_test_get_reg(8, &v));
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, int32_t(0x12340000u));
    // The zero lower half counts as known too: LUI fixes all 32 bits, so both flags are set
    // although x is 0.
    EXPECT_EQ(v.flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    ASSERT_TRUE(pgxp_test_get_reg(9, &v));
    EXPECT_EQ(v.x, 0x56 << 16);
    EXPECT_EQ(v.y, int32_t(0x12340000u));
    EXPECT_EQ(v.generation, pgxp_test_generation());
    EXPECT_EQ(s_pgxp.cpu_compact[9], 0);
}

}  // namespace
