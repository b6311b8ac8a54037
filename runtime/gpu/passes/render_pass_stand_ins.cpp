// Stand-ins for what the next steps of render passes bring: no pass captures or replays
// projections yet.
#include "render_pass.h"

void psx_projection_reset_session(void) {}
