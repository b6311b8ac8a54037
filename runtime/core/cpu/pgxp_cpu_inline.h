// The CPU hooks' register writers and plain paths, inline: what a rule writes when its sources'
// tags say that the full rule can take nothing from them, and the word load and store without
// a checkpoint open. The hooks (pgxp_cpu.cpp) run them first; the interpreter's decoded runs,
// which know each word's class and fields where they decode, run them in place and call the
// full rules out of line. Guest thread only.
#pragma once
#include <cstdint>
#include <cstring>

#include "pgxp_internal.h"

#define PGXP_INLINE [[gnu::always_inline]] inline

// A stretch of guest instructions that can change none of PGXP's session state may run the
// hooks' steady instance (kSteady) while pgxp_steady holds at its start: PGXP active in CPU
// mode, no checkpoint open, the memory shadow, the store ring and its short form present, no
// trace source installed.
PGXP_INLINE bool pgxp_steady() {
    return g_pgxp_active && s_pgxp.cpu_mode && !s_pgxp.journaling && s_pgxp.memory && s_pgxp.store_ring &&
           s_pgxp.store_short && !s_pgxp.traced;
}
template <bool kSteady>
PGXP_INLINE bool pgxp_cpu_mode_on() {
    return kSteady || s_pgxp.cpu_mode;
}

// The ALU hook by instruction class.
enum PgxpAluClass : int {
    PGXP_ALU_ADD,         // ADD, ADDU, SUB, SUBU
    PGXP_ALU_LOGIC,       // AND, XOR, NOR
    PGXP_ALU_OR,
    PGXP_ALU_SHIFT,       // SLL, SRL, SRA, SLLV, SRLV, SRAV
    PGXP_ALU_SET,         // SLT, SLTU
    PGXP_ALU_ADD_IMM,     // ADDI, ADDIU
    PGXP_ALU_LOGIC_IMM,   // ANDI, ORI, XORI
    PGXP_ALU_SET_IMM,     // SLTI, SLTIU
    PGXP_ALU_LUI,
};

// The full rules of class C (not SET, SET_IMM or LUI, which are always plain) for a destination
// other than 0 whose plain path did not apply.
template <PgxpAluClass C>
void pgxp_alu_rules(uint32_t ins, uint32_t dst, uint32_t result, uint32_t a, uint32_t b);

// CPU register writers keep the tags of pgxp_internal.h true. Register 0 is never written, so
// its tag stays 0. The full writers (set, empty, made) clear the compact mark; the plain paths'
// writers leave compact records, and only the plain paths read one unexpanded (its value,
// flags and generation).
PGXP_INLINE uint8_t pgxp_shadow_tag(const PGXPValue &v) {
    if (pgxp_carries_nothing(v)) return 0;
    uint8_t tag = PGXP_TAG_LIVE;
    if ((v.flags & (PGXP_FLAG_X | PGXP_FLAG_Y)) == (PGXP_FLAG_X | PGXP_FLAG_Y)) tag |= PGXP_TAG_XY;
    if (pgxp_current(v) && pgxp_exact_fields(v.value, v.x, v.y, v.flags)) tag |= PGXP_TAG_EXACT;
    return tag;
}
PGXP_INLINE void pgxp_reg_set(uint32_t r, const PGXPValue &v) {
    if (!r) return;
    s_pgxp.cpu[r] = v;
    s_pgxp.cpu_compact[r] = 0;
    s_pgxp.cpu_tag[r] = uint8_t((s_pgxp.cpu_tag[r] & PGXP_TAG_SCALAR) | pgxp_shadow_tag(v));
}
PGXP_INLINE void pgxp_reg_empty(uint32_t r, uint32_t value) {
    pgxp_write_empty(&s_pgxp.cpu[r], value);
    s_pgxp.cpu_compact[r] = 0;
    s_pgxp.cpu_tag[r] &= PGXP_TAG_SCALAR;
}
PGXP_INLINE void pgxp_reg_empty_compact(uint32_t r, uint32_t value) {
    pgxp_reg_compact(r, value, 0);
    s_pgxp.cpu_tag[r] &= PGXP_TAG_SCALAR;
}
PGXP_INLINE void pgxp_reg_scalar_stale(uint32_t r) {
    s_pgxp.cpu_s[r].generation = 0;
    s_pgxp.cpu_tag[r] &= uint8_t(~PGXP_TAG_SCALAR);
}
PGXP_INLINE void pgxp_reg_scalar_set(uint32_t r, double value, uint32_t word) {
    s_pgxp.cpu_s[r] = PgxpScalar{value, word, s_pgxp.generation};
    s_pgxp.cpu_tag[r] |= PGXP_TAG_SCALAR;
}

PGXP_INLINE void pgxp_reg_scalar_result(uint32_t dst, bool ok, double value, uint32_t result) {
    if (ok) pgxp_reg_scalar_set(dst, value, result);
    else pgxp_reg_scalar_stale(dst);
}

// Inside a steady pass: register r's shadow is empty for value and its scalar stale
// (kDeferEmpty) or its integer value (kDeferInteger), written when it settles (pgxp_internal.h).
// Its tag alone says so: one byte and the word.
PGXP_INLINE void pgxp_reg_defer(uint32_t r, uint32_t value, uint8_t kind) {
    s_pgxp.cpu_deferred[r] = value;
    s_pgxp.cpu_tag[r] = kind;
}
// Likewise, a shadow whose valid halves (flags X and Y, at least one) are value's own, with a
// stale scalar.
PGXP_INLINE void pgxp_reg_defer_exact(uint32_t r, uint32_t value, uint16_t flags) {
    s_pgxp.cpu_deferred[r] = value;
    const uint16_t xy = PGXP_FLAG_X | PGXP_FLAG_Y;
    s_pgxp.cpu_tag[r] = uint8_t(PGXP_TAG_DEFERRED | PGXP_TAG_LIVE | PGXP_TAG_EXACT | (flags == xy ? PGXP_TAG_XY : 0) |
                                flags << kPgxpTagDeferShift);
}
// Whether a tag says that its register carries nothing the rules could take: nothing at all, or
// deferred empty.
PGXP_INLINE bool pgxp_tag_nothing(uint8_t tag) { return (tag & uint8_t(~PGXP_TAG_DEFERRED)) == 0; }
// The word and flags of an exact live register's shadow: its record's, or those it was deferred
// with.
PGXP_INLINE void pgxp_exact_view(uint32_t r, uint32_t *value, uint16_t *flags) {
    const uint8_t tag = s_pgxp.cpu_tag[r];
    if (tag & PGXP_TAG_DEFERRED) {
        *value = s_pgxp.cpu_deferred[r];
        *flags = (tag >> kPgxpTagDeferShift) & (PGXP_FLAG_X | PGXP_FLAG_Y);
    } else {
        *value = s_pgxp.cpu[r].value;
        *flags = s_pgxp.cpu[r].flags;
    }
}

// The CPU-mode view of a source whose tags say it carries no shadow: its scalar, when current
// for the word w.
PGXP_INLINE bool pgxp_scalar_only_view(uint32_t r, uint32_t w, double *out) {
    if (!(s_pgxp.cpu_tag[r] & PGXP_TAG_SCALAR)) return false;
    if (s_pgxp.cpu_tag[r] == kDeferInteger) {
        if (s_pgxp.cpu_deferred[r] != w) return false;
        *out = double(int32_t(w));
        return true;
    }
    const PgxpScalar &s = s_pgxp.cpu_s[r];
    if (!pgxp_scalar_current(s) || s.word != w) return false;
    *out = s.value;
    return true;
}

// Whether two doubles have the same bits (so -0 differs from 0).
PGXP_INLINE bool pgxp_same_double(double p, double q) {
    uint64_t u, w;
    std::memcpy(&u, &p, 8);
    std::memcpy(&w, &q, 8);
    return u == w;
}

// Whether a + b (a - b when sub) fits 32 signed bits.
PGXP_INLINE bool pgxp_add_fits(bool sub, uint32_t a, uint32_t b) {
    int32_t r;
    return !(sub ? __builtin_sub_overflow(int32_t(a), int32_t(b), &r) : __builtin_add_overflow(int32_t(a), int32_t(b), &r));
}

// The scalar value of ADD, ADDU, SUB, SUBU (CPU mode) through the sources' views: an operand
// without a view counts with its integer value. False: the destination's scalar is stale.
template <typename View>
PGXP_INLINE bool pgxp_add_view(bool sub, uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, uint32_t b, View view,
                               double *out) {
    double va = 0, vb = 0;
    const bool ha = view(rs, a, &va), hb = view(rt, b, &vb);
    if (!ha && !hb) return false;
    if (!ha) va = rs ? int32_t(a) : 0;
    if (!hb) vb = rt ? int32_t(b) : 0;
    const int64_t wide = sub ? int64_t(int32_t(a)) - int32_t(b) : int64_t(int32_t(a)) + int32_t(b);
    *out = sub ? va - vb : va + vb;
    return wide == int64_t(int32_t(result));
}

// The same, after the destination's shadow is written.
template <typename View>
PGXP_INLINE void pgxp_add_scalar(bool sub, uint32_t rs, uint32_t rt, uint32_t dst, uint32_t result, uint32_t a,
                                 uint32_t b, View view) {
    double v = 0;
    const bool ok = pgxp_add_view(sub, rs, rt, result, a, b, view, &v);
    pgxp_reg_scalar_result(dst, ok, v, result);
}

// A shadow made by a rule (no projection). x, y and z are non-zero only under their flags.
PGXP_INLINE void pgxp_reg_made(uint32_t dst, uint32_t result, int32_t x, int32_t y, uint16_t flags, uint16_t z = 0) {
    pgxp_write_made(&s_pgxp.cpu[dst], result, x, y, z, flags);
    s_pgxp.cpu_compact[dst] = 0;
    uint8_t tag = s_pgxp.cpu_tag[dst] & PGXP_TAG_SCALAR;
    if (flags) tag |= PGXP_TAG_LIVE | (pgxp_exact_fields(result, x, y, flags) ? PGXP_TAG_EXACT : 0);
    if ((flags & (PGXP_FLAG_X | PGXP_FLAG_Y)) == (PGXP_FLAG_X | PGXP_FLAG_Y)) tag |= PGXP_TAG_XY;
    s_pgxp.cpu_tag[dst] = tag;
}
// A shadow whose valid halves (flags X and Y at most) are the result's own, compact.
PGXP_INLINE void pgxp_reg_exact(uint32_t dst, uint32_t result, uint16_t flags) {
    pgxp_reg_compact(dst, result, flags);
    uint8_t tag = s_pgxp.cpu_tag[dst] & PGXP_TAG_SCALAR;
    if (flags) tag |= PGXP_TAG_LIVE | PGXP_TAG_EXACT;
    if (flags == (PGXP_FLAG_X | PGXP_FLAG_Y)) tag |= PGXP_TAG_XY;
    s_pgxp.cpu_tag[dst] = tag;
}

// The destination gets an empty shadow and, in CPU mode, a stale scalar: what every rule
// gives when no source register carries anything (all its tags clear).
template <bool kSteady = false>
PGXP_INLINE void pgxp_reg_nothing(uint32_t dst, uint32_t result) {
    if constexpr (kSteady) return pgxp_reg_defer(dst, result, kDeferEmpty);
    pgxp_reg_compact(dst, result, 0);
    if (pgxp_cpu_mode_on<kSteady>()) {
        s_pgxp.cpu_s[dst].generation = 0;
        s_pgxp.cpu_tag[dst] = 0;
    } else {
        s_pgxp.cpu_tag[dst] &= PGXP_TAG_SCALAR;
    }
}

// The halves the bitwise rule takes from an exact live operand s with guest word w for the
// result r: each that is valid for w and whose 11-bit coordinate field passes through, which
// then moves to r's own half.
PGXP_INLINE uint16_t pgxp_exact_halves(uint32_t value, uint16_t valid, uint32_t w, uint32_t r) {
    const uint32_t keyed = value ^ w, field = r ^ w;
    const uint32_t x = ((keyed & 0xFFFFu) | (field & 0x7FFu)) == 0;
    const uint32_t y = (keyed <= 0xFFFFu) & ((field & 0x07FF0000u) == 0);
    return uint16_t(valid & (x * PGXP_FLAG_X | y * PGXP_FLAG_Y));
}
// In a steady pass a deferred operand's word is the guest's word w, so its halves key on w.
template <bool kSteady = false>
PGXP_INLINE uint16_t pgxp_operand_halves(uint32_t r, uint32_t w, uint32_t result) {
    const uint8_t tag = s_pgxp.cpu_tag[r];
    if (!(tag & PGXP_TAG_LIVE)) return 0;
    if (kSteady && (tag & PGXP_TAG_DEFERRED))
        return pgxp_exact_halves(w, (tag >> kPgxpTagDeferShift) & (PGXP_FLAG_X | PGXP_FLAG_Y), w, result);
    uint32_t value;
    uint16_t valid;
    pgxp_exact_view(r, &value, &valid);
    return pgxp_exact_halves(value, valid, w, result);
}
// Whether the tag leaves the bitwise rule nothing but exact halves to take.
PGXP_INLINE bool pgxp_exact_or_nothing(uint8_t tag) {
    return (tag & (PGXP_TAG_LIVE | PGXP_TAG_EXACT)) != PGXP_TAG_LIVE;
}

// The bitwise rule when its operands carry nothing but exact halves (`taken`, from
// pgxp_exact_halves): the result's halves are exact too, with exact zero halves (and ORI's
// immediate over a zero half) besides.
template <bool kSteady = false>
PGXP_INLINE void pgxp_reg_exact_bitwise(uint32_t dst, uint32_t result, uint32_t a, uint32_t ori_imm, uint16_t taken) {
    uint16_t flags = taken;
    if (!(result & 0xFFFFu)) flags |= PGXP_FLAG_X;
    if (!(result >> 16)) flags |= PGXP_FLAG_Y;
    if (ori_imm && !(flags & PGXP_FLAG_X) && (a & 0xFFFFu) == 0) flags |= PGXP_FLAG_X;
    if constexpr (kSteady) return flags ? pgxp_reg_defer_exact(dst, result, flags) : pgxp_reg_defer(dst, result, kDeferEmpty);
    pgxp_reg_compact(dst, result, flags);
    uint8_t tag = s_pgxp.cpu_tag[dst] & PGXP_TAG_SCALAR;
    if (pgxp_cpu_mode_on<kSteady>()) {
        s_pgxp.cpu_s[dst].generation = 0;
        tag = 0;
    }
    const uint16_t xy = PGXP_FLAG_X | PGXP_FLAG_Y;
    s_pgxp.cpu_tag[dst] = uint8_t(tag | (flags ? PGXP_TAG_LIVE | PGXP_TAG_EXACT : 0) | (flags == xy ? PGXP_TAG_XY : 0));
}

// The scalar of a shift (function fn, amount sh) of the word a: the source's view v, when it has
// one, scaled by the shift, where the shifted value is exact.
PGXP_INLINE void pgxp_shift_scalar(uint32_t fn, uint32_t sh, uint32_t dst, uint32_t result, uint32_t a, bool ok, double v) {
    if (fn == 0x00 || fn == 0x04) {
        ok = ok && (int64_t(int32_t(a)) * (int64_t(1) << sh)) == int64_t(int32_t(result));
        v *= double(uint64_t(1) << sh);
    } else {
        if (fn == 0x02 || fn == 0x06) ok = ok && int32_t(a) >= 0;
        v /= double(uint64_t(1) << sh);
    }
    pgxp_reg_scalar_result(dst, ok, v, result);
}

// SLL, SRL, SRA and their variable forms by an amount other than 16, in CPU mode, of a source
// rt (not the destination) whose shadow is exact and whose scalar is not current: the
// destination's shadow is empty, and its scalar follows the source's view, its integer value
// when both halves are valid for its word a and a fits 16 bits. In a steady pass a left shift's
// scalar, exact when it is current, is the result's own integer value: it is deferred.
template <bool kSteady = false>
PGXP_INLINE void pgxp_reg_exact_shift(uint32_t fn, uint32_t sh, uint32_t rt, uint32_t dst, uint32_t result, uint32_t a) {
    uint32_t value;
    uint16_t valid;
    pgxp_exact_view(rt, &value, &valid);
    const bool fits = uint32_t(int32_t(int16_t(uint16_t(a)))) == a || a <= 0xFFFFu;
    const bool view = value == a && (valid & (PGXP_FLAG_X | PGXP_FLAG_Y)) == (PGXP_FLAG_X | PGXP_FLAG_Y) && fits;
    if (kSteady && (fn == 0x00 || fn == 0x04)) {
        const bool integer = view && (int64_t(int32_t(a)) * (int64_t(1) << sh)) == int64_t(int32_t(result));
        return pgxp_reg_defer(dst, result, integer ? kDeferInteger : kDeferEmpty);
    }
    pgxp_reg_empty_compact(dst, result);
    pgxp_shift_scalar(fn, sh, dst, result, a, view, int32_t(a));
}

// The plain path of class C for a destination other than 0 (rs and rt the instruction's
// fields, a and b the hook's operands): true when it wrote the destination, false when the
// sources' tags leave the work to the full rules. Of the instruction word `ins` it reads only
// the function field, the shift amount, the major opcode and the immediate, so the decoded runs
// pass a word built from their record's kind, whose fields are then known where it inlines.
// kSteady: the caller knows that pgxp_steady holds.
template <PgxpAluClass C, bool kSteady = false>
PGXP_INLINE bool pgxp_alu_plain(uint32_t ins, uint32_t rs, uint32_t rt, uint32_t dst, uint32_t result, uint32_t a,
                                uint32_t b) {
    const uint8_t *tag = s_pgxp.cpu_tag;
    if constexpr (C == PGXP_ALU_ADD) {
        const bool sub = (ins & 0x3F) >= 0x22;
        if constexpr (kSteady) {
            // Sources deferred or carrying nothing: the view of a deferred integer is its own
            // word's integer, so the result's is its own integer unless the sum overflows (the
            // sum of two 32-bit integers is exact in a double, and never -0).
            const uint8_t ta = tag[rs], tb = tag[rt];
            if ((pgxp_tag_nothing(ta) || ta == kDeferInteger) && (pgxp_tag_nothing(tb) || tb == kDeferInteger)) {
                const bool integer = (ta == kDeferInteger || tb == kDeferInteger) && pgxp_add_fits(sub, a, b);
                pgxp_reg_defer(dst, result, integer ? kDeferInteger : kDeferEmpty);
                return true;
            }
        }
        // Without a live source only the scalars can carry anything.
        const uint8_t both = tag[rs] | tag[rt];
        if (both & PGXP_TAG_LIVE) return false;
        if (kSteady && both) {
            // The views before the destination changes; a scalar that is the result's own
            // integer value is deferred with its empty shadow.
            double v = 0;
            if (!pgxp_add_view(sub, rs, rt, result, a, b, pgxp_scalar_only_view, &v)) {
                pgxp_reg_defer(dst, result, kDeferEmpty);
            } else if (pgxp_same_double(v, double(int32_t(result)))) {
                pgxp_reg_defer(dst, result, kDeferInteger);
            } else {
                pgxp_reg_empty_compact(dst, result);
                pgxp_reg_scalar_set(dst, v, result);
            }
        } else if (both && pgxp_cpu_mode_on<kSteady>()) {
            pgxp_reg_empty_compact(dst, result);
            pgxp_add_scalar(sub, rs, rt, dst, result, a, b, pgxp_scalar_only_view);
        } else {
            pgxp_reg_nothing<kSteady>(dst, result);
        }
    } else if constexpr (C == PGXP_ALU_LOGIC) {
        // Without a live operand there are no halves to take.
        if (!((tag[rs] | tag[rt]) & PGXP_TAG_LIVE)) return pgxp_reg_exact_bitwise<kSteady>(dst, result, a, 0, 0), true;
        if (!pgxp_exact_or_nothing(tag[rs]) || !pgxp_exact_or_nothing(tag[rt])) return false;
        pgxp_reg_exact_bitwise<kSteady>(dst, result, a, 0, pgxp_operand_halves<kSteady>(rs, a, result) | pgxp_operand_halves<kSteady>(rt, b, result));
    } else if constexpr (C == PGXP_ALU_OR) {
        if (rs && rt) {
            if (!((tag[rs] | tag[rt]) & PGXP_TAG_LIVE)) return pgxp_reg_exact_bitwise<kSteady>(dst, result, a, 0, 0), true;
            if (!pgxp_exact_or_nothing(tag[rs]) || !pgxp_exact_or_nothing(tag[rt])) return false;
            pgxp_reg_exact_bitwise<kSteady>(dst, result, a, 0,
                                   pgxp_operand_halves<kSteady>(rs, a, result) | pgxp_operand_halves<kSteady>(rt, b, result));
        } else {
            // A move of the other operand: its scalar counts too.
            if (!pgxp_tag_nothing(tag[rs | rt])) return false;
            pgxp_reg_nothing<kSteady>(dst, result);
        }
    } else if constexpr (C == PGXP_ALU_SHIFT) {
        // The shadow follows rt only through a move by 16 (CPU mode); the scalar follows its view.
        const uint32_t fn = ins & 0x3F, sh = (fn <= 0x03 ? ins >> 6 : b) & 31;
        const bool by16 = sh == 16;
        if (!pgxp_cpu_mode_on<kSteady>()) {
            pgxp_reg_empty_compact(dst, result);
            return true;
        }
        if ((tag[rt] & (PGXP_TAG_XY | PGXP_TAG_SCALAR)) || (by16 && (tag[rt] & PGXP_TAG_LIVE))) {
            if (by16 || (tag[rt] & (PGXP_TAG_SCALAR | PGXP_TAG_EXACT)) != PGXP_TAG_EXACT || rt == dst) return false;
            pgxp_reg_exact_shift<kSteady>(fn, sh, rt, dst, result, a);
            return true;
        }
        if (by16) {
            // A move by 16 leaves the zero half the word's own.
            pgxp_reg_exact(dst, result, fn == 0x00 || fn == 0x04 ? PGXP_FLAG_X : PGXP_FLAG_Y);
            pgxp_reg_scalar_stale(dst);
        } else {
            pgxp_reg_nothing<kSteady>(dst, result);
        }
    } else if constexpr (C == PGXP_ALU_ADD_IMM) {
        if (!pgxp_tag_nothing(tag[rs])) {
            if (!kSteady || tag[rs] != kDeferInteger) return false;
            // A deferred integer moves by the immediate unless the sum overflows.
            const bool integer = pgxp_add_fits(false, a, b);
            pgxp_reg_defer(dst, result, integer ? kDeferInteger : kDeferEmpty);
            return true;
        }
        pgxp_reg_nothing<kSteady>(dst, result);
    } else if constexpr (C == PGXP_ALU_LOGIC_IMM) {
        if (!pgxp_exact_or_nothing(tag[rs])) return false;
        pgxp_reg_exact_bitwise<kSteady>(dst, result, a, (ins >> 26) == 0x0D ? ins & 0xFFFFu : 0, pgxp_operand_halves<kSteady>(rs, a, result));
    } else if constexpr (C == PGXP_ALU_LUI) {
        // Both halves exact.
        pgxp_reg_exact(dst, result, PGXP_FLAG_X | PGXP_FLAG_Y);
        if (pgxp_cpu_mode_on<kSteady>()) pgxp_reg_scalar_stale(dst);
    } else {
        pgxp_reg_nothing<kSteady>(dst, result);
    }
    return true;
}

// psx_pgxp_alu(cpu, *ins, result, a, b) for an instruction of class C with fields rs, rt, rd;
// `form` holds the fields of *ins that the plain path reads (pgxp_alu_plain), and the word
// itself is read only for the full rules. kActive: the caller knows PGXP is active; kSteady:
// that pgxp_steady holds.
template <PgxpAluClass C, bool kActive = false, bool kSteady = false>
PGXP_INLINE void pgxp_alu_decoded(uint32_t form, const uint32_t *ins, uint32_t rs, uint32_t rt, uint32_t rd,
                                  uint32_t result, uint32_t a, uint32_t b) {
    if (!kActive && !g_pgxp_active) return;
    const uint32_t dst = C >= PGXP_ALU_ADD_IMM ? rt : rd;
    if (!dst) return;
    if constexpr (C == PGXP_ALU_SET || C == PGXP_ALU_SET_IMM || C == PGXP_ALU_LUI) {
        pgxp_alu_plain<C, kSteady>(form, rs, rt, dst, result, a, b);
    } else {
        if (__builtin_expect(!pgxp_alu_plain<C, kSteady>(form, rs, rt, dst, result, a, b), 0))
            pgxp_alu_rules<C>(*ins, dst, result, a, b);
    }
}

// A full-word store of register rt that no shadow or scalar rule can reach (its tags say it
// carries nothing and has no scalar that could apply): the word gets an empty shadow, and
// re-keying the register moves only its value. False: the full rules apply.
template <bool kSteady = false>
PGXP_INLINE bool pgxp_store_word_plain(PGXPValue *m, uint32_t rt, uint32_t address, uint32_t value) {
    if constexpr (kSteady) {
        // A deferred register is current, empty and keyed to its word; its integer scalar
        // reaches the word only for a word that fits a half, whose halves it then states.
        const uint8_t mark = s_pgxp.cpu_tag[rt];
        const bool half = uint32_t(int32_t(int16_t(uint16_t(value)))) == value;
        if ((mark | PGXP_TAG_SCALAR) == kDeferInteger && !(half && mark == kDeferInteger)) {
            pgxp_write_empty(m, value);
            pgxp_note_store_short(address, value, uint8_t(rt));
            return true;
        }
        if (mark == kDeferInteger) {
            const int32_t x = int32_t(value << 16), y = int32_t(value & 0xFFFF0000u);
            const uint16_t xy = PGXP_FLAG_X | PGXP_FLAG_Y;
            pgxp_write_made(m, value, x, y, 0, xy);
            pgxp_note_store<true>(address, value, 0x2B, uint8_t(rt), true, 0, xy, x, y);
            return true;
        }
    }
    const uint8_t tag = s_pgxp.cpu_tag[rt];
    if ((tag & PGXP_TAG_LIVE) ||
        ((tag & PGXP_TAG_SCALAR) && pgxp_cpu_mode_on<kSteady>() && uint32_t(int32_t(int16_t(uint16_t(value)))) == value))
        return false;
    PGXPValue &r = s_pgxp.cpu[rt];
    // A deferred register is current and empty.
    const bool deferred = (tag & PGXP_TAG_DEFERRED) != 0;
    const bool src_live = rt && (deferred || pgxp_current(r));
    const uint16_t src_flags = rt && !deferred ? r.flags : 0;
    if (src_live) r.value = value;
    pgxp_write_empty(m, value);
    pgxp_note_store<kSteady>(address, value, 0x2B, uint8_t(rt), src_live, src_flags, 0, 0, 0);
    return true;
}

// A full-word load into rt (not 0) from the shadow m (null for none), journaled first when
// kJournal.
template <bool kJournal>
PGXP_INLINE void pgxp_load_word(PGXPValue *m, uint32_t rt, uint32_t value) {
    if (!m) {
        pgxp_reg_empty_compact(rt, value);
        return;
    }
    if (kJournal) pgxp_journal_entry(m);
    if (pgxp_current(*m)) {
        pgxp_rekey(m, value);
        pgxp_reg_set(rt, *m);
    } else {
        pgxp_reg_empty_compact(rt, value);
    }
}

// psx_pgxp_load(cpu, ins, address, value) for an LW of rt at a word-aligned main-RAM address;
// kActive and kSteady as for pgxp_alu_decoded.
template <bool kActive = false, bool kSteady = false>
PGXP_INLINE void pgxp_load_word_decoded(CPUState *cpu, uint32_t ins, uint32_t rt, uint32_t address, uint32_t value) {
    if ((!kActive && !g_pgxp_active) || !rt) return;
    if (!kSteady && __builtin_expect(s_pgxp.journaling != 0, 0)) return psx_pgxp_load(cpu, ins, address, value);
    if constexpr (kSteady) {
        PGXPValue *m = pgxp_locate_ram<true>(address);
        if (!pgxp_current(*m)) return pgxp_reg_defer(rt, value, kDeferEmpty);
        pgxp_reg_scalar_stale(rt);
        pgxp_rekey(m, value);
        return pgxp_reg_set(rt, *m);
    }
    pgxp_reg_scalar_stale(rt);
    pgxp_load_word<false>(pgxp_locate_ram(address), rt, value);
}

// psx_pgxp_store(cpu, ins, address, value) for an SW of rt at a word-aligned address; kActive
// and kSteady as for pgxp_alu_decoded; kRam: the address is in main RAM.
template <bool kActive = false, bool kRam = false, bool kSteady = false>
PGXP_INLINE void pgxp_store_word_decoded(CPUState *cpu, uint32_t ins, uint32_t rt, uint32_t address, uint32_t value) {
    if (!kActive && !g_pgxp_active) return;
    if (!kSteady && __builtin_expect(s_pgxp.journaling != 0, 0)) return psx_pgxp_store(cpu, ins, address, value);
    PGXPValue *m = kRam ? pgxp_locate_ram<kSteady>(address) : pgxp_locate(address);
    if ((m || (kRam && kSteady)) && __builtin_expect(!pgxp_store_word_plain<kSteady>(m, rt, address, value), 0))
        psx_pgxp_store(cpu, ins, address, value);
}
