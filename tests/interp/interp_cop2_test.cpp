// GTE instructions executed by the interpreter from assembled guest code: register moves,
// LWC2/SWC2 and commands, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp_test_machine.h"
#include "psx_interp.h"
#include "psx_test_tempdir.h"

namespace {

constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kData = 0x80180000;

struct Cop2Case {
    const char *name;
    const char *source;
    std::vector<std::pair<int, uint32_t>> gpr_in;
    std::vector<std::pair<uint32_t, uint32_t>> mem_in;
    std::vector<std::pair<int, uint32_t>> gpr_out;
    std::vector<std::pair<uint32_t, uint32_t>> mem_out;
};

class InterpCop2 : public ::testing::TestWithParam<Cop2Case> {};

TEST_P(InterpCop2, GuestCodeMovesAndComputes) {
    const Cop2Case &c = GetParam();
    InterpMachine m;
    std::vector<uint32_t> words = interp_assemble(c.source, kCode);
    ASSERT_FALSE(words.empty());
    uint32_t end = m.load(kCode, words);
    m.cpu.cop0[12] = 0x40000000;   // COP2 usable
    for (auto [a, v] : c.mem_in) m.poke(a, v);
    for (auto [r, v] : c.gpr_in) m.cpu.gpr[r] = v;
    m.run(kCode, kCode, end);
    EXPECT_EQ(g_unsupported.seen, 0) << g_unsupported.reason;
    for (auto [r, v] : c.gpr_out) EXPECT_EQ(m.cpu.gpr[r], v) << "register " << r;
    for (auto [a, v] : c.mem_out) EXPECT_EQ(m.peek(a), v) << std::hex << "memory 0x" << a;
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpCop2, ::testing::Values(
    // VZ0 is a signed 16-bit register: the upper half is dropped and the read sign-extends.
    Cop2Case{"mtc2_mfc2_sign_extends_vz0", "mtc2 $1, $1\n nop\n mfc2 $2, $1\n nop",
             {{1, 0x12348765}}, {}, {{2, 0xFFFF8765}}, {}},
    // RGBC is a full word.
    Cop2Case{"mtc2_mfc2_rgbc_word", "mtc2 $1, $6\n nop\n mfc2 $2, $6\n nop",
             {{1, 0xAABBCCDD}}, {}, {{2, 0xAABBCCDD}}, {}},
    // RT11RT12 keeps 32 bits; RT33 is 16-bit and reads back sign-extended.
    Cop2Case{"ctc2_cfc2_matrix", "ctc2 $1, $0\n ctc2 $2, $4\n nop\n cfc2 $3, $0\n cfc2 $4, $4\n nop",
             {{1, 0x12345678}, {2, 0x00018000}}, {}, {{3, 0x12345678}, {4, 0xFFFF8000}}, {}},
    // A write to SXYP pushes the screen-coordinate FIFO; reading SXYP gives SXY2.
    Cop2Case{"sxyp_push", "mtc2 $1, $12\n mtc2 $2, $13\n mtc2 $3, $14\n mtc2 $4, $15\n nop\n"
                          "mfc2 $5, $12\n mfc2 $6, $13\n mfc2 $7, $14\n mfc2 $8, $15\n nop",
             {{1, 0x00010001}, {2, 0x00020002}, {3, 0x00030003}, {4, 0x00040004}}, {},
             {{5, 0x00020002}, {6, 0x00030003}, {7, 0x00040004}, {8, 0x00040004}}, {}},
    Cop2Case{"lwc2_swc2", "lwc2 $6, 0($1)\n nop\n swc2 $6, 4($1)\n nop",
             {{1, kData}}, {{kData, 0xCAFEF00D}, {kData + 4, 0}}, {}, {{kData + 4, 0xCAFEF00D}}},
    // SQR without shift: MAC1..3 = IR1..3 squared.
    Cop2Case{"sqr", "mtc2 $1, $9\n mtc2 $2, $10\n mtc2 $3, $11\n nop\n cop2 0x28\n"
                    "mfc2 $4, $25\n mfc2 $5, $26\n mfc2 $6, $27\n nop",
             {{1, 3}, {2, 0xFFFFFFFC}, {3, 5}}, {}, {{4, 9}, {5, 16}, {6, 25}}, {}},
    // NCLIP of (0,0) (10,0) (0,10): MAC0 = 10*10 = 100, a counter-clockwise-positive area.
    Cop2Case{"nclip", "mtc2 $1, $12\n mtc2 $2, $13\n mtc2 $3, $14\n nop\n cop2 0x06\n mfc2 $4, $24\n nop",
             {{1, 0}, {2, 10}, {3, 10 << 16}}, {}, {{4, 100}}, {}},
    // AVSZ3: OTZ = ZSF3 * (SZ1 + SZ2 + SZ3) >> 12; ZSF3 = 0x555 (about 1/3 in 4.12).
    Cop2Case{"avsz3", "ctc2 $1, $29\n mtc2 $2, $17\n mtc2 $3, $18\n mtc2 $4, $19\n nop\n cop2 0x2D\n"
                      "mfc2 $5, $7\n mfc2 $6, $24\n nop",
             {{1, 0x555}, {2, 300}, {3, 300}, {4, 300}}, {}, {{5, (0x555 * 900) >> 12}, {6, 0x555 * 900}}, {}}
    ), [](const auto &i) { return std::string(i.param.name); });

// An undefined GTE command stops the emulation, naming the guest pc of the instruction.
TEST(InterpCop2DeathTest, UndefinedCommandNamesItsPc) {
    PsxTempDir state;
    setenv("PSX_STATE_DIR", state.path().c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            InterpMachine m;
            std::vector<uint32_t> words = interp_assemble("nop\n cop2 0x07", kCode);
            uint32_t end = m.load(kCode, words);
            m.cpu.cop0[12] = 0x40000000;
            m.run(kCode, kCode, end);
        },
        ::testing::ExitedWithCode(1), "undefined command opcode 0x07 at pc 0x80100004");
    unsetenv("PSX_STATE_DIR");
}

}  // namespace
