// Shadows carried by interpreted guest code: loads, stores, COP2 moves and the ALU, checked
// on the shadows the hooks leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gte.h"
#include "interp_test_machine.h"
#include "pgxp_gte.h"
#include "pgxp_test_fixture.h"
#include "psx_interp.h"

namespace {

constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kData = 0x80180000;
constexpr int32_t kPx = 65536;   // one pixel in 16.16

struct PgxpInterp : ::testing::Test {
    void SetUp() override { pgxp_test_defaults(); }
    void TearDown() override { pgxp_test_defaults(); }
    void run(const std::string &source) {
        std::vector<uint32_t> words = interp_assemble(source, kCode);
        ASSERT_FALSE(words.empty());
        const uint32_t end = m.load(kCode, words);
        m.cpu.cop0[12] = 0x40000000;   // COP2 usable
        m.run(kCode, kCode, end);
        ASSERT_EQ(g_unsupported.seen, 0) << g_unsupported.reason;
    }
    void seed(uint32_t address, uint32_t value, int32_t x, int32_t y, uint16_t flags = PGXP_FLAG_X | PGXP_FLAG_Y) {
        m.poke(address, value);
        const PGXPValue v = pgxp_shadow(value, x, y, flags);
        ASSERT_TRUE(pgxp_test_seed_word(address, &v));
    }
    PGXPValue reg(uint32_t r) {
        PGXPValue v{};
        pgxp_test_get_reg(r, &v);
        return v;
    }
    PGXPValue word(uint32_t a) {
        PGXPValue v{};
        pgxp_test_get_word(a, &v);
        return v;
    }
    static bool current(const PGXPValue &v) { return v.generation == pgxp_test_generation(); }
    InterpMachine m;
};

TEST_F(PgxpInterp, LuiOriStoreLoadMoveCarriesTheSeededShadow) {
    pgxp_set_enabled(1);
    seed(kData, 0x00C80064, 100 * kPx + kPx / 2, 200 * kPx + kPx / 4);
    run("lui $1, 0x8018\n ori $1, $1, 0\n lui $4, 0x00C8\n ori $4, $4, 0x64\n"
        "lw $2, 0($1)\n nop\n sw $2, 8($1)\n lw $3, 8($1)\n nop\n mtc2 $3, $12\n nop\n swc2 $12, 16($1)\n nop");
    const PGXPValue built = reg(4);
    ASSERT_TRUE(current(built));
    EXPECT_EQ(built.flags & 3, 3);
    EXPECT_EQ(built.x, 100 * kPx);
    EXPECT_EQ(built.y, 200 * kPx);
    for (uint32_t a : {kData + 8, kData + 16}) {
        const PGXPValue w = word(a);
        ASSERT_TRUE(current(w)) << std::hex << a;
        EXPECT_EQ(w.value, 0x00C80064u);
        EXPECT_EQ(w.x, 100 * kPx + kPx / 2);
        EXPECT_EQ(w.y, 200 * kPx + kPx / 4);
    }
    int32_t x = 0, y = 0;
    EXPECT_TRUE(pgxp_get_gte_sxy(0, &x, &y));
    EXPECT_EQ(x, 100 * kPx + kPx / 2);
}

TEST_F(PgxpInterp, WithPgxpOffTheSameChainLeavesNoShadow) {
    pgxp_set_enabled(1);
    seed(kData, 0x00C80064, 100 * kPx + kPx / 2, 200 * kPx);
    pgxp_set_enabled(0);
    run("lui $1, 0x8018\n lw $2, 0($1)\n nop\n sw $2, 8($1)\n nop");
    EXPECT_FALSE(current(word(kData + 8)));
}

struct AluCase {
    const char *name;
    bool cpu_mode;
    const char *op;                  // applied to $2 (word a) and $5 (word b), result in $3
    uint32_t a, b;
    int32_t ax, ay, bx, by;          // seeded shadows of a and b
    uint16_t want_flags;             // X/Y bits expected in the result
    int32_t want_x, want_y;          // checked when the flag is set
};

class PgxpAlu : public PgxpInterp, public ::testing::WithParamInterface<AluCase> {};

TEST_P(PgxpAlu, ResultShadowFollowsTheFieldRule) {
    const AluCase &c = GetParam();
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(c.cpu_mode);
    seed(kData, c.a, c.ax, c.ay);
    seed(kData + 4, c.b, c.bx, c.by);
    run(std::string("lui $1, 0x8018\n lw $2, 0($1)\n lw $5, 4($1)\n nop\n") + c.op + "\n nop");
    const PGXPValue r = reg(3);
    ASSERT_TRUE(current(r));
    EXPECT_EQ(r.flags & 3, c.want_flags);
    if (c.want_flags & PGXP_FLAG_X) {
        EXPECT_EQ(r.x, c.want_x);
    }
    if (c.want_flags & PGXP_FLAG_Y) {
        EXPECT_EQ(r.y, c.want_y);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PgxpAlu, ::testing::Values(
    // Setting bit 12 of a half holding 100.25 moves its precise value by 4096 pixels.
    AluCase{"ori_bit12_moves_by_4096", false, "ori $3, $2, 0x1000", 0x00C80064, 0, 100 * kPx + kPx / 4, 200 * kPx, 0, 0,
            PGXP_FLAG_X | PGXP_FLAG_Y, 4196 * kPx + kPx / 4, 200 * kPx},
    // Masking to the 11-bit field keeps x and gives an exact zero high half.
    AluCase{"andi_07ff_keeps_x", false, "andi $3, $2, 0x07FF", 0x00C80064, 0, 100 * kPx + kPx / 2, 200 * kPx + kPx / 4, 0,
            0, PGXP_FLAG_X | PGXP_FLAG_Y, 100 * kPx + kPx / 2, 0},
    // A mask that changes the 11-bit field drops the half.
    AluCase{"andi_03ff_drops_changed_field", false, "andi $3, $2, 0x03FF", 1500, 0, 1500 * kPx + kPx / 2, 0, 0, 0,
            PGXP_FLAG_Y, 0, 0},
    // A register operand without a shadow ($6 = 0 from SLT) on either side: the halves follow
    // the other operand.
    AluCase{"xor_live_rt_only", false, "slt $6, $2, $0\n xor $3, $6, $2", 0x00C80064, 0, 100 * kPx + kPx / 2,
            200 * kPx + kPx / 4, 0, 0, PGXP_FLAG_X | PGXP_FLAG_Y, 100 * kPx + kPx / 2, 200 * kPx + kPx / 4},
    AluCase{"xor_live_rs_only", false, "slt $6, $2, $0\n xor $3, $2, $6", 0x00C80064, 0, 100 * kPx + kPx / 2,
            200 * kPx + kPx / 4, 0, 0, PGXP_FLAG_X | PGXP_FLAG_Y, 100 * kPx + kPx / 2, 200 * kPx + kPx / 4},
    // Low halves summing past 0xFFFF carry into the high half: the shadow is dropped.
    AluCase{"addu_carry_drops", true, "addu $3, $2, $5", 0x0001FFF0, 0x00010020, -16 * kPx, kPx, 32 * kPx, kPx, 0, 0, 0},
    AluCase{"addu_halves_add", true, "addu $3, $2, $5", 0x00020010, 0x00010020, 16 * kPx + kPx / 2, 2 * kPx, 32 * kPx,
            kPx + kPx / 4, PGXP_FLAG_X | PGXP_FLAG_Y, 48 * kPx + kPx / 2, 3 * kPx + kPx / 4},
    AluCase{"addiu_offsets_x_cpu_mode", true, "addiu $3, $2, 5", 0x0000000A, 0, 10 * kPx + kPx / 2, 0, 0, 0,
            PGXP_FLAG_X | PGXP_FLAG_Y, 15 * kPx + kPx / 2, 0},
    AluCase{"addiu_without_cpu_mode_is_empty", false, "addiu $3, $2, 5", 0x0000000A, 0, 10 * kPx + kPx / 2, 0, 0, 0, 0, 0, 0},
    AluCase{"sll16_moves_x_to_y", true, "sll $3, $2, 16", 7, 0, 7 * kPx + kPx / 4, 0, 0, 0, PGXP_FLAG_X | PGXP_FLAG_Y, 0,
            7 * kPx + kPx / 4},
    AluCase{"sra16_moves_y_to_x", true, "sra $3, $2, 16", 0xFFFC0000, 0, 0, -3 * kPx - kPx / 2, 0, 0,
            PGXP_FLAG_X | PGXP_FLAG_Y, -3 * kPx - kPx / 2, -kPx}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PgxpInterp, MultiplyAndDivideCarryScalars) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    // A halfword store of a register with scalar 7.5 writes the fraction into memory.
    seed(kData, 7, 7 * kPx + kPx / 2, 0);
    run("lui $1, 0x8018\n lw $2, 0($1)\n li $5, 2\n nop\n div $0, $2, $5\n mflo $3\n nop\n nop\n sw $3, 8($1)\n"
        "mult $3, $5\n mflo $6\n sw $6, 12($1)\n nop");
    PgxpScalar lo{};
    ASSERT_TRUE(pgxp_test_get_scalar(3, &lo));
    EXPECT_DOUBLE_EQ(lo.value, 3.75);
    const PGXPValue q = word(kData + 8);
    ASSERT_TRUE(current(q));
    EXPECT_EQ(q.x, 3 * kPx + 3 * kPx / 4);
    const PGXPValue p = word(kData + 12);
    EXPECT_EQ(p.x, 7 * kPx + kPx / 2);   // 3.75 * 2
}

TEST_F(PgxpInterp, CoprocessorMovesFollowTheRules) {
    pgxp_set_enabled(1);
    seed(kData, 0x00140010, 16 * kPx + kPx / 2, 20 * kPx);
    // MTC2 into SXYP mirrors SXY2; CTC2 without CPU mode leaves an empty control shadow.
    run("lui $1, 0x8018\n lw $2, 0($1)\n nop\n mtc2 $2, $15\n ctc2 $2, $0\n nop\n mfc2 $3, $14\n cfc2 $4, $0\n nop\n nop");
    const PGXPValue s2 = reg(3);
    ASSERT_TRUE(current(s2));
    EXPECT_EQ(s2.x, 16 * kPx + kPx / 2);
    const PGXPValue c0 = reg(4);
    ASSERT_TRUE(current(c0));
    EXPECT_EQ(c0.flags, 0);
}

// A register write outside the interpreter (translated MTC2/LWC2) leaves the written data
// register with an empty shadow for its value, whichever register it is.
TEST_F(PgxpInterp, EveryDataRegisterWriteDropsItsShadow) {
    pgxp_set_enabled(1);
    seed(kData, 0x00140010, 16 * kPx + kPx / 2, 20 * kPx);
    std::string loads = "lui $1, 0x8018\n";
    for (int r : {0, 2, 8, 14, 24}) loads += "lwc2 $" + std::to_string(r) + ", 0($1)\n";
    run(loads + " nop");
    for (uint32_t r : {0u, 2u, 8u, 14u, 24u}) {
        int32_t current = 0, flags = -1, x = 0;
        ASSERT_TRUE(pgxp_debug_shadow(2, r, &current, nullptr, &flags, &x, nullptr, nullptr));
        ASSERT_TRUE(current && (flags & PGXP_FLAG_X)) << "register " << r << " carries the loaded shadow";
        gte_write_data(&m.cpu, r, 0x00050005);
        int32_t value = 0;
        ASSERT_TRUE(pgxp_debug_shadow(2, r, &current, &value, &flags, &x, nullptr, nullptr));
        EXPECT_TRUE(current) << "register " << r;
        EXPECT_EQ(flags, 0) << "register " << r;
        EXPECT_EQ(uint32_t(value), 0x00050005u) << "register " << r;
    }
}

// Each noted store records where it went, what the source carried and the shadow it left.
TEST_F(PgxpInterp, StoreRingNotesWordAndHalfStores) {
    pgxp_set_enabled(1);
    const uint32_t pc = 0x80101234;
    const int32_t frame = 77;
    pgxp_set_trace_sources(&pc, &frame);
    seed(kData, 0x00C80064, 100 * kPx + kPx / 2, 200 * kPx + kPx / 4);
    PgxpStoreEvent *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t before = pgxp_store_ring(&ring, &capacity);
    run("lui $1, 0x8018\n lw $2, 0($1)\n nop\n sw $2, 8($1)\n sh $2, 12($1)\n sw $0, 16($1)\n nop");
    pgxp_set_trace_sources(nullptr, nullptr);
    ASSERT_EQ(pgxp_store_ring(&ring, &capacity), before + 3);
    ASSERT_EQ(capacity, PGXP_STORE_RING_SIZE);
    struct Want {
        uint32_t address, value;
        uint8_t op, reg, src_live;
        uint16_t src_flags, dst_flags;
        int32_t x, y;
    };
    const Want want[3] = {
        {kData + 8, 0x00C80064, 0x2B, 2, 1, PGXP_FLAG_X | PGXP_FLAG_Y, PGXP_FLAG_X | PGXP_FLAG_Y, 100 * kPx + kPx / 2,
         200 * kPx + kPx / 4},
        {kData + 12, 0x0064, 0x29, 2, 1, PGXP_FLAG_X | PGXP_FLAG_Y, PGXP_FLAG_X, 100 * kPx + kPx / 2, 0},
        {kData + 16, 0, 0x2B, 0, 0, 0, 0, 0, 0},
    };
    for (uint64_t i = 0; i < 3; i++) {
        const PgxpStoreEvent &e = ring[(before + i) % capacity];
        const Want &w = want[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.seq, before + i);
        EXPECT_EQ(e.frame, 77u);
        EXPECT_EQ(e.pc, pc);
        EXPECT_EQ(e.address, w.address);
        EXPECT_EQ(e.value, w.value);
        EXPECT_EQ(e.op, w.op);
        EXPECT_EQ(e.reg, w.reg);
        EXPECT_EQ(e.src_live, w.src_live);
        EXPECT_EQ(e.zero, 0);
        EXPECT_EQ(e.src_flags, w.src_flags);
        EXPECT_EQ(e.dst_flags, w.dst_flags);
        EXPECT_EQ(e.x, w.x);
        EXPECT_EQ(e.y, w.y);
    }
}

// A rollback brings back what the registers carried, so the next instruction reads it again.
TEST_F(PgxpInterp, RollbackRestoresWhatRegistersCarry) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    seed(kData, 0x00C80064, 100 * kPx + kPx / 2, 200 * kPx + kPx / 4);
    run("lui $1, 0x8018\n lw $2, 0($1)\n nop");
    gte_precision_checkpoint_begin();
    run("li $2, 5\n nop");
    EXPECT_EQ(reg(2).flags, 0);
    gte_precision_checkpoint_rollback();
    m.cpu.gpr[2] = 0x00C80064;   // the pass's guest state is restored with it
    run("or $3, $2, $0\n addiu $4, $2, 3\n nop");
    const PGXPValue moved = reg(3);
    ASSERT_TRUE(current(moved));
    EXPECT_EQ(moved.flags & 3, 3);
    EXPECT_EQ(moved.x, 100 * kPx + kPx / 2);
    const PGXPValue offset = reg(4);
    ASSERT_TRUE(current(offset));
    EXPECT_EQ(offset.x, 103 * kPx + kPx / 2);
}

// In CPU mode a register whose two halves are both known has a whole-word view, which a
// shift carries into the scalar and a word store into memory.
TEST_F(PgxpInterp, ShiftCarriesTheViewOfBothHalves) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    seed(kData, 7, 7 * kPx + kPx / 4, 0);
    run("lui $1, 0x8018\n lw $2, 0($1)\n nop\n sll $3, $2, 1\n srl $5, $2, 1\n sw $3, 8($1)\n nop");
    PgxpScalar s{};
    ASSERT_TRUE(pgxp_test_get_scalar(3, &s));
    ASSERT_EQ(s.generation, pgxp_test_generation());
    EXPECT_DOUBLE_EQ(s.value, 14.5);
    ASSERT_TRUE(pgxp_test_get_scalar(5, &s));
    ASSERT_EQ(s.generation, pgxp_test_generation());
    EXPECT_DOUBLE_EQ(s.value, 3.625);
    const PGXPValue w = word(kData + 8);
    ASSERT_TRUE(current(w));
    EXPECT_EQ(w.x, 14 * kPx + kPx / 2);
    EXPECT_EQ(w.flags & PGXP_FLAG_X_LOOSE, 0);
}

}  // namespace
