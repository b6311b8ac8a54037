// Events, root counters, interrupts, threads and system calls as the kernel_events program
// uses them (see its header), and the call it makes that the kernel lacks: one TTY line, one
// record in the BIOS-call recorder, the program going on.
#include <gtest/gtest.h>

#include "bios_call_recorder.h"
#include "kernel_abi.h"
#include "kernel_test_util.h"

namespace {

const char *const kExpected =
    "conf 16 4 801fff00\n"
    "setconf 8 3 801fff00 1\n"
    "open f1000000 0\n"
    "deliver 0 0 1 0\n"
    "undeliver 0 wait 1 disabled 0 0\n"
    "close 1 0 bad 1 0 0\n"
    "callback 2 0\n"
    "full 8 -1\n"
    "free 0\n"
    "rcnt 1 0\n"
    "start 1 0\n"
    "timer event 1 below 1\n"
    "reset 1 0 0\n"
    "stop 1 1\n"
    "clear 0 1\n"
    "vblank irq 0\n"
    "vblank events 1\n"
    "clear back 1\n"
    "vsync 5 spins 1\n"
    "reset hook 1\n"
    "enq 1 0\n"
    "chain 1 1\n"
    "deq 1 0\n"
    "defint 1 1\n"
    "irq event 1 acked 1\n"
    "thread ff000001 2\n"
    "thread turn 1\n"
    "main turn 1\n"
    "thread turn 2\n"
    "main turn 2 results 1 1\n"
    "threads full ff000002 ffffffff bad -1\n"
    "close 1 1 1\n"
    "critical 1 0 1\n"
    "syscall 0 1\n"
    "kmem 1 1 1\n"
    "own vector 1 1\n"
    "t\n"
    "tables 1 1\n"
    "kernel: B0:5Ah is not implemented\n"
    "lacks 0 0\n"
    "unresolved replaced\n"
    "unresolved own\n";

TEST(KernelEvents, EachAreaAnswersAsDocumented) {
    const PsxRunOutput r = kernel_psxrun({"--bios", kernel_guest_rom("kernel_events")});
    EXPECT_NE(r.err.find("guest exited with code 253"), std::string::npos) << r.err;
    const std::vector<std::string> got = kernel_lines(r.out), want = kernel_lines(kExpected);
    ASSERT_EQ(got.size(), want.size() + 1) << r.out;
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    // The kernel's own SystemErrorUnresolvedException names the last exception and stops.
    EXPECT_EQ(got.back().rfind("kernel: unresolved exception, cause ", 0), 0u) << got.back();
    EXPECT_NE(got.back().find(" at 8001"), std::string::npos) << got.back();
}

TEST(KernelEvents, ThreadsTakeTurnsOnHostFibersToo) {
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    const PsxRunOutput r = kernel_psxrun({"--bios", kernel_guest_rom("kernel_events")});
    unsetenv("PSX_HLE_SCHEDULER");
    EXPECT_NE(r.out.find("thread turn 1\nmain turn 1\nthread turn 2\nmain turn 2 results 1 1\n"), std::string::npos)
        << r.out;
}

TEST(KernelEvents, AMissingCallIsRecordedOnceAndTheProgramGoesOn) {
    bioscall_reset();
    EXPECT_EQ(kernel_run_in_process(kernel_guest_rom("kernel_events")), KERNEL_EXIT_UNRESOLVED);
    EXPECT_EQ(bioscall_seq_get(), 1u);
    EXPECT_EQ(bioscall_count_of(0xB0, 0x5A), 1u);
    const BiosCallEvent e = bioscall_get(0);
    EXPECT_EQ(e.table, 0xB0u);
    EXPECT_EQ(e.index, 0x5Au);
    EXPECT_EQ(e.a0, 1u) << "the arguments of the first call";
    EXPECT_EQ(e.ra >> 16, 0x8001u) << "returns into the program";
    bioscall_reset();
}

}  // namespace
