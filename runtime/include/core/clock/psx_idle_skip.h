// Idle skip: recognises the guest's wait loops at the safe point and charges their remaining
// iterations up to the next observable event in one step, advancing the loop's countdown
// register or word as spinning would have. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {
// Nonzero while idle skip is configured on (the safe point's inline part sees it in g_psx_irq_slow).
extern uint32_t g_psx_idle_skip_enabled;   // written through psx_set_idle_skip_enabled (psx_hot_flags.h)
// Idle skip's mode and tally (psx_idle_skip_set_ext sets the mode; reports read the rest).
struct PsxIdleSkipState {
    int32_t ext = 0;   // extended mode: one countdown store per iteration
    uint64_t count = 0;   // skips taken
    uint64_t cycles = 0;   // cycles charged by skips
    uint32_t last_pc = 0;
    uint32_t last_quantum = 0;
};
extern PsxIdleSkipState g_idle_skip;

typedef void (*PsxIdleHostWrite)(uint32_t address, uint32_t value);

void psx_idle_note_check(CPUState *ctx, uint32_t pc);
// Raises (delta 1) or lowers (-1) the count that keeps safe points out of the wait-loop
// detector, for checks made from inside compiled code that is not waiting.
void psx_idle_note_suppress_adjust(int32_t delta);
void psx_idle_skip_resync_after_restore(uint64_t now);

void psx_idle_skip_set_host_writer(PsxIdleHostWrite fn);
// A null pointer selects the default (a private flag; no store seen).
void psx_idle_skip_set_store_tracker(int *flag, const uint32_t *last_addr, const uint32_t *last_val);
void psx_idle_skip_set_store_counter_sites(const uint32_t *pcs, int32_t count);
// Extended mode (one countdown store per iteration) on or off.
void psx_idle_skip_set_ext(int32_t on);
// Power-on state (machine reset): settings from the environment (off without it), the bus's
// writer and store tracker, no sites, no loop, statistics cleared.
void psx_idle_skip_reset(void);
}

// The build-selected wait family; -1 for none (this build).
int psx_build_idle_wait_configure(void);
