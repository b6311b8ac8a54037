// The ALU's plain paths against its full rules: from the same register shadows and scalars,
// both leave every CPU register's shadow, scalar and tag alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    std::memcpy(r.cpu, s_pgxp.cpu, sizeof r.cpu);
    std::memcpy(r.cpu_s, s_pgxp.cpu_s, sizeof r.cpu_s);
    std::memcpy(r.tag, s_pgxp.cpu_tag, sizeof r.tag);
    return r;
}

void put(const Registers &r) {
    std::memcpy(s_pgxp.cpu, r.cpu, sizeof r.cpu);
    std::memcpy(s_pgxp.cpu_s, r.cpu_s, sizeof r.cpu_s);
    std::memcpy(s_pgxp.cpu_tag, r.tag, sizeof r.tag);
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

    for (uint32_t r = 0; r < 34; r++) {
        EXPECT_EQ(std::memcmp(&plain.cpu[r], &full.cpu[r], sizeof(PGXPValue)), 0) << "shadow of r" << r;
        EXPECT_EQ(plain.cpu_s[r].generation, full.cpu_s[r].generation) << "scalar of r" << r;
        EXPECT_EQ(plain.cpu_s[r].word, full.cpu_s[r].word) << "scalar of r" << r;
        EXPECT_EQ(std::memcmp(&plain.cpu_s[r].value, &full.cpu_s[r].value, sizeof(double)), 0) << "scalar of r" << r;
        EXPECT_EQ(plain.tag[r], full.tag[r]) << "tag of r" << r;
    }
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

}  // namespace
