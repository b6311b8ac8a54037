// BIOS guest threads: the kernel's thread control blocks (TCBs) in guest RAM, saved and loaded
// by the runtime, and switched either deterministically through the run loop's escape (the
// default, "HLE (deterministic TCB)") or on host fibers, one per thread ("LLE (host fibers)").
//
// Kernel variables (guest physical words): 0x108 the current-TCB cell's address, 0x110 the TCB
// table's base, 0x114 its size in bytes. A TCB is 192 bytes: status at 0x00 (0x4000 in use,
// 0x1000 free), r1..r31 at 0x08 + 4*r (r0 and k0 neither saved nor loaded), resume pc 0x88,
// HI 0x8C, LO 0x90, SR 0x94 (interrupt/mode stack pushed), CAUSE 0x98.
//
// Switches, read once: PSX_HLE_SCHEDULER (non-empty: deterministic unless "0..."; unset: the
// session's default), PSX_FIBER_STACK_KB (fiber stacks, default 1024, at least 256).
// Main thread only; fibers are cooperative.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

enum : uint32_t {
    PSX_TCB_STATUS_IN_USE = 0x4000,
    PSX_TCB_STATUS_FREE = 0x1000,
    PSX_THREAD_CTX_RING = 256,
    PSX_THREAD_FIBER_SLOTS = 32,
};

// One save (kind 0) or restore (kind 1) of a thread's context.
struct PsxThreadCtxEntry {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind;
    uint32_t tcb;
    uint32_t resume_pc;
    uint32_t sp;
    uint32_t ra;
    uint32_t sr;
    uint32_t epc;
};

extern "C" {

extern uint64_t g_thread_ctx_ring_seq;
// The thread context ring: entry n in slot n mod 256, written on every save and restore.
const PsxThreadCtxEntry *psx_thread_ctx_ring(void);

int psx_hle_scheduler_enabled(void);        // 1 deterministic, 0 fibers
void psx_hle_scheduler_set_default(int flag);
const char *psx_hle_scheduler_name(void);

uint32_t psx_sched_current_tcb(CPUState *ctx);
void psx_sched_set_current_tcb(CPUState *ctx, uint32_t tcb);
// 1 when tcb lies on the grid of the kernel's TCB table.
int psx_sched_tcb_valid(CPUState *ctx, uint32_t tcb);

// Saves the running context into a TCB; returns the ring sequence number of the entry.
uint32_t psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
// Loads a TCB into the context and returns its resume pc.
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);
void psx_sched_save_context(CPUState *ctx, uint32_t tcb, uint32_t pc);

// ChangeThread (system call 3, target TCB in a1) for psx_syscall; its result.
int psx_hle_change_thread(CPUState *cpu);
// Start routine of every BIOS-thread fiber (the parameter is the slot number).
void psx_thread_fiber_entry(void *slot);

// Host fibers over ucontext. convert: the running thread becomes a fiber (the existing one when
// it already is); current: null while the thread runs no fiber; create: null on failure.
void *psx_fiber_convert_thread(void);
void *psx_fiber_current(void);
void *psx_fiber_create(size_t stack_bytes, void (*start)(void *), void *param);
void psx_fiber_switch(void *fiber);
void psx_fiber_destroy(void *fiber);
// Bytes of a created fiber's stack; 0 for the converted thread and for null.
size_t psx_fiber_stack_bytes(void *fiber);
// One past the highest address of a created fiber's stack; null for the converted thread and null.
void *psx_fiber_stack_top(void *fiber);

}  // extern "C"

// Tests only: forget the cached switches, delete every BIOS-thread fiber that is not running
// and empty the fiber table and the context ring.
void psx_hle_threads_reset(void);
