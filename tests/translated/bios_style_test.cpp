// A BIOS routine in the OpenBIOS translation style, dispatched from a synthetic BIOS table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_translated_helpers.h"
#include "psx_translated_shape.h"
#include "tgame_machine.h"
#include "testgame.h"

namespace {
// Calls a translated BIOS routine, at its start and at the point where it resumes after a call,
// and checks registers, memory and cycle counts. SetUp installs the synthetic BIOS tables before
// each test, so that m.run can reach the same code by address.
class BiosStyle : public ::testing::Test {
protected:
    void SetUp() override { psx_dispatch_set_tables(&psx_testgame_bios_tables); }
    TgMachine m{false};
};

TEST_F(BiosStyle, ResumeEntryRunsItsBlockAndRfePopsTheModeStack) {
    // RFE copies bits 5 to 2 of the status register into bits 3 to 0 and leaves 5 and 4 alone, so
    // 0x3C becomes 0x3F.
    m.cpu.cop0[PSX_COP0_SR] = 0x3C;
    m.cpu.gpr[R_K0] = 0;   // the exception return goes nowhere further
    g_psx_last_fn_entry = 0;
    uint64_t start = psx_cycle_count;
    OpenBIOS_func_1FC00100_cont_BFC00114(&m.cpu);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x3Fu);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00100u);   // set on resumes too
    EXPECT_EQ(psx_cycle_count, start + 10);        // two ROM instructions
    EXPECT_EQ(g_psx_cyc_bb_defer, 0u);
}

TEST_F(BiosStyle, CallStoresTheRunAddressAndChargesRomFetches) {
    m.cpu.gpr[R_A0] = TG_DATA;
    uint64_t start = psx_cycle_count;
    OpenBIOS_func_1FC00100(&m.cpu);
    ASSERT_EQ(m.log.size(), 1u);
    // At 5 cycles for each ROM instruction, as in the resume test, five cost 25 and the load adds
    // 2.
    EXPECT_EQ(m.log[0].cycle, start + 27);   // five ROM instructions, one load
    EXPECT_EQ(m.peek(TG_DATA + 4), 4u);      // 3 + 1
    EXPECT_EQ(m.cpu.gpr[R_RA], 0xBFC00114u);
    EXPECT_EQ(m.cpu.pc, 0xBFC00200u);
}

TEST_F(BiosStyle, DispatchOfTheResumeKeyReachesTheResumeEntry) {
    m.cpu.cop0[PSX_COP0_SR] = 0x3C;
    m.cpu.gpr[R_K0] = 0;
    m.run(0xBFC00114u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x3Fu);
    EXPECT_GT(g_dispatch_counts.static_hits, 0u);
}

TEST_F(BiosStyle, UnalignedLoadStopsWithTheLoadsRunAddress) {
    m.cpu.gpr[R_A0] = 0x80001002u;
    setenv("PSX_STATE_DIR", "/tmp", 1);
    // The routine ends the process, so it runs in a child process that inherits the variable set
    // above. The address is not a multiple of 4, which a word load requires.
    EXPECT_EXIT(OpenBIOS_func_1FC00100(&m.cpu), ::testing::ExitedWithCode(1), "addr=0x80001002 PC=0xBFC00100");
    unsetenv("PSX_STATE_DIR");
}

TEST_F(BiosStyle, AddiOverflowStops) {
    // The routine adds 1 to this word, and ADDI traps on signed overflow instead of wrapping to
    // 0x80000000.
    m.cpu.write_word(TG_DATA, 0x7FFFFFFFu);
    m.cpu.gpr[R_A0] = TG_DATA;
    setenv("PSX_STATE_DIR", "/tmp", 1);
    EXPECT_EXIT(OpenBIOS_func_1FC00100(&m.cpu), ::testing::ExitedWithCode(1), "");
    unsetenv("PSX_STATE_DIR");
}
}  // namespace
