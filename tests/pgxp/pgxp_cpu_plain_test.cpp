// The ALU's plain paths against its full rules: from the same register shadows and scalars,
// both leave every CPU register's shadow, scalar and tag alike.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "pgxp_cpu_inline.h"
#include "pgxp_test_fixture.h"

namespace {

struct Operand {
    uint32_t reg, value;
    int scalar;   // 0 none, 1 current for the value, 2 current for another word, 3 stale under a set tag
    double precise;
};

struct AddCase {
    const char *name;
    uint32_t fn;   // 0x20 ADD, 0x21 ADDU, 0x22 SUB, 0x23 SUBU
    Operand s, t;
    uint32_t dst;
};

struct Registers {
    PGXPValue cpu[34];
    PgxpScalar cpu_s[34];
    uint8_t tag[34];
};

Registers take(void) {
    Registers r;
    pgxp_regs_full();
    std::memcpy(r.cpu, s_pgxp.cpu, sizeof r.cpu);
    std::memcpy(r.cpu_s, s_pgxp.cpu_s, sizeof r.cpu_s);
    std::memcpy(r.tag, s_pgxp.cpu_tag, sizeof r.tag);
    return r;
}

void put(const Registers &r) {
    std::memcpy(s_pgxp.cpu, r.cpu, sizeof r.cpu);
    std::memset(s_pgxp.cpu_compact, 0, sizeof s_pgxp.cpu_compact);
    std::memcpy(s_pgxp.cpu_s, r.cpu_s, sizeof r.cpu_s);
    std::memcpy(s_pgxp.cpu_tag, r.tag, sizeof r.tag);
}

// Every CPU register's shadow, scalar and tag alike in both.
void expect_alike(const Registers &plain, const Registers &full) {
    for (uint32_t r = 0; r < 34; r++) {
        EXPECT_EQ(std::memcmp(&plain.cpu[r], &full.cpu[r], sizeof(PGXPValue)), 0) << "shadow of r" << r;
        EXPECT_EQ(plain.cpu_s[r].generation, full.cpu_s[r].generation) << "scalar of r" << r;
        EXPECT_EQ(plain.cpu_s[r].word, full.cpu_s[r].word) << "scalar of r" << r;
        EXPECT_EQ(std::memcmp(&plain.cpu_s[r].value, &full.cpu_s[r].value, sizeof(double)), 0) << "scalar of r" << r;
        EXPECT_EQ(plain.tag[r], full.tag[r]) << "tag of r" << r;
    }
}

void seed(const Operand &o) {
    if (!o.reg || !o.scalar) return;
    const uint32_t gen = o.scalar == 3 ? 0 : pgxp_test_generation();
    s_pgxp.cpu_s[o.reg] = PgxpScalar{o.precise, o.scalar == 2 ? o.value + 1 : o.value, gen};
    s_pgxp.cpu_tag[o.reg] |= PGXP_TAG_SCALAR;
}

class PgxpAddPlain : public PgxpMachine, public ::testing::WithParamInterface<AddCase> {};

TEST_P(PgxpAddPlain, LeavesWhatTheFullRuleLeaves) {
    const AddCase &c = GetParam();
    enable(true);
    // A live shadow in the destination (when it is no source) that both must overwrite.
    if (c.dst != c.s.reg && c.dst != c.t.reg) {
        pgxp_regs_full();
        s_pgxp.cpu[c.dst] = pgxp_shadow(7, 3 * 65536, 0, PGXP_FLAG_X | PGXP_FLAG_Y);
        s_pgxp.cpu_tag[c.dst] = PGXP_TAG_LIVE | PGXP_TAG_XY;
    }
    seed(c.s);
    seed(c.t);
    const bool sub = c.fn >= 0x22;
    const uint32_t result = sub ? c.s.value - c.t.value : c.s.value + c.t.value;
    const uint32_t ins = (c.s.reg << 21) | (c.t.reg << 16) | (c.dst << 11) | c.fn;
    const Registers before = take();

    ASSERT_TRUE(pgxp_alu_plain<PGXP_ALU_ADD>(ins, c.s.reg, c.t.reg, c.dst, result, c.s.value, c.t.value));
    const Registers plain = take();
    put(before);
    pgxp_alu_rules<PGXP_ALU_ADD>(ins, c.dst, result, c.s.value, c.t.value);
    const Registers full = take();

    expect_alike(plain, full);
}

INSTANTIATE_TEST_SUITE_P(Cases, PgxpAddPlain, ::testing::Values(
    AddCase{"addu_scalar_rs", 0x21, {8, 100, 1, 100.25}, {9, 5, 0, 0}, 10},
    AddCase{"addu_scalar_rt", 0x21, {8, 100, 0, 0}, {9, 5, 1, 5.5}, 10},
    AddCase{"addu_both_scalars", 0x21, {8, 0xFFFFFFF0u, 1, -16.75}, {9, 3, 1, 3.125}, 10},
    AddCase{"add_into_its_source", 0x20, {8, 40, 1, 40.5}, {9, 2, 0, 0}, 8},
    AddCase{"subu_scalar_rt", 0x23, {8, 10, 0, 0}, {9, 4, 1, 3.75}, 10},
    AddCase{"sub_from_zero", 0x22, {0, 0, 0, 0}, {9, 4, 1, 4.5}, 10},
    AddCase{"addu_zero_and_scalar", 0x21, {0, 0, 0, 0}, {9, 9, 1, 9.25}, 11},
    AddCase{"addu_overflow_stales", 0x21, {8, 0x7FFFFFFFu, 1, 2147483647.5}, {9, 1, 0, 0}, 10},
    AddCase{"subu_borrow_past_int_min", 0x23, {8, 0x80000000u, 1, -2147483648.0}, {9, 1, 0, 0}, 10},
    AddCase{"scalar_for_another_word", 0x21, {8, 12, 2, 12.5}, {9, 1, 0, 0}, 10},
    AddCase{"stale_scalar_under_tag", 0x21, {8, 12, 3, 12.5}, {9, 1, 3, 1.5}, 10},
    AddCase{"no_scalars", 0x21, {8, 12, 0, 0}, {9, 1, 0, 0}, 10}),
    [](const auto &i) { return std::string(i.param.name); });

// The bitwise and shift plain paths of sources whose shadows hold nothing but exact halves (the
// halves of their word, as zero halves, LUI and half loads leave them), against the full rules.
struct ExactOperand {
    uint32_t reg, value;
    uint16_t flags;    // PGXP_FLAG_X / PGXP_FLAG_Y of its exact shadow; 0: no shadow
    uint32_t keyed;    // the word its shadow is keyed to, when not `value` (0: value)
    bool scalar;       // a current scalar for the value besides
};

struct ExactCase {
    const char *name;
    uint32_t ins;      // the instruction; its rs, rt and rd (rt for immediate forms) name the registers
    ExactOperand s, t;
    bool cpu_mode;
    bool plain;        // the plain path takes it; else it leaves it to the full rules
};

uint32_t exact_result(uint32_t ins, uint32_t a, uint32_t b) {
    const uint32_t op = ins >> 26, imm = ins & 0xFFFFu, sa = (ins >> 6) & 31;
    if (op == 0x0C) return a & imm;
    if (op == 0x0D) return a | imm;
    if (op == 0x0E) return a ^ imm;
    switch (ins & 0x3F) {
    case 0x00: return b << sa;
    case 0x02: return b >> sa;
    case 0x03: return uint32_t(int32_t(b) >> sa);
    case 0x04: return b << (a & 31);
    case 0x06: return b >> (a & 31);
    case 0x07: return uint32_t(int32_t(b) >> (a & 31));
    case 0x24: return a & b;
    case 0x25: return a | b;
    case 0x26: return a ^ b;
    default: return ~(a | b);
    }
}

// The hook's operands and class of the instruction.
template <PgxpAluClass C>
bool exact_run(bool plain, uint32_t ins, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = (ins >> 21) & 31, rt = (ins >> 16) & 31, rd = (ins >> 11) & 31;
    const uint32_t dst = C == PGXP_ALU_LOGIC_IMM ? rt : rd;
    if (C == PGXP_ALU_SHIFT) std::swap(a, b);   // the hook: a = rt's value, b = the amount or rs
    if (C == PGXP_ALU_SHIFT && (ins & 0x3F) <= 0x03) b = (ins >> 6) & 31;
    if (C == PGXP_ALU_LOGIC_IMM) b = ins & 0xFFFFu;
    if (plain) return pgxp_alu_plain<C>(ins, rs, rt, dst, result, a, b);
    pgxp_alu_rules<C>(ins, dst, result, a, b);
    return true;
}

bool exact_apply(bool plain, uint32_t ins, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = ins >> 26, fn = ins & 0x3F;
    if (op) return exact_run<PGXP_ALU_LOGIC_IMM>(plain, ins, result, a, b);
    if (fn <= 0x07) return exact_run<PGXP_ALU_SHIFT>(plain, ins, result, a, b);
    if (fn == 0x25) return exact_run<PGXP_ALU_OR>(plain, ins, result, a, b);
    return exact_run<PGXP_ALU_LOGIC>(plain, ins, result, a, b);
}

void exact_seed(const ExactOperand &o) {
    if (!o.reg) return;
    if (o.flags) {
        const uint32_t key = o.keyed ? o.keyed : o.value;
        pgxp_reg_set(o.reg, pgxp_shadow(key, (o.flags & PGXP_FLAG_X) ? int32_t(key << 16) : 0,
                                        (o.flags & PGXP_FLAG_Y) ? int32_t(key & 0xFFFF0000u) : 0, o.flags));
    }
    if (o.scalar) pgxp_reg_scalar_set(o.reg, double(int32_t(o.value)) + 0.5, o.value);
}

class PgxpExactPlain : public PgxpMachine, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(PgxpExactPlain, LeavesWhatTheFullRuleLeaves) {
    const ExactCase &c = GetParam();
    enable(c.cpu_mode);
    const uint32_t dst = (c.ins >> 26) ? (c.ins >> 16) & 31 : (c.ins >> 11) & 31;
    if (dst != c.s.reg && dst != c.t.reg) {
        pgxp_reg_set(dst, pgxp_shadow(7, 3 * 65536, 0, PGXP_FLAG_X | PGXP_FLAG_Y));
        pgxp_reg_scalar_set(dst, 7.25, 7);
    }
    exact_seed(c.s);
    exact_seed(c.t);
    const uint32_t result = exact_result(c.ins, c.s.value, c.t.value);
    const Registers before = take();

    ASSERT_EQ(exact_apply(true, c.ins, result, c.s.value, c.t.value), c.plain);
    if (!c.plain) return;
    const Registers plain = take();
    put(before);
    exact_apply(false, c.ins, result, c.s.value, c.t.value);
    const Registers full = take();

    expect_alike(plain, full);
}

constexpr uint16_t kX = PGXP_FLAG_X, kY = PGXP_FLAG_Y, kXY = PGXP_FLAG_X | PGXP_FLAG_Y;
constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
constexpr uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | imm; }

INSTANTIATE_TEST_SUITE_P(Cases, PgxpExactPlain, ::testing::Values(
    // Bitwise: halves pass while their 11-bit field does, and a field that changes drops them.
    ExactCase{"xor_keeps_fields", special(8, 9, 10, 0x26), {8, 0x00120034, kXY, 0, false}, {9, 0x30003000, 0, 0, false}, true, true},
    ExactCase{"xor_changes_low_field", special(8, 9, 10, 0x26), {8, 0x00120034, kXY, 0, false}, {9, 0x00000001, 0, 0, false}, false, true},
    ExactCase{"xor_changes_field_top_bit", special(8, 9, 10, 0x26), {8, 0x00120034, kXY, 0, false}, {9, 0x04000400, 0, 0, false}, true, true},
    ExactCase{"and_two_exact", special(8, 9, 10, 0x24), {8, 0x0040FFFF, kY, 0, false}, {9, 0xFFFF0123, kX, 0, false}, true, true},
    ExactCase{"nor_zero_halves", special(8, 9, 10, 0x27), {8, 0xFFFF0000, kXY, 0, false}, {9, 0x0000FFFF, kX, 0, false}, false, true},
    ExactCase{"or_two_registers", special(8, 9, 8, 0x25), {8, 0x01000010, kXY, 0, false}, {9, 0x10001000, kY, 0, false}, true, true},
    ExactCase{"xor_keyed_to_other_word", special(8, 9, 10, 0x26), {8, 0x00120034, kXY, 0x00130034, false}, {9, 0x20002000, 0, 0, false}, true, true},
    ExactCase{"xor_into_its_source", special(8, 9, 8, 0x26), {8, 0x00010002, kXY, 0, true}, {9, 0x08000800, kX, 0, false}, true, true},
    ExactCase{"andi_field", immediate(0x0C, 8, 10, 0x07FF), {8, 0x00C80064, kXY, 0, false}, {0, 0, 0, 0, false}, false, true},
    ExactCase{"ori_over_zero_half", immediate(0x0D, 8, 10, 0x1234), {8, 0x00640000, kY, 0, false}, {0, 0, 0, 0, false}, true, true},
    ExactCase{"ori_sign_bit", immediate(0x0D, 8, 10, 0x8000), {8, 0x80000000, kXY, 0, false}, {0, 0, 0, 0, false}, false, true},
    ExactCase{"xori_flag_bits", immediate(0x0E, 8, 8, 0x1800), {8, 0x7FFF07FF, kXY, 0, true}, {0, 0, 0, 0, false}, true, true},
    // Shifts by other amounts than 16: the scalar follows an exact source's integer value.
    ExactCase{"sll_exact_source", special(0, 9, 10, 0x00, 3), {0, 0, 0, 0, false}, {9, 0x00000005, kXY, 0, false}, true, true},
    ExactCase{"sll_overflow_stales", special(0, 9, 10, 0x00, 4), {0, 0, 0, 0, false}, {9, 0xFFFF8000, kXY, 0, false}, true, true},
    ExactCase{"srl_negative_stales", special(0, 9, 10, 0x02, 3), {0, 0, 0, 0, false}, {9, 0xFFFFFFF9, kXY, 0, false}, true, true},
    ExactCase{"sra_fraction", special(0, 9, 10, 0x03, 2), {0, 0, 0, 0, false}, {9, 0xFFFFFFF9, kXY, 0, false}, true, true},
    ExactCase{"srav_by_register", special(8, 9, 10, 0x07), {8, 35, 0, 0, false}, {9, 0x00007FFF, kXY, 0, false}, true, true},
    ExactCase{"sll_too_wide_for_a_view", special(0, 9, 10, 0x00, 1), {0, 0, 0, 0, false}, {9, 0x00010000, kXY, 0, false}, true, true},
    ExactCase{"sll_keyed_to_other_word", special(0, 9, 10, 0x00, 1), {0, 0, 0, 0, false}, {9, 0x00000006, kXY, 0x00000007, false}, true, true},
    ExactCase{"shift_without_cpu_mode", special(0, 9, 10, 0x00, 16), {0, 0, 0, 0, false}, {9, 0x00000006, kXY, 0, true}, false, true},
    // Left to the full rules: a scalar, a move by 16, a source that is its destination.
    ExactCase{"sll_with_scalar", special(0, 9, 10, 0x00, 2), {0, 0, 0, 0, false}, {9, 0x00000006, kXY, 0, true}, true, false},
    ExactCase{"sll_by_16", special(0, 9, 10, 0x00, 16), {0, 0, 0, 0, false}, {9, 0x00000006, kXY, 0, false}, true, false},
    ExactCase{"sll_into_its_source", special(0, 9, 9, 0x00, 2), {0, 0, 0, 0, false}, {9, 0x00000006, kXY, 0, false}, true, false}),
    [](const auto &i) { return std::string(i.param.name); });

// Random bitwise and shift instructions over random register states, exact or not, keyed to
// their words or not, with and without scalars, in both modes: wherever a plain path takes the
// instruction it leaves what the full rules leave, and where it declines it has changed nothing.
TEST_F(PgxpMachine, PlainPathsMatchTheFullRulesOnRandomStates) {
    std::mt19937 rng(0x9E3779B9u);
    constexpr uint32_t kEdges[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x0000FFFFu, 0xFFFF0000u,
                                   0x00008000u, 0xFFFF8000u, 0x07FF07FFu, 0x08000800u, 0x00010001u, 0x00000400u,
                                   0x04000400u, 0xFFFFFFF9u, 0x00007FFFu, 0x00000005u};
    auto value = [&] { return rng() % 2 ? kEdges[rng() % (sizeof kEdges / 4)] : uint32_t(rng()); };
    constexpr uint32_t kRegs[] = {0, 8, 9, 10};
    constexpr uint32_t kFns[] = {0x24, 0x25, 0x26, 0x27, 0x00, 0x02, 0x03, 0x04, 0x06, 0x07};
    uint32_t taken = 0;
    for (int i = 0; i < 20000; i++) {
        enable(rng() % 2);
        pgxp_set_preserve_projection(rng() % 2);
        pgxp_invalidate_all();
        uint32_t g[11] = {};
        for (uint32_t r : {8u, 9u, 10u}) {
            g[r] = value();
            const uint32_t key = rng() % 4 ? g[r] : g[r] ^ (1u << (rng() % 32));
            const uint16_t halves = uint16_t(rng() % 2 ? 3 : rng() % 3);
            PGXPValue v = pgxp_shadow(key, (halves & PGXP_FLAG_X) ? int32_t(key << 16) : 0,
                                      (halves & PGXP_FLAG_Y) ? int32_t(key & 0xFFFF0000u) : 0, halves);
            switch (rng() % 8) {
            case 0: v.x = int32_t(uint32_t(v.x) + uint32_t(rng() % 0x30000) - 0x10000u); break; // sub-pixel, or off (wraps)
            case 1: v.flags |= uint16_t(1u << (2 + rng() % 5)); v.z = uint16_t(rng()); break;   // Z, PROJ, loose, unclamped
            case 2: v.generation = 0; break;                                                   // stale
            default: break;
            }
            if (rng() % 4) pgxp_reg_set(r, v);
            if (rng() % 3 == 0) pgxp_reg_scalar_set(r, double(int32_t(g[r])) + (rng() % 4) * 0.25, rng() % 4 ? g[r] : 0);
        }
        const uint32_t rs = kRegs[rng() % 4], rt = kRegs[rng() % 4], rd = kRegs[1 + rng() % 3];
        uint32_t ins;
        if (rng() % 3 == 0) {
            const uint32_t op = 0x0C + rng() % 3;
            ins = immediate(op, rs, rd, rng() % 2 ? kEdges[rng() % (sizeof kEdges / 4)] & 0xFFFFu : rng() & 0xFFFFu);
        } else {
            ins = special(rs, rt, rd, kFns[rng() % (sizeof kFns / 4)], rng() % 4 ? rng() % 32 : 16);
        }
        const uint32_t result = exact_result(ins, g[rs], g[rt]);
        const Registers before = take();
        const bool plain = exact_apply(true, ins, result, g[rs], g[rt]);
        const Registers got = take();
        put(before);
        if (plain) exact_apply(false, ins, result, g[rs], g[rt]);
        const Registers want = take();
        taken += plain;
        for (uint32_t r = 0; r < 34; r++) {
            ASSERT_EQ(std::memcmp(&got.cpu[r], &want.cpu[r], sizeof(PGXPValue)), 0) << "case " << i << " shadow of r" << r;
            ASSERT_EQ(std::memcmp(&got.cpu_s[r], &want.cpu_s[r], sizeof(PgxpScalar)), 0) << "case " << i << " scalar of r" << r;
            ASSERT_EQ(got.tag[r], want.tag[r]) << "case " << i << " tag of r" << r;
        }
    }
    // Both outcomes occur often.
    EXPECT_GT(taken, 5000u);
    EXPECT_LT(taken, 19000u);
}

// A shadow with more than its word's halves is not exact, and the bitwise rule is left to the
// full rules.
TEST_F(PgxpMachine, SubPixelHalvesAreNotExact) {
    enable(false);
    pgxp_reg_set(8, pgxp_shadow(0x00120034, 0x34 * 65536 + 0x4000, 0x00120000, PGXP_FLAG_X | PGXP_FLAG_Y));
    pgxp_reg_set(9, pgxp_shadow(0x00120034, 0x34 * 65536, 0x00120000, PGXP_FLAG_X | PGXP_FLAG_Y | PGXP_FLAG_X_LOOSE));
    pgxp_reg_set(11, pgxp_shadow(0x00120034, 0x34 * 65536, 0x00120000, PGXP_FLAG_X | PGXP_FLAG_Y));
    EXPECT_EQ(s_pgxp.cpu_tag[8] & PGXP_TAG_EXACT, 0);
    EXPECT_EQ(s_pgxp.cpu_tag[9] & PGXP_TAG_EXACT, 0);
    EXPECT_NE(s_pgxp.cpu_tag[11] & PGXP_TAG_EXACT, 0);
    EXPECT_FALSE(pgxp_alu_plain<PGXP_ALU_LOGIC>(special(8, 0, 10, 0x26), 8, 0, 10, 0x00120034, 0x00120034, 0));
    EXPECT_FALSE(pgxp_alu_plain<PGXP_ALU_LOGIC>(special(9, 0, 10, 0x26), 9, 0, 10, 0x00120034, 0x00120034, 0));
    EXPECT_TRUE(pgxp_alu_plain<PGXP_ALU_LOGIC>(special(11, 0, 10, 0x26), 11, 0, 10, 0x00120034, 0x00120034, 0));
}

}  // namespace
