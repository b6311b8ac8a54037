// The five CPU hooks: shadows follow values through loads, stores, COP2 moves, the ALU and
// multiply/divide of interpreted code and compiled overlay modules.
#include <array>
#include <cmath>
#include <utility>

#include "pgxp_cpu_inline.h"

namespace {
// Stands in for register 0, so a two-operand rule can take a reference for either operand and fall
// back to the plain integer.
const PGXPValue kNoShadow{};

inline uint32_t rs_of(uint32_t i) { return (i >> 21) & 31; }
inline uint32_t rt_of(uint32_t i) { return (i >> 16) & 31; }
inline uint32_t rd_of(uint32_t i) { return (i >> 11) & 31; }
inline int32_t sext16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

// The flags that fall when a half of the word is overwritten. Depth, projection and the unclamped
// mark belong to the point as a whole, so they are in both masks, while the other half's own
// validity and loose flags survive.
constexpr uint16_t kLowHalfFlags = PGXP_FLAG_X | PGXP_FLAG_Z | PGXP_FLAG_PROJ | PGXP_FLAG_X_LOOSE | PGXP_FLAG_UNCLAMPED;
constexpr uint16_t kHighHalfFlags = PGXP_FLAG_Y | PGXP_FLAG_Z | PGXP_FLAG_PROJ | PGXP_FLAG_Y_LOOSE | PGXP_FLAG_UNCLAMPED;

const PGXPValue &reg_shadow(uint32_t r) { return r ? s_pgxp.cpu[r] : kNoShadow; }

// A current source re-keyed to the guest word, or an empty shadow for it.
PGXPValue carried(PGXPValue *src, uint32_t value) {
    // A null source is allowed and means register 0, which the callers pass when the instruction
    // names no real source.
    if (!src || !pgxp_current(*src)) return pgxp_empty(value);
    PGXPValue v = *src;
    pgxp_rekey(&v, value);
    return v;
}

// Currency is judged by the generation stamp, so zeroing it retires the scalar and its value and
// word can stay as they are.
void stale_scalar(PgxpScalar &s) { s.generation = 0; }
void set_scalar(PgxpScalar &s, double value, uint32_t word) { s = PgxpScalar{value, word, s_pgxp.generation}; }
// Data registers 14 and 15 share one shadow: a write to either is copied to the other, and a write
// to another register touches neither. Call it after the shadow is stored, since it copies what is
// there.
void mirror_sxy(uint32_t written) {
    if (written == 14) s_pgxp.gte_data[15] = s_pgxp.gte_data[14];
    else if (written == 15) s_pgxp.gte_data[14] = s_pgxp.gte_data[15];
}

// Only the low half of the shadow's word has to match the operand; the high half may have changed
// since. Shadows marked unclamped are refused because their coordinate need not agree with the
// word.
PGXP_INLINE bool x_usable(const PGXPValue &s, uint32_t w) {
    return pgxp_current(s) && (s.flags & PGXP_FLAG_X) && !(s.flags & PGXP_FLAG_UNCLAMPED) && !((s.value ^ w) & 0xFFFFu);
}
PGXP_INLINE bool y_usable(const PGXPValue &s, uint32_t w) {
    // The XOR is at most 0xFFFF exactly when the high halves are equal: 0x00120034 against
    // 0x0012FFFF gives 0xFFCB and passes, while any difference in the upper 16 bits exceeds the
    // limit.
    return pgxp_current(s) && (s.flags & PGXP_FLAG_Y) && !(s.flags & PGXP_FLAG_UNCLAMPED) && (s.value ^ w) <= 0xFFFFu;
}
PGXP_INLINE bool has_depth(const PGXPValue &s) { return pgxp_current(s) && (s.flags & PGXP_FLAG_Z) && s.z != 0; }

// The whole-word view of an operand at double precision (CPU mode).
PGXP_INLINE bool scalar_view(uint32_t r, uint32_t w, double *out) {
    if (!r) return false;
    const PgxpScalar &s = s_pgxp.cpu_s[r];
    if (pgxp_scalar_current(s) && s.word == w) {
        *out = s.value;
        return true;
    }
    const PGXPValue &v = s_pgxp.cpu[r];
    // The x half alone can stand for the number only if the word is a sign-extended or
    // zero-extended 16-bit value. The test on y then demands that the high half is the bare
    // integer, with no fraction of its own.
    const bool fits = uint32_t(sext16(w)) == w || w <= 0xFFFFu;
    if (pgxp_current(v) && v.value == w && (v.flags & (PGXP_FLAG_X | PGXP_FLAG_Y)) == (PGXP_FLAG_X | PGXP_FLAG_Y) &&
        fits && uint32_t(v.y) == (w & 0xFFFF0000u)) {
        *out = v.x / 65536.0 + ((w >= 0x8000u && w <= 0xFFFFu) ? 65536.0 : 0.0);
        // The x half is read as signed, so zero-extended words from 0x8000 to 0xFFFF had 65536
        // added: for 0x0000FFF0 an x of -16 becomes 65520, while 0xFFFFFFF0 stays -16.
        return true;
    }
    return false;
}

// One half of the bitwise rule for one operand: the precise half moved by the integer change
// above its 11-bit coordinate field, when the operand's half is usable, within its window and
// that field passes through unchanged.
PGXP_INLINE bool half_passes(const PGXPValue *o, uint32_t w, uint32_t r, bool high, int32_t *out) {
    if (!o) return false;
    const uint32_t h = high ? w >> 16 : w & 0xFFFFu, rh = high ? r >> 16 : r & 0xFFFFu;
    // Only the low 11 bits must survive the operation; the bits above may change. With an operand
    // half of 0x0123 and a result half of 0x0923 both fields are 0x123, so the half passes.
    if ((rh & 0x7FFu) != (h & 0x7FFu)) return false;
    if (high ? !y_usable(*o, w) : !x_usable(*o, w)) return false;
    const int32_t p = high ? o->y : o->x;
    // Shifting up and back by 21 sign-extends the 11-bit field: 0x07FF becomes -1 and 0x0400
    // becomes -1024. The window test gets this reading beside the full 16-bit one.
    const int32_t m = int32_t(h << 21) >> 21;
    const uint16_t loose = high ? PGXP_FLAG_Y_LOOSE : PGXP_FLAG_X_LOOSE;
    if (!pgxp_window_ok(p, sext16(h), m, uint16_t(h), (o->flags & loose) != 0)) return false;
    *out = int32_t(uint32_t(p) + ((rh - h) & 0xFFFFu) * 65536u);
    // The difference is taken modulo 65536 and moved into the integer part. For 0x0123 to 0x0923
    // it is 0x0800, so a precise 0x01234000 (291.25) becomes 0x09234000 and the quarter is kept.
    return true;
}

// ADDIU/ADDI with a non-zero immediate (CPU mode): the low half moves by k pixels.
PGXPValue half_offset(const PGXPValue &s, uint32_t a, int32_t k, uint32_t r) {
    const int32_t lo = int32_t(a & 0xFFFFu) + k;
    const bool xu = x_usable(s, a), yu = y_usable(s, a);
    // A carry or borrow out of the low half would change the high half too, so it ends the shadow:
    // a low half of 0xFFFF plus 1 gives 0x10000, and 0x0010 minus 0x11 gives -1. The first test
    // also drops a result that is not the plain sum.
    if (r != a + uint32_t(k) || lo < 0 || lo > 0xFFFF || !pgxp_current(s) || !(xu || yu)) return pgxp_empty(r);
    PGXPValue out = pgxp_empty(r);
    // If x is not usable but y is, the low half continues as its bare integer. The arithmetic is
    // unsigned so that it wraps instead of overflowing a signed type.
    out.x = xu ? int32_t(uint32_t(s.x) + uint32_t(k) * 65536u) : int32_t(uint32_t(sext16(a)) * 65536u + uint32_t(k) * 65536u);
    const bool same_hi = ((s.value ^ a) >> 16) == 0, same_lo = ((s.value ^ a) & 0xFFFFu) == 0;
    out.y = ((s.flags & PGXP_FLAG_Y) && same_hi) ? s.y : int32_t(a & 0xFFFF0000u);
    out.flags = PGXP_FLAG_X | PGXP_FLAG_Y;
    if ((s.flags & PGXP_FLAG_X) && (s.flags & PGXP_FLAG_X_LOOSE) && same_lo) out.flags |= PGXP_FLAG_X_LOOSE;
    if ((s.flags & PGXP_FLAG_Y) && (s.flags & PGXP_FLAG_Y_LOOSE) && same_hi) out.flags |= PGXP_FLAG_Y_LOOSE;
    const uint16_t xyz = PGXP_FLAG_X | PGXP_FLAG_Y | PGXP_FLAG_Z;
    // Depth needs more than a usable half: the whole word must be the one the shadow was made for,
    // since z belongs to the x and y pair.
    if ((s.flags & xyz) == xyz && !(s.flags & PGXP_FLAG_UNCLAMPED) && a == s.value && s.z)
        out.z = s.z, out.flags |= PGXP_FLAG_Z;
    return out;
}

// Returns the loose marks that an operand hands on to a sum. A mark counts only while its half
// still matches the operand's word, otherwise that half entered the sum as an integer.
uint16_t loose_of(const PGXPValue &s, uint32_t w) {
    if (!pgxp_current(s) || (s.flags & PGXP_FLAG_UNCLAMPED)) return 0;
    uint16_t f = 0;
    if ((s.flags & PGXP_FLAG_X) && (s.flags & PGXP_FLAG_X_LOOSE) && !((s.value ^ w) & 0xFFFFu)) f |= PGXP_FLAG_X_LOOSE;
    if ((s.flags & PGXP_FLAG_Y) && (s.flags & PGXP_FLAG_Y_LOOSE) && (s.value ^ w) <= 0xFFFFu) f |= PGXP_FLAG_Y_LOOSE;
    return f;
}

// Stricter than has_depth: the shadow must hold x, y and z for exactly this word before its depth
// may move to a result.
bool depth_source(const PGXPValue &s, uint32_t w) {
    const uint16_t xyz = PGXP_FLAG_X | PGXP_FLAG_Y | PGXP_FLAG_Z;
    return pgxp_current(s) && (s.flags & xyz) == xyz && !(s.flags & PGXP_FLAG_UNCLAMPED) && s.value == w && s.z;
}

// ADD/ADDU/SUB/SUBU of two registers (CPU mode): the halves add without carries.
PGXPValue half_sum(const PGXPValue &A, uint32_t a, const PGXPValue &B, uint32_t b, uint32_t r, bool sub) {
    if (r != (sub ? a - b : a + b)) return pgxp_empty(r);
    const uint32_t lo = sub ? (a & 0xFFFFu) - (b & 0xFFFFu) : (a & 0xFFFFu) + (b & 0xFFFFu);
    // A carry in an addition exceeds 0xFFFF, and a borrow in a subtraction wraps to a huge
    // unsigned number, so one test catches both. For 0x00010001 - 0x00000002 the low halves give
    // 0xFFFFFFFF and the result is empty.
    if (lo > 0xFFFFu) return pgxp_empty(r);
    const bool ax = x_usable(A, a), ay = y_usable(A, a), bx = x_usable(B, b), by = y_usable(B, b);
    if (!(ax || ay || bx || by)) return pgxp_empty(r);
    // An operand half that is not usable takes part as its integer value, so one precise half is
    // enough to keep a result. The sums use 64 bits and are then cut to 32, which gives wraparound
    // without signed overflow.
    const int64_t Ax = ax ? A.x : int64_t(sext16(a)) * 65536, Bx = bx ? B.x : int64_t(sext16(b)) * 65536;
    const int64_t Ay = ay ? A.y : int64_t(int32_t(a & 0xFFFF0000u)), By = by ? B.y : int64_t(int32_t(b & 0xFFFF0000u));
    PGXPValue out = pgxp_empty(r);
    out.x = int32_t(uint32_t(sub ? Ax - Bx : Ax + Bx));
    out.y = int32_t(uint32_t(sub ? Ay - By : Ay + By));
    out.flags = PGXP_FLAG_X | PGXP_FLAG_Y | loose_of(A, a) | loose_of(B, b);
    // A sum keeps a depth only when one operand has it, as with a point plus an offset; two depths
    // would have no single answer. For a subtraction only the first operand can supply it.
    if (depth_source(A, a) && !has_depth(B)) out.z = A.z, out.flags |= PGXP_FLAG_Z;
    else if (!sub && depth_source(B, b) && !has_depth(A)) out.z = B.z, out.flags |= PGXP_FLAG_Z;
    return out;
}

// CPU-mode view of an operand: none unless a mask says its scalar or both halves are current.
PGXP_INLINE bool view(uint32_t r, uint32_t w, double *out) {
    return (s_pgxp.cpu_tag[r] & (PGXP_TAG_SCALAR | PGXP_TAG_XY)) && scalar_view(r, w, out);
}
PGXP_INLINE bool live(uint32_t r) { return (s_pgxp.cpu_tag[r] & PGXP_TAG_LIVE) != 0; }
// A null result means "no operand", the form that put_bitwise and half_passes accept.
PGXP_INLINE const PGXPValue *live_shadow(uint32_t r) { return live(r) ? &s_pgxp.cpu[r] : nullptr; }

// A copy of a current source re-keyed to the result, else an empty shadow.
void put_carried(uint32_t dst, uint32_t src, uint32_t result) {
    if (!live(src) || !pgxp_current(s_pgxp.cpu[src])) {
        pgxp_reg_empty(dst, result);
        return;
    }
    PGXPValue v = s_pgxp.cpu[src];
    pgxp_rekey(&v, result);
    pgxp_reg_set(dst, v);
}

// Bitwise rule on the live operands (null for none): each half follows the first operand
// whose 11-bit coordinate field passes through unchanged, moved by the integer change above
// it; the operand with a depth goes first. With no operand for a half, only an exact zero half
// is known, and ORI's immediate fills a low half that was zero.
PGXP_INLINE void put_bitwise(uint32_t dst, const PGXPValue *p, uint32_t pv, const PGXPValue *q, uint32_t qv,
                             uint32_t r, uint32_t ori_imm) {
    // Read before the swap, because afterwards pv may belong to the other operand.
    const bool rs_low_zero = (pv & 0xFFFFu) == 0;
    if (!(p && has_depth(*p)) && q && has_depth(*q)) {
        std::swap(p, q);
        std::swap(pv, qv);
    }
    int32_t x = 0, y = 0;
    uint16_t z = 0, flags = 0;
    const PGXPValue *from_x = nullptr, *from_y = nullptr;
    if (half_passes(p, pv, r, false, &x)) from_x = p;
    else if (half_passes(q, qv, r, false, &x)) from_x = q;
    if (from_x) flags |= PGXP_FLAG_X | (from_x->flags & PGXP_FLAG_X_LOOSE);
    else if (!(r & 0xFFFFu)) flags |= PGXP_FLAG_X;
    if (half_passes(p, pv, r, true, &y)) from_y = p;
    else if (half_passes(q, qv, r, true, &y)) from_y = q;
    if (from_y) flags |= PGXP_FLAG_Y | (from_y->flags & PGXP_FLAG_Y_LOOSE);
    else if (!(r >> 16)) flags |= PGXP_FLAG_Y;
    // Depth survives only if both halves came from one operand and the other operand has none. A
    // word assembled from two sources is no longer the point that the depth was measured for.
    if (from_x && from_x == from_y) {
        const PGXPValue *other = from_x == p ? q : p;
        if (has_depth(*from_x) && !(other && has_depth(*other))) z = from_x->z, flags |= PGXP_FLAG_Z;
    }
    // Covers a constant built in two steps, upper half first: with a low half of 0 and an
    // immediate of 0x0034 the 11-bit fields differ, so no operand passes, yet the low half is
    // exactly the immediate and x becomes 0x00340000.
    if (ori_imm && !(flags & PGXP_FLAG_X) && rs_low_zero) {
        x = int32_t((ori_imm & 0xFFFFu) << 16);
        flags |= PGXP_FLAG_X;
    }
    pgxp_reg_made(dst, r, x, y, flags, z);
}

// ADDIU/ADDI.
[[gnu::noinline]] void alu_add_imm_full(uint32_t ins, uint32_t dst, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = rs_of(ins);
    const bool cpu = s_pgxp.cpu_mode != 0;
    // Adding zero is a move and keeps the shadow, depth included, even outside CPU mode. Any other
    // immediate needs CPU mode and a live source.
    if (b == 0) put_carried(dst, rs, result);
    else if (cpu && live(rs)) pgxp_reg_set(dst, half_offset(s_pgxp.cpu[rs], a, int32_t(b), result));
    else pgxp_reg_empty(dst, result);
    if (!cpu) return;
    double v = 0;
    // The scalar follows only if the signed sum fits 32 bits: 0x7FFFFFFF + 1 is 2147483648 in 64
    // bits but the result word reads -2147483648, so the scalar is dropped.
    const bool ok = view(rs, a, &v) && int64_t(int32_t(a)) + int64_t(int32_t(b)) == int64_t(int32_t(result));
    pgxp_reg_scalar_result(dst, ok, v + int32_t(b), result);
}

// ADD, ADDU, SUB, SUBU with a live source: halves add without carries (CPU mode).
void alu_add_live(bool sub, uint32_t rs, uint32_t rt, uint32_t dst, uint32_t result, uint32_t a, uint32_t b) {
    // Adding register 0 is a move. The mirrored case excludes subtraction, because 0 - rt negates
    // the value and must go through half_sum, where register 0 supplies the integer zero.
    if (rt == 0) put_carried(dst, rs, result);
    else if (rs == 0 && !sub) put_carried(dst, rt, result);
    else if (s_pgxp.cpu_mode) pgxp_reg_set(dst, half_sum(reg_shadow(rs), a, reg_shadow(rt), b, result, sub));
    else pgxp_reg_empty(dst, result);
    if (s_pgxp.cpu_mode) pgxp_add_scalar(sub, rs, rt, dst, result, a, b, view);
}

// SLL, SRL, SRA and their variable forms: only moves by 16 carry halves (CPU mode).
[[gnu::noinline]] void alu_shift_full(uint32_t fn, uint32_t ins, uint32_t dst, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rt = rt_of(ins);
    // Functions 0x00 to 0x03 take the amount from the instruction's own field, the variable forms
    // from the low five bits of b. So here a is the word of rt and b the word of rs.
    const uint32_t sh = fn <= 0x03 ? (ins >> 6) & 31 : b & 31;
    const bool cpu = s_pgxp.cpu_mode != 0, left = fn == 0x00 || fn == 0x04;
    if (!cpu) {
        pgxp_reg_empty(dst, result);
        return;
    }
    if (sh == 16) {
        const PGXPValue *s = live_shadow(rt);
        if (left) {
            // The low half becomes the high half, so x turns into y along with its loose mark, and
            // the new low half is an exact zero. A word of 0x00120034 with x at 52.5 yields
            // 0x00340000 with y at 52.5. If x is not usable, only that zero is recorded.
            if (s && x_usable(*s, a))
                pgxp_reg_made(dst, result, 0, s->x,
                         PGXP_FLAG_X | PGXP_FLAG_Y | ((s->flags & PGXP_FLAG_X_LOOSE) ? PGXP_FLAG_Y_LOOSE : 0));
            else pgxp_reg_made(dst, result, 0, 0, PGXP_FLAG_X);
        } else {
            // The high half becomes the low half, so y turns into x. The new high half is taken
            // from the result, which covers both the zeros of SRL and the sign fill of SRA.
            if (s && y_usable(*s, a))
                pgxp_reg_made(dst, result, s->y, int32_t(result & 0xFFFF0000u),
                         PGXP_FLAG_X | PGXP_FLAG_Y | ((s->flags & PGXP_FLAG_Y_LOOSE) ? PGXP_FLAG_X_LOOSE : 0));
            else pgxp_reg_made(dst, result, 0, int32_t(result & 0xFFFF0000u), PGXP_FLAG_Y);
        }
    } else {
        // Other amounts, zero included, mix or scale the halves and leave no coordinates; the
        // scalar below may still follow the shift.
        pgxp_reg_empty(dst, result);
    }
    double v = 0;
    const bool ok = view(rt, a, &v);
    pgxp_shift_scalar(fn, sh, dst, result, a, ok, v);
}

// MFHI, MFLO, MTHI, MTLO (CPU mode): a current source is re-keyed in place, then copied.
[[gnu::noinline]] void alu_hilo(uint32_t fn, uint32_t ins, uint32_t dst, uint32_t result) {
    if (!s_pgxp.cpu_mode) {
        pgxp_reg_empty(dst, result);
        return;
    }
    const uint32_t rs = rs_of(ins);
    const bool from_hilo = fn == 0x10 || fn == 0x12;
    // Slots 32 and 33 of the register shadows hold HI and LO. A source of 0 can only arise for
    // MTHI and MTLO reading register 0, which has no shadow.
    const uint32_t src = from_hilo ? (fn == 0x10 ? 32 : 33) : rs;
    if (src) {
        PGXPValue *s = &s_pgxp.cpu[src];
        if (pgxp_current(*s)) pgxp_rekey(s, result);
        pgxp_reg_set(dst, carried(s, result));
    } else {
        pgxp_reg_empty(dst, result);
    }
    if (from_hilo) {
        const PgxpScalar &hl = s_pgxp.cpu_s[src];
        // The HI or LO scalar is handed on only if it was made for the word just moved, so one
        // left from a different value is refused.
        pgxp_reg_scalar_result(dst, pgxp_scalar_current(hl) && hl.word == result, hl.value, result);
    } else {
        double v = 0;
        const bool ok = view(rs, result, &v);
        pgxp_reg_scalar_result(dst, ok, v, result);
    }
}

// ANDI, ORI, XORI.
[[gnu::noinline]] void alu_logic_imm_full(uint32_t op, uint32_t ins, uint32_t dst, uint32_t result, uint32_t a) {
    // Only ORI passes its immediate on; for ANDI and XORI the zero switches off the low-half fill
    // in put_bitwise.
    put_bitwise(dst, live_shadow(rs_of(ins)), a, nullptr, 0, result, op == 0x0D ? ins & 0xFFFFu : 0);
    // A bitwise result has no arithmetic relation to its operand's number, so the destination's
    // earlier scalar must be retired here or it would outlive the write.
    if (s_pgxp.cpu_mode) pgxp_reg_scalar_stale(dst);
}

// AND, XOR, NOR.
[[gnu::noinline]] void alu_logic_full(uint32_t ins, uint32_t dst, uint32_t result, uint32_t a, uint32_t b) {
    const PGXPValue *p = live_shadow(rs_of(ins)), *q = live_shadow(rt_of(ins));
    // With one live operand the rule is that operand's alone (the order only ranks two).
    if (!q) put_bitwise(dst, p, a, nullptr, 0, result, 0);
    else if (!p) put_bitwise(dst, q, b, nullptr, 0, result, 0);
    else put_bitwise(dst, p, a, q, b, result, 0);
    if (s_pgxp.cpu_mode) pgxp_reg_scalar_stale(dst);
}

// OR: a move when one operand is register 0, else the bitwise rule.
[[gnu::noinline]] void alu_or_full(uint32_t ins, uint32_t dst, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = rs_of(ins), rt = rt_of(ins);
    if (rt == 0 || rs == 0) {
        const uint32_t src = rt == 0 ? rs : rt;
        put_carried(dst, src, result);
        if (!s_pgxp.cpu_mode) return;
        double v = 0;
        // With the other operand register 0, the result is the source's own word, so it can serve
        // as the key for the lookup whichever side the source was on.
        const bool ok = view(src, result, &v);
        pgxp_reg_scalar_result(dst, ok, v, result);
        return;
    }
    put_bitwise(dst, live_shadow(rs), a, live_shadow(rt), b, result, 0);
    if (s_pgxp.cpu_mode) pgxp_reg_scalar_stale(dst);
}

void rule_hilo(uint32_t ins, uint32_t result, uint32_t, uint32_t) {
    const uint32_t fn = ins & 0x3F;
    // MTHI and MTLO name no destination register, so HI and LO are chosen by function code; the
    // other two write rd, and rd 0 is ignored.
    const uint32_t dst = fn == 0x11 ? 32 : fn == 0x13 ? 33 : rd_of(ins);
    pgxp_reg_full(rs_of(ins));
    pgxp_reg_full(32);
    pgxp_reg_full(33);
    if (dst) alu_hilo(fn, ins, dst, result);
}

// The rule of one instruction class, finding its own destination: the plain path when the
// sources' tags allow it, else the full rules.
using AluRule = void (*)(uint32_t ins, uint32_t result, uint32_t a, uint32_t b);
template <PgxpAluClass C>
void rule(uint32_t ins, uint32_t result, uint32_t a, uint32_t b) {
    // Depends on the enum's order: classes from PGXP_ALU_ADD_IMM upward are immediate forms and
    // write rt, those below write rd. A new class must be put on the correct side.
    const uint32_t dst = C >= PGXP_ALU_ADD_IMM ? rt_of(ins) : rd_of(ins);
    if (!dst) return;
    // For these classes the plain path is the whole rule and its answer is not needed. The others
    // fall through to pgxp_alu_rules when the plain path declines.
    if constexpr (C == PGXP_ALU_SET || C == PGXP_ALU_SET_IMM || C == PGXP_ALU_LUI)
        pgxp_alu_plain<C>(ins, rs_of(ins), rt_of(ins), dst, result, a, b);
    else if (!pgxp_alu_plain<C>(ins, rs_of(ins), rt_of(ins), dst, result, a, b))
        pgxp_alu_rules<C>(ins, dst, result, a, b);
}

// Rules by major opcode (immediate forms) and by SPECIAL function.
constexpr auto kImmRules = [] {
    std::array<AluRule, 64> t{};
    // Filling the whole table first leaves no null entry, so the hook can call through any 6-bit
    // opcode without a check.
    for (auto &r : t) r = rule<PGXP_ALU_SET_IMM>;
    t[0x08] = t[0x09] = rule<PGXP_ALU_ADD_IMM>;
    t[0x0C] = t[0x0D] = t[0x0E] = rule<PGXP_ALU_LOGIC_IMM>;
    t[0x0F] = rule<PGXP_ALU_LUI>;
    return t;
}();
constexpr auto kSpecialRules = [] {
    std::array<AluRule, 64> t{};
    for (auto &r : t) r = rule<PGXP_ALU_SET>;
    for (int f : {0x00, 0x02, 0x03, 0x04, 0x06, 0x07}) t[f] = rule<PGXP_ALU_SHIFT>;
    // The HI and LO moves have their own function because their destination is not just rd or rt.
    for (int f = 0x10; f <= 0x13; f++) t[f] = rule_hilo;
    for (int f = 0x20; f <= 0x23; f++) t[f] = rule<PGXP_ALU_ADD>;
    t[0x24] = t[0x26] = t[0x27] = rule<PGXP_ALU_LOGIC>;
    t[0x25] = rule<PGXP_ALU_OR>;
    return t;
}();
// SB, SH, and SWL/SWR at alignments that store part of a word.
[[gnu::noinline]] void store_part(PGXPValue *m, uint32_t ins, uint32_t address, uint32_t value) {
    const uint32_t rt = rt_of(ins), op = ins >> 26, k = address & 3;
    switch (op) {
    case 0x28:
        // A byte store patches the key and drops the flags of the half it falls in. Storing 0xAB
        // at offset 1 over 0x00120034 gives 0x0012AB34 and clears the low half, while y remains
        // valid. An entry that is not current is left alone.
        if (pgxp_current(*m)) {
            const uint32_t sh = k * 8;
            m->value = (m->value & ~(0xFFu << sh)) | ((value & 0xFFu) << sh);
            m->flags &= uint16_t(~(k < 2 ? kLowHalfFlags : kHighHalfFlags));
            m->z = 0;
        }
        return;
    case 0x29: {
        const bool high = (address & 2) != 0;
        const uint32_t h = value & 0xFFFFu;
        if (pgxp_current(*m)) {
            m->value = high ? (m->value & 0xFFFFu) | (h << 16) : (m->value & 0xFFFF0000u) | h;
            m->flags &= uint16_t(~(high ? kHighHalfFlags : kLowHalfFlags));
        } else {
            *m = pgxp_empty(high ? h << 16 : h);
        }
        m->z = 0;
        // The destination half depends on the address, but the source is the register's low half
        // in both cases, hence its scalar or its x.
        int32_t *half = high ? &m->y : &m->x;
        const uint16_t valid = high ? PGXP_FLAG_Y : PGXP_FLAG_X, loose = high ? PGXP_FLAG_Y_LOOSE : PGXP_FLAG_X_LOOSE;
        const PgxpScalar *s = rt ? &s_pgxp.cpu_s[rt] : nullptr;
        const double d = s ? s->value - sext16(h) : 0;
        // The scalar has priority over the shadow, provided its word ends in the stored half and
        // the value lies close to it, with a difference above -1 and below 2. For a stored 5, 5.75
        // is taken as it is, and 6.25 is taken but marked loose because its whole part is 6.
        if (s_pgxp.cpu_mode && s && pgxp_scalar_current(*s) && (s->word & 0xFFFFu) == h && d > -1 && d < 2) {
            *half = int32_t(std::floor(s->value * 65536.0));
            m->flags |= valid;
            if (int32_t(std::floor(s->value)) != sext16(h)) m->flags |= loose;
        } else if (rt) {
            const PGXPValue &r = s_pgxp.cpu[rt];
            if (pgxp_current(r) && (r.flags & PGXP_FLAG_X) && !(r.flags & PGXP_FLAG_UNCLAMPED) && (r.value & 0xFFFFu) == h) {
                *half = r.x;
                m->flags |= valid;
                if (r.flags & PGXP_FLAG_X_LOOSE) m->flags |= loose;
            }
        }
        pgxp_note_store(address, h, 0x29, uint8_t(rt), rt && pgxp_current(s_pgxp.cpu[rt]), rt ? s_pgxp.cpu[rt].flags : 0,
                        m->flags, m->x, m->y);
        return;
    }
    default: break;
    }
    // Reached by partial SWL and SWR stores and by any other opcode: the whole entry is retired,
    // since bytes of both halves may have changed.
    m->generation = 0;
}

// A word store of a register that may carry a shadow or a scalar.
[[gnu::noinline]] void store_word_full(PGXPValue *m, uint32_t rt, uint32_t address, uint32_t value) {
    PGXPValue &r = s_pgxp.cpu[rt];
    const bool src_live = rt && pgxp_current(r);
    // Saved before the register is re-keyed below, so the store note reports the flags the source
    // had on entry.
    const uint16_t src_flags = rt ? r.flags : 0;
    // CPU mode: a whole word that fits a half, with its scalar, stores the scalar's fraction.
    if (s_pgxp.cpu_mode && (s_pgxp.cpu_tag[rt] & PGXP_TAG_SCALAR) && uint32_t(sext16(value)) == value) {
        const PgxpScalar &s = s_pgxp.cpu_s[rt];
        const double d = s.value - int32_t(value);
        if (pgxp_scalar_current(s) && s.word == value && d > -1 && d < 2) {
            if (src_live) pgxp_rekey(&r, value);
            *m = pgxp_empty(value);
            m->x = int32_t(std::floor(s.value * 65536.0));
            m->y = int32_t(value & 0xFFFF0000u);
            m->flags = PGXP_FLAG_X | PGXP_FLAG_Y;
            if (int32_t(std::floor(s.value)) != int32_t(value)) m->flags |= PGXP_FLAG_X_LOOSE;
            pgxp_note_store(address, value, 0x2B, uint8_t(rt), src_live, src_flags, m->flags, m->x, m->y);
            return;
        }
    }
    if (src_live && (s_pgxp.cpu_tag[rt] & PGXP_TAG_LIVE)) {
        // Re-keying comes before the copy so that the register and the memory entry both end up
        // keyed to the stored word.
        pgxp_rekey(&r, value);
        *m = r;
        pgxp_note_store(address, value, 0x2B, uint8_t(rt), true, src_flags, m->flags, m->x, m->y);
        return;
    }
    // The register carries nothing: re-keying it only moves its value.
    if (src_live) r.value = value;
    pgxp_write_empty(m, value);
    pgxp_note_store(address, value, 0x2B, uint8_t(rt), src_live, src_flags, 0, 0, 0);
}

// The store hook's rules; kJournal: a checkpoint is open, the memory shadow is journaled
// first. Without it the common paths call nothing and keep no registers.
template <bool kJournal>
PGXP_INLINE void store_rules(uint32_t ins, uint32_t address, uint32_t value) {
    PGXPValue *m = pgxp_locate(address);
    if (!m) return;
    // Must come before any change to the entry, or the checkpoint would record the new shadow
    // instead of the one to go back to.
    if (kJournal) pgxp_journal_entry(m);
    const uint32_t op = ins >> 26, k = address & 3;
    // SWL at offset 3 and SWR at offset 0 write all four bytes on this little-endian machine and
    // count as word stores; everything else except SW is partial.
    if (!(op == 0x2B || (op == 0x2A && k == 3) || (op == 0x2E && k == 0))) return store_part(m, ins, address, value);
    const uint32_t rt = rt_of(ins);
    if (!pgxp_store_word_plain(m, rt, address, value)) store_word_full(m, rt, address, value);
}
[[gnu::noinline, gnu::cold]] void store_journaled(uint32_t ins, uint32_t address, uint32_t value) {
    store_rules<true>(ins, address, value);
}

// The load hook's rules; kJournal as for the store's.
template <bool kJournal>
PGXP_INLINE void load_rules(uint32_t ins, uint32_t address, uint32_t value) {
    const uint32_t rt = rt_of(ins), op = ins >> 26;
    if (!rt) return;
    // A load replaces the register's number, so its old scalar is retired before any of the paths
    // below.
    pgxp_reg_scalar_stale(rt);
    const uint32_t k = address & 3;
    if (op == 0x23 || (op == 0x22 && k == 3) || (op == 0x26 && k == 0))
        return pgxp_load_word<kJournal>(pgxp_locate(address), rt, value);
    if (op == 0x21 || op == 0x25) {
        PGXPValue d = pgxp_empty(value);
        // The extended high half, zeros or sign fill, is known exactly even when memory has no
        // shadow, so y is valid from the start.
        d.y = int32_t(value & 0xFFFF0000u);
        d.flags = PGXP_FLAG_Y;
        const PGXPValue *m = pgxp_locate(address);
        const bool high = (address & 2) != 0;
        // The loaded half is taken from y or x by address but lands in x. With memory at
        // 0x00120034 and y at 18.5, a load from offset 2 gives the register x = 18.5. The key must
        // match the loaded half, otherwise memory changed without its shadow.
        if (m && pgxp_current(*m) && !(m->flags & PGXP_FLAG_UNCLAMPED) && (m->flags & (high ? PGXP_FLAG_Y : PGXP_FLAG_X)) &&
            ((high ? m->value >> 16 : m->value) & 0xFFFFu) == (value & 0xFFFFu)) {
            d.x = high ? m->y : m->x;
            d.flags = PGXP_FLAG_X | PGXP_FLAG_Y;
            if (m->flags & (high ? PGXP_FLAG_Y_LOOSE : PGXP_FLAG_X_LOOSE)) d.flags |= PGXP_FLAG_X_LOOSE;
        }
        pgxp_reg_set(rt, d);
        return;
    }
    // Byte loads and partial LWL or LWR mix in bits that have no coordinate, so nothing is
    // carried.
    pgxp_reg_empty(rt, value);
}
[[gnu::noinline, gnu::cold]] void load_journaled(uint32_t ins, uint32_t address, uint32_t value) {
    load_rules<true>(ins, address, value);
}
}  // namespace

extern "C" void psx_pgxp_store(CPUState *, uint32_t ins, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    // Comes before the rules, which read this register's shadow, tags and scalar directly.
    pgxp_reg_full(rt_of(ins));
    if (__builtin_expect(s_pgxp.journaling != 0, 0)) return store_journaled(ins, address, value);
    store_rules<false>(ins, address, value);
}

extern "C" void psx_pgxp_load(CPUState *, uint32_t ins, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    pgxp_reg_full(rt_of(ins));
    if (__builtin_expect(s_pgxp.journaling != 0, 0)) return load_journaled(ins, address, value);
    load_rules<false>(ins, address, value);
}

extern "C" void psx_pgxp_cop2(CPUState *, uint32_t ins, uint32_t value, uint32_t address) {
    if (!g_pgxp_active) return;
    const uint32_t op = ins >> 26, rt = rt_of(ins), rd = rd_of(ins);
    pgxp_reg_full(rt);
    if (op == 0x32) {
        PGXPValue *m = pgxp_locate(address);
        // A load normally leaves memory alone, but the re-key below changes the entry in place, so
        // an open checkpoint needs the old one first.
        if (m) pgxp_journal(m);
        if (m && pgxp_current(*m)) {
            pgxp_rekey(m, value);
            s_pgxp.gte_data[rt] = *m;
        } else {
            s_pgxp.gte_data[rt] = pgxp_empty(value);
        }
        stale_scalar(s_pgxp.gte_data_s[rt]);
        mirror_sxy(rt);
        return;
    }
    if (op == 0x3A) {
        PGXPValue *m = pgxp_locate(address);
        if (!m) return;
        pgxp_journal(m);
        const PGXPValue &src = s_pgxp.gte_data[rt];
        *m = carried(&s_pgxp.gte_data[rt], value);
        pgxp_note_store(address, value, 0x3A, uint8_t(rt), pgxp_current(src), src.flags, m->flags, m->x, m->y);
        return;
    }
    if (op != 0x12) return;
    switch (rs_of(ins)) {
    case 0: case 2: {
        if (!rt) return;
        const bool ctrl = rs_of(ins) == 2;
        // Control registers hold shadows only in CPU mode; outside it a read just gives the
        // register an empty shadow and no scalar.
        if (ctrl && !s_pgxp.cpu_mode) {
            pgxp_reg_empty(rt, value);
            pgxp_reg_scalar_stale(rt);
            return;
        }
        PGXPValue *src = ctrl ? &s_pgxp.gte_ctrl[rd] : &s_pgxp.gte_data[rd];
        if (pgxp_current(*src)) pgxp_rekey(src, value);
        pgxp_reg_set(rt, carried(src, value));
        const PgxpScalar &ss = ctrl ? s_pgxp.gte_ctrl_s[rd] : s_pgxp.gte_data_s[rd];
        if (s_pgxp.cpu_mode && pgxp_scalar_current(ss) && ss.word == value) pgxp_reg_scalar_set(rt, ss.value, ss.word);
        else pgxp_reg_scalar_stale(rt);
        return;
    }
    case 4: {
        PGXPValue *src = rt ? &s_pgxp.cpu[rt] : nullptr;
        if (src && pgxp_current(*src)) pgxp_rekey(src, value);
        s_pgxp.gte_data[rd] = carried(src, value);
        stale_scalar(s_pgxp.gte_data_s[rd]);
        // Scalars enter the GTE data side only through registers 8 to 11, and only for words that
        // are sign-extended 16-bit values. Other data registers keep the stale scalar set just
        // above.
        if (s_pgxp.cpu_mode && rd >= 8 && rd <= 11 && rt) {
            const PgxpScalar &s = s_pgxp.cpu_s[rt];
            if (pgxp_scalar_current(s) && s.word == value && uint32_t(sext16(value)) == value)
                set_scalar(s_pgxp.gte_data_s[rd], s.value, value);
        }
        mirror_sxy(rd);
        return;
    }
    case 6: {
        if (s_pgxp.cpu_mode && rt) {
            PGXPValue *src = &s_pgxp.cpu[rt];
            if (pgxp_current(*src)) pgxp_rekey(src, value);
            s_pgxp.gte_ctrl[rd] = carried(src, value);
            const PgxpScalar &s = s_pgxp.cpu_s[rt];
            if (pgxp_scalar_current(s) && s.word == value) s_pgxp.gte_ctrl_s[rd] = s;
            else stale_scalar(s_pgxp.gte_ctrl_s[rd]);
        } else {
            // Outside CPU mode, or when the source is register 0, the old shadow and scalar must
            // still be cleared, or a later read could pair them with the new word.
            s_pgxp.gte_ctrl[rd] = pgxp_empty(value);
            stale_scalar(s_pgxp.gte_ctrl_s[rd]);
        }
        return;
    }
    default: return;
    }
}

extern "C" void psx_pgxp_alu(CPUState *, uint32_t ins, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    const uint32_t op = ins >> 26;
    (op ? kImmRules[op] : kSpecialRules[ins & 0x3F])(ins, result, a, b);
}

template <PgxpAluClass C>
void pgxp_alu_rules(uint32_t ins, uint32_t dst, uint32_t result, uint32_t a, uint32_t b) {
    pgxp_reg_full(rs_of(ins));
    pgxp_reg_full(rt_of(ins));
    // Function codes 0x22 and 0x23 are the subtractions, 0x20 and 0x21 the additions.
    if constexpr (C == PGXP_ALU_ADD) alu_add_live((ins & 0x3F) >= 0x22, rs_of(ins), rt_of(ins), dst, result, a, b);
    else if constexpr (C == PGXP_ALU_LOGIC) alu_logic_full(ins, dst, result, a, b);
    else if constexpr (C == PGXP_ALU_OR) alu_or_full(ins, dst, result, a, b);
    else if constexpr (C == PGXP_ALU_SHIFT) alu_shift_full(ins & 0x3F, ins, dst, result, a, b);
    else if constexpr (C == PGXP_ALU_ADD_IMM) alu_add_imm_full(ins, dst, result, a, b);
    else alu_logic_imm_full(ins >> 26, ins, dst, result, a);
}
// The body lives in this source file, so each class that takes the full rules needs an explicit
// instantiation for callers that see only the declaration. The set and LUI classes have none, as
// rule handles them by the plain path alone.
template void pgxp_alu_rules<PGXP_ALU_ADD>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template void pgxp_alu_rules<PGXP_ALU_LOGIC>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template void pgxp_alu_rules<PGXP_ALU_OR>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template void pgxp_alu_rules<PGXP_ALU_SHIFT>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template void pgxp_alu_rules<PGXP_ALU_ADD_IMM>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template void pgxp_alu_rules<PGXP_ALU_LOGIC_IMM>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

extern "C" void psx_pgxp_muldiv(CPUState *, uint32_t ins, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    pgxp_reg_full(rs_of(ins));
    pgxp_reg_full(rt_of(ins));
    // HI and LO are emptied before any early return, so a case that is not followed cannot leave
    // the previous result's shadow or scalar behind.
    pgxp_reg_empty(32, hi);
    pgxp_reg_empty(33, lo);
    pgxp_reg_scalar_stale(32);
    pgxp_reg_scalar_stale(33);
    if (!s_pgxp.cpu_mode) return;
    const uint32_t fn = ins & 0x3F, rs = rs_of(ins), rt = rt_of(ins);
    const bool unsig = fn == 0x19 || fn == 0x1B;
    // The calculation below reads both words as signed, which agrees with the unsigned forms only
    // while the top bits are clear.
    if (unsig && ((a | b) & 0x80000000u)) return;
    double m = 0, h = 0;
    const bool hm = scalar_view(rs, a, &m), hh = scalar_view(rt, b, &h);
    if (!hm && !hh) return;
    // One precise operand is enough; the other joins as its signed integer, and register 0 as
    // zero.
    if (!hm) m = rs ? int32_t(a) : 0;
    if (!hh) h = rt ? int32_t(b) : 0;
    if (fn == 0x18 || fn == 0x19) {
        // The integer product must fit LO as a signed word, otherwise LO holds only part of it and
        // the scalar would not describe it. With a = 3, b = 4 and a scalar of 3.5 for a, LO is 12
        // and its scalar 14.0. HI gets no scalar.
        if (int64_t(int32_t(a)) * int64_t(int32_t(b)) == int64_t(int32_t(lo))) pgxp_reg_scalar_set(33, m * h, lo);
    } else if (fn == 0x1A || fn == 0x1B) {
        // Division by zero has no usable quotient, and 0x80000000 / -1 does not fit 32 bits. h is
        // tested as well, since a precise divisor can be zero while its integer is not.
        if (rt == 0 || b == 0 || h == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) return;
        // The quotient keeps the fraction that LO cuts off: 7 / 2 leaves 3 in LO and 3.5 in its
        // scalar. The remainder in HI stays without one.
        pgxp_reg_scalar_set(33, m / h, lo);
    }
}

// The initializers are positional, so their order must follow the fields of PgxpHooksTable: load,
// store, ALU, multiply/divide, COP2.
extern "C" const PgxpHooksTable pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                                     psx_pgxp_cop2};
