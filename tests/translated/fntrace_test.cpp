// Function-entry trace: game-start detection and its actions, the rings, the armed set and
// its environment form, the freeze below 0x40.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cpu_state.h"
#include "fntrace.h"
#include "fntrace_record.h"
#include "psx_dispatch.h"
#include "psx_env.h"
#include "tgame_machine.h"
#include "testgame.h"

namespace {

// Feeds function entries to the trace, directly or by running the test game, and reads the results
// from the global g_fntrace. One call to fntrace_record can start the game, add to the dispatch
// tail, note a stack move and write a full record if the address is armed. As that state and the
// environment outlive a test, the fixture resets the trace on both sides and removes the variables
// afterwards.
class Fntrace : public ::testing::Test {
protected:
    void SetUp() override { fntrace_reset(); }
    void TearDown() override {
        fntrace_reset();
        unsetenv("PSX_FNTRACE_ARM");
        unsetenv("PSX_FNTRACE_ALL");
        psx_env_forget_all();
    }
};

// The started actions clear the low boot scratch words; put a marker there.
void mark_scratch(TgMachine &m) { m.cpu.write_word(0x0, 0xCAFE); }

TEST_F(Fntrace, EntryAtAnyAliasStartsTheGameOnce) {
    // The three addresses differ only in their top three bits, the segment, and name the same
    // physical address 0x00010000.
    for (uint32_t alias : {0x00010000u, 0x80010000u, 0xA0010000u}) {
        SCOPED_TRACE(alias);
        TgMachine m(false);
        fntrace_set_game_range(0x80010000u, 0);
        mark_scratch(m);
        fntrace_record(&m.cpu, 0x80012000u);
        EXPECT_EQ(fntrace_is_game_started(), 0);
        fntrace_record(&m.cpu, alias);
        EXPECT_EQ(fntrace_is_game_started(), 1);
        EXPECT_EQ(m.peek(0x0), 0u);
        mark_scratch(m);
        // The scratch word has been marked again, so a second run of the start actions would clear
        // it and show.
        fntrace_record(&m.cpu, alias);
        EXPECT_EQ(m.peek(0x0), 0xCAFEu);   // the actions ran once
    }
}

// TG_MIX is not the entry given here, yet recording it starts the game, because it is a function
// compiled into the game.
TEST_F(Fntrace, CompiledGameFunctionStartsTheGameBeforeTheEntry) {
    TgMachine m(true);
    fntrace_set_game_range(0x80020000u, 0);
    fntrace_record(&m.cpu, TG_MIX);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

TEST_F(Fntrace, WithoutAnEntryTheGameNeverStarts) {
    TgMachine m(true);
    fntrace_set_game_range(0, 0);
    fntrace_record(&m.cpu, TG_MAIN);
    fntrace_maybe_mark_game_started(&m.cpu, TG_MAIN);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    // Restoring sets the started state directly and needs no entry.
    fntrace_restore_game_started(1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

TEST_F(Fntrace, RunningTheGameRecordsEveryDispatchInTheTail) {
    TgMachine m(true);
    fntrace_set_game_range(TG_MAIN, 0);
    m.run(TG_MAIN);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    ASSERT_GT(g_fntrace.disp_tail_seq, 5u);
    EXPECT_EQ(g_fntrace.disp_tail[0].target, (uint32_t)TG_MAIN);
    EXPECT_EQ(g_fntrace.disp_tail[1].target, (uint32_t)TG_SUM);
    // The return from TG_SUM into the middle of TG_MAIN is a dispatch of its own and takes a slot
    // in the tail.
    EXPECT_EQ(g_fntrace.disp_tail[2].target, (uint32_t)TG_MAIN_R1);
    EXPECT_EQ(g_fntrace.seq, 0u);   // nothing armed
}

TEST_F(Fntrace, RingsWrapAtTheirSizes) {
    TgMachine m(false);
    for (uint32_t i = 0; i < FNTRACE_DISP_TAIL + 3; i++) fntrace_record(&m.cpu, 0x80020000u + 4 * i);
    EXPECT_EQ(g_fntrace.disp_tail_seq, FNTRACE_DISP_TAIL + 3u);
    // Sequence numbers keep counting while slots are reused, so entry FNTRACE_DISP_TAIL + 2 lands
    // in slot 2.
    EXPECT_EQ(g_fntrace.disp_tail[2].target, 0x80020000u + 4 * (FNTRACE_DISP_TAIL + 2));
    for (uint32_t i = 0; i < FNTRACE_SPDOM_RING + 2; i++) {
        // Alternates between 0x80100000 and 0x80110000, two different 64 KiB blocks, so each pass
        // is a move.
        m.cpu.gpr[R_SP] = 0x80100000u + 0x10000u * (i & 1);
        fntrace_record(&m.cpu, 0x80020000u);
    }
    // The machine's own stack set the first domain; every alternation after it is a move.
    EXPECT_EQ(g_fntrace.spdom_seq, FNTRACE_SPDOM_RING + 2u);
    EXPECT_EQ(g_fntrace.spdom_ring[0].seq, (uint64_t)FNTRACE_SPDOM_RING);
    EXPECT_EQ(g_fntrace.spdom_ring[1].seq, FNTRACE_SPDOM_RING + 1u);
    static_assert(sizeof g_fntrace.ring == (size_t)FNTRACE_RING * 9 * 4, "2^22 records of nine words");
}

TEST_F(Fntrace, StackMovesInsideOneDomainRecordNothing) {
    TgMachine m(false);
    m.cpu.gpr[R_SP] = 0x801FFF00u;   // the first move after start-up only sets the domain
    fntrace_record(&m.cpu, 0x80020000u);
    m.cpu.gpr[R_SP] = 0x801F0010u;
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace.spdom_seq, 0u);
    // Only 0x20 bytes below the previous value, but the upper half changes from 0x801F to 0x801E.
    // The domain is the 64 KiB block, not the distance moved.
    m.cpu.gpr[R_SP] = 0x801EFFF0u;
    fntrace_record(&m.cpu, 0x80020004u);
    ASSERT_EQ(g_fntrace.spdom_seq, 1u);
    EXPECT_EQ(g_fntrace.spdom_ring[0].prev_sp, 0x801FFF00u);   // the domain keeps its first sp
    EXPECT_EQ(g_fntrace.spdom_ring[0].new_sp, 0x801EFFF0u);
}

TEST_F(Fntrace, ArmFromEnvironment) {
    // Commas, semicolons and spaces all separate items. "all" turns on recording of everything,
    // "zz" is skipped, the repeated address is stored once and 017 is read as octal 15, which
    // leaves two addresses.
    setenv("PSX_FNTRACE_ARM", "0x80012345, all;zz 0x80012345 017", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    ASSERT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80012345u);
    EXPECT_EQ(fntrace_arm_get(1), 017u);
    EXPECT_EQ(fntrace_arm_get(2), 0u);
    TgMachine m(false);
    fntrace_record(&m.cpu, 0x80020000u);   // record-all
    EXPECT_EQ(g_fntrace.seq, 1u);
    // A lone 0 clears the record-all mode as well as the list, so the next entry is not recorded.
    setenv("PSX_FNTRACE_ARM", "0", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 0u);
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace.seq, 1u);
}

TEST_F(Fntrace, ArmedSetHoldsThirtyTwoDistinctAddresses) {
    // 36 distinct addresses are offered and the first four come round again; the set stops at 32
    // and ignores the rest.
    for (int i = 0; i < 40; i++) fntrace_arm(0x1000 + 4 * (i % 36));
    EXPECT_EQ(fntrace_arm_count(), 32u);
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(Fntrace, DispatchBelow0x40FreezesTheTraceAfterItself) {
    TgMachine m(false);
    // -1 arms every address.
    fntrace_arm(-1);
    m.cpu.gpr[R_A0] = 0x11;
    // Without its segment bits this is 0x10, below 0x40. The entry itself is still recorded, with
    // its full address, and the freeze applies from the next one.
    fntrace_record(&m.cpu, 0x80000010u);
    ASSERT_EQ(g_fntrace.seq, 1u);
    EXPECT_EQ(g_fntrace.ring[0][FNTRACE_F_TARGET], 0x80000010u);
    EXPECT_EQ(g_fntrace.ring[0][FNTRACE_F_A0], 0x11u);
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace.seq, 1u);
    // Clearing the flag by hand is enough to make recording resume.
    g_fntrace.insn_log_frozen = 0;
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace.seq, 2u);
}

}  // namespace
