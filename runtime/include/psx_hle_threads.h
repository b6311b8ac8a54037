// BIOS guest threads as the run loop, the safe point and the exception delivery see them.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
int psx_hle_scheduler_enabled(void);
uint32_t psx_sched_current_tcb(CPUState *ctx);
void psx_sched_save_context(CPUState *ctx, uint32_t tcb, uint32_t pc);
void psx_sched_set_current_tcb(CPUState *ctx, uint32_t tcb);
// Loads a TCB into the context and returns its resume pc.
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);
// Host fibers (null when the thread runs no fiber).
void *psx_fiber_current(void);
void psx_fiber_switch(void *fiber);
}
