// Neutral stand-ins for the BIOS thread scheduler and host fibers until they exist: HLE
// scheduling is off, no TCB is current, no fiber runs; a TCB restore only takes the thread's
// resume pc (offset 0x88) and leaves the registers as they are.
#include "psx_hle_threads.h"

#include "psx_loadstore.h"

int psx_hle_scheduler_enabled(void) { return 0; }
uint32_t psx_sched_current_tcb(CPUState *) { return 0; }
void psx_sched_save_context(CPUState *, uint32_t, uint32_t) {}
void psx_sched_set_current_tcb(CPUState *, uint32_t) {}
uint32_t psx_restore_context_from_tcb(CPUState *, uint32_t tcb) { return psx_read_word(tcb + 0x88); }
void *psx_fiber_current(void) { return nullptr; }
void psx_fiber_switch(void *) {}
