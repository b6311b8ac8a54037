// BIOS guest threads: ChangeThread A -> B -> A on the deterministic scheduler and on host
// fibers, the refusals, and the critical-section services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../dispatch/dispatch_fixture.h"
#include "psx_bios_dispatch.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_env.h"
#include "psx_hle_threads.h"
#include "psx_irq.h"
#include "psx_run_loop.h"
#include "psx_syscall.h"

namespace {
constexpr uint32_t kBase = 0x80001000u;
constexpr uint32_t kA = kBase, kB = kBase + 192, kFree = kBase + 2 * 192;

std::vector<std::string> s_trace;

// A thread's code: note who runs and with which s0, then ChangeThread(a1) as the BIOS call
// stub would make it (ra = the continuation), then return through ra.
void change_thread(CPUState *cpu, uint32_t target, uint32_t cont, uint32_t pc) {
    cpu->gpr[R_A0] = 3;
    cpu->gpr[R_A1] = target;
    cpu->gpr[R_RA] = cont;
    cpu->pc = pc;
    if (psx_syscall(cpu)) return;
    cpu->pc = cpu->gpr[R_RA];
}
void thread_a(CPUState *cpu) {
    s_trace.push_back("A");
    cpu->gpr[R_S0] = 0x1111;
    change_thread(cpu, kB, 0xBFC00410u, 0xBFC00404u);
}
void thread_a_back(CPUState *cpu) {
    s_trace.push_back("A-back s0=" + std::to_string(cpu->gpr[R_S0]));
    cpu->pc = 0;
}
void thread_b(CPUState *cpu) {
    s_trace.push_back("B");
    cpu->gpr[R_S0] = 0x2222;
    change_thread(cpu, kA, 0xBFC00430u, 0xBFC00424u);
}
void thread_b_back(CPUState *cpu) {
    s_trace.push_back("B-back s0=" + std::to_string(cpu->gpr[R_S0]));
    cpu->pc = 0;
}

const PsxBiosDispatchRow kRows[] = {
    {0x1FC00400, thread_a}, {0x1FC00410, thread_a_back}, {0x1FC00420, thread_b}, {0x1FC00430, thread_b_back}};
const PsxGeneratedTables kTables = {kRows, 4, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0};

class GuestThreads : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        setenv("PSX_HLE_SCHEDULER", GetParam() ? "1" : "0", 1);
        fixture_reset_machine(&cpu);
        psx_hle_threads_test_reset();
        psx_dispatch_set_tables(&kTables);
        fixture_tcb_table(kBase, 4, kA);
        fixture_ram_word(kA, PSX_TCB_STATUS_IN_USE);
        fixture_ram_word(kB, PSX_TCB_STATUS_IN_USE);
        fixture_ram_word(kA + 0x88, 0xBFC00400u);
        fixture_ram_word(kB + 0x88, 0xBFC00420u);
        fixture_ram_word(kFree, PSX_TCB_STATUS_FREE);
        psx_next_service_cycle = 1ull << 40;
        s_trace.clear();
    }
    void TearDown() override {
        psx_hle_threads_test_reset();
        psx_dispatch_set_tables(nullptr);
        unsetenv("PSX_HLE_SCHEDULER");
        psx_env_forget_all();
    }
    CPUState cpu;
};

TEST_P(GuestThreads, SchedulerModeFollowsTheSwitch) {
    EXPECT_EQ(psx_hle_scheduler_enabled(), GetParam() ? 1 : 0);
    EXPECT_STREQ(psx_hle_scheduler_name(), GetParam() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
}

TEST_P(GuestThreads, ChangeThreadAToBToA) {
    if (GetParam()) {
        cpu.pc = 0xBFC00400u;
        psx_scheduler_run(&cpu);
        // B was switched away from, so the run loop goes back to it once A runs out.
        EXPECT_EQ(s_trace, (std::vector<std::string>{"A", "B", "A-back s0=4369", "B-back s0=8738"}));
    } else {
        psx_dispatch(&cpu, 0xBFC00400u);
        EXPECT_EQ(s_trace, (std::vector<std::string>{"A", "B", "A-back s0=4369"}));
        EXPECT_EQ(psx_sched_current_tcb(&cpu), kA);
        EXPECT_NE(psx_fiber_current(), nullptr);
    }
    EXPECT_EQ(fixture_ram_read(kB + 0x08 + 4 * R_S0), 0x2222u);   // B's saved s0
    EXPECT_EQ(fixture_ram_read(kA + 0x88), 0xBFC00410u);          // A resumed at its call's return
}

struct Refusal {
    const char *name;
    uint32_t target;
    bool table;
};

TEST_P(GuestThreads, RefusalKeepsLiveRegistersAndFailsInV0) {
    const Refusal cases[] = {{"target free", kFree, true}, {"target off the grid", kB + 4, true},
                             {"no current thread", kB, false}};
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.table) fixture_ram_word(0x110, 0);
        fixture_ram_word(kA + 0x08 + 4 * R_S0, 0xDEAD);   // stale values in the TCB
        fixture_ram_word(kA + 0x88, 0xBFC00300u);
        cpu.gpr[R_S0] = 0x5150;
        cpu.gpr[R_SP] = 0x801FF000u;
        cpu.gpr[R_A0] = 3;
        cpu.gpr[R_A1] = c.target;
        cpu.pc = 0xBFC00404u;
        EXPECT_EQ(psx_syscall(&cpu), 0);
        EXPECT_EQ(cpu.gpr[R_V0], 0xFFFFFFFFu);
        EXPECT_EQ(cpu.gpr[R_S0], 0x5150u);
        EXPECT_EQ(cpu.gpr[R_SP], 0x801FF000u);
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(psx_sched_current_tcb(&cpu), c.table ? kA : psx_sched_current_tcb(&cpu));
        fixture_ram_word(0x110, kBase);
    }
}

TEST_P(GuestThreads, ChangeThreadToTheRunningThreadContinues) {
    cpu.gpr[R_A0] = 3;
    cpu.gpr[R_A1] = kA;
    cpu.pc = 0xBFC00404u;
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, GuestThreads, ::testing::Values(true, false),
                         [](const auto &i) { return std::string(i.param ? "Deterministic" : "Fibers"); });

TEST(Syscall, CriticalSections) {
    CPUState cpu;
    fixture_reset_machine(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[R_A0] = 1;
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.gpr[R_V0], 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.gpr[R_V0], 0u);
    cpu.cop0[PSX_COP0_SR] = 0x10;
    cpu.gpr[R_A0] = 2;
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x411u);
}

TEST(Syscall, OtherCodeWithoutHandlerStops) {
    CPUState cpu;
    fixture_reset_machine(&cpu);
    cpu.gpr[R_A0] = 0x20;
    cpu.pc = 0x80012340u;
    setenv("PSX_STATE_DIR", "/tmp", 1);
    EXPECT_EXIT(psx_syscall(&cpu), ::testing::ExitedWithCode(1), "SYSCALL 32 with no handler @ PC=0x80012340");
    unsetenv("PSX_STATE_DIR");
}

TEST(Syscall, TcbSaveAndRestoreKeepTheModeStack) {
    CPUState cpu;
    fixture_reset_machine(&cpu);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    for (uint32_t r = 1; r < 32; r++) cpu.gpr[r] = 0x100 + r;
    cpu.cop0[PSX_COP0_SR] = 0x0000040Du;
    psx_save_context_to_tcb(&cpu, kB, 0x80012000u);
    EXPECT_EQ(fixture_ram_read(kB + 0x94), 0x00000434u);
    EXPECT_EQ(fixture_ram_read(kB + 0x08 + 4 * R_K0), 0u);
    CPUState other;
    fixture_reset_machine(&other);
    fixture_tcb_table(kBase, 4, kA);
    for (uint32_t r = 1; r < 32; r++) fixture_ram_word(kB + 0x08 + 4 * r, 0x100 + r);
    fixture_ram_word(kB + 0x88, 0x80012000u);
    fixture_ram_word(kB + 0x94, 0x00000434u);
    EXPECT_EQ(psx_restore_context_from_tcb(&other, kB), 0x80012000u);
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x0000040Du);
    EXPECT_EQ(other.gpr[R_K0], 0x80012000u);
    EXPECT_EQ(other.gpr[R_RA], 0x100u + 31);
}

}  // namespace
