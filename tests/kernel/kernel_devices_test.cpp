// The device and TTY calls as the kernel_devices program makes them (see its header): each
// line against the documented answer, the prompt answered on psxrun's standard input.
#include <gtest/gtest.h>

#include "kernel_test_util.h"
#include "kit_abi.h"

namespace {

TEST(KernelDevices, EachCallAnswersAsDocumented) {
    const PsxRunOutput r =
        psx_test_psxrun_input(PSXRUN_BIN, {"--bios", kernel_guest_rom("kernel_devices"), "--frames", "600"}, "zorvek\n");
    EXPECT_EQ(r.out,
              "cdrom status 18\n"
              "ioctl tty -1 16 bad -1 9\n"
              "add 1 init 1 again 0\n"
              "toy 1 3 hey toy! 42 close 1\n"
              "del 1 open -1 13 again 0\n"
              "removed\n"
              "name? hello zorvek\n"
              "end -1\n");
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("not implemented"), std::string::npos);
}

// getchar waits while the TTY has no byte: the port is asked again and again before the first
// byte comes, and the answer holds the bytes in order.
uint32_t s_polls;
int tty_after_polls(uint32_t phys, int width, uint32_t *value) {
    static const char kInput[] = "q\n";
    if (phys != KIT_TTY_IN_PORT || width != 32) return 0;
    const uint32_t n = ++s_polls;
    *value = n < 5000 ? 0 : n - 5000 < 2 ? KIT_TTY_IN_BYTE | (uint8_t)kInput[n - 5000] : KIT_TTY_IN_END;
    return 1;
}

TEST(KernelDevices, GetcharWaitsForEachByte) {
    s_polls = 0;
    EXPECT_EQ(kernel_run_in_process(kernel_guest_rom("kernel_devices"), tty_after_polls), 0);
    EXPECT_EQ(s_polls, 5002u) << "4999 empty answers, the two bytes, then the end";
}

}  // namespace
