// The interpreter's drivers meeting compiled code: run spans calling out to the test game's
// translated functions, and interpreted game text handing over to them.
#include <gtest/gtest.h>

#include "interp_test_machine.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_test_irq.h"
#include "testgame.h"
#include "tgame_machine.h"

namespace {

constexpr uint32_t kSpan = 0x80100000;      // above the test game's text: dirty
constexpr uint32_t kElsewhere = 0x80100400;

void put(const std::string &source, uint32_t at) {
    std::vector<uint32_t> w = interp_assemble(source, at);
    for (size_t i = 0; i < w.size(); i++) psx_host_write_word(at + 4 * (uint32_t)i, w[i]);
}

// A span that calls `callee` and then counts in t4: jal; nop; addiu; nop (end at +0xC).
void load_span(uint32_t callee) { put("jal " + std::to_string(callee) + "\n nop\n addiu $12, $12, 1\n nop", kSpan); }

DirtyRamSpanFailure last_failure() {
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    return f;
}

TEST(SpanCallsCompiled, CleanCalleeReturnsAndTheSpanGoesOn) {
    TgMachine m(true);
    load_span(TG_SUM);
    m.cpu.gpr[R_A1] = 2;
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kSpan, kSpan + 0xC, 1000), 1);
    EXPECT_EQ(m.cpu.pc, kSpan + 0xC);
    EXPECT_EQ(m.cpu.gpr[R_V0], 3u + 5u);   // the compiled sum of the first two data words
    EXPECT_EQ(m.cpu.gpr[12], 1u);
}

// Nested in a guest call (as a render pass is), a callee that leaves with sp moved raises a
// call bail that the span reports.
TEST(SpanCallsCompiled, CalleeBreakingTheContractIsACallBail) {
    TgMachine m(true);
    load_span(TG_BADSP);
    g_psx_dispatch_depth = 1;
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kSpan, kSpan + 0xC, 1000), 0);
    g_psx_dispatch_depth = 0;
    DirtyRamSpanFailure f = last_failure();
    EXPECT_EQ(f.reason, (uint32_t)DIRTY_SPAN_CALL_BAIL);
    EXPECT_EQ(f.span_lo, kSpan & 0x1FFFFFFFu);
    EXPECT_EQ(m.cpu.gpr[12], 0u);
    g_psx_call_bail = 0;
}

// The host override of tg_hooked raises VBlank; the handler taken at the return address goes
// on at kElsewhere instead of EPC.
int raise_vblank_hook(CPUState *, uint32_t phys) {
    if (phys != (TG_HOOKED & 0x1FFFFFFFu)) return 0;
    psx_irq_raise(0, 1);
    return 1;
}

TEST(SpanCallsCompiled, CalleeComingBackElsewhereIsReasonSeven) {
    TgMachine m(true);
    load_span(TG_HOOKED);
    put("lui $26, 0x8010\n addiu $26, $26, 0x200\n jr $26\n nop", 0x80000080);
    put("lui $27, 0x1F80\n sw $0, 0x1070($27)\n lui $26, 0x8010\n addiu $26, $26, 0x400\n jr $26\n rfe",
        kSpan + 0x200);
    put("1: b 1b\n nop", kElsewhere);
    psx_irq_set_mask(1);
    psx_dispatch_set_override_hook(raise_vblank_hook);
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kSpan, kSpan + 0xC, 1000), 0);
    DirtyRamSpanFailure f = last_failure();
    EXPECT_EQ(f.reason, (uint32_t)DIRTY_SPAN_CALL_RETURNED_ELSEWHERE);
    EXPECT_EQ(f.detail, kElsewhere);
    EXPECT_EQ(f.pc, kElsewhere);
    EXPECT_EQ(m.cpu.gpr[12], 0u);
}

// Game text whose page was marked dirty still holds its translated code: an interpreted jump
// to a compiled function entry hands over to it.
TEST(TextRun, JumpToAnIntactCompiledEntryHandsOver) {
    TgMachine m(true);
    dirty_ram_mark_executable_range(TG_TEXT_LO, 4);
    ASSERT_EQ(dirty_ram_is_dirty(TG_TAIL), 1);
    psx_host_write_word(TG_DATA + 40, 0x20);
    m.cpu.gpr[R_V0] = 1;
    m.cpu.gpr[R_RA] = 0x80001000;   // kernel area: the interpreted run would end there too
    uint64_t handoffs = g_dirty_records.native_handoffs;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, TG_VENEER, 0), 1);   // j tg_tail; nop (no translation)
    EXPECT_EQ(g_dirty_records.native_handoffs, handoffs + 1);
    EXPECT_EQ(m.cpu.gpr[R_V0], 0x21u);
    EXPECT_EQ(m.cpu.pc, 0x80001000u);
}

}  // namespace
