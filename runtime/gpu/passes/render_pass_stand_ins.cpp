// Stand-ins for what the next steps of render passes bring: no pass captures or replays
// projections yet, and the OpenGL renderer's journal framebuffers are not made here.
#include "render_pass.h"
#include "render_pass_vram.h"

void psx_projection_reset_session(void) {}

int pass_make_color_fbo(int, int, int, int, unsigned *) { return 0; }
void pass_blit(unsigned, unsigned, int, int, int, int, int, int, unsigned) {}
