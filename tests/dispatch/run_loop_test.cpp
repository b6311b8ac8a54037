// Run loop escapes, thread starts, the lobby request, stub following and the fail-fast report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dispatch_fixture.h"
#include "psx_bios_dispatch.h"
#include "psx_dispatch.h"
#include "psx_env.h"
#include "psx_run_loop.h"
#include "psx_test_tempdir.h"
#include "psx_traps.h"
#include "psx_translated_helpers.h"

namespace {
// Exercises the scheduler with small native functions placed in a dispatch table. Each adds the
// low bits of its guest address to s_ran, so a test reads the path taken from that list, and a pc
// of 0 tells the loop that guest code ran out. Escapes are raised from inside these functions.
// Other tests hand machine code or bad addresses straight to psx_unknown_dispatch, and the last
// ones check the bail ledger alone.
std::vector<uint32_t> s_ran;
// Counts the calls of fn_resume and fn_switch, which escape on their first call only; a repeated
// escape could loop without end.
int s_escape_once = 0;
uint32_t s_switch_tcb = 0;

void fn_end(CPUState *cpu) {
    s_ran.push_back(0x300);
    cpu->pc = 0;
}
// Raises the request one dispatch below fn_lobby_outer, with five cycles still in the batch, to
// show that the escape leaves depth and batch at 0.
void fn_lobby_inner(CPUState *cpu) {
    s_ran.push_back(0x220);
    g_psx_cyc_batch = 5;
    psx_request_return_to_lobby();
    cpu->pc = 0;
}
void fn_lobby_outer(CPUState *cpu) {
    s_ran.push_back(0x210);
    psx_dispatch_call(cpu, 0xBFC00220u, 0xBFC00240u);
}
void fn_resume(CPUState *cpu) {
    s_ran.push_back(0x230);
    if (s_escape_once++ == 0) psx_scheduler_resume_at(0xBFC00300u);
    cpu->pc = 0;
}
void fn_switch(CPUState *cpu) {
    s_ran.push_back(0x250);
    if (s_escape_once++ == 0) {
        // Word 0x100 names the current thread's TCB, and the loop restarts from it, so it is
        // written before the escape.
        fixture_ram_word(0x100, s_switch_tcb);
        psx_scheduler_escape_thread_switch(s_switch_tcb);
    }
    cpu->pc = 0;
}
// Unlike fn_switch it does not escape: it leaves the TCB in return_tcb and runs out, and the loop
// makes the switch itself.
void fn_thread_return(CPUState *cpu) {
    s_ran.push_back(0x260);
    g_run_loop.return_tcb = s_switch_tcb;
    cpu->pc = 0;
}

// Rows are keyed by physical address, so a pc of 0xBFC00210 is looked up as 0x1FC00210.
const PsxBiosDispatchRow kRows[] = {
    {0x1FC00210, fn_lobby_outer}, {0x1FC00220, fn_lobby_inner}, {0x1FC00230, fn_resume},
    {0x1FC00250, fn_switch},      {0x1FC00260, fn_thread_return}, {0x1FC00300, fn_end},
};
const PsxGeneratedTables kTables = {kRows, 6, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0};

constexpr uint32_t kTcbBase = 0x80001000u;

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        fixture_reset_machine(&cpu);
        psx_dispatch_set_tables(&kTables);
        psx_clear_return_to_lobby();
        s_ran.clear();
        s_escape_once = 0;
        s_switch_tcb = kTcbBase + 2 * PSX_TCB_SIZE;
        psx_next_service_cycle = 1u << 30;
    }
    void TearDown() override {
        psx_dispatch_set_tables(nullptr);
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        unsetenv("PSX_STATE_DIR");
        psx_env_forget_all();
    }
    // A thread resumes at the PC saved 0x88 bytes into its TCB.
    void thread_at(uint32_t tcb, uint32_t resume_pc) { fixture_ram_word(tcb + 0x88, resume_pc); }
    CPUState cpu;
};

TEST_F(RunLoop, GuestThatRunsOutFinishesWithKindThree) {
    cpu.pc = 0xBFC00300u;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x300}));
    EXPECT_EQ(g_run_loop.escape.kind, (uint32_t)PSX_ESCAPE_FINISH);
    EXPECT_EQ(g_run_loop.in_run, 0);
}

TEST_F(RunLoop, StartsFromTheCurrentThreadsTcb) {
    uint32_t tcb = kTcbBase + PSX_TCB_SIZE;
    fixture_tcb_table(kTcbBase, 4, tcb);
    thread_at(tcb, 0xBFC00300u);
    cpu.pc = 0xBFC00230u;   // not where the thread resumes
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x300}));
}

TEST_F(RunLoop, TcbOffTheTableGridIsIgnored) {
    // The address lies inside the table but is no multiple of PSX_TCB_SIZE from its base, so the
    // loop starts from cpu.pc instead.
    fixture_tcb_table(kTcbBase, 4, kTcbBase + 4);
    thread_at(kTcbBase + 4, 0xBFC00230u);
    cpu.pc = 0xBFC00300u;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x300}));
}

TEST_F(RunLoop, LobbyRequestDeepInsideReturnsAtOnce) {
    cpu.pc = 0xBFC00210u;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x210, 0x220}));
    EXPECT_EQ(g_run_loop.escape.kind, (uint32_t)PSX_ESCAPE_LOBBY);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_run_loop.in_run, 0);
}

TEST_F(RunLoop, LobbyRequestOutsideOnlySetsTheFlag) {
    psx_request_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

TEST_F(RunLoop, ResumeEscapeContinuesAtTheStoredPc) {
    cpu.pc = 0xBFC00230u;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x230, 0x300}));
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(g_run_loop.escape.kind, (uint32_t)PSX_ESCAPE_FINISH);
    // The resume flag stays set after the run and TearDown does not touch it, so it is cleared
    // here.
    psx_scheduler_top_level_resume_clear();
}

TEST_F(RunLoop, ThreadSwitchEscapeRestartsFromTheNewTcb) {
    fixture_tcb_table(kTcbBase, 4, kTcbBase);
    thread_at(kTcbBase, 0xBFC00250u);
    thread_at(s_switch_tcb, 0xBFC00300u);
    uint64_t seq = g_run_loop.escape_seq;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x250, 0x300}));
    ASSERT_EQ(g_run_loop.escape_seq, seq + 1);
    // The escape numbered seq sits at seq & 255, as the ring index wraps at 256; column 4 holds
    // the new TCB.
    EXPECT_EQ(g_run_loop.escape_ring[seq & 255][4], s_switch_tcb);
}

TEST_F(RunLoop, ThreadWhoseCodeRunsOutSwitchesBack) {
    fixture_tcb_table(kTcbBase, 4, kTcbBase);
    thread_at(kTcbBase, 0xBFC00260u);
    thread_at(s_switch_tcb, 0xBFC00300u);
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_ran, std::vector<uint32_t>({0x260, 0x300}));
    EXPECT_EQ(fixture_ram_read(0x100), s_switch_tcb);
    // return_tcb is used once: were it left set, the next thread to run out would switch again.
    EXPECT_EQ(g_run_loop.return_tcb, 0u);
}

struct StubCase {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t index;   // a0
    uint32_t want_pc;
};
class StubFollow : public RunLoop, public ::testing::WithParamInterface<StubCase> {};
TEST_P(StubFollow, ContinuesWhereTheStubGoes) {
    for (size_t i = 0; i < GetParam().words.size(); i++) fixture_ram_word(0x12000 + 4 * (uint32_t)i, GetParam().words[i]);
    // The table entry for index 3: base 0x20100, 3 * 4 for the index and 8 from the load's own
    // offset, so 0x20114.
    fixture_ram_word(0x20100 + 3 * 4 + 8, 0xBFC00300u);
    cpu.gpr[R_A0] = GetParam().index;
    cpu.gpr[R_T3] = 0x80012344u;
    psx_unknown_dispatch(&cpu, 0x80012000u, 0x12000u);
    EXPECT_EQ(cpu.pc, GetParam().want_pc);
}
// ori takes its half as unsigned: 0x80010000 with 0x8345 gives 0x80018345, where addiu would
// sign-extend and give 0x80008345. The jump table case computes 0x80020100 + 3 * 4 and loads 8
// bytes past it.
INSTANTIATE_TEST_SUITE_P(Cases, StubFollow, ::testing::Values(
    StubCase{"lui_addiu_jr", {0x3C028001u, 0x24422345u, 0x00400008u}, 0, 0x80012345u},
    StubCase{"lui_ori_jr", {0x3C028001u, 0x34428345u, 0x00400008u}, 0, 0x80018345u},
    StubCase{"j", {0x08000000u | (0x80012340u >> 2 & 0x3FFFFFF), 0, 0}, 0, 0x80012340u},
    StubCase{"jr", {0x01600008u, 0, 0}, 0, 0x80012344u},
    StubCase{"li_jr_with_slot", {0x24090540u, 0x01200008u, 0x2404FFFFu}, 0, 0x540u},
    StubCase{"jump_table_offset", {0x3C098002u, 0x25290100u, 0x00045080u, 0x012A4821u, 0x8D290008u, 0x01200008u},
             3, 0xBFC00300u}),
    [](const auto &i) { return std::string(i.param.name); });

// The instruction behind the jr takes effect before the target runs, so following the stub must
// also carry out the li a0, -1 in the slot.
TEST_F(RunLoop, DelaySlotOfLiJrIsApplied) {
    std::vector<uint32_t> w = {0x24090540u, 0x01200008u, 0x2404FFFFu};
    for (size_t i = 0; i < w.size(); i++) fixture_ram_word(0x12000 + 4 * (uint32_t)i, w[i]);
    psx_unknown_dispatch(&cpu, 0x80012000u, 0x12000u);
    EXPECT_EQ(cpu.gpr[R_A0], 0xFFFFFFFFu);
}

TEST_F(RunLoop, UnresolvedTargetWithFailFastOffCarriesOn) {
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_env_forget_all();
    psx_traps_reset();
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0x80013000u, 0x13000u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_run_loop.pc0_reason, 4);
}

// With fail-fast off, a jump to where no instruction can be fetched takes the console's
// exception: a bus error for I/O space (the scratchpad, the ports) and unmapped addresses, a
// reserved instruction for the all-ones open bus of expansion region 1.
struct FetchCase {
    const char *name;
    uint32_t target;
    // Exception code as in Cause: 6 is a bus error on a fetch, 10 a reserved instruction.
    uint32_t code;
};
class RunLoopFetch : public RunLoop, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(RunLoopFetch, TargetWithoutCodeRaisesTheConsolesException) {
    const FetchCase &c = GetParam();
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_env_forget_all();
    psx_traps_reset();
    // Interrupts enabled with one mask bit. Taking the exception shifts the low mode bits left by
    // two, so 0x401 becomes 0x404 with interrupts off.
    cpu.cop0[12] = 0x401;
    cpu.cop0[8] = 0x55;
    psx_unknown_dispatch(&cpu, c.target, c.target & 0x1FFFFFFFu);
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_env_forget_all();
    psx_traps_reset();
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[14], c.target) << "EPC names the fetch";
    EXPECT_EQ((cpu.cop0[13] >> 2) & 31, c.code);
    EXPECT_EQ(cpu.cop0[12], 0x404u) << "mode stack pushed";
    EXPECT_EQ(cpu.cop0[8], 0x55u) << "a bus error leaves BadVaddr";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunLoopFetch, ::testing::Values(
    FetchCase{"scratchpad", 0x1F800000u, 6},
    FetchCase{"interrupt_registers", 0x1F801070u, 6},
    FetchCase{"mdec_registers_uncached", 0xBF801820u, 6},
    FetchCase{"expansion_2", 0x1F802000u, 6},
    FetchCase{"unmapped", 0x1E000000u, 6},
    FetchCase{"kseg2", 0xFFFE0130u, 6},
    FetchCase{"expansion_1", 0x1F000000u, 10}),
    [](const auto &i) { return std::string(i.param.name); });

// Fail-fast is at its default, on, yet neither address ends the process: both just clear pc.
TEST_F(RunLoop, QuietTargets) {
    cpu.pc = 7;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.pc = 7;
    psx_unknown_dispatch(&cpu, 0x80000E10u, 0xE10);
    EXPECT_EQ(cpu.pc, 0u);
}

using RunLoopDeathTest = RunLoop;

// EXPECT_EXIT runs the call in a child process, so the environment is set before it and the report
// is read back from the file. The test does not make the state folder; the writer has to.
TEST_F(RunLoopDeathTest, FailFastWritesTheReportToTheStateFolder) {
    PsxTempDir dir;
    std::string state = (dir.path() / "state").string();
    setenv("PSX_STATE_DIR", state.c_str(), 1);
    psx_env_forget_all();
    psx_traps_reset();
    cpu.gpr[R_RA] = 0x80010008u;
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80013000u, 0x13000u), ::testing::ExitedWithCode(1),
                "FATAL: FAIL-FAST unknown dispatch: addr=0x80013000");
    std::string text = psx_test_read_file(state + "/psx_crash.txt");
    EXPECT_EQ(text.rfind("FAIL-FAST unknown dispatch: addr=0x80013000 phys=0x00013000 ra=0x80010008", 0), 0u);
    EXPECT_NE(text.find("PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n\n"), std::string::npos);
}

TEST_F(RunLoopDeathTest, MisalignedTargetIsFatalWithTheDispatchReport) {
    PsxTempDir dir;
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    psx_env_forget_all();
    // Plants the bad address so that the report's RAM scan finds it at 0x80000040. The scan for
    // the aligned 0x80012000 must come up empty.
    fixture_ram_word(0x40, 0x80012002u);
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80012002u, 0x12002u), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80012002");
    std::string text = psx_test_read_file(dir.path() / "psx_crash.txt");
    EXPECT_NE(text.find("    RAM[0x80000040] = 0x80012002\n"), std::string::npos);
    EXPECT_NE(text.find("RAM scan for 0x80012000:\n    (not found in live PSX RAM)"), std::string::npos);
}

TEST(Dispatchable, SentinelAndZeroAreNot) {
    EXPECT_EQ(psx_is_dispatchable(0x80000048u), 0);
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000040u), 1);
}

TEST(BailLedger, RepeatedPairSharesOneSlot) {
    psx_traps_reset();
    psx_bail_record(0x100, 0x801FFF00u, 0x200, 0x801FFE00u);
    psx_bail_record(0x100, 0x801FFF00u, 0x200, 0x801FFE00u);
    uint64_t hits;
    uint32_t unique, ra, wild;
    psx_bail_ledger_top(&ra, &wild, nullptr, nullptr, &hits, &unique);
    EXPECT_EQ(ra, 0x100u);
    EXPECT_EQ(wild, 0x200u);
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(unique, 1u);
    EXPECT_EQ(g_trap_records.bail_first_site_ra, 0x100u);
}

TEST(BailLedger, SeventeenthCollidingPairLandsOnTheHomeSlot) {
    psx_traps_reset();
    // Sixteen pairs fill the slots probed from home. The seventeenth finds none free and is
    // counted on the home slot, which holds the first pair, so that one leads with 2 hits.
    for (uint32_t k = 1; k <= 17; k++) psx_bail_record(1024 * k, 0, 0, 0);   // all share home slot 0
    uint64_t hits;
    uint32_t unique, ra;
    psx_bail_ledger_top(&ra, nullptr, nullptr, nullptr, &hits, &unique);
    EXPECT_EQ(ra, 1024u);
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(unique, 16u);
}

TEST(BailLedger, EmptyLedgerGivesZeros) {
    psx_traps_reset();
    // Non-zero starts show that an empty ledger still writes its outputs; null is accepted for
    // those not wanted.
    uint64_t hits = 9;
    uint32_t unique = 9;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &hits, &unique);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(unique, 0u);
}
}  // namespace
