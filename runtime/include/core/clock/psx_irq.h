// Interrupt controller (I_STAT / I_MASK, CAUSE.IP2, the VBlank timer) and the safe point
// psx_check_interrupts_at, where interrupts are delivered and host services are polled.
//
// Sources by bit: 0 VBlank, 1 GPU, 2 CD-ROM, 3 DMA, 4-6 root counters, 7 SIO0, 8 SIO1,
// 9 SPU, 10 PIO. I_STAT and I_MASK themselves are stored by the bus (psx_memory.h).
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "cpu_state.h"
#include "psx_hot_flags.h"

enum : uint32_t {
    PSX_IRQ_VBLANK = 0, PSX_IRQ_GPU = 1, PSX_IRQ_CDROM = 2, PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4, PSX_IRQ_TIMER1 = 5, PSX_IRQ_TIMER2 = 6, PSX_IRQ_SIO0 = 7,
    PSX_IRQ_SIO1 = 8, PSX_IRQ_SPU = 9, PSX_IRQ_PIO = 10,
    PSX_IRQ_BITS_MASK = 0x7FF,
    PSX_CAUSE_IP2 = 0x400,
    PSX_INTERRUPTS_SNAPSHOT_BYTES = 12,
};

// Decision codes of the safe point.
enum : uint16_t {
    PSX_IRQ_DECISION_NONE = 0,
    PSX_IRQ_DECISION_DELIVER = 0x100,
    PSX_IRQ_DECISION_NESTED = 0x201,
    PSX_IRQ_DECISION_COOLDOWN = 0x202,
    PSX_IRQ_DECISION_IEC_OFF = 0x203,
    PSX_IRQ_DECISION_NOT_ACCEPTED = 0x204,
};

extern "C" {

// Interrupt tallies for reports and tests: VBlanks raised, and deliveries in all, of the VBlank
// and of the CD-ROM.
struct PsxIrqCounts {
    uint64_t vblank_raised = 0;
    uint64_t delivered = 0;
    uint64_t vblank_delivered = 0;
    uint64_t cdrom_delivered = 0;
};
extern PsxIrqCounts g_irq_counts;
extern uint32_t in_exception;            // written through psx_set_in_exception (psx_hot_flags.h)
extern int32_t exception_nest_depth;
extern uint64_t post_exception_cooldown_until;
extern uint32_t s_defer_switch_pending;  // written through psx_set_defer_switch_pending
extern uint32_t s_defer_switch_from;
extern uint32_t s_defer_switch_target;

int psx_irq_raise(uint32_t bit, uint32_t value);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t *cause);

void interrupts_advance_cycles(uint32_t n);
extern const struct PsxDevice g_vblank_device;   // the VBlank event as a device entry
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);

// Counters of the two fast paths of the safe point (read through psx_interrupt_check_path_diag
// and psx_interrupt_fast_maintenance). Every fast-path finish is also a path entry, so only the
// entries that did not finish there are kept: path entries = path_other + fast_sr + fast_none.
struct PsxIrqFastCounters {
    uint64_t path_other, fast_sr, fast_none;
    int32_t maintenance;
    // The last exit safe point of a translated function that finished on fast path B, by resume
    // pc and cycle (~0 = none): the dispatch entry at that pc and cycle right after it has
    // nothing left to find. Every dispatch entry consumes it.
    uint32_t exit_pc;
    uint64_t exit_cycle;
};
extern PsxIrqFastCounters g_irq_fast;
extern uint32_t i_stat;
extern uint64_t psx_cycle_count;
extern uint32_t i_mask;
extern uint32_t g_psx_cyc_batch;

// Counts one fast-path finish; true on every 16384th, when the maintenance polls are due.
__attribute__((always_inline)) inline bool psx_irq_fast_finish_polls_due(void) {
    uint32_t m = (uint32_t)g_irq_fast.maintenance + 1u;
    g_irq_fast.maintenance = (int32_t)m;
    return (m & 0x3FFF) == 0;
}

void psx_check_interrupts(CPUState *ctx);
// The safe point past its inline part: the whole check, or (polls_due) only the maintenance
// polls of a fast-path finish that has already been counted.
void psx_check_interrupts_at_slow(CPUState *ctx, uint32_t next_pc, int polls_due);

// What keeps a safe point off fast path B: a mode in force, a charge to fold, an interrupt
// pending (in g_psx_irq_slow) or a software interrupt raised.
__attribute__((always_inline)) inline uint32_t psx_irq_busy(const CPUState *ctx) {
    return (g_psx_irq_slow & ~PSX_IRQ_SLOW_CLOCK) | g_psx_cyc_batch |
           (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u);
}

// The same, and a clock mode in force: what keeps a block end off its one-test path.
__attribute__((always_inline)) inline uint32_t psx_irq_busy_or_clock(const CPUState *ctx) {
    return g_psx_irq_slow | g_psx_cyc_batch | (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u);
}

// Leaves the exit record for a dispatch entry at pc right after; drops it.
__attribute__((always_inline)) inline void psx_irq_note_exit_pass(uint32_t pc) {
    g_irq_fast.exit_pc = pc;
    g_irq_fast.exit_cycle = psx_cycle_count;
}
__attribute__((always_inline)) inline void psx_irq_drop_exit_pass(void) { g_irq_fast.exit_cycle = ~0ull; }

// The safe point with next_pc as the resume pc of compiled code. Fast path B (nothing pending,
// no software interrupt, no mode in force, no charge to fold) is inline: it reads no resume pc
// unless its maintenance polls are due. leaving: a translated function's exit (a call, a
// return, a jump through a register), where fast path B leaves the exit record.
__attribute__((always_inline)) inline void psx_check_interrupts_fast(CPUState *ctx, uint32_t next_pc, bool leaving) {
    assert(psx_hot_flags_consistent());
    if (__builtin_expect(psx_irq_busy(ctx) == 0, 1)) {
        g_irq_fast.fast_none++;
        if (__builtin_expect(!psx_irq_fast_finish_polls_due(), 1)) {
            if (leaving) psx_irq_note_exit_pass(next_pc);
            return;
        }
        psx_check_interrupts_at_slow(ctx, next_pc, 1);
        return;
    }
    psx_check_interrupts_at_slow(ctx, next_pc, 0);
}
inline void psx_check_interrupts_at(CPUState *ctx, uint32_t next_pc) { psx_check_interrupts_fast(ctx, next_pc, false); }
inline void psx_check_interrupts_leaving(CPUState *ctx, uint32_t next_pc) { psx_check_interrupts_fast(ctx, next_pc, true); }

// Takes the exit record: true when it names pc at cycle.
__attribute__((always_inline)) inline bool psx_irq_take_exit_pass(uint32_t pc, uint64_t cycle) {
    const bool hit = g_irq_fast.exit_cycle == cycle && g_irq_fast.exit_pc == pc;
    psx_irq_drop_exit_pass();
    return hit;
}

void psx_check_interrupts_dispatch_entry(CPUState *ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState *ctx);

uint32_t psx_get_in_exception(void);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint32_t psx_compiled_irq_resume_pc(void);
// Where the guest goes on after the safe point now running: the interpreted code's PC before the
// compiled code's; the compiled one alone can be left from an earlier resume.
uint32_t psx_irq_resume_pc(void);
uint64_t psx_interrupt_total_checks(void);
int32_t psx_interrupt_fast_maintenance(void);
uint64_t psx_interrupt_maintenance_runs(void);   // times the maintenance polls ran
uint16_t psx_interrupt_last_decision(void);
// The pending interrupts a delivery in progress held back, by the first gate that held them:
// a nested delivery, a pending RFE escape, an escape reason, interrupts disabled in SR.
struct PsxIrqNestGates {
    uint64_t depth, rfepend, escreason, iec;
};
void psx_interrupt_nestgate_diag(PsxIrqNestGates *out);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(uint32_t depth);

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);

void interrupts_init(void);
// Binds the VBlank delivery and the safe point to the machine's device list (their VBlank,
// deferred-work and transfer hooks; psx_machine.cpp calls it).
void interrupts_bind_devices(const PsxDevice *const *devices, size_t count);
void interrupts_resync_after_restore(void);
// 1 while a device's deferred work waits for a safe point (under netplay the check would do it).
int psx_irq_deferred_waiting(void);

void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none,
                                 uint64_t *skip_sr, uint64_t *skip_cooldown, uint64_t *skip_nested);
// n more delivery tests that found nothing pending (a poll's passes taken at once).
void psx_interrupt_skip_none_add(uint64_t n);
void psx_interrupt_check_path_diag(uint64_t *path_entry, uint64_t *fast_sr, uint64_t *fast_none,
                                   uint64_t *total_checks, uint64_t *path_eval, uint64_t *deliveries);
void psx_get_freeze_diag(uint64_t *total_checks, uint64_t *dispatch_count, uint64_t *in_exc,
                         uint64_t *cooldown_left, uint64_t *exception_entries, uint64_t *reentry_blocks);

// Interrupt state as a snapshot payload: I_STAT, I_MASK, cycles_since_vblank (u32 LE each). An
// older 8-byte payload without the cycles is read with the cycles since VBlank at 0.
size_t interrupts_snapshot_size(void);
int interrupts_snapshot_write(uint8_t *out, size_t size);
int interrupts_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int interrupts_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);

}  // extern "C"
