// Dirty-RAM dispatch, run spans, precise slicing and the code guards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dirty_ram.h"
#include "interp_test_machine.h"
#include "psx_dirty_dispatch.h"
#include "psx_bios_backend.h"
#include "psx_dispatch.h"
#include "fntrace.h"
#include "psx_bios_image.h"
#include "psx_env.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_test_irq.h"
#include "psx_test_tempdir.h"

namespace {

constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kData = 0x80180000;

struct Machine : InterpMachine {
    Machine() {
        psx_bios_activate(&OpenBIOS_psx_bios_backend);
        cpu.cop0[12] = 0;
    }
    uint32_t code(const char *source, uint32_t at = kCode) { return load(at, interp_assemble(source, at)); }
};

TEST(DirtyDispatch, UnsupportedFirstWordIsNotHandled) {
    Machine m;
    m.poke(kCode, 0x04020001);  // REGIMM rt 2
    m.cpu.pc = 0x1234;
    uint64_t runs = g_dirty_records.blocks_run;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 0);
    EXPECT_EQ(m.cpu.pc, 0x1234u);
    EXPECT_EQ(g_dirty_records.blocks_run, runs);
}

TEST(DirtyDispatch, RoutineReturningToTheAwaitedAddressEndsThere) {
    Machine m;
    m.code("addiu $2, $0, 5\n jr $31\n addiu $3, $0, 6");
    m.cpu.gpr[31] = kCode + 0x100;
    m.code("nop", kCode + 0x100);
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, kCode + 0x100), 1);
    EXPECT_EQ(m.cpu.pc, kCode + 0x100);
    EXPECT_EQ(m.cpu.gpr[2], 5u);
    EXPECT_EQ(m.cpu.gpr[3], 6u);
}

// The dispatch marks of an entry word: its bit in the dispatch bitmap and in its segment's plane.
bool dispatch_marked(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu, bit = 1u << ((p >> 2) & 7);
    return (g_dirty_marks.dispatch_pc[p >> 5] & bit) && (g_dirty_marks.dispatch_seg[1][p >> 5] & bit);
}

// A store into a page that ran clears the dispatch marks of that page, each time it is entered
// and stored to again; a page beside it keeps its own.
TEST(DirtyDispatch, StoreToARunPageClearsItsDispatchMarks) {
    Machine m;
    const uint32_t beside = kCode + 0x1000;
    for (uint32_t at : {kCode, beside}) {
        m.code("addiu $2, $0, 5\n jr $31\n nop", at);
        m.code("nop", at + 0x100);
    }
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (uint32_t at : {kCode, beside}) {
            m.cpu.gpr[31] = at + 0x100;
            ASSERT_EQ(dirty_ram_dispatch(&m.cpu, at, at + 0x100), 1);
            EXPECT_TRUE(dispatch_marked(at));
        }
        psx_write_word(kCode + 0x800, 0x12345678);
        EXPECT_FALSE(dispatch_marked(kCode));
        EXPECT_TRUE(dispatch_marked(beside));
    }
}

// A word the interpreter cannot execute in the middle of a run stops the emulation with the
// word and the reason: ending the guest without a continuation would report a finished run.
TEST(DirtyDispatchDeathTest, MidRunUnsupportedStopsWithTheWordAndItsReason) {
    GTEST_FLAG_SET(death_test_style, "fast");   // the child writes into this test's folder
    PsxTempDir dir;
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    psx_env_forget_all();
    Machine m;
    m.code("addiu $2, $0, 1\n .word 0x04020001");   // REGIMM rt 2
    EXPECT_EXIT(dirty_ram_dispatch(&m.cpu, kCode, 0), ::testing::ExitedWithCode(1),
                "FATAL: UNSUPPORTED INSTRUCTION 0x04020001 @ PC=0x80100004 \\(REGIMM rt\\)");
    EXPECT_EQ(psx_test_read_file(dir.path() / "psx_crash.txt"),
              "UNSUPPORTED INSTRUCTION 0x04020001 @ PC=0x80100004 (REGIMM rt)\n");
    unsetenv("PSX_STATE_DIR");
    psx_env_forget_all();
}

// A reserved word in the middle of a run raises the console's exception; the run hands the
// kernel's vector to the dispatcher.
TEST(DirtyDispatch, MidRunReservedWordRaisesReservedInstruction) {
    Machine m;
    m.code("addiu $2, $0, 1\n .word 0xFC000000\n addiu $2, $0, 2");
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(m.cpu.pc, 0x80000080u);
    EXPECT_EQ(m.cpu.gpr[2], 1u) << "the word behind the reserved one did not run";
    EXPECT_EQ(m.cpu.cop0[14], kCode + 4) << "EPC";
    EXPECT_EQ((m.cpu.cop0[13] >> 2) & 31, 10u) << "reserved instruction";
}

TEST(DirtyDispatch, EndlessLoopYieldsAtTheInstructionGuard) {
    Machine m;
    m.code("1: b 1b\n nop");
    uint64_t yields = g_dirty_records.guard_yields;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(g_dirty_records.guard_yields, yields + 1);
    EXPECT_STREQ(g_dirty_records.last_unsupported_reason, "instruction guard");
    EXPECT_EQ(m.cpu.pc, kCode);
}

// The final pump bounds the instructions between two interrupt checks within a session: a new
// session starts its gap afresh, whatever the interpreter ran before it (precise slices, for
// one, run instructions without a check).
TEST(DirtyDispatch, FinalPumpGapStartsWithTheSession) {
    g_dirty_ram_insns_run += 5000;   // a session before this one, past the pump's gap
    Machine m;
    m.code("addiu $2, $0, 1\n jr $31\n nop");
    m.cpu.gpr[31] = 0;
    uint64_t pumps = g_dirty_records.pump_count;
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(g_dirty_records.pump_count, pumps) << "3 instructions into the session";
}

struct SpanCase {
    const char *name;
    uint32_t start, end;
    uint64_t budget;
    uint32_t reason;
};

class RunSpan : public ::testing::TestWithParam<SpanCase> {};

// kCode: t0 += 1 four times, then jr t1 (0, outside, back to the start, or to an undecodable word).
TEST_P(RunSpan, FailsWithItsReason) {
    const SpanCase &c = GetParam();
    Machine m;
    m.code("addiu $8, $8, 1\n addiu $8, $8, 1\n addiu $8, $8, 1\n addiu $8, $8, 1\n jr $9\n nop\n nop\n nop");
    m.code(".word 0x04020001", kCode + 0x40);   // REGIMM rt 2
    switch (c.reason) {
    case DIRTY_SPAN_LEFT: m.cpu.gpr[9] = kCode + 0x80; break;
    case DIRTY_SPAN_REFUSED: m.cpu.gpr[9] = kCode + 0x40; break;
    case DIRTY_SPAN_BUDGET: m.cpu.gpr[9] = kCode; break;   // loops inside the span
    default: m.cpu.gpr[9] = 0; break;
    }
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, c.start, c.end, c.budget), 0);
    DirtyRamSpanFailure f;
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, c.reason);
    uint32_t lo, hi;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(hi, 0u);  // the span is cleared on failure
}

INSTANTIATE_TEST_SUITE_P(Cases, RunSpan, ::testing::Values(
    SpanCase{"start_equals_end", kCode, kCode, 100, DIRTY_SPAN_BAD_ARGS},
    SpanCase{"misaligned", kCode + 2, kCode + 0x20, 100, DIRTY_SPAN_BAD_ARGS},
    SpanCase{"different_segments", kCode, 0xA0100020, 100, DIRTY_SPAN_BAD_ARGS},
    SpanCase{"pc_zero", kCode, kCode + 0x20, 100, DIRTY_SPAN_PC_ZERO},
    SpanCase{"left_the_span", kCode, kCode + 0x20, 100, DIRTY_SPAN_LEFT},
    SpanCase{"budget", kCode, kCode + 0x20, 2, DIRTY_SPAN_BUDGET},
    SpanCase{"refused", kCode, kCode + 0x48, 100, DIRTY_SPAN_REFUSED}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RunSpanOk, ReachesTheEndAndCallsOutReturnToTheSpan) {
    Machine m;
    m.code("jal 0x80100100\n nop\n addiu $8, $8, 1\n nop");
    m.code("addiu $9, $9, 7\n jr $31\n nop", kCode + 0x100);
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kCode, kCode + 0xC, 1000), 1);
    EXPECT_EQ(m.cpu.pc, kCode + 0xC);
    EXPECT_EQ(m.cpu.gpr[8], 1u);
    EXPECT_EQ(m.cpu.gpr[9], 7u);
}

// A word refused at the start of one dispatch must not be taken for a refusal in the next run,
// which a decoded run ending in a call would otherwise report.
TEST(RunSpanOk, RefusedWordEarlierLeavesTheNextRunAlone) {
    Machine m;
    m.poke(kCode, 0x04020001);  // REGIMM rt 2
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 0);
    m.code("addiu $8, $8, 1\n jal 0x80100100\n nop\n addiu $8, $8, 1\n nop");
    m.code("addiu $9, $9, 7\n jr $31\n nop", kCode + 0x100);
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kCode, kCode + 0x10, 1000), 1);
    EXPECT_EQ(m.cpu.pc, kCode + 0x10);
    EXPECT_EQ(m.cpu.gpr[8], 2u);
    EXPECT_EQ(m.cpu.gpr[9], 7u);
}

TEST(PreciseSlice, PendingInterruptIsTakenBeforeTheBlock) {
    Machine m;
    // vector -> handler: acknowledge I_STAT, count, return with jr k0; rfe
    m.code("lui $26, 0x8010\n addiu $26, $26, 0x200\n jr $26\n nop", 0x80000080);
    m.code("lui $27, 0x1F80\n sw $0, 0x1070($27)\n lui $27, 0x8018\n lw $24, 0($27)\n nop\n addiu $24, $24, 1\n"
           " sw $24, 0($27)\n mfc0 $26, $14\n nop\n jr $26\n rfe",
           kCode + 0x200);
    m.code("addiu $8, $0, 1\n addiu $9, $0, 2", kCode);
    g_psx_precise_slice = 1;
    psx_irq_set_lines(1, 1);
    m.cpu.cop0[12] = 0x401;
    uint64_t taken = g_slice.irq_taken;
    EXPECT_EQ(psx_slice_block_impl(&m.cpu, kCode, 2, 0), 1);
    g_psx_precise_slice = 0;
    EXPECT_EQ(g_slice.irq_taken, taken + 1);
    EXPECT_EQ(m.peek(kData), 1u);             // the handler ran once
    EXPECT_EQ(m.cpu.cop0[14], kCode);         // EPC: the block's first instruction
    EXPECT_EQ(m.cpu.pc, kCode);               // the block has not run yet
    EXPECT_EQ(m.cpu.gpr[8], 0u);
    EXPECT_EQ(i_stat & 1u, 0u);
}

TEST(PreciseSlice, OffOrNothingDueRunsCompiled) {
    Machine m;
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&m.cpu, kCode, 2, 1), 0);
    g_psx_precise_slice = 1;
    EXPECT_EQ(psx_slice_block_impl(&m.cpu, kCode, 2, 0), 0);  // no interrupt, no event inside 2 cycles
    g_psx_precise_slice = 0;
}

TEST(CodeGuards, AddressRules) {
    Machine m;
    EXPECT_EQ(dirty_ram_is_dirty(0x800A0000), 1);   // above the default floor
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000), 0);
    dirty_ram_mark_executable_range(0x80020010, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x80020FFC), 1);   // the whole page
    EXPECT_EQ(dirty_ram_is_dirty(0x80021000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x1F800000), 0);   // not RAM
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
}

TEST(CodeGuards, ShellWindowSwitch) {
    Machine m;
    setenv("PSX_SHELLWIN_INTERP", "1", 1);
    psx_env_forget_all();
    dirty_ram_test_reset_env();
    EXPECT_EQ(dirty_ram_is_dirty(0x80040000), 1);
    unsetenv("PSX_SHELLWIN_INTERP");
    psx_env_forget_all();
    dirty_ram_test_reset_env();
    EXPECT_EQ(dirty_ram_is_dirty(0x80040000), 0);
}

TEST(CodeGuards, TextGuardComparesChangedPages) {
    Machine m;
    static uint8_t ref[0x2000];
    for (size_t i = 0; i < sizeof ref; i++) ref[i] = (uint8_t)i;
    for (uint32_t i = 0; i < sizeof ref; i += 4) m.poke(0x80030000 + i, ref[i] | ref[i + 1] << 8 | ref[i + 2] << 16 | (uint32_t)ref[i + 3] << 24);
    dirty_ram_register_text_image(0x30000, ref, sizeof ref);
    PsxCodeRange r{0x80030000, 0x1800};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&r, 1), 1);
    m.poke(0x80031100, 0xFFFFFFFF);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&r, 1), 0);
    uint64_t n;
    TextMismatchInfo last;
    dirty_ram_text_exact_mismatch_stats(&n, &last);
    EXPECT_EQ(last.mismatch_address, 0x31100u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x31100), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x30000), 1);
    PsxCodeRange two[2] = {{0x80030000, 0x10}, {0x80030010, 0}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(two, 2), 0);
}

TEST(DirtyDispatch, ReachingTheGameEntryMarksTheGameStarted) {
    Machine m;
    m.code("jr $31\n nop");
    m.cpu.gpr[31] = 0x80001000;
    fntrace_set_game_range(kCode, 0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    fntrace_set_game_range(0, 0);
}

TEST(CodeGuards, MarkedRangeInTheKernelWindowDropsEveryBlessing) {
    Machine m;
    static const PsxKernelBody bodies[] = {{0x510, 0x510, 0x520}, {0x540, 0x540, 0x560}};
    psx_bios_image = PsxBiosImage{};
    psx_bios_image.kbless_ram_lo = 0x500;
    psx_bios_image.kbless_ram_hi = 0x1000;
    psx_bios_image.kbless_rom_off = 0x10000;
    const PsxKernelTables kernel = {bodies, 2, nullptr, 0};
    psx_kernel_tables_set(&kernel);
    psx_kernel_bless_reset_for_boot();
    // RAM and ROM are both zero there: both bodies verify.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x510), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    PsxKernelBlessStats before, after;
    psx_kernel_bless_stats(&before);
    dirty_ram_mark_executable_range(0x80000510, 4);   // touches only the first body
    psx_kernel_bless_stats(&after);
    EXPECT_EQ(after.invalidations - before.invalidations, 2u);
    EXPECT_EQ(after.verified, 0u);
    psx_kernel_bless_note_range(0x80002000, 16);       // outside the window: nothing changes
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    psx_kernel_bless_stats(&after);
    EXPECT_EQ(after.verifies - before.verifies, 1u);
    psx_kernel_tables_set(nullptr);
    psx_bios_image = PsxBiosImage{};
    psx_kernel_bless_reset_for_boot();
}

TEST(CodeGuards, KernelPatchCompareSkipsPatchRanges) {
    uint8_t ram[64] = {}, rom[64] = {};
    ram[10] = 1;  // inside the patch range
    PsxKernelPatchRange pr[1] = {{8, 12}};
    uint64_t skips = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(pr, 1, ram, rom, 0, 0, 0, 32, &skips), 0);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, ram, rom, 0, 0, 0, 32, nullptr), 1);
    ram[20] = 1;
    EXPECT_EQ(psx_kernel_patch_cmp(pr, 1, ram, rom, 0, 0, 0, 32, nullptr), 1);
}

}  // namespace
