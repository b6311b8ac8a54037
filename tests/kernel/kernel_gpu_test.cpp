// The A0 table's GPU helpers (kernel_gpu): what each put in VRAM, read back by the program.
#include <gtest/gtest.h>

#include "kernel_test_util.h"

namespace {

// Fills give 15-bit red and green, the images their halfwords in order (row 1 after row 0).
TEST(KernelGpu, EachHelperReachesVram) {
    const PsxRunOutput r = kernel_psxrun({"--bios", kernel_guest_rom("kernel_gpu")});
    EXPECT_EQ(r.out,
              "status 1\n"
              "cw 0 0\n"
              "fill 001f001f 001f001f\n"
              "dw 04010400 04070406\n"
              "sync 0\n"
              "dma 04010400 041f041e\n"
              "sync 0\n"
              "list 03e003e0\n"
              "abort 1f801814\n"
              "huge sync 0\n");
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
}

}  // namespace
