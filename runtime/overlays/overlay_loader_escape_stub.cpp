// Neutral stand-ins for the overlay loader's escape fix-ups until it exists: no overlay runs.
#include "overlay_loader_escape.h"

uint32_t overlay_loader_get_inprogress(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) {}
