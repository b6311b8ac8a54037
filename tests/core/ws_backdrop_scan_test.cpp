// The parallax-backdrop recogniser over assembled guest code: the camera load, the reciprocal
// constant found by backward data flow, the quotient and the pair of immediates it feeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirty_ram.h"
#include "interp_test_machine.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_test_machine.h"
#include "psx_ws_backdrop_scan.h"
#include "ws_engine.h"
#include "psx_ws_sites.h"

namespace {

// Address of word 0 of each assembled routine, so word i sits at kBase + 4 * i.
constexpr uint32_t kBase = 0x80100000;

// A wanted kind of 0 means no site, 1 the use with the smaller immediate and 2 the one with the
// larger. The step is the distance between the two immediates: 100 and 40 give kinds 2 and 1 with
// step 60.
struct ScanCase {
    const char *name;
    const char *source;  // the camera load, the reciprocal and the MULT are prepended
    const char *camera;  // how the camera coordinate reaches $9
    int first, second;   // word indexes of the two uses in source (after the prologue)
    int want_first, want_second, want_step;
};

// The constant 0x66666667 is about 0.4 of 2^32, so MFHI yields 0.4 of the camera value and the
// shift by 5 divides by 32 more, which makes a division by 80. A camera value of 800 gives 320 in
// $11 and 10 in $12, the quotient that the source of each case then uses.
const char *const kPrologue =
    "lui $8, 0x1F80\n"
    "%CAMERA%"
    "lui $10, 0x6666\n"
    "ori $10, $10, 0x6667\n"
    "mult $9, $10\n"
    "nop\n"
    "mfhi $11\n"
    "sra $12, $11, 5\n";

class WsBackdropScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(WsBackdropScan, SitesAndSteps) {
    const ScanCase &c = GetParam();
    std::string prologue = kPrologue;
    // 8 is the length of the placeholder. It is replaced before assembly because the camera text
    // may hold several instructions.
    prologue.replace(prologue.find("%CAMERA%"), 8, c.camera);
    // Assembled alone just to count its words. With the plain load the prologue is 8 words long,
    // but longer camera sequences push the uses further along, so the indexes in a case are
    // relative to this length.
    const std::vector<uint32_t> head = interp_assemble(prologue, kBase);
    const std::vector<uint32_t> words = interp_assemble(prologue + c.source, kBase);
    const int n = (int)head.size();
    // Starts at a value no case wants, so a recogniser that reports a site without filling in the
    // step fails the comparison.
    int step = -1;
    EXPECT_EQ(psx_ws_backdrop_kind_at(words.data(), (int)words.size(), kBase, kBase + 4 * (n + c.first), &step),
              c.want_first);
    if (c.want_first) {
        EXPECT_EQ(step, c.want_step);
    }
    step = -1;
    EXPECT_EQ(psx_ws_backdrop_kind_at(words.data(), (int)words.size(), kBase, kBase + 4 * (n + c.second), &step),
              c.want_second);
    if (c.want_second) {
        EXPECT_EQ(step, c.want_step);
    }
    // The LUI at the start belongs to the matched sequence but is not one of its two uses, so
    // asking at its address must give 0.
    EXPECT_EQ(psx_ws_backdrop_kind_at(words.data(), (int)words.size(), kBase, kBase, &step), 0) << "no other site";
}

const char *const kLoad = "lh $9, 0x176($8)\n";

// Kinds follow the size of the immediates, not their order in the code, as the first two cases
// show by swapping 100 and 40. A plain copy of the quotient counts as adding 0, so beside -16 it
// is the larger one, with step 16. The remaining cases with kinds of 0 each break one condition:
// the scratchpad address, the camera's place in the subtraction, distinct immediates, distinct
// destinations, an intact quotient, or straight-line code between the uses.
INSTANTIATE_TEST_SUITE_P(Cases, WsBackdropScan, ::testing::Values(
    ScanCase{"smaller_second_immediate", "addiu $13, $12, 100\n addiu $14, $12, 40\n jr $31\n nop\n", kLoad, 0, 1, 2, 1, 60},
    ScanCase{"larger_second_immediate", "addiu $13, $12, 40\n addiu $14, $12, 100\n jr $31\n nop\n", kLoad, 0, 1, 1, 2, 60},
    ScanCase{"copy_counts_as_immediate_0", "addu $13, $12, $0\n addiu $14, $12, -16\n", kLoad, 0, 1, 2, 1, 16},
    ScanCase{"loads_and_stores_pass", "addiu $13, $12, 8\n sw $13, 0($29)\n lw $15, 4($29)\n addiu $14, $12, 20\n",
             kLoad, 0, 3, 1, 2, 12},
    ScanCase{"camera_through_unsigned_load_and_arithmetic", "addiu $13, $12, 100\n addiu $14, $12, 40\n",
             "lhu $9, 0x176($8)\n addiu $9, $9, 8\n subu $9, $9, $15\n", 0, 1, 2, 1, 60},
    ScanCase{"another_scratchpad_word", "addiu $13, $12, 100\n addiu $14, $12, 40\n", "lh $9, 0x174($8)\n", 0, 1, 0, 0, 0},
    ScanCase{"camera_only_as_subtrahend", "addiu $13, $12, 100\n addiu $14, $12, 40\n",
             "lh $15, 0x176($8)\n subu $9, $16, $15\n", 0, 1, 0, 0, 0},
    ScanCase{"equal_immediates", "addiu $13, $12, 40\n addiu $14, $12, 40\n", kLoad, 0, 1, 0, 0, 0},
    ScanCase{"same_destination", "addiu $13, $12, 40\n addiu $13, $12, 100\n", kLoad, 0, 1, 0, 0, 0},
    ScanCase{"quotient_overwritten_first", "addiu $12, $0, 1\n addiu $13, $12, 40\n addiu $14, $12, 100\n", kLoad, 1,
             2, 0, 0, 0},
    ScanCase{"branch_ends_the_match", "addiu $13, $12, 40\n beq $0, $0, on\n nop\non: addiu $14, $12, 100\n", kLoad, 0, 3,
             0, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// The sequence differs from the accepted one just in the last digit of the constant, 0x66666666 in
// place of 0x66666667, so the refusal can be put down to the constant.
TEST(WsBackdropScan, ReciprocalMustBeExact) {
    const std::vector<uint32_t> words = interp_assemble(
        "lui $8, 0x1F80\n lh $9, 0x176($8)\n lui $10, 0x6666\n ori $10, $10, 0x6666\n mult $9, $10\n nop\n"
        "mfhi $11\n sra $12, $11, 5\n addiu $13, $12, 100\n addiu $14, $12, 40\n",
        kBase);
    int step = 0;
    // Offset 32 is word 8, the first ADDIU after the eight words of the prologue.
    EXPECT_EQ(psx_ws_backdrop_kind_at(words.data(), (int)words.size(), kBase, kBase + 32, &step), 0);
}

TEST(WsBackdropScan, ConstantsThroughJoinsAndCalls) {
    // t2 is set on both paths: the branch path is followed at the join after the J.
    const std::vector<uint32_t> words = interp_assemble(
        "lui $10, 0x1234\n"        // 0
        "beq $4, $0, join\n"       // 1: to 5
        "ori $10, $10, 0x5678\n"   // 2 (delay slot)
        "j 0x80100040\n"           // 3
        "nop\n"                    // 4
        "join: addiu $11, $10, 1\n" // 5: join point
        "jal 0x80100080\n"         // 6
        "nop\n"                    // 7
        "addiu $12, $0, 7\n",      // 8
        kBase);
    uint32_t v = 0;
    // Asks for $10 as it stands before word 5. The J at word 3 keeps words 3 and 4 from falling
    // into the join, so the way in is the branch at word 1, whose delay slot supplies the low
    // half.
    ASSERT_EQ(psx_ws_bd_constant(words.data(), 5, 0, 10, 3, &v), 1);
    EXPECT_EQ(v, 0x12345678u) << "followed from the branch's delay slot";
    EXPECT_EQ(psx_ws_bd_constant(words.data(), 8, 0, 11, 3, &v), 0) << "a call makes a temporary undetermined";
    // The index is one past the last word, so the search begins with word 8 itself.
    EXPECT_EQ(psx_ws_bd_constant(words.data(), 9, 0, 12, 3, &v), 1);
    EXPECT_EQ(v, 7u);
    // $11 comes from $10 plus 1, so its value needs a second lookup for $10 after the ADDIU has
    // been found.
    EXPECT_EQ(psx_ws_bd_constant(words.data(), 6, 0, 11, 1, &v), 0) << "depth 1 cannot look up $10";
}

class WsBackdropRule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        words = interp_assemble(
            "lui $8, 0x1F80\n lh $9, 0x176($8)\n lui $10, 0x6666\n ori $10, $10, 0x6667\n mult $9, $10\n nop\n"
            "mfhi $11\n sra $12, $11, 5\n addiu $13, $12, 100\n addiu $14, $12, 40\n jr $31\n nop\n",
            kBase);
        // The routine goes into guest memory because rule() fetches the word from there, and the
        // tests below edit it in place.
        for (size_t i = 0; i < words.size(); i++) psx_write_word(kBase + 4 * (uint32_t)i, words[i]);
        // These globals outlive a test, so they are cleared for the assertions to see just what
        // this test's calls did.
        g_ws_bd_from_interp = 0;
        g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
    }
    void TearDown() override { psx_machine_reset(); }
    // Runs the rule on the word now in memory at that index, as a fetch would, so a store to the
    // word under test also changes what the rule is given.
    int rule(int index) { return psx_ws_backdrop_rule(&cpu, kBase + 4 * index, psx_read_word(kBase + 4 * index)); }
    CPUState cpu;
    std::vector<uint32_t> words;
};

TEST_F(WsBackdropRule, SiteIsCarriedOutAndTheTableBoundsNoted) {
    cpu.gpr[12] = 7;
    cpu.gpr[R_S7] = 0xABCD0002;  // T = 2
    cpu.gpr[R_S4] = 0x80180000;
    // The table entry for T = 2 lies at s4 + 4 * 2. Its value 0x100 goes into the upper bound
    // expected below, 0x80180000 + 0x400 + 0x100 = 0x80180500.
    psx_write_word(0x80180008, 0x100);
    ASSERT_EQ(rule(8), 1);
    EXPECT_EQ(cpu.gpr[13], 107u) << "the stand-in's backdrop value is the plain one";
    EXPECT_EQ(g_ws_bd_from_interp, 1);
    EXPECT_EQ(g_ws_backdrop_lo, 0x80180000u);
    EXPECT_EQ(g_ws_backdrop_hi, 0x80180000u + 0x400 + 0x100);
    EXPECT_EQ(rule(7), 0) << "the SRA is no site";
    EXPECT_EQ(cpu.gpr[0], 0u);
}

TEST_F(WsBackdropRule, CacheFollowsTheWordAndTheCodeGeneration) {
    // With T = 0 the site is still carried out, but the bounds stay at the zeros from SetUp.
    cpu.gpr[R_S7] = 0;  // T = 0: no bounds
    ASSERT_EQ(rule(8), 1);
    EXPECT_EQ(g_ws_backdrop_hi, 0u);
    psx_write_word(kBase + 4 * 9, 0);  // the second use gone; the first word is unchanged
    EXPECT_EQ(rule(8), 1) << "cached while pc, word and code generation hold";
    g_dirty_guards.code_gen++;
    EXPECT_EQ(rule(8), 0) << "a new code generation runs the recogniser again";
    // Restoring the word makes the pair complete again, yet the earlier refusal stands until the
    // generation moves: negative answers are cached as well as positive ones.
    psx_write_word(kBase + 4 * 9, words[9]);
    EXPECT_EQ(rule(8), 0) << "the cached answer holds again";
    g_dirty_guards.code_gen++;
    EXPECT_EQ(rule(8), 1);
    psx_write_word(kBase + 4 * 8, 0x240D0005);  // addiu $13, $0, 5
    EXPECT_EQ(rule(8), 0) << "a different word at pc runs it again";
}

TEST_F(WsBackdropRule, StandInFindsNoScreenCull) {
    EXPECT_EQ(ws_cull_site(kBase), 0);
    EXPECT_EQ(ws_bltz_site(kBase + 4), 0);
    // 0x800000 is the first offset beyond the 23-bit mask used on the next line, and it reads as
    // all ones. An offset within the mask gives the guest word stored there.
    EXPECT_EQ(sxy_fold_word(0x800000), 0xFFFFFFFFu);
    EXPECT_EQ(sxy_fold_word(kBase & 0x7FFFFF), words[0]);
}

}  // namespace
