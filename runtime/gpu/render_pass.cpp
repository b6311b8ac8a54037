// Neutral stand-in for render passes until they exist: no pass ever runs (the bus's render-pass
// hooks stay empty: reads are allowed and a store is dropped as "anything else").
#include "render_pass.h"

int render_pass_mmio_read_allowed(uint32_t, int) { return 1; }
int render_pass_store_to(RenderPassMemoryContext *, uint32_t, uint32_t, int) { return 5; }

// No render pass captures or replays projections yet: nothing captured, nothing to clear.
void psx_projection_reset_session(void) {}
