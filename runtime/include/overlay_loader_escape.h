// Overlay loader hooks around escapes out of running guest code, and the overlay in progress.
#pragma once
#include <cstdint>

extern "C" {
// Address of the overlay being loaded or run natively, 0 when none.
uint32_t overlay_loader_get_inprogress(void);
// Repairs shadow-execution state after the run loop's escape abandoned host frames.
void overlay_loader_shadow_scheduler_escape_fixup(void);
// Called before every escape out of an interrupt delivery (pc is not used).
void overlay_loader_shadow_escape_fixup(uint64_t setjmp_epoch, uint32_t pc);
}
