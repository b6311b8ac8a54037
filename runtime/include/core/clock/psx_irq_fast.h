// The common case of the safe point, inline, for drivers that call it after nearly every
// guest control transfer (the interpreter loop). psx_irq.cpp runs the same code for every
// caller; when the inline part cannot finish, psx_check_interrupts_after_fast does the rest.
// Internal to the machine core.
#pragma once
#include <cassert>
#include <cstdint>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_memory.h"

extern "C" {
// Pc and guest cycle of the last full interrupt check (cycle ~0 = none).
struct PsxIrqLastCheck {
    uint32_t pc = 0;
    uint64_t cycle = ~0ull;
};
extern PsxIrqLastCheck g_irq_last_check;
}

// FAST_NO: the full check must run (the fast test changed nothing). FAST_DONE: finished.
// FAST_POLLS: finished, but the maintenance polls are due. FAST_NOT_RUN: nothing was done,
// the whole safe point must run.
enum PsxIrqFastOutcome { PSX_IRQ_FAST_NO, PSX_IRQ_FAST_DONE, PSX_IRQ_FAST_POLLS, PSX_IRQ_FAST_NOT_RUN };

// The rest of the safe point after psx_irq_safe_point_fast stopped with the outcome.
void psx_check_interrupts_after_fast(CPUState *ctx, PsxIrqFastOutcome outcome);

// psx_get_cycle_count without the call.
__attribute__((always_inline)) inline uint64_t psx_irq_cycle_now(void) {
    uint64_t c = psx_cycle_count + g_psx_cyc_batch;
    if (__builtin_expect(g_psx_cyc_local_acc != nullptr, 0)) c += *g_psx_cyc_local_acc;
    return c;
}

// psx_interrupts_checked_at_current_cycle, inline.
__attribute__((always_inline)) inline bool psx_irq_checked_at_now(uint32_t pc) {
    return g_irq_last_check.cycle == psx_irq_cycle_now() && ((g_irq_last_check.pc ^ pc) & 0x1FFFFFFFu) == 0;
}

// psx_check_interrupts_dispatch_entry, inline; also nothing right after a translated
// function's exit at pc passed fast path B at this cycle.
__attribute__((always_inline)) inline void psx_irq_dispatch_entry(CPUState *ctx, uint32_t pc) {
    const uint64_t now = psx_irq_cycle_now();
    if (psx_irq_take_exit_pass(pc, now)) return;
    if (g_irq_last_check.cycle != now || ((g_irq_last_check.pc ^ pc) & 0x1FFFFFFFu) != 0) psx_check_interrupts_at(ctx, pc);
}

// The plain fold's steps for a batch b on the count as read (count): false, having changed
// nothing, when the out-of-line fold must run.
__attribute__((always_inline)) inline bool psx_irq_fold_batch_plain(uint32_t b, uint64_t count) {
    if (__builtin_expect(g_psx_clock_slow & (PSX_CLOCK_SLOW_LOCAL_ACC | PSX_CLOCK_SLOW_CONSERVATIVE | PSX_CLOCK_SLOW_REPLAY), 0))
        return false;
    if (__builtin_expect(count + b >= psx_next_service_cycle && !psx_in_device_service, 0)) return false;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = count + b;
    return true;
}

// The clock's fold of pending charges (psx_fold_pending_charges) in its plain case: a batch
// (or none) and no local accumulator, plain charging, and no device service due after adding
// the batch (the batch invariant keeps it below the deadline). Returns false, having changed
// nothing, when the out-of-line fold must run.
__attribute__((always_inline)) inline bool psx_irq_fold_pending_plain(void) {
    uint32_t b = g_psx_cyc_batch;
    if (b == 0 && g_psx_cyc_local_acc == nullptr) return true;
    return psx_irq_fold_batch_plain(b, psx_cycle_count);
}

// The fold with its uncommon cases out of line.
__attribute__((always_inline)) inline void psx_irq_fold_pending(void) {
    if (!psx_irq_fold_pending_plain()) psx_fold_pending_charges();
}

// Which fast path finishes the check once the modes (g_psx_irq_slow) were found to hold none of
// the four: A (pending but masked by SR), B (nothing pending), or none (the full check runs).
enum PsxIrqFastFinish { PSX_IRQ_FINISH_NONE, PSX_IRQ_FINISH_MASKED, PSX_IRQ_FINISH_NOTHING_PENDING };

__attribute__((always_inline)) inline PsxIrqFastFinish psx_irq_fast_finish(const CPUState *ctx, uint32_t modes) {
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if (i_stat & i_mask) return (sr & 0x401u) == 0x401u ? PSX_IRQ_FINISH_NONE : PSX_IRQ_FINISH_MASKED;
    if ((sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) | (modes & PSX_IRQ_SLOW_IDLE_SKIP)) return PSX_IRQ_FINISH_NONE;
    return PSX_IRQ_FINISH_NOTHING_PENDING;
}

// psx_irq_check_fast past its test of the modes (g_psx_irq_slow), which found none of the four.
__attribute__((always_inline)) inline PsxIrqFastOutcome psx_irq_check_fast_open(CPUState *ctx, uint32_t modes) {
    const PsxIrqFastFinish finish = psx_irq_fast_finish(ctx, modes);
    if (finish == PSX_IRQ_FINISH_NONE) return PSX_IRQ_FAST_NO;
    if (finish == PSX_IRQ_FINISH_MASKED) g_irq_fast.fast_sr++;
    else g_irq_fast.fast_none++;
    return __builtin_expect(psx_irq_fast_finish_polls_due(), 0) ? PSX_IRQ_FAST_POLLS : PSX_IRQ_FAST_DONE;
}

// Fast paths A (pending but masked by SR) and B (nothing pending). They apply only outside
// netplay, handlers, pending save states and deferred switches; B also needs idle skip off.
__attribute__((always_inline)) inline PsxIrqFastOutcome psx_irq_check_fast(CPUState *ctx) {
    uint32_t modes = g_psx_irq_slow;
    if (__builtin_expect(modes & (PSX_IRQ_SLOW_NETPLAY | PSX_IRQ_SLOW_EXCEPTION | PSX_IRQ_SLOW_SAVESTATE | PSX_IRQ_SLOW_DEFER), 0))
        return PSX_IRQ_FAST_NO;
    return psx_irq_check_fast_open(ctx, modes);
}

// psx_check_interrupts up to the fast paths: true when the check is complete, false when
// psx_check_interrupts_after_fast (outcome) must still run.
__attribute__((always_inline)) inline bool psx_irq_safe_point_fast(CPUState *ctx, PsxIrqFastOutcome *outcome) {
    assert(psx_hot_flags_consistent());
    if (__builtin_expect(g_psx_irq_slow & PSX_IRQ_SLOW_FROZEN, 0)) return true;
    if (__builtin_expect(!psx_irq_fold_pending_plain(), 0)) {
        *outcome = PSX_IRQ_FAST_NOT_RUN;
        return false;
    }
    *outcome = psx_irq_check_fast(ctx);
    return __builtin_expect(*outcome == PSX_IRQ_FAST_DONE, 1);
}

// The safe point at pc as the interpreter's transfers take it: nothing when the last full check
// was at pc at this cycle, else psx_irq_safe_point_fast. With no mode in force and no local
// accumulator (the common case, found from the modes alone), the same tests in one pass.
__attribute__((always_inline)) inline bool psx_irq_safe_point_at(CPUState *ctx, uint32_t pc, PsxIrqFastOutcome *outcome) {
    assert(psx_hot_flags_consistent());
    const uint32_t modes = g_psx_irq_slow;
    if (__builtin_expect(modes & (PSX_IRQ_SLOW_FROZEN | PSX_IRQ_SLOW_EXCEPTION | PSX_IRQ_SLOW_DEFER | PSX_IRQ_SLOW_NETPLAY |
                                  PSX_IRQ_SLOW_SAVESTATE | PSX_IRQ_SLOW_LOCAL_ACC), 0))
        return psx_irq_checked_at_now(pc) || psx_irq_safe_point_fast(ctx, outcome);
    const uint32_t b = g_psx_cyc_batch;
    const uint64_t count = psx_cycle_count;
    if (g_irq_last_check.cycle == count + b && ((g_irq_last_check.pc ^ pc) & 0x1FFFFFFFu) == 0) return true;
    if (b != 0 && __builtin_expect(!psx_irq_fold_batch_plain(b, count), 0)) {
        *outcome = PSX_IRQ_FAST_NOT_RUN;
        return false;
    }
    *outcome = psx_irq_check_fast_open(ctx, modes);
    return __builtin_expect(*outcome == PSX_IRQ_FAST_DONE, 1);
}
