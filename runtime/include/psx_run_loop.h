// The guest run loop and its escape point: psx_scheduler_run runs the session's guest until it
// has nothing left to run or the player goes back to the lobby. Escapes (_longjmp to the run
// loop, on the thread that armed it) abandon every host frame of running guest code at once:
//   kind 1 thread switch (restart from the current BIOS thread's TCB)
//   kind 2 resume at a stored pc (snapshot restore, netplay recovery)
//   kind 3 finish (returned normally)      kind 4 back to the lobby
#pragma once
#include <cstdint>

#include "psx_hle_threads.h"

struct CPUState;

enum : uint32_t {
    PSX_ESCAPE_START = 0,
    PSX_ESCAPE_THREAD_SWITCH = 1,
    PSX_ESCAPE_RESUME = 2,
    PSX_ESCAPE_FINISH = 3,
    PSX_ESCAPE_LOBBY = 4,
    PSX_SCHED_ESCAPE_RING = 256,
    PSX_TCB_SIZE = 192,
};

struct PsxSchedEscape {
    uint32_t kind;
    uint32_t target_tcb;   // informational
    uint32_t resume_pc;
};

extern "C" {

// The scheduler run loop's state: the escape being taken, whether the loop runs, the thread to
// switch back to, the top-level resume latch, the ring of escapes taken and why the last
// dispatch ended at pc 0.
struct PsxRunLoopState {
    PsxSchedEscape escape = {0, 0, 0};
    int in_run = 0;
    uint32_t return_tcb = 0;   // TCB to switch back to when the thread's code runs out
    int top_level_resume = 0;
    // Thread-switch escapes: seq, frame, kind, from TCB, to TCB, spare, pc, ra, sp.
    uint32_t escape_ring[PSX_SCHED_ESCAPE_RING][9];
    uint64_t escape_seq = 0;
    // Why pc was last set to 0 by a runtime routine: 0 cleared before a thread dispatch,
    // 1 ChangeThread to the running thread, 2 back from a fiber switch, 3 critical-section
    // system call, 4 unresolved dispatch.
    int pc0_reason = 0;
};
extern PsxRunLoopState g_run_loop;

void psx_scheduler_run(CPUState *cpu);
// Continues the guest at pc from the top of the run loop after a snapshot load. Never returns.
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
// Leaves to the run loop with a thread-switch escape (kind 1) to the target TCB.
[[noreturn]] void psx_scheduler_escape_thread_switch(uint32_t target_tcb);

// Inside the run loop this does not return (escape kind 4); outside it only sets the flag.
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

// 0 for 0 and the exception-return sentinel 0x80000048, else 1.
int psx_is_dispatchable(uint32_t pc);

int32_t psx_dispatch_depth(void);
void psx_dispatch_depth_set(int32_t depth);

}  // extern "C"
