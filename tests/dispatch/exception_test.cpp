// Interrupt delivery into a guest handler: EPC, escapes, register-restore policies, mode stack
// and cooldown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dispatch_fixture.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_dispatch.h"
#include "psx_env.h"
#include "psx_exception.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_test_irq.h"



namespace {
// Delivers interrupts to a compiled stub handler and checks what the delivery leaves in the CPU
// and in the exception state. Delivery::SetUp points the vector at fn_handler and gives the
// registers recognisable values; s_end then selects how the handler returns. The handler reports
// back through s_seen_epc and s_handler_runs and spoils v0 and k0, so the tests can tell restored
// registers from kept ones. The restore policy comes from an environment variable, which has to be
// set before the cached settings are dropped and the delivery starts.
enum HandlerEnd { END_RFE, END_SENTINEL, END_PLAIN };
HandlerEnd s_end = END_RFE;
uint32_t s_seen_epc = 0;
int s_handler_runs = 0;

// The guest handler: acknowledges nothing, clobbers v0 and k0, then returns as told.
void fn_handler(CPUState *cpu) {
    s_handler_runs++;
    s_seen_epc = cpu->cop0[PSX_COP0_EPC];
    cpu->gpr[R_V0] = 0xDEAD0002u;
    // Guest handlers return through k0, so after an unrestored delivery k0 holds the EPC.
    cpu->gpr[R_K0] = cpu->cop0[PSX_COP0_EPC];
    if (s_end == END_RFE) {
        // Announces the escape while the delivery is still active; outside one, the call returns 0
        // and marks nothing.
        psx_rfe_mark_escape();
        uint32_t &sr = cpu->cop0[PSX_COP0_SR];
        // Pops the mode stack as RFE does: bits 2 to 5 move down to 0 to 3, and bits 4 and 5 keep
        // their value. With interrupts on before the exception, the low six bits go from 0x04 back
        // to 0x01.
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->gpr[R_K0];
    } else if (s_end == END_SENTINEL) {
        // Neither this end nor the plain one pops the mode stack here, yet the tests expect it
        // restored, so the delivery has to do it.
        cpu->pc = PSX_EXCEPTION_RETURN_SENTINEL;
    } else {
        cpu->pc = 0;
    }
}

// This is the physical key of the vector 0xBFC00180, which the BEV bit in SR selects.
const PsxBiosDispatchRow kRows[] = {{0x1FC00180, fn_handler}};
const PsxGeneratedTables kTables = {kRows, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0};

struct DeliveryCase {
    const char *name;
    const char *policy;   // PSX_SAME_THREAD_RESTORE, null = unset
    uint32_t resume_pc;
    HandlerEnd end;
    // False leaves the TCB cell and table as zeroed RAM, which the delivery does not take for the
    // same thread.
    bool same_thread;
    uint32_t want_epc;
    bool want_restored;   // v0 back to its value at entry
    bool want_k0_restored;
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {
protected:
    void SetUp() override {
        unsetenv("PSX_SAME_THREAD_RESTORE");
        fixture_reset_machine(&cpu);
        psx_dispatch_set_tables(&kTables);
        psx_next_service_cycle = 1u << 30;
        s_handler_runs = 0;
        cpu.cop0[PSX_COP0_SR] = 0x00400401u;   // BEV: handler at 0xBFC00180; IEc and IM2 on
        psx_irq_set_lines(1, 1);
        // Register r holds 0x1000 + r, so v0 starts as 0x1002 and any restore can be read off.
        // Register 0 is left out because it is fixed at zero.
        for (int r = 1; r < 32; r++) cpu.gpr[r] = 0x1000u + (uint32_t)r;
        cpu.gpr[R_SP] = 0x801FFF00u;
    }
    void TearDown() override {
        psx_dispatch_set_tables(nullptr);
        unsetenv("PSX_SAME_THREAD_RESTORE");
        // Follows the unsetenv, so that a later read finds the variable gone instead of a
        // remembered policy.
        psx_env_forget_all();
        psx_exception_test_reset_env();
        psx_irq_set_lines(0, 0);
    }
    CPUState cpu;
};

TEST_P(Delivery, HandlerReturnsWithTheRightEpcAndRegisters) {
    const DeliveryCase &c = GetParam();
    if (c.policy) setenv("PSX_SAME_THREAD_RESTORE", c.policy, 1);
    // Settings are remembered after their first use, so both resets must come after setenv and
    // before the delivery.
    psx_env_forget_all();
    psx_exception_test_reset_env();
    if (c.same_thread) fixture_tcb_table(0x80001000u, 4, 0x80001000u);
    // Starts non-zero so that the sentinel cases can show that the delivery cleared the word.
    fixture_ram_word(0x48, 0x12345678u);
    s_end = c.end;

    psx_exception_deliver_interrupt(&cpu, c.resume_pc);

    EXPECT_EQ(s_handler_runs, 1);
    EXPECT_EQ(s_seen_epc, c.want_epc);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.want_epc);
    EXPECT_EQ(cpu.gpr[R_V0], c.want_restored ? 0x1002u : 0xDEAD0002u);
    // An unrestored k0 holds the EPC. This separates the default policy on the same thread, which
    // restores v0 but leaves k0, from policies 2 and 3, which restore both.
    EXPECT_EQ(cpu.gpr[R_K0], c.want_k0_restored ? 0x1000u + R_K0 : c.want_epc);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x01u);   // mode stack back to interrupts on
    EXPECT_EQ(in_exception, 0u);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_exc.escape_reason, 0u);
    if (c.want_epc == PSX_EXCEPTION_RETURN_SENTINEL) {
        EXPECT_EQ(fixture_ram_read(0x48), 0u);
    }
}

// Policy 0 restores nothing after an RFE, and a plain return restores nothing under the default. A
// sentinel return restores both registers even under policy 0. 0xBFC80000 is the first address
// past the 512 KiB ROM, so it cannot be resumed and the EPC becomes the sentinel.
INSTANTIATE_TEST_SUITE_P(Cases, Delivery, ::testing::Values(
    DeliveryCase{"default_rfe_same_thread", nullptr, 0x80010000u, END_RFE, true, 0x80010000u, true, false},
    DeliveryCase{"default_rfe_other_thread", nullptr, 0x80010000u, END_RFE, false, 0x80010000u, true, true},
    DeliveryCase{"p0_rfe", "0", 0x80010000u, END_RFE, true, 0x80010000u, false, false},
    DeliveryCase{"p2_rfe_same_thread", "2", 0x80010000u, END_RFE, true, 0x80010000u, true, true},
    DeliveryCase{"p2_rfe_other_thread", "2", 0x80010000u, END_RFE, false, 0x80010000u, false, false},
    DeliveryCase{"p3_rfe_same_thread", "3", 0x80010000u, END_RFE, true, 0x80010000u, true, true},
    DeliveryCase{"p3_rfe_other_thread", "3", 0x80010000u, END_RFE, false, 0x80010000u, false, false},
    DeliveryCase{"default_plain_return", nullptr, 0x80010000u, END_PLAIN, true, 0x80010000u, false, false},
    DeliveryCase{"no_resume_pc_sentinel", nullptr, 0, END_SENTINEL, true, PSX_EXCEPTION_RETURN_SENTINEL, true, true},
    DeliveryCase{"rom_not_dispatchable", "0", 0xBFC80000u, END_SENTINEL, false, PSX_EXCEPTION_RETURN_SENTINEL, true,
                 true}),
    [](const auto &i) { return std::string(i.param.name); });

// Gives the TEST_F cases a suite of their own. They have no parameter, so they must not call
// GetParam.
class DeliveryCooldown : public Delivery {};

TEST_F(DeliveryCooldown, UnacknowledgedInterruptHoldsOffLong) {
    s_end = END_RFE;
    psx_exception_deliver_interrupt(&cpu, 0x80010000u);
    // The line is still raised when the handler returns, so delivery is held off for 0x2000 cycles
    // from the end of this one.
    EXPECT_EQ(post_exception_cooldown_until, psx_get_cycle_count() + 0x2000);
}

TEST_F(DeliveryCooldown, SioAcknowledgedMeansNoCooldown) {
    // Replaces the line raised in SetUp, so SIO0 is the only source and nothing stays pending once
    // the handler clears it.
    psx_irq_set_lines(0x80, 0x80);
    s_end = END_RFE;
    // The handler acknowledges SIO0 before returning.
    static const PsxBiosDispatchRow rows[] = {{0x1FC00180, [](CPUState *cpu) {
                                                   psx_irq_set_stat(i_stat & ~0x80u);
                                                   fn_handler(cpu);
                                               }}};
    // Static, because the tables are detached in TearDown, after the locals of the test body are
    // gone.
    static const PsxGeneratedTables tables = {rows, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0};
    psx_dispatch_set_tables(&tables);
    psx_exception_deliver_interrupt(&cpu, 0x80010000u);
    EXPECT_EQ(post_exception_cooldown_until, 0u);
}

TEST_F(DeliveryCooldown, RingRecordsTheDelivery) {
    s_end = END_RFE;
    uint64_t seq = g_exc.irqctx_seq;
    psx_exception_deliver_interrupt(&cpu, 0x80010000u);
    // The sequence number read before the delivery names the slot it fills; the mask requires a
    // ring size that is a power of two.
    const PsxIrqCtxRecord &r = g_exc.irqctx_ring[seq & (PSX_IRQCTX_RING - 1)];
    EXPECT_EQ(r.epc, 0x80010000u);
    EXPECT_EQ(r.exit_pc, 0x80010000u);
    EXPECT_EQ(r.reason, (uint32_t)PSX_EXC_REASON_RFE);
    EXPECT_EQ(r.vblank_pending, 1u);
    // The record keeps the handler's value, even though the default policy puts v0 back
    // afterwards.
    EXPECT_EQ(r.v0_exit, 0xDEAD0002u);
    EXPECT_EQ(r.v0_entry, 0x1002u);
}

// The overlay modules' nesting as the core's hooks see it: a handler "enters" native calls and
// call units that its end leaves behind.
int s_native_depth, s_native_sets;
uint32_t s_native_entry;

TEST_F(DeliveryCooldown, AnEscapeUnwindsTheNativeCallsItLeftAndAPlainReturnLeavesThemAlone) {
    const PsxOverlayHooks saved = g_psx_hooks.overlays;
    PsxOverlayHooks hooks = saved;
    // The hooks are plain function pointers, so the lambdas capture nothing and the nesting lives
    // in globals.
    hooks.native_nesting = [](int *depth, uint32_t *entry) {
        *depth = s_native_depth;
        *entry = s_native_entry;
    };
    hooks.set_native_nesting = [](int depth, uint32_t entry) {
        s_native_depth = depth;
        s_native_entry = entry;
        s_native_sets++;
    };
    psx_set_overlay_hooks(&hooks);
    static const PsxBiosDispatchRow rows[] = {{0x1FC00180, [](CPUState *cpu) {
                                                   s_native_depth = 5;
                                                   s_native_entry = 0x000A0100u;
                                                   g_call_unit_depth = 4;
                                                   fn_handler(cpu);
                                               }}};
    static const PsxGeneratedTables tables = {rows, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0};
    psx_dispatch_set_tables(&tables);
    // The handler always leaves depth 5. The RFE must bring it back to 2 with a single set call,
    // while after the plain return it stays at 5.
    for (HandlerEnd end : {END_RFE, END_PLAIN}) {
        s_native_depth = 2;
        s_native_entry = 0x000A0000u;
        s_native_sets = 0;
        g_call_unit_depth = 1;
        s_end = end;
        psx_exception_deliver_interrupt(&cpu, 0x80010000u);
        if (end == END_RFE) {
            EXPECT_EQ(s_native_sets, 1) << "the RFE's escape landed once";
            EXPECT_EQ(s_native_depth, 2);
            EXPECT_EQ(s_native_entry, 0x000A0000u);
            EXPECT_EQ(g_call_unit_depth, 1);
        } else {
            EXPECT_EQ(s_native_sets, 0) << "a plain return unwinds nothing";
            EXPECT_EQ(s_native_depth, 5);
        }
    }
    // Both settings outlive the test. The checks above are EXPECTs, so this clean-up is reached
    // even when one fails.
    g_call_unit_depth = 0;
    psx_set_overlay_hooks(&saved);
}

TEST(RfeMark, OutsideADeliveryDoesNothing) {
    psx_set_in_exception(0);
    g_exc.rfe_escape_pending = 0;
    EXPECT_EQ(psx_rfe_mark_escape(), 0u);
    EXPECT_EQ(g_exc.rfe_escape_pending, 0);
    // With no delivery active there is nothing to escape from, so this call must come back with 0.
    EXPECT_EQ(psx_restore_state_escape(), 0);
}
}  // namespace
