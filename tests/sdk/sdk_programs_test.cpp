// SDK-style programs run from psxrun --exe on the built-in kernel, no disc and no options: each
// prints what its arithmetic expects and exits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_paths.h"
#include "mdec_fixture.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "sdk_mdec24.h"

namespace {

PsxRunOutput run_sdk(const char *name, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args{"--exe", std::string(PSX_GUEST_DIR) + "/" + name + ".exe", "--frames", "2000"};
    args.insert(args.end(), more.begin(), more.end());
    return psx_test_psxrun(PSXRUN_BIN, args);
}

// Counter 2 named RCntCNT2 (0xF2000002) counts the system clock to 0xF000: 33868800 / 61440
// interrupts a second, 1102 in 120 frames of 564480 cycles.
TEST(SdkPrograms, TimerCountsTheRateItsArithmeticExpects) {
    const PsxRunOutput r = run_sdk("sdk_timer");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "set 1 start 1\ntimer 1102 ticks in 120 frames\nstop 1\n");
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
}

// The 24-bit picture: read back by DMA channel 1 and by the CPU (the status tested after every
// word, the last one too), each of the 20 stripes comes; both copies in VRAM equal the model's
// decode of the program's stream.
TEST(SdkPrograms, MdecPictureComesWholeByDmaAndByTheCpu) {
    std::vector<uint16_t> stream(SDK_MDEC24_MAX_HALFWORDS);
    stream.resize((size_t)sdk_mdec24_stream(stream.data()));
    const mdec_ref::Decoded want = mdec_ref::decode(mdec_test_tables(), stream, 2, false, false);
    ASSERT_EQ(want.result, 1u);
    ASSERT_EQ(want.units, 300u);
    PsxTempDir dir;
    const std::string dump = (dir.path() / "vram.bin").string();
    const PsxRunOutput r = run_sdk("sdk_mdec24", {"--dump-vram", dump});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stripes dma 20 cpu 20\n");
    const std::string vram = psx_test_read_file(dump);
    ASSERT_EQ(vram.size(), 1024u * 512 * 2);
    for (int copy_x : {SDK_MDEC24_DMA_X, SDK_MDEC24_CPU_X}) {
        size_t wrong = 0;
        for (int mb = 0; mb < 300; mb++) {
            const int stripe = mb / SDK_MDEC24_STRIPE_MACROBLOCKS, top = mb % SDK_MDEC24_STRIPE_MACROBLOCKS * 16;
            for (int row = 0; row < 16; row++)
                for (int b = 0; b < 48; b++)
                    wrong += (uint8_t)vram[(size_t)(top + row) * 2048 + (copy_x + stripe * 24) * 2 + b] !=
                             want.bytes[(size_t)mb * 768 + row * 48 + b];
        }
        EXPECT_EQ(wrong, 0u) << "bytes of the copy at x " << copy_x;
    }
}

}  // namespace
