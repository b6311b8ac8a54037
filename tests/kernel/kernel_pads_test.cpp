// Pads through the kernel's VBlank driver (kernel_pads: InitPAD, StartPAD, ChangeClearPAD with
// a custom exit hook, StopPAD) and the old B0:15h a bare-metal program uses (kernel_pad_old).
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_test_util.h"
#include "kit_abi.h"

namespace {

struct PadCase {
    const char *name;
    std::vector<std::string> pads;
    const char *pad1, *pad2;
};

class KernelPads : public ::testing::TestWithParam<PadCase> {};

// A digital pad answers ID 41h and its button word (low byte first); an analog one 73h, the
// buttons and four centred sticks; an empty port reads FFh with the rest left as it was.
TEST_P(KernelPads, BuffersFollowThePortsAndTheHookSeesVBlank) {
    const PadCase &c = GetParam();
    std::vector<std::string> args = {"--bios", kernel_guest_rom("kernel_pads")};
    for (const std::string &p : c.pads) args.insert(args.end(), {"--pad", p});
    const PsxRunOutput r = kernel_psxrun(args);
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
    const std::string want = std::string("init 1 0 0\nstart 1\npolled 1 1\n") + c.pad1 + "\n" + c.pad2 +
                             "\nclear 1\nhook saw 4 still polled 1\nstop 1\nafter stop 5 frames 55\n";
    EXPECT_EQ(r.out, want);
}

INSTANTIATE_TEST_SUITE_P(Ports, KernelPads,
                         ::testing::Values(PadCase{"digital_and_analog", {"1:digital:0xFFFE", "2:analog"},
                                                   "pad1 00 41 fe ff 00 00 00 00 00 00",
                                                   "pad2 00 73 ff ff 80 80 80 80 00 00"},
                                           PadCase{"digital_only", {"1:digital:0x7FFF"},
                                                   "pad1 00 41 ff 7f 00 00 00 00 00 00",
                                                   "pad2 ff 00 00 00 00 00 00 00 00 00"}),
                         [](const auto &i) { return std::string(i.param.name); });

uint32_t word_at(const std::vector<uint8_t> &b, size_t i) {
    uint32_t w;
    std::memcpy(&w, b.data() + 4 * i, 4);
    return w;
}

// The word goes non-zero in the first frame and is filled again every VBlank (263 HBlanks of
// an NTSC frame), with pad 1's buttons first byte high and an empty port 2 as FFFFh.
TEST(KernelPadOld, TheButtonWordIsFilledEveryVBlank) {
    const PsxRunOutput r = kernel_psxrun({"--bios", kernel_guest_rom("kernel_pad_old"), "--pad", "1:digital:0xFFFE",
                                          "--ram", psx_test_ram_arg(KIT_RESULT_ADDR, 80)});
    const std::vector<uint8_t> res = psx_test_ram_dump(r.out, KIT_RESULT_ADDR, 80);
    ASSERT_EQ(res.size(), 80u) << r.out << r.err;
    EXPECT_EQ(word_at(res, 1), (uint32_t)KIT_RESULT_PASS);
    ASSERT_EQ(word_at(res, 2), 14u);
    EXPECT_EQ(word_at(res, 3), 0u) << "a type other than 20000000h/20000001h is refused";
    EXPECT_EQ(word_at(res, 4), 2u);
    EXPECT_LE(word_at(res, 5), 270u) << "filled within the first frame";
    EXPECT_EQ(word_at(res, 6), 0xFFFFFEFFu);
    EXPECT_EQ(word_at(res, 7), 0xFFFFFEFFu) << "PAD_dr gives the same word";
    for (size_t i = 8; i < 17; i++) {
        EXPECT_GE(word_at(res, i), 250u) << "refill " << i - 7;
        EXPECT_LE(word_at(res, i), 270u) << "refill " << i - 7;
    }
}

}  // namespace
