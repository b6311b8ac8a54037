// Neutral stand-in for render passes until they exist: no pass ever runs (the bus's render-pass
// hooks stay empty: reads are allowed and a store is dropped as "anything else").
#include "render_pass.h"

// No render pass captures or replays projections yet.
int (*g_psx_projection_command)(CPUState *, uint32_t) = nullptr;
// Nothing captured, nothing to clear.
void psx_projection_reset_session(void) {}
