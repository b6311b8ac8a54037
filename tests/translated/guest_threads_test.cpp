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
#include "psx_test_tempdir.h"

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
size_t s_b_stack_bytes;
void thread_b(CPUState *cpu) {
    s_trace.push_back("B");
    s_b_stack_bytes = psx_fiber_stack_bytes(psx_fiber_current());
    cpu->gpr[R_S0] = 0x2222;
    change_thread(cpu, kA, 0xBFC00430u, 0xBFC00424u);
}
void thread_b_back(CPUState *cpu) {
    s_trace.push_back("B-back s0=" + std::to_string(cpu->gpr[R_S0]));
    cpu->pc = 0;
}

// A, running while its TCB reads free, is refused a switch to a free thread; marked in use
// again it switches to B.
void thread_a_refused_first(CPUState *cpu) {
    s_trace.push_back("A");
    cpu->gpr[R_S0] = 0x1111;
    fixture_ram_word(kA, PSX_TCB_STATUS_FREE);
    cpu->gpr[R_A0] = 3;
    cpu->gpr[R_A1] = kFree;
    cpu->pc = 0xBFC00444u;
    EXPECT_EQ(psx_syscall(cpu), 0);
    fixture_ram_word(kA, PSX_TCB_STATUS_IN_USE);
    change_thread(cpu, kB, 0xBFC00410u, 0xBFC00448u);
}

// Every thread of the chain switches to the TCB after its own, up to index s_chain_last.
uint32_t s_chain_last;
void chain_next(CPUState *cpu) {
    uint32_t cur = psx_sched_current_tcb(cpu);
    s_trace.push_back(std::to_string((cur - kBase) / 192));
    if ((cur - kBase) / 192 == s_chain_last) {
        cpu->pc = 0;
        return;
    }
    change_thread(cpu, cur + 192, 0xBFC00510u, 0xBFC00504u);
}
void chain_back(CPUState *cpu) { cpu->pc = 0; }

const PsxBiosDispatchRow kRows[] = {{0x1FC00400, thread_a},    {0x1FC00410, thread_a_back},
                                    {0x1FC00420, thread_b},    {0x1FC00430, thread_b_back},
                                    {0x1FC00440, thread_a_refused_first}, {0x1FC00500, chain_next},
                                    {0x1FC00510, chain_back}};
const PsxGeneratedTables kTables = {kRows, 7, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0};

// Threads A and B in use with their code, and a free TCB, on a fresh machine.
void prepare_threads(CPUState *cpu, bool deterministic) {
    setenv("PSX_HLE_SCHEDULER", deterministic ? "1" : "0", 1);
    fixture_reset_machine(cpu);
    psx_hle_threads_reset();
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
void forget_threads() {
    psx_hle_threads_reset();
    psx_dispatch_set_tables(nullptr);
    unsetenv("PSX_HLE_SCHEDULER");
    unsetenv("PSX_FIBER_STACK_KB");
    psx_env_forget_all();
}

class GuestThreads : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { prepare_threads(&cpu, GetParam()); }
    void TearDown() override { forget_threads(); }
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
        EXPECT_EQ(psx_sched_current_tcb(&cpu), kA);   // no switch was made
        fixture_ram_word(0x110, kBase);
    }
}

TEST_P(GuestThreads, ChangeThreadToTheRunningThreadContinues) {
    cpu.gpr[R_A0] = 3;
    cpu.gpr[R_A1] = kA;
    cpu.pc = 0xBFC00404u;
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_run_loop.pc0_reason, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, GuestThreads, ::testing::Values(true, false),
                         [](const auto &i) { return std::string(i.param ? "Deterministic" : "Fibers"); });

class FiberThreads : public ::testing::Test {
protected:
    void SetUp() override { prepare_threads(&cpu, false); }
    void TearDown() override { forget_threads(); }
    CPUState cpu;
};

// A refused switch marked A's slot finished (its TCB read free); A's next switch renews the
// slot, so B's switch back resumes A's own fiber instead of starting A over on a new one.
TEST_F(FiberThreads, SwitchAfterARefusalResumesTheCallersFiber) {
    psx_dispatch(&cpu, 0xBFC00440u);
    EXPECT_EQ(s_trace, (std::vector<std::string>{"A", "B", "A-back s0=4369"}));
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kA);
}

TEST_F(FiberThreads, StackSizeFollowsTheSwitchWithItsMinimum) {
    struct Case {
        const char *value;   // null: unset
        size_t kib;
    };
    const Case cases[] = {{nullptr, 1024}, {"", 1024}, {"64", 256}, {"x", 256}, {"256", 256}, {"300", 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        forget_threads();
        if (c.value) setenv("PSX_FIBER_STACK_KB", c.value, 1);
        prepare_threads(&cpu, false);
        s_b_stack_bytes = 0;
        psx_dispatch(&cpu, 0xBFC00400u);
        ASSERT_EQ(s_trace, (std::vector<std::string>{"A", "B", "A-back s0=4369"}));
        EXPECT_EQ(s_b_stack_bytes, c.kib * 1024);
    }
}

// Threads 0..n-1 of a table of 40, each switching to the next; the last one runs out and the
// chain returns fiber by fiber.
void run_chain(CPUState *cpu, uint32_t threads) {
    fixture_tcb_table(kBase, 40, kBase);
    for (uint32_t i = 0; i < 40; i++) {
        fixture_ram_word(kBase + 192 * i, PSX_TCB_STATUS_IN_USE);
        fixture_ram_word(kBase + 192 * i + 0x88, 0xBFC00500u);
    }
    s_chain_last = threads - 1;
    psx_dispatch(cpu, 0xBFC00500u);
}

TEST_F(FiberThreads, ThirtyTwoThreadsRunAndTheThirtyThirdStops) {
    setenv("PSX_FIBER_STACK_KB", "256", 1);
    run_chain(&cpu, 32);
    ASSERT_EQ(s_trace.size(), 32u);
    EXPECT_EQ(s_trace.back(), "31");
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kBase);

    forget_threads();
    prepare_threads(&cpu, false);
    PsxTempDir dir;
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    EXPECT_EXIT(run_chain(&cpu, 33), ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
    EXPECT_EQ(psx_test_read_file(dir.path() / "psx_crash.txt"), "BIOS thread fiber table full\n");
    unsetenv("PSX_STATE_DIR");
}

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
