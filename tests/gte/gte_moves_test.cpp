#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "gte.h"

using PSXZorvek::GTE::GTEState;

namespace {

CPUState fresh_cpu() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    return cpu;
}

// Data register write/read rules: value written and value read back.
struct DataRule { const char *name; uint32_t reg; uint32_t write; uint32_t want; };

class GteDataRule : public ::testing::TestWithParam<DataRule> {};

TEST_P(GteDataRule, ReadBackFollowsRule) {
    const DataRule &c = GetParam();
    CPUState cpu = fresh_cpu();
    gte_write_data(&cpu, c.reg, c.write);
    EXPECT_EQ(gte_read_data(&cpu, c.reg), c.want);
    EXPECT_EQ(cpu.gte_data[c.reg], c.want) << "stored word is not canonical";
    GTEState g{};
    gte_mtc2(&g, uint8_t(c.reg), c.write);
    EXPECT_EQ(gte_mfc2(&g, uint8_t(c.reg)), c.want) << "working copy";
}

INSTANTIATE_TEST_SUITE_P(Rules, GteDataRule, ::testing::Values(
    DataRule{"vxy0_word", 0, 0xFFFF8001, 0xFFFF8001},
    DataRule{"vz0_positive", 1, 0x00012345, 0x00002345},
    DataRule{"vz0_negative", 1, 0x0000F000, 0xFFFFF000},
    DataRule{"vz1_sign", 3, 0x12348000, 0xFFFF8000},
    DataRule{"vz2_sign", 5, 0xABCD7FFF, 0x00007FFF},
    DataRule{"rgbc_word", 6, 0x12345678, 0x12345678},
    DataRule{"otz_zero", 7, 0x12345678, 0x00005678},
    DataRule{"otz_high_bit", 7, 0x0000F000, 0x0000F000},
    DataRule{"ir0_sign", 8, 0x0000FFFF, 0xFFFFFFFF},
    DataRule{"ir1_sign", 9, 0x00018000, 0xFFFF8000},
    DataRule{"ir2_sign", 10, 0x00001234, 0x00001234},
    DataRule{"ir3_sign", 11, 0x7FFFFFFE, 0xFFFFFFFE},
    DataRule{"sxy0_word", 12, 0x80017FFF, 0x80017FFF},
    DataRule{"sz0_zero", 16, 0x12345678, 0x00005678},
    DataRule{"sz3_zero", 19, 0xFFFFFFFF, 0x0000FFFF},
    DataRule{"rgb1_word", 21, 0xDEADBEEF, 0xDEADBEEF},
    DataRule{"res1_word", 23, 0xCAFEF00D, 0xCAFEF00D},
    DataRule{"mac0_word", 24, 0x80000000, 0x80000000},
    DataRule{"mac3_word", 27, 0xFFFFFFFF, 0xFFFFFFFF},
    DataRule{"lzcs_word", 30, 0x00F00000, 0x00F00000}),
    [](const auto &i) { return std::string(i.param.name); });

struct CtrlRule { const char *name; uint32_t reg; uint32_t write; uint32_t want; };

class GteCtrlRule : public ::testing::TestWithParam<CtrlRule> {};

TEST_P(GteCtrlRule, ReadBackFollowsRule) {
    const CtrlRule &c = GetParam();
    CPUState cpu = fresh_cpu();
    gte_write_ctrl(&cpu, c.reg, c.write);
    EXPECT_EQ(gte_read_ctrl(&cpu, c.reg), c.want);
    EXPECT_EQ(cpu.gte_ctrl[c.reg], c.want);
    GTEState g{};
    gte_ctc2(&g, uint8_t(c.reg), c.write);
    EXPECT_EQ(gte_cfc2(&g, uint8_t(c.reg)), c.want) << "working copy";
}

INSTANTIATE_TEST_SUITE_P(Rules, GteCtrlRule, ::testing::Values(
    CtrlRule{"rt11rt12_word", 0, 0x8000FFFF, 0x8000FFFF},
    CtrlRule{"rt33_sign", 4, 0x00018000, 0xFFFF8000},
    CtrlRule{"trx_word", 5, 0x80000001, 0x80000001},
    CtrlRule{"l33_sign", 12, 0x0000FFFE, 0xFFFFFFFE},
    CtrlRule{"rbk_word", 13, 0xFFFFF000, 0xFFFFF000},
    CtrlRule{"lb3_sign", 20, 0x12347000, 0x00007000},
    CtrlRule{"rfc_word", 21, 0x00123456, 0x00123456},
    CtrlRule{"ofx_word", 24, 0xFF600000, 0xFF600000},
    CtrlRule{"h_8000_reads_negative", 26, 0x00008000, 0xFFFF8000},
    CtrlRule{"h_small", 26, 0x00010100, 0x00000100},
    CtrlRule{"dqa_sign", 27, 0x0000FF00, 0xFFFFFF00},
    CtrlRule{"dqb_word", 28, 0x01400000, 0x01400000},
    CtrlRule{"zsf3_sign", 29, 0x00008155, 0xFFFF8155},
    CtrlRule{"zsf4_sign", 30, 0x00000100, 0x00000100},
    CtrlRule{"flag_all", 31, 0xFFFFFFFF, 0xFFFFF000},
    CtrlRule{"flag_bit12_alone", 31, 0x00001000, 0x00001000},
    CtrlRule{"flag_bit19_not_error", 31, 0x00080000, 0x00080000},
    CtrlRule{"flag_bit13_error", 31, 0x00002000, 0x80002000},
    CtrlRule{"flag_bit31_alone_cleared", 31, 0x80000000, 0x00000000},
    CtrlRule{"flag_bit30_error", 31, 0x40000000, 0xC0000000}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(GteMoves, H8000StillProjectsAsUnsigned) {
    CPUState cpu = fresh_cpu();
    gte_write_ctrl(&cpu, 26, 0x8000);
    GTEState g;
    gte_unpack(&cpu, &g);
    EXPECT_EQ(g.h, 0x8000);
}

TEST(GteMoves, SxypPushesTheScreenFifo) {
    CPUState cpu = fresh_cpu();
    const uint32_t p = 0x00010002, q = 0x00030004, r = 0xFFFF8000;
    gte_write_data(&cpu, 15, p);
    gte_write_data(&cpu, 15, q);
    gte_write_data(&cpu, 15, r);
    EXPECT_EQ(gte_read_data(&cpu, 12), p);
    EXPECT_EQ(gte_read_data(&cpu, 13), q);
    EXPECT_EQ(gte_read_data(&cpu, 14), r);
    EXPECT_EQ(gte_read_data(&cpu, 15), r);

    gte_write_data(&cpu, 14, 0x12345678);   // SXY2 also sets the mirror, no push
    EXPECT_EQ(gte_read_data(&cpu, 13), q);
    EXPECT_EQ(cpu.gte_data[15], 0x12345678u);

    GTEState g{};
    gte_mtc2(&g, 15, p);
    gte_mtc2(&g, 15, q);
    gte_mtc2(&g, 15, r);
    EXPECT_EQ(g.sxy[0], p);
    EXPECT_EQ(g.sxy[1], q);
    EXPECT_EQ(g.sxy[2], r);
    EXPECT_EQ(gte_mfc2(&g, 15), r);
}

TEST(GteMoves, IrgbWriteSetsIrAndBothPackedWords) {
    CPUState cpu = fresh_cpu();
    gte_write_data(&cpu, 28, 0xFFFF7FFF);
    for (uint32_t n = 9; n <= 11; ++n) EXPECT_EQ(gte_read_data(&cpu, n), 0x0F80u) << n;
    EXPECT_EQ(gte_read_data(&cpu, 28), 0x7FFFu);
    EXPECT_EQ(gte_read_data(&cpu, 29), 0x7FFFu);

    gte_write_data(&cpu, 28, (3u << 10) | (17u << 5) | 1u);
    EXPECT_EQ(gte_read_data(&cpu, 9), 1u << 7);
    EXPECT_EQ(gte_read_data(&cpu, 10), 17u << 7);
    EXPECT_EQ(gte_read_data(&cpu, 11), 3u << 7);

    gte_write_data(&cpu, 29, 0);   // ORGB writes are ignored
    EXPECT_EQ(gte_read_data(&cpu, 29), (3u << 10) | (17u << 5) | 1u);
}

struct PackCase { const char *name; int16_t ir1, ir2, ir3; uint32_t want; };

class GteIrgbPack : public ::testing::TestWithParam<PackCase> {};

TEST_P(GteIrgbPack, FieldsClampToFiveBits) {
    const PackCase &c = GetParam();
    CPUState cpu = fresh_cpu();
    gte_write_data(&cpu, 9, uint32_t(int32_t(c.ir1)));
    gte_write_data(&cpu, 10, uint32_t(int32_t(c.ir2)));
    gte_write_data(&cpu, 11, uint32_t(int32_t(c.ir3)));
    EXPECT_EQ(gte_read_data(&cpu, 28), c.want);
    EXPECT_EQ(gte_read_data(&cpu, 29), c.want);
    EXPECT_EQ(cpu.gte_data[28], c.want) << "stored IRGB refreshed by IR writes";
    EXPECT_EQ(cpu.gte_data[29], c.want);
    GTEState g{};
    g.ir[1] = c.ir1; g.ir[2] = c.ir2; g.ir[3] = c.ir3;
    EXPECT_EQ(gte_mfc2(&g, 29), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, GteIrgbPack, ::testing::Values(
    PackCase{"zero", 0, 0, 0, 0},
    PackCase{"red_saturates_at_31", 0x1000, 0, 0, 31},
    PackCase{"negative_is_zero", -1, -0x8000, 0, 0},
    PackCase{"below_one_step", 0x7F, 0x80, 0xFF, (1u << 5) | (1u << 10)},
    PackCase{"mixed", 0x0F80, 0x0500, 0x7FFF, 31u | (10u << 5) | (31u << 10)}),
    [](const auto &i) { return std::string(i.param.name); });

// The packing from the words reads only the low half of each IR word, whatever the high half and
// the word after them hold: every half in each lane against the field rule.
TEST(GteMoves, IrgbOfTheWordsTakesEachLowHalfByTheFieldRule) {
    uint32_t d[32] = {};
    for (int lane = 0; lane < 3; ++lane)
        for (uint32_t h = 0; h < 0x10000; ++h) {
            for (int n = 9; n <= 12; ++n) d[n] = (h * 0x9E3779B9u + uint32_t(n)) & 0xFFFF0000u;
            d[9] |= 0x0F80, d[10] |= 0x0280, d[11] |= 0x0000;
            d[9 + lane] = (d[9 + lane] & 0xFFFF0000u) | h;
            d[12] |= h ^ 0x5555;
            ASSERT_EQ(gte_irgb_of_words(d), gte_irgb_pack(int16_t(d[9]), int16_t(d[10]), int16_t(d[11])))
                << "lane " << lane << " half 0x" << std::hex << h;
        }
}

struct LzcCase { uint32_t lzcs; uint32_t want; };

TEST(GteMoves, LzcrCountsLeadingSignBits) {
    const LzcCase cases[] = {{0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0x7FFFFFFF, 1},
                             {0x00F00000, 8}, {0xFF0FFFFF, 8}, {0xC0000000, 2}};
    for (const LzcCase &c : cases) {
        CPUState cpu = fresh_cpu();
        gte_write_data(&cpu, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(&cpu, 31), c.want) << std::hex << c.lzcs;
        EXPECT_EQ(cpu.gte_data[31], c.want);
        gte_write_data(&cpu, 31, 5);   // LZCR writes are ignored
        EXPECT_EQ(gte_read_data(&cpu, 31), c.want);
        GTEState g{};
        gte_mtc2(&g, 30, c.lzcs);
        EXPECT_EQ(gte_mfc2(&g, 31), c.want);
    }
}

TEST(GteMoves, ZeroedContextReadsLzcr32) {
    CPUState cpu = fresh_cpu();
    EXPECT_EQ(gte_read_data(&cpu, 31), 32u);
}

TEST(GteMoves, RegisterNumbersUseTheLowEightBits) {
    CPUState cpu = fresh_cpu();
    gte_write_data(&cpu, 256, 0x11112222);   // acts on register 0
    EXPECT_EQ(gte_read_data(&cpu, 0), 0x11112222u);
    EXPECT_EQ(gte_read_data(&cpu, 256), 0x11112222u);
    gte_write_ctrl(&cpu, 256 + 5, 0x77);
    EXPECT_EQ(gte_read_ctrl(&cpu, 5), 0x77u);

    CPUState before = cpu;
    gte_write_data(&cpu, 40, 0xFFFFFFFF);
    gte_write_ctrl(&cpu, 40, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(gte_read_data(&cpu, 40), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 40), 0u);

    GTEState g{};
    gte_mtc2(&g, 40, 0xFFFFFFFF);
    gte_ctc2(&g, 40, 0xFFFFFFFF);
    EXPECT_EQ(gte_mfc2(&g, 40), 0u);
    EXPECT_EQ(gte_cfc2(&g, 40), 0u);
}

TEST(GteMoves, ReadsDoNotRepairButWritesDo) {
    CPUState cpu = fresh_cpu();
    cpu.gte_data[1] = 0x00018000;   // raw word stored by translated code
    cpu.gte_data[16] = 0xABCD1234;
    cpu.gte_ctrl[4] = 0x0001F000;
    cpu.gte_data[9] = 0x00010F80;
    cpu.gte_data[14] = 0x55556666;
    EXPECT_EQ(gte_read_data(&cpu, 1), 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[1], 0x00018000u) << "a read changed the context";

    gte_write_ctrl(&cpu, 5, 1);   // any write repairs every word first
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[16], 0x1234u);
    EXPECT_EQ(cpu.gte_ctrl[4], 0xFFFFF000u);
    EXPECT_EQ(cpu.gte_data[9], 0x0F80u);
    EXPECT_EQ(cpu.gte_data[15], 0x55556666u);
    EXPECT_EQ(cpu.gte_data[28], 31u);
    EXPECT_EQ(cpu.gte_data[31], 32u);
}

// Once a write has repaired the file, the writes after it may skip the repair: a run of every
// rule's register through gte_write_data_canonical leaves the 64 words the repairing writes
// leave, from a file with raw words in it.
TEST(GteMoves, WritesAfterARepairNeedNoRepair) {
    const uint32_t moves[][2] = {{1, 0x00018000}, {9, 0x00012345}, {10, 0xFFFF7000}, {11, 0x00000080},
                                 {15, 0x11112222}, {15, 0x33334444}, {14, 0x55556666}, {28, 0x7FFF},
                                 {7, 0x12345678}, {17, 0xABCDEF01}, {30, 0x00F00000}, {31, 5},
                                 {29, 1}, {8, 0x00028000}, {5, 0x0000F000}, {0, 0x12345678}};
    auto raw = [] {
        CPUState cpu = fresh_cpu();
        cpu.gte_data[3] = 0x00018000;
        cpu.gte_data[16] = 0xABCD1234;
        cpu.gte_data[9] = 0x00010F80;
        cpu.gte_ctrl[26] = 0x00019000;
        return cpu;
    };
    CPUState repaired = raw(), skipped = raw();
    for (const auto &m : moves) gte_write_data(&repaired, m[0], m[1]);
    gte_write_data(&skipped, moves[0][0], moves[0][1]);
    for (size_t k = 1; k < std::size(moves); k++) gte_write_data_canonical(&skipped, moves[k][0], moves[k][1]);
    for (int n = 0; n < 32; n++) {
        EXPECT_EQ(skipped.gte_data[n], repaired.gte_data[n]) << "data " << n;
        EXPECT_EQ(skipped.gte_ctrl[n], repaired.gte_ctrl[n]) << "ctrl " << n;
    }
    EXPECT_EQ(repaired.gte_data[3], 0xFFFF8000u);
}

TEST(GteMoves, CommandWriteBackRepairsRawWords) {
    CPUState cpu = fresh_cpu();
    cpu.gte_data[1] = 0x00018000;
    cpu.gte_data[19] = 0xFFFF0005;
    cpu.gte_ctrl[29] = 0x00017FFF;
    psx_hle_gte_execute(&cpu, GTE_OP_NCLIP);
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[19], 5u);
    EXPECT_EQ(cpu.gte_ctrl[29], 0x7FFFu);
}

TEST(GteMoves, CanonicalizeRepairsEveryRuleWord) {
    CPUState cpu = fresh_cpu();
    cpu.gte_data[3] = 0x7777F001;
    cpu.gte_data[7] = 0xFFFF0010;
    cpu.gte_data[8] = 0x00008000;
    cpu.gte_data[11] = 0x00000100;
    cpu.gte_data[30] = 0x0000FFFF;
    cpu.gte_ctrl[26] = 0x00009000;
    cpu.gte_ctrl[30] = 0x12340001;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.gte_data[3], 0xFFFFF001u);
    EXPECT_EQ(cpu.gte_data[7], 0x10u);
    EXPECT_EQ(cpu.gte_data[8], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[28], 2u << 10);
    EXPECT_EQ(cpu.gte_data[29], 2u << 10);
    EXPECT_EQ(cpu.gte_data[31], 16u);
    EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFF9000u);
    EXPECT_EQ(cpu.gte_ctrl[30], 1u);
}

TEST(GteMoves, MovesNeverTouchFlagExceptFlagItself) {
    CPUState cpu = fresh_cpu();
    gte_write_ctrl(&cpu, 31, 0x00400000);
    gte_write_data(&cpu, 1, 0x12345678);
    gte_write_data(&cpu, 28, 0x7FFF);
    gte_write_ctrl(&cpu, 4, 0xFFFFFFFF);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0x00400000u);
}

TEST(GteMoves, PackAfterUnpackKeepsCanonicalWords) {
    CPUState cpu = fresh_cpu();
    for (uint32_t n = 0; n < 32; ++n) {
        gte_write_data(&cpu, n, 0x9E3779B9u * (n + 1));
        gte_write_ctrl(&cpu, n, 0x7F4A7C15u * (n + 3));
    }
    CPUState before = cpu;
    GTEState g;
    gte_unpack(&cpu, &g);
    EXPECT_EQ(g.flag, 0u) << "a command starts with FLAG 0";
    g.flag = cpu.gte_ctrl[31];
    gte_pack(&g, &cpu);
    for (uint32_t n = 0; n < 32; ++n) {
        EXPECT_EQ(cpu.gte_data[n], before.gte_data[n]) << "data " << n;
        EXPECT_EQ(cpu.gte_ctrl[n], before.gte_ctrl[n]) << "ctrl " << n;
    }
}

}  // namespace
