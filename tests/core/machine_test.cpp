/*
 * Drives the machine core through its C functions and the emulated bus and checks the resulting
 * state: clock and deadlines, interrupts, root counters, stalls, memory arenas and CPU snapshots.
 * Charged cycles add to psx_cycle_count; reaching psx_next_service_cycle runs a service that
 * brings the devices up to date and may set bits in i_stat, and a later interrupt check decides
 * whether the CPU takes them. The fixtures build on CoreTest and use its ctx as the CPU. Much of
 * the other state is global, so tests compare counters before and after an action and put changed
 * hooks and flags back. The snapshot tests also damage a buffer and check that a refused restore
 * changes nothing.
 */
#include <random>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "psx_machine.h"
#include "event_ring.h"
#include "psx_hot_flags.h"
#include "psx_interp_calls.h"
#include "dirty_ram.h"
#include "psx_bios_dispatch.h"
#include "psx_bios_image.h"
#include "psx_core_hooks.h"
#include "psx_dispatch.h"
#include "psx_generated.h"
#include "psx_mod_arena.h"
#include "psx_stall.h"
#include "psx_test_irq.h"
#include "savestate.h"

namespace {

class Clock : public CoreTest {};

// A single charge may span many deadlines, and the service has to catch up on all of it. The
// VBlank falls at 564480, and 600000 - 564480 leaves 35520 cycles since.
TEST_F(Clock, OneChargeOf600000GivesOneVblank) {
    uint64_t raised = g_irq_counts.vblank_raised;
    psx_charge_cycles(600000);
    EXPECT_EQ(g_irq_counts.vblank_raised - raised, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 35520u);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(psx_cycle_count, 600000u);
}

TEST_F(Clock, TwoFramesGiveTwoVblanks) {
    uint64_t raised = g_irq_counts.vblank_raised;
    // The charge ends exactly on the second VBlank, so that one is already raised and nothing is
    // left over.
    psx_charge_cycles(2 * 564480);
    EXPECT_EQ(g_irq_counts.vblank_raised - raised, 2u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(Clock, DeadlineIsClampedTo16384) {
    psx_cycle_sample_period = 0;   // no guest-cycle sample due either
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + PSX_DEADLINE_CLAMP);
    // A charge that lands exactly on the deadline already triggers the service, which sets the
    // next one to 2 * 16384 = 32768.
    psx_charge_cycles(PSX_DEADLINE_CLAMP);
    EXPECT_EQ(psx_next_service_cycle, 2ull * PSX_DEADLINE_CLAMP);
}

TEST_F(Clock, DueVblankGivesOneCycleDeadline) {
    psx_devices_service_to_now();
    interrupts_set_cycles_since_vblank(564480);
    psx_set_in_exception(1);   // held back: the distance stays 0
    // The VBlank is due but cannot be raised inside the handler, so the distance is 0. The
    // deadline is still put one cycle ahead, so that time has to move before the next service.
    psx_devices_recompute_deadline();
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + 1);
    psx_set_in_exception(0);
}

TEST_F(Clock, ChargeInsideServiceOnlyAdds) {
    psx_devices_service_to_now();
    // Imitates a charge made from within a device's step. 100000 cycles pass the deadline by far,
    // yet no nested service may start: deadline and synced cycle stay put and only the count
    // grows.
    psx_in_device_service = 1;
    uint64_t deadline = psx_next_service_cycle;
    psx_charge_cycles(100000);
    EXPECT_EQ(psx_next_service_cycle, deadline);
    EXPECT_EQ(psx_devices_synced_cycle(), 0u);
    psx_in_device_service = 0;
}

TEST_F(Clock, ResyncForcesServiceAndRebasesTimingTail) {
    // The count is taken as restored and the CPU's timing fields as stale. With the flag at 0 the
    // resync sets the multiplier's ready cycle to the present count and empties the load delay. A
    // deadline of 0 makes even a one-cycle charge run a service, hence the synced cycle 5001.
    psx_cycle_count = 5000;
    ctx.hilo_ready_cycle = 999999;
    ctx.load_delay[3] = 4;
    ctx.load_delay_index = 3;
    g_boot_state_cpu_timing_restored = 0;
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(ctx.hilo_ready_cycle, 5000u);
    EXPECT_EQ(ctx.load_delay[3], 0);
    EXPECT_EQ(ctx.pending_load_reg, PSX_LOAD_REG_NONE);
    psx_charge_cycles(1);
    EXPECT_EQ(psx_devices_synced_cycle(), 5001u);
}

TEST_F(Clock, RestoredTimingTailSurvivesOneResync) {
    ctx.hilo_ready_cycle = 77;
    // The flag says that the timing fields came with the restored state. The resync keeps them and
    // clears the flag, so it holds for one resync only.
    g_boot_state_cpu_timing_restored = 1;
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(ctx.hilo_ready_cycle, 77u);
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0);
}

uint32_t g_sample_calls, g_sample_k;
// Keeps the number of calls and the weight of the last one; the weight tells how many sample
// points that call stands for.
void sample_hook(uint64_t, uint32_t k, uint64_t) { g_sample_calls++; g_sample_k = k; }

TEST_F(Clock, CycleSampleHookCatchesUp) {
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = sample_hook;
    g_sample_calls = 0;
    psx_devices_service_to_now();   // arms at 4096
    psx_in_device_service = 1;
    // Inside a service the charge only adds, so the count reaches 14096 with no sample taken. The
    // points 4096, 8192 and 12288 have passed by then, and the next service reports them in one
    // call of weight 3.
    psx_charge_cycles(4096 + 10000);
    psx_in_device_service = 0;
    psx_devices_service_to_now();
    EXPECT_EQ(g_sample_calls, 1u);
    EXPECT_EQ(g_sample_k, 3u);
    // Period and hook are globals that outlive the test, so both are switched off again.
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
}

// Two places hold cycles not yet in psx_cycle_count: the batch and a local accumulator reached
// through a pointer. 5 + 7 gives 12; the flush empties both but leaves the accumulator attached.
// The later charge of 10 takes the batched 3 along: 12 + 3 + 10 = 25.
TEST_F(Clock, BatchAndLocalAccumulatorFoldIntoCount) {
    uint32_t acc = 7;
    psx_set_cyc_local_acc(&acc);
    g_psx_cyc_batch = 5;
    EXPECT_EQ(psx_get_cycle_count(), 12u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 12u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    // The accumulator is a local variable, so it is detached before the test returns and the
    // pointer dangles.
    psx_set_cyc_local_acc(nullptr);
    g_psx_cyc_batch = 3;
    psx_cpu_charge(10);
    EXPECT_EQ(psx_cycle_count, 25u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// A VBlank wait's I_STAT poll: with no device event due and the VBlank bit clear, the read
// leaves the devices where they were; a read with the VBlank bit set (the one that ends the
// wait) catches them up to now, as the host's frame work after it expects.
struct IstatPollCase {
    const char *name;
    int raise_bit;   // -1: none
    // How far the read moves the devices' synced cycle; 100 is the whole lag the test builds up.
    uint64_t want_synced;
};

class IstatPoll : public CoreTest, public ::testing::WithParamInterface<IstatPollCase> {};

TEST_P(IstatPoll, CatchesUpOnlyWhenTheVblankBitIsSet) {
    psx_cycle_sample_period = 0;
    psx_devices_service_to_now();
    const uint64_t synced = psx_devices_synced_cycle();
    // 100 cycles stay short of the deadline, so no service runs and the devices lag behind the
    // count when the poll comes.
    psx_charge_cycles(100);
    if (GetParam().raise_bit >= 0) psx_irq_raise((uint32_t)GetParam().raise_bit, 0);
    // Taken from the variable and not over the bus, so the read below is the first that could
    // catch the devices up.
    const uint32_t before = i_stat;
    EXPECT_EQ(mmio_read32(PSX_I_STAT_ADDR), before);
    EXPECT_EQ(psx_devices_synced_cycle(), synced + GetParam().want_synced);
    EXPECT_EQ(psx_cycle_count, synced + 100);
}

// The timer row shows that a pending interrupt of another kind is not enough: bit 4 is set, yet
// the devices stay where they were.
INSTANTIATE_TEST_SUITE_P(Cases, IstatPoll, ::testing::Values(
    IstatPollCase{"nothing_raised", -1, 0},
    IstatPollCase{"timer_raised", 4, 0},
    IstatPollCase{"vblank_raised", 0, 100}),
    [](const ::testing::TestParamInfo<IstatPollCase> &i) { return std::string(i.param.name); });

class Irq : public CoreTest {};

TEST_F(Irq, SafePointDecisions) {
    psx_devices_service_to_now();
    struct Case { const char *name; uint32_t sr; uint32_t stat, mask; uint16_t want; uint64_t deliveries; };
    // SR 0x401 enables interrupts (bit 0) and opens the hardware line (bit 10). 0x400 leaves the
    // global enable off, so a line that is both raised and unmasked is still refused.
    const Case cases[] = {
        {"nothing_pending", 0x401, 0, 0xFF, PSX_IRQ_DECISION_NONE, 0},
        {"iec_off_fast_path", 0x400, 1, 1, PSX_IRQ_DECISION_NONE, 0},
        {"accepted", 0x401, 1, 1, PSX_IRQ_DECISION_DELIVER, 1},
    };
    for (const Case &c : cases) {
        ctx.cop0[PSX_COP0_SR] = c.sr;
        psx_irq_set_lines(c.stat, c.mask);
        uint64_t before = g_irq_counts.delivered;
        psx_check_interrupts_at(&ctx, 0x80010000);
        EXPECT_EQ(psx_interrupt_last_decision(), c.want) << c.name;
        EXPECT_EQ(g_irq_counts.delivered - before, c.deliveries) << c.name;
    }
}

// Every check outside netplay is one path entry, whether a fast path finishes it or not.
TEST_F(Irq, PathCountersCountEachCheckOnce) {
    psx_devices_service_to_now();
    struct Case { const char *name; uint32_t sr, stat, mask; uint64_t fast_sr, fast_none; };
    // The two fast paths exclude each other: fast_sr counts a pending interrupt that SR refuses,
    // fast_none a check with nothing pending. A delivered interrupt goes the long way and adds to
    // neither.
    const Case cases[] = {
        {"nothing_pending", 0x401, 0, 0xFF, 0, 1},
        {"masked_by_sr", 0x400, 1, 1, 1, 0},
        {"accepted", 0x401, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        ctx.cop0[PSX_COP0_SR] = c.sr;
        psx_irq_set_lines(c.stat, c.mask);
        uint64_t e0, sr0, none0, e1, sr1, none1;
        psx_interrupt_check_path_diag(&e0, &sr0, &none0, nullptr, nullptr, nullptr);
        psx_check_interrupts_at(&ctx, 0x80010000);
        psx_interrupt_check_path_diag(&e1, &sr1, &none1, nullptr, nullptr, nullptr);
        EXPECT_EQ(e1 - e0, 1u) << c.name;
        EXPECT_EQ(sr1 - sr0, c.fast_sr) << c.name;
        EXPECT_EQ(none1 - none0, c.fast_none) << c.name;
    }
}

// Each mode the safe point must see takes the block end off its inline fast path, which would
// otherwise count one fast-none finish and touch nothing else.
TEST_F(Irq, EveryModeLeavesTheInlineFastPath) {
    psx_devices_service_to_now();
    // One reading of all the counters a check may touch; each row is judged by the difference
    // between a reading before and one after.
    struct Seen { uint64_t entries, fast_none, checks, cycles, deliveries; uint32_t last_pc; };
    auto seen = [] {
        Seen s{};
        psx_interrupt_check_path_diag(&s.entries, nullptr, &s.fast_none, nullptr, nullptr, nullptr);
        s.checks = psx_interrupt_total_checks();
        s.cycles = psx_cycle_count;
        s.deliveries = g_irq_counts.delivered;
        s.last_pc = psx_last_irq_check_pc();
        return s;
    };
    // Static, because the rows' lambdas are stored as plain function pointers and so cannot
    // capture a local variable.
    static uint32_t acc;
    struct Case {
        const char *name;
        void (*mode)(CPUState *ctx, bool on);
        uint64_t fast_none, checks, cycles, deliveries;
        bool latches_pc;
    };
    // The first row is the baseline: one fast-none finish and nothing else. Netplay and idle skip
    // finish the same way but latch the pc, which shows that they left the inline path. The
    // accumulator and the batch show it by folding their 5 and 4 cycles into the count.
    const Case cases[] = {
        {"none", [](CPUState *, bool) {}, 1, 0, 0, 0, false},
        {"frozen", [](CPUState *, bool on) { psx_set_guest_time_frozen(on); }, 0, 0, 0, 0, false},
        {"handler", [](CPUState *, bool on) { psx_set_in_exception(on); }, 0, 1, 0, 0, true},
        {"deferred_switch", [](CPUState *, bool on) { psx_set_defer_switch_pending(on); }, 0, 1, 0, 0, true},
        {"netplay", [](CPUState *, bool on) { psx_set_netplay_active(on); }, 1, 0, 0, 0, true},
        {"idle_skip", [](CPUState *, bool on) { psx_set_idle_skip_enabled(on); }, 1, 0, 0, 0, true},
        {"local_acc", [](CPUState *, bool on) { acc = 5; psx_set_cyc_local_acc(on ? &acc : nullptr); }, 1, 0, 5, 0, false},
        {"batch", [](CPUState *, bool on) { g_psx_cyc_batch = on ? 4 : 0; }, 1, 0, 4, 0, false},
        {"software_irq", [](CPUState *c, bool on) {
             // CAUSE bit 8 is a software interrupt and SR 0x501 opens its mask bit. It is
             // delivered although no line of the interrupt controller is raised.
             c->cop0[PSX_COP0_CAUSE] = on ? 0x100u : 0u;
             c->cop0[PSX_COP0_SR] = on ? 0x501u : 0x401u;
         }, 0, 1, 0, 1, true},
    };
    for (const Case &c : cases) {
        // Set again for every row, since a delivery or the row's own mode may have changed SR.
        ctx.cop0[PSX_COP0_SR] = 0x401;
        psx_irq_set_lines(0, 0xFF);
        // All rows check at the same pc, so one latched by the row before must be gone or
        // latches_pc would be met by a leftover.
        psx_irq_clear_resume_latches();
        Seen s0 = seen();
        c.mode(&ctx, true);
        psx_check_interrupts_at(&ctx, 0x80010040);
        // Switched off before the second reading. Turning the batch off zeroes it, so the 4 cycles
        // can only show up if the check itself folded them in.
        c.mode(&ctx, false);
        Seen s1 = seen();
        EXPECT_EQ(s1.fast_none - s0.fast_none, c.fast_none) << c.name;
        EXPECT_EQ(s1.checks - s0.checks, c.checks) << c.name;
        EXPECT_EQ(s1.cycles - s0.cycles, c.cycles) << c.name;
        EXPECT_EQ(s1.deliveries - s0.deliveries, c.deliveries) << c.name;
        EXPECT_EQ(s1.last_pc == 0x80010040u, c.latches_pc) << c.name;
    }
}

// SR refuses the pending interrupt: every check finishes on fast path A, nothing is delivered,
// and the maintenance polls still run once in every 16384 checks.
TEST_F(Irq, MaskedInterruptStillPollsEvery16384thCheck) {
    ctx.cop0[PSX_COP0_SR] = 0x400;
    psx_irq_set_lines(1, 1);
    // The counter need not start at a multiple of 16384, so its start is kept to work out which
    // check must poll. With a start of 100 that is check 16384 - 100 = 16284; any 16384 checks in
    // a row hold exactly one such multiple.
    const int32_t start = psx_interrupt_fast_maintenance();
    const uint64_t delivered = g_irq_counts.delivered, runs = psx_interrupt_maintenance_runs();
    uint64_t fast_sr0, fast_sr1;
    psx_interrupt_check_path_diag(nullptr, &fast_sr0, nullptr, nullptr, nullptr, nullptr);
    int polled_at = -1;
    for (int k = 1; k <= 16384; k++) {
        psx_check_interrupts_at(&ctx, 0x80010000);
        if (psx_interrupt_maintenance_runs() != runs && polled_at < 0) polled_at = k;
    }
    psx_interrupt_check_path_diag(nullptr, &fast_sr1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(psx_interrupt_fast_maintenance() - start, 16384);
    EXPECT_EQ(fast_sr1 - fast_sr0, 16384u);
    EXPECT_EQ(psx_interrupt_maintenance_runs() - runs, 1u);
    EXPECT_EQ(polled_at, 16384 - (start & 0x3FFF)) << "the poll falls on the counter's multiple of 16384";
    EXPECT_EQ(g_irq_counts.delivered, delivered);
    EXPECT_EQ(i_stat & 1u, 1u) << "the interrupt stays pending";
}

TEST_F(Irq, DispatchEntryChecksOncePerCycleAndPc) {
    ctx.cop0[PSX_COP0_SR] = 0x401;
    psx_irq_set_lines(0x10, 0x10);
    uint64_t before = g_irq_counts.delivered;
    psx_check_interrupts_dispatch_entry(&ctx, 0x80010000);
    // KSEG0 and KSEG1 addresses of the same physical word, with no cycle charged in between: the
    // second entry must not deliver again.
    psx_check_interrupts_dispatch_entry(&ctx, 0xA0010000);
    EXPECT_EQ(g_irq_counts.delivered - before, 1u);
}

TEST_F(Irq, SnapshotUnsafeDuringHostCall) {
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000), 1);
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000), 0);
    psx_snapshot_host_call_end();
    // One end more than there were begins. The unsigned depth has to stay at 0 and not wrap round,
    // or snapshots would be refused from then on.
    psx_snapshot_host_call_end();
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
}

// An interpreter pump site at its own resume pc, several activations deep: resumable when every
// activation is the interpreter's (the built-in dispatcher, no compiled function in the tables,
// no host code that calls guest code), not when one could be compiled or host code; at the top
// level either way.
enum class HostCaller { None, Override, EmulatedDeliverEvent, BootSkipOnly, OverlayNativeCall };

// Describes who might own the outer activations; want is the answer for a snapshot at the pump
// site's resume pc.
struct NestedSnapshotCase {
    const char *name;
    bool builtin_slots, compiled_rows;
    HostCaller host;
    int32_t depth;
    int want;
};

class NestedSnapshot : public CoreTest, public ::testing::WithParamInterface<NestedSnapshotCase> {};

// Empty functions: the test asks its question without dispatching anything, so what counts is
// which functions are installed, not what they do.
void other_dispatch(CPUState *, uint32_t) {}
void other_dispatch_call(CPUState *, uint32_t, uint32_t) {}
int host_function(CPUState *, uint32_t) { return 0; }
// Reports one compiled overlay function as active, which is enough to rule out a purely
// interpreted nest.
void one_native_call(int *depth, uint32_t *entry) {
    *depth = 1;
    *entry = 0x80100000u;
}
const PsxGameDispatchRow kOneRow[] = {{0x80014998u, 0, 0, 1, nullptr}};

TEST_P(NestedSnapshot, SafeOnlyWhenEveryActivationIsInterpreted) {
    const NestedSnapshotCase &c = GetParam();
    // Zeroed tables hold no compiled function; a single row is enough to make one possible.
    PsxGeneratedTables tables{};
    if (c.compiled_rows) {
        tables.game = kOneRow;
        tables.game_count = 1;
    }
    psx_dispatch_set_tables(&tables);
    if (c.builtin_slots) psx_dispatch_set_slots(OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call);
    else psx_dispatch_set_slots(other_dispatch, other_dispatch_call);
    if (c.host == HostCaller::Override) psx_dispatch_set_override_hook(host_function);
    if (c.host == HostCaller::EmulatedDeliverEvent || c.host == HostCaller::BootSkipOnly) psx_bios_set_hle_hook(host_function);
    // The same hook is installed for both BIOS cases. Only a nonzero return address turns on the
    // emulated event delivery, whose host code calls guest code.
    if (c.host == HostCaller::EmulatedDeliverEvent) psx_bios_image.deliver_event_ret = 0xBFC00400u;
    const PsxOverlayHooks kept = g_psx_hooks.overlays;
    // Starts from the installed hooks and replaces one, so the others keep working during the
    // query.
    PsxOverlayHooks overlays = kept;
    overlays.native_nesting = one_native_call;
    if (c.host == HostCaller::OverlayNativeCall) psx_set_overlay_hooks(&overlays);
    psx_dispatch_depth_set(c.depth);
    // A nonzero site together with a resume pc equal to the queried address marks an interpreter
    // pump site; the nesting depth then decides whether the outer activations matter.
    g_cosim_dirty_pump_site = 1;
    g_dirty_safe_resume_pc = 0x80010000;
    // Kept and compared last, after the global tables, hooks and depth have been put back.
    const int got = psx_irq_resume_context_snapshot_safe_at(0x80010000);
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = 0;
    psx_dispatch_depth_set(0);
    psx_bios_image.deliver_event_ret = 0;
    psx_set_overlay_hooks(&kept);
    psx_bios_set_hle_hook(nullptr);
    psx_dispatch_set_override_hook(nullptr);
    psx_dispatch_set_slots(nullptr, nullptr);
    psx_dispatch_set_tables(nullptr);
    EXPECT_EQ(got, c.want);
}

// The first row is the reference and the others change one thing each. Compiled rows give 0 at
// depth 4 but 1 at depth 1, because at the top level no outer activation is left to resume.
INSTANTIATE_TEST_SUITE_P(Cases, NestedSnapshot, ::testing::Values(
    NestedSnapshotCase{"interpreted_nested", true, false, HostCaller::None, 4, 1},
    NestedSnapshotCase{"boot_skip_hook_nested", true, false, HostCaller::BootSkipOnly, 4, 1},
    NestedSnapshotCase{"compiled_rows_nested", true, true, HostCaller::None, 4, 0},
    NestedSnapshotCase{"other_back_end_nested", false, false, HostCaller::None, 4, 0},
    NestedSnapshotCase{"override_nested", true, false, HostCaller::Override, 4, 0},
    NestedSnapshotCase{"emulated_deliver_event_nested", true, false, HostCaller::EmulatedDeliverEvent, 4, 0},
    NestedSnapshotCase{"overlay_native_call_nested", true, false, HostCaller::OverlayNativeCall, 4, 0},
    NestedSnapshotCase{"compiled_rows_top_level", true, true, HostCaller::None, 1, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Irq, VblankWaitsWhileHandlerRuns) {
    psx_set_in_exception(1);
    // A whole frame passes while the handler runs, and the VBlank is held back, not lost. One
    // cycle after the handler ends it is raised, and the counter reads 564481 - 564480 = 1, so the
    // late raise does not shift the next frame.
    interrupts_advance_cycles(564480);
    EXPECT_EQ(i_stat & 1u, 0u);
    psx_set_in_exception(0);
    interrupts_advance_cycles(1);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1u);
}

TEST_F(Irq, SnapshotRefusesBadBitsAndChangesNothing) {
    uint8_t buf[12];
    psx_irq_set_lines(0x5, 0x7);
    ASSERT_EQ(interrupts_snapshot_write(buf, sizeof buf), 1);
    // Cleared so that the 0x5 seen afterwards can only come from the snapshot.
    psx_irq_set_stat(0);
    char err[128];
    ASSERT_EQ(interrupts_snapshot_read(buf, sizeof buf, err, sizeof err), 1);
    EXPECT_EQ(i_stat, 0x5u);
    buf[1] = 0x08;   // I_STAT bit 11
    // A value that differs from the snapshot's, so that a partly applied restore would show.
    psx_irq_set_stat(1);
    EXPECT_EQ(interrupts_snapshot_read(buf, sizeof buf, err, sizeof err), 0);
    EXPECT_EQ(i_stat, 1u);
    EXPECT_NE(std::string(err).find("I_STAT"), std::string::npos);
}

class Timers : public CoreTest {};

TEST_F(Timers, TargetResetRepeatFiresTwice) {
    timers_write(0x1F801108, 100);
    // Mode 0x58 is reset at target, target IRQ and repeat. With target 100, 250 cycles fire at 100
    // and 200 and leave a count of 50.
    timers_write(0x1F801104, 0x58);
    uint64_t fired = g_timer_irq_fired[0];
    timers_advance(250);
    EXPECT_EQ(g_timer_irq_fired[0] - fired, 2u);
    EXPECT_EQ(timers_read(0x1F801100), 50u);
}

TEST_F(Timers, DividedClocksKeepFractions) {
    // Mode 0x200 makes counter 2 tick every eighth cycle. Seven cycles show nothing but are kept,
    // so one more completes the tick.
    timers_write(0x1F801124, 0x200);
    timers_advance(7);
    EXPECT_EQ(timers_read(0x1F801120), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(0x1F801120), 1u);
    timers_write(0x1F801108, 2);
    timers_write(0x1F801104, 0x110);
    timers_advance(3);
    // Counter 0 ticks every five cycles in this mode, so target 2 takes 10. Three have passed and
    // 7 remain; without the kept fraction the answer would be wrong.
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 7u);
}

TEST_F(Timers, ModeReadClearsFlagsAndWriteResets) {
    timers_write(0x1F801108, 3);
    timers_write(0x1F801104, 0x10);
    EXPECT_EQ(timers_read(0x1F801104) & 0x400u, 0x400u);
    timers_advance(3);
    // The order of the two reads matters: the first sees the target flag and clears it, the second
    // finds it gone.
    EXPECT_EQ(timers_read(0x1F801104) & 0x800u, 0x800u);
    EXPECT_EQ(timers_read(0x1F801104) & 0x800u, 0u);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);   // one-shot spent
    EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
}

TEST_F(Timers, ToggleModeRaisesEverySecondEvent) {
    timers_write(0x1F801118, 10);
    // 0xD8 adds toggle mode to repeat, target IRQ and reset. Each event flips bit 10, and only the
    // flip from 1 to 0 raises the interrupt: the event at 10 does, the one at 20 just sets the bit
    // again.
    timers_write(0x1F801114, 0xD8);
    psx_irq_set_stat(0);
    timers_advance(10);
    EXPECT_EQ(i_stat & 0x20u, 0x20u);
    psx_irq_set_stat(0);
    timers_advance(10);
    EXPECT_EQ(i_stat & 0x20u, 0u);
    EXPECT_EQ(timers_read(0x1F801114) & 0x400u, 0x400u);
}

// The event ring keeps the counter number (24 + i) in aux and the target or count in detail.
TEST_F(Timers, EventRingRecordsCounterInAuxAndValueInDetail) {
    timers_write(0x1F801128, 0x37);           // counter 2 target
    timers_write(0x1F801124, 0x58);           // target IRQ, reset at target, repeat
    // The newest entry sits at total - 1. Arming by a mode write is logged as EVENT_ENQ, the
    // firing as EVENT_DEQ.
    const EventRingEntry *mode_ev = event_ring_get(event_ring_total() - 1);
    EXPECT_EQ(mode_ev->kind, EVENT_ENQ);
    EXPECT_EQ(mode_ev->aux, 26u);
    EXPECT_EQ(mode_ev->detail, 0x37u);
    timers_advance(0x37);                     // fires while the count shows the target, then resets
    const EventRingEntry *fire_ev = event_ring_get(event_ring_total() - 1);
    EXPECT_EQ(fire_ev->kind, EVENT_DEQ);
    EXPECT_EQ(fire_ev->aux, 26u);
    EXPECT_EQ(fire_ev->detail, 0x37u);
    timers_write(0x1F801124, 0);              // counter 2 quiet from here on
    timers_write(0x1F801108, 0x1FF);          // counter 0, target above 8 bits, one-shot target IRQ
    timers_write(0x1F801104, 0x10);
    EXPECT_EQ(event_ring_get(event_ring_total() - 1)->aux, 24u);
    EXPECT_EQ(event_ring_get(event_ring_total() - 1)->detail, 0xFFu);
    timers_advance(0x1FF);                    // no reset: the count stays at the target
    EXPECT_EQ(event_ring_get(event_ring_total() - 1)->aux, 24u);
    EXPECT_EQ(event_ring_get(event_ring_total() - 1)->detail, 0xFFu);
}

// One advance of n equals n advances of one, over random modes and targets.
TEST_F(Timers, OneAdvanceEqualsSingleCycleSteps) {
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; round++) {
        uint32_t modes[3], targets[3], counts[3];
        for (int i = 0; i < 3; i++) {
            modes[i] = rng() & 0x3FF;
            // A target of 0 is forced in about a quarter of the cases; ten random bits alone would
            // hardly ever give it.
            targets[i] = rng() % 4 == 0 ? 0 : rng() & 0x3FF;
            counts[i] = rng() & 0x3FF;
        }
        uint32_t n = 1 + rng() % 5000;
        // Puts the machine in the same state before each of the two runs. The count is written
        // last because a mode write sets the counter back to 0.
        auto setup = [&] {
            psx_machine_reset();
            for (uint32_t i = 0; i < 3; i++) {
                timers_write(TIMERS_BASE + 16 * i + 8, targets[i]);
                timers_write(TIMERS_BASE + 16 * i + 4, modes[i]);
                timers_write(TIMERS_BASE + 16 * i, counts[i]);
            }
            psx_irq_set_stat(0);
        };
        uint16_t ca[3], ta[3], cb[3], tb[3];
        uint32_t ma[3], ga[3], fa[3], mb[3], gb[3], fb[3];
        setup();
        // Read after the setup, as is done again for the second run, so that only the interrupts
        // of the advance itself are counted.
        uint64_t f0[3] = {g_timer_irq_fired[0], g_timer_irq_fired[1], g_timer_irq_fired[2]};
        timers_advance(n);
        uint32_t stat_a = i_stat;
        timers_get_snapshot(ca, ma, ta, ga, fa);
        uint64_t fired_a[3] = {g_timer_irq_fired[0] - f0[0], g_timer_irq_fired[1] - f0[1], g_timer_irq_fired[2] - f0[2]};
        setup();
        for (int i = 0; i < 3; i++) f0[i] = g_timer_irq_fired[i];
        for (uint32_t k = 0; k < n; k++) timers_advance(1);
        timers_get_snapshot(cb, mb, tb, gb, fb);
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE("round " + std::to_string(round) + " counter " + std::to_string(i));
            EXPECT_EQ(ca[i], cb[i]);
            EXPECT_EQ(ma[i], mb[i]);
            EXPECT_EQ(ga[i], gb[i]);
            EXPECT_EQ(fa[i], fb[i]);
            EXPECT_EQ(fired_a[i], g_timer_irq_fired[i] - f0[i]);
        }
        EXPECT_EQ(stat_a, i_stat);
    }
}

TEST_F(Timers, SnapshotValidatesBeforeApplying) {
    timers_write(0x1F801100, 42);
    uint8_t buf[TIMERS_SNAPSHOT_BYTES];
    ASSERT_EQ(timers_snapshot_write(buf, sizeof buf), 1);
    char err[128];
    EXPECT_EQ(timers_snapshot_validate(buf, sizeof buf - 1, err, sizeof err), 0);
    // The toggle can only be 0 or 1, so 2 has to be refused.
    buf[6 + 12 + 6] = 2;   // toggle of counter 0
    // The live count now differs from the saved 42. Still reading 7 after the refusal shows that
    // nothing was applied before the bad byte was found.
    timers_write(0x1F801100, 7);
    EXPECT_EQ(timers_snapshot_read(buf, sizeof buf, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("counter 0 toggle 2 out of range"), std::string::npos) << err;
    EXPECT_EQ(timers_read(0x1F801100), 7u);
    buf[6 + 12 + 6] = 1;
    EXPECT_EQ(timers_snapshot_read(buf, sizeof buf, err, sizeof err), 1);
    EXPECT_EQ(timers_read(0x1F801100), 42u);
}

class Stall : public CoreTest {};

TEST_F(Stall, MultiplyLatencyTable) {
    // The values sit on both sides of the limits, at 11 and 20 significant bits. Negative operands
    // behave like their complement: -0x800 becomes 0x7FF and takes 7 cycles, -0x100001 becomes
    // 0x100000 and takes 14. The unsigned form has no such folding, so 0x80000000 takes 14.
    struct { int32_t x; uint32_t want; } s[] = {{0x7FF, 7}, {-0x800, 7}, {0x800, 10}, {0xFFFFF, 10}, {0x100000, 14}, {-0x100001, 14}};
    for (auto &c : s) EXPECT_EQ(psx_mult_latency_s(c.x), c.want) << c.x;
    EXPECT_EQ(psx_mult_latency_u(0x80000000u), 14u);
    EXPECT_EQ(psx_mult_latency_u(0), 7u);
}

TEST_F(Stall, GteLatencyTable) {
    // The last two codes, 0x02 and 0x3C, are no GTE commands and cost nothing.
    struct { uint32_t op, want; } s[] = {{0x01, 14}, {0x06, 7}, {0x0C, 5}, {0x13, 18}, {0x16, 43}, {0x1B, 16}, {0x20, 29},
                                         {0x28, 4}, {0x30, 22}, {0x3F, 38}, {0x02, 0}, {0x3C, 0}};
    for (auto &c : s) EXPECT_EQ(psx_gte_cmd_latency(0x4A000000u | c.op), c.want) << c.op;
}

TEST_F(Stall, MfhiStallsOnlyForTheRemainder) {
    // The multiply takes 7 cycles. After a gap of 3 the remaining 4 are charged, but after 6 the
    // single cycle left is free; from 7 on the result is ready.
    struct { uint32_t gap; uint64_t charged; } s[] = {{3, 4}, {6, 0}, {7, 0}, {20, 0}};
    for (auto &c : s) {
        psx_cycle_count = 1000;
        // A deadline that is never reached keeps a service out of the measurement.
        psx_next_service_cycle = ~0ull;
        psx_muldiv_set(&ctx, psx_mult_latency_s(0x10));
        psx_cycle_count += c.gap;
        uint64_t before = psx_cycle_count;
        psx_muldiv_stall(&ctx);
        EXPECT_EQ(psx_cycle_count - before, c.charged) << c.gap;
    }
    psx_muldiv_set(&ctx, PSX_DIV_LATENCY);
    uint64_t before = psx_cycle_count;
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(psx_cycle_count - before, 37u);
}

TEST_F(Stall, GteBackToBackAndRead) {
    psx_next_service_cycle = ~0ull;
    psx_gte_set(&ctx, psx_gte_cmd_latency(0x30));
    uint64_t start = psx_cycle_count;
    // The second command waits out the full 22 cycles of the first, then sets its own ready cycle
    // 22 further on. With 17 of those gone, the read leaves the other 5 as the pending latency of
    // register 9.
    psx_gte_set(&ctx, psx_gte_cmd_latency(0x30));
    EXPECT_EQ(psx_cycle_count - start, 22u);
    EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + 22);
    psx_cycle_count += 17;
    psx_gte_read(&ctx, 9);
    EXPECT_EQ(ctx.pending_load_latency, 5u);
    EXPECT_EQ(ctx.pending_load_reg, 9);
}

class Arena : public CoreTest {
    void SetUp() override {
        // The base set-up runs first; the session opened after it gives each test an arena with
        // nothing allocated.
        CoreTest::SetUp();
        psx_mod_memory_begin_session(1);
    }
};

TEST_F(Arena, BumpAllocationAndMapping) {
    // Before any allocation the address is unmapped and reads as all ones.
    EXPECT_EQ(psx_read_word(0x9F000000), 0xFFFFFFFFu);
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    // The first 16 bytes end at 0x10, and an alignment of 64 moves the next block to 0x40. The gap
    // belongs to the used range, so 0x9F000010 now reads 0.
    EXPECT_EQ(psx_mod_memory_alloc(4, 64), 0x9F000040u);
    EXPECT_EQ(psx_read_word(0x9F000010), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);
    // 0x44 bytes are in use. One byte more than the rest is refused with 0, and the refusal must
    // use nothing up, since the exact rest still fits afterwards.
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_CAP - 0x44 + 1, 1), 0u);
    EXPECT_NE(psx_mod_memory_alloc(PSX_MOD_MEMORY_CAP - 0x44, 1), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4), 0x80800000u);
    psx_write_word(0x80800000, 0x1234);
    EXPECT_EQ(psx_read_word(0x80800000), 0x1234u);
}

TEST_F(Arena, PacketKeys) {
    // Main RAM repeats every 2 MB, so 0x210010 folds to 0x10010.
    EXPECT_EQ(psx_gpu_packet_key(0x80210010), 0x00010010u);
    EXPECT_EQ(psx_gpu_packet_key(0x80800020), 0x00000020u);
    // 0x24 bytes are just enough to cover the word at 0x20. From then on the address belongs to
    // the arena and keeps its own key, where before it folded onto main RAM.
    psx_mod_gpu_dma_memory_alloc(0x24, 4);
    EXPECT_EQ(psx_gpu_packet_key(0x80800020), 0x00800020u);
}

TEST_F(Arena, SnapshotLayoutAndRefusal) {
    psx_mod_memory_alloc(100, 1);
    // A 16-byte header and the 100 bytes in use; the 0x64 in the header is that size.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 116u);
    std::vector<uint8_t> buf(116);
    psx_mod_memory_snapshot_write(buf.data());
    const uint8_t head[16] = {1, 0, 0, 0, 0, 0, 0x80, 0, 0x64, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf.data(), head, 16), 0);
    psx_write_byte(0x9F000000, 0x77);
    // The arena now holds more than the snapshot was made for, so the restore is refused. The byte
    // written before it must keep 0x77.
    psx_mod_memory_alloc(4, 1);
    EXPECT_EQ(psx_mod_memory_snapshot_read(buf.data(), buf.size()), 0);
    EXPECT_EQ(psx_read_byte(0x9F000000), 0x77u);
}

TEST_F(Arena, RenderPassJournalRollsBack) {
    psx_mod_memory_alloc(8192, 1);
    psx_write_word(0x9F000000, 0xAAAA);
    uint64_t hash = render_pass_mod_arenas_hash();
    uint64_t pages = g_mod_arenas.render_pass_pages;
    // The journal has to save a page before it is changed. Offsets 0 and 8 share a page, which is
    // saved once, so the page count grows by 1.
    ASSERT_EQ(rp_mod_journal(g_mod_arenas.memory, 0, 0, 4), 1);
    ASSERT_EQ(rp_mod_journal(g_mod_arenas.memory, 0, 8, 4), 1);
    EXPECT_EQ(g_mod_arenas.render_pass_pages - pages, 1u);
    // Written straight to the array, past the bus; the rollback has to work from the saved page
    // alone.
    g_mod_arenas.memory[0] = 0x55;
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash);
}

class CpuContext : public CoreTest {};

TEST_F(CpuContext, SessionStartValues) {
    EXPECT_EQ(ctx.pc, PSX_RESET_VECTOR);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], PSX_SR_RESET);
    EXPECT_EQ(ctx.pending_load_reg, PSX_LOAD_REG_NONE);
    EXPECT_EQ(ctx.read_word, &psx_read_word);
    EXPECT_EQ(memory_sr_ptr(), &ctx.cop0[PSX_COP0_SR]);
    for (uint32_t r : ctx.gpr) EXPECT_EQ(r, 0u);
}

TEST_F(CpuContext, CpuSectionIs524Bytes) {
    std::vector<uint8_t> buf(PSX_CPU_SECTION_BYTES);
    ctx.gpr[5] = 0x55;
    ASSERT_EQ(psx_cpu_snapshot_write(&ctx, buf.data(), buf.size()), 1);
    char err[128];
    EXPECT_EQ(psx_cpu_snapshot_validate(buf.data(), 523, err, sizeof err), 0);
    CPUState other;
    // The section holds registers only, so the function pointers of the target must come from its
    // own initialisation and survive the read.
    psx_cpu_context_init(&other);
    ASSERT_EQ(psx_cpu_snapshot_read(&other, buf.data(), buf.size(), err, sizeof err), 1);
    EXPECT_EQ(other.gpr[5], 0x55u);
    EXPECT_EQ(other.read_word, &psx_read_word);
    // Initialising a context makes the machine point at it. ctx is initialised again because other
    // goes out of scope here.
    psx_cpu_context_init(&ctx);
}

// Puts a little-endian word together byte by byte, so the test does not depend on the host's byte
// order.
uint32_t section_word(const std::vector<uint8_t> &buf, size_t word) {
    return buf[4 * word] | (uint32_t)buf[4 * word + 1] << 8 | (uint32_t)buf[4 * word + 2] << 16 |
           (uint32_t)buf[4 * word + 3] << 24;
}

// Words 67..98 of the section are the GTE data registers as MFC2 reads them.
TEST_F(CpuContext, CpuSectionHoldsGteDataInReadBackForm) {
    // All stored values but VXY0 are picked so that the raw and the read-back form differ; a plain
    // copy of the registers would fail.
    const size_t gd = 67;   // 32 gpr + pc + hi + lo + 32 cop0
    ctx.gte_data[9] = 0x00008000;    // IR1, signed 16-bit
    ctx.gte_data[17] = 0xABCD1234;   // SZ1, unsigned 16-bit
    ctx.gte_data[14] = 0x00200010;   // SXY2
    ctx.gte_data[15] = 0xDEADBEEF;   // SXYP mirrors SXY2
    ctx.gte_data[30] = 0x00F00000;   // LZCS: 8 leading zeros
    ctx.gte_data[31] = 0x11111111;   // LZCR
    ctx.gte_data[0] = 0x12345678;    // VXY0, stored as is
    std::vector<uint8_t> buf(PSX_CPU_SECTION_BYTES);
    ASSERT_EQ(psx_cpu_snapshot_write(&ctx, buf.data(), buf.size()), 1);
    EXPECT_EQ(section_word(buf, gd + 9), 0xFFFF8000u);
    EXPECT_EQ(section_word(buf, gd + 17), 0x00001234u);
    EXPECT_EQ(section_word(buf, gd + 15), 0x00200010u);
    EXPECT_EQ(section_word(buf, gd + 31), 8u);
    EXPECT_EQ(section_word(buf, gd + 0), 0x12345678u);
    EXPECT_EQ(ctx.gte_data[15], 0xDEADBEEFu);   // the context itself is left alone
}

// A restored CAUSE word gets its IP2 bit from the interrupt controller's state.
TEST_F(CpuContext, CpuSectionReadRefreshesCauseIp2) {
    std::vector<uint8_t> buf(PSX_CPU_SECTION_BYTES);
    char err[128];
    struct { const char *name; uint32_t saved_cause; uint32_t stat, mask; uint32_t want; } cases[] = {
        {"pending_sets", 0x00000000, 1, 1, 0x400}, {"none_clears", 0x00000400, 1, 0, 0x000}};
    for (auto &c : cases) {
        // Bit 8 is a software interrupt bit and is set in both cases, to show that the refresh
        // touches IP2 alone.
        ctx.cop0[PSX_COP0_CAUSE] = c.saved_cause | 0x100;
        ASSERT_EQ(psx_cpu_snapshot_write(&ctx, buf.data(), buf.size()), 1);
        // Changed between write and read, so the expected bit can come only from the controller's
        // present state and not from the saved word.
        psx_irq_set_lines(c.stat, c.mask);
        ASSERT_EQ(psx_cpu_snapshot_read(&ctx, buf.data(), buf.size(), err, sizeof err), 1) << c.name;
        EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], c.want | 0x100) << c.name;
    }
    psx_irq_set_lines(0, 0);
}

TEST_F(CpuContext, TimingTailIsBounded) {
    std::vector<uint8_t> buf(PSX_CPU_TIMING_BYTES);
    ctx.hilo_ready_cycle = 1234;
    ctx.load_delay_index = 31;
    ASSERT_EQ(psx_cpu_timing_snapshot_write(&ctx, buf.data(), buf.size()), 1);
    // Bytes 41 to 43 hold the load delay index, the last load register and the pending one. The
    // index may go up to 31, the registers up to 0x20.
    struct { const char *name; size_t at; uint8_t value; int ok; } cases[] = {
        {"index_31", 41, 31, 1}, {"index_32", 41, 32, 0}, {"last_0x20", 42, 0x20, 1}, {"last_0x21", 42, 0x21, 0},
        {"pending_0x21", 43, 0x21, 0}};
    char err[128];
    for (auto &c : cases) {
        // A fresh copy for each case, so exactly one byte differs from a valid tail.
        std::vector<uint8_t> b = buf;
        b[c.at] = c.value;
        CPUState t;
        psx_cpu_context_init(&t);
        g_boot_state_cpu_timing_restored = 0;
        EXPECT_EQ(psx_cpu_timing_snapshot_read(&t, b.data(), b.size(), err, sizeof err), c.ok) << c.name;
        // A refused tail leaves the 0 from the initialisation in place and does not set the flag,
        // so a later resync will not take the fields for restored ones.
        EXPECT_EQ(t.hilo_ready_cycle, c.ok ? 1234u : 0u) << c.name;
        EXPECT_EQ(g_boot_state_cpu_timing_restored, c.ok) << c.name;
    }
    g_boot_state_cpu_timing_restored = 0;
    // The machine last pointed at t, which is gone, so ctx is made the current context again.
    psx_cpu_context_init(&ctx);
}

}  // namespace

// A reset forgets the CPU context of the session before: its CAUSE word is never written
// again (a context that went out of scope would be written through a dangling pointer).
TEST_F(Irq, ResetForgetsTheCpuContextsCause) {
    ctx.cop0[PSX_COP0_CAUSE] = 0;
    psx_machine_reset();
    psx_irq_set_mask(1);
    // The interrupt is pending and unmasked, which would set IP2 in a context the machine still
    // knew; ctx has to stay at 0.
    psx_irq_raise(0, 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0u);
    // The pending interrupt outlives the change of context, so the refresh sets IP2 in the new one
    // at once.
    psx_cpu_context_init(&ctx);
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & PSX_CAUSE_IP2, PSX_CAUSE_IP2) << "the next context is seen";
}

// Session start and a snapshot restore forget which interpreter safe point was pumping.
TEST_F(Clock, InitAndRestoreClearTheInterpreterPumpSite) {
    g_cosim_dirty_pump_site = 5;
    interrupts_resync_after_restore();
    EXPECT_EQ(g_cosim_dirty_pump_site, 0);
    // Set to a nonzero value again, so that the second check tests the reset and not the resync
    // before it.
    g_cosim_dirty_pump_site = 3;
    psx_machine_reset();
    EXPECT_EQ(g_cosim_dirty_pump_site, 0);
}
