// A system-call exception run into an interpreted guest handler comes back at the handler's
// exception return, behind the SYSCALL, with the mode stack popped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch_fixture.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_test_tempdir.h"

namespace {
constexpr uint32_t kSyscallPc = 0x80010000u;

class SyscallException : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_STATE_DIR", dir.path().c_str(), 1);   // a failing run leaves its crash file here
        fixture_reset_machine(&cpu);
        psx_next_service_cycle = 1u << 30;
        // Host stores, so that the code guard sends this RAM code to the interpreter.
        // The kernel's vector: mfc0 k0,EPC; addiu k0,k0,4; jr k0; rfe
        psx_host_write_word(0x80000080u, 0x401A7000u);
        psx_host_write_word(0x80000084u, 0x275A0004u);
        psx_host_write_word(0x80000088u, 0x03400008u);
        psx_host_write_word(0x8000008Cu, 0x42000010u);
        // The caller: syscall; addiu v1,v1,1; jr ra; nop (ra 0 ends a run that gets there)
        psx_host_write_word(kSyscallPc, 0x0000000Cu);
        psx_host_write_word(kSyscallPc + 4, 0x24630001u);
        psx_host_write_word(kSyscallPc + 8, 0x03E00008u);
        cpu.gpr[R_A0] = 0x20;
        cpu.gpr[R_SP] = 0x801FFF00u;
        cpu.cop0[PSX_COP0_SR] = 0x00000401u;
    }
    // What the SYSCALL entry does before it runs the handler.
    void raise() {
        cpu.pc = kSyscallPc;
        cpu.cop0[PSX_COP0_EPC] = cpu.pc;
        cpu.cop0[PSX_COP0_CAUSE] = (cpu.cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | 0x20u;
        uint32_t &sr = cpu.cop0[PSX_COP0_SR];
        sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    }
    void TearDown() override { unsetenv("PSX_STATE_DIR"); }
    PsxTempDir dir;
    CPUState cpu;
};

TEST_F(SyscallException, HandlerReturnComesBackBehindTheSyscall) {
    g_psx_dispatch_depth = 2;   // translated code below the SYSCALL
    raise();
    ASSERT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000404u);

    psx_exception_run_syscall_handler(&cpu, 0x80000080u);

    EXPECT_EQ(cpu.pc, kSyscallPc + 4);
    EXPECT_EQ(cpu.gpr[R_K0], kSyscallPc + 4);
    EXPECT_EQ(cpu.gpr[R_V1], 0u);   // nothing behind the SYSCALL ran inside the handler's dispatch
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000401u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7Cu, 0x20u);
    EXPECT_EQ(in_exception, 0u);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(g_exc.rfe_escape_pending, 0);
    EXPECT_EQ(g_exc.escape_reason, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 2);
}

TEST_F(SyscallException, InsideAnInterruptHandlerTheOuterDeliveryStays) {
    psx_set_in_exception(1);
    exception_nest_depth = 1;
    raise();

    psx_exception_run_syscall_handler(&cpu, 0x80000080u);

    EXPECT_EQ(cpu.pc, kSyscallPc + 4);
    EXPECT_EQ(in_exception, 1u);
    EXPECT_EQ(exception_nest_depth, 1);
    EXPECT_EQ(g_exc.rfe_escape_pending, 0);
    psx_set_in_exception(0);
    exception_nest_depth = 0;
}
}  // namespace
