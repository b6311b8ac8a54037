// Idle skip: observes the guest's wait loops at the safe point.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
// Nonzero while idle skip is configured on (the safe point's inline part sees it in g_psx_irq_slow).
extern uint32_t g_psx_idle_skip_enabled;   // written through psx_set_idle_skip_enabled (psx_hot_flags.h)
void psx_idle_note_check(CPUState *ctx, uint32_t pc);
uint32_t psx_idle_skip_is_enabled(void);
void psx_idle_skip_resync_after_restore(uint64_t now);
}
