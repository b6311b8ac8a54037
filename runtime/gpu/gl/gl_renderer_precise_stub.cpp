// Stand-in for the OpenGL renderer's precise-geometry hand-offs until it exists: it never wants
// depths, runs no frame generation and ignores what it is told.
#include "gpu_services.h"

void gl_renderer_note_wide_triangle_recovery(int) {}
int gl_renderer_frame_generation(void) { return 0; }
int gl_renderer_pgxp_render_wanted(void) { return 0; }
void gl_renderer_fg_source(const uint32_t *, const float (*)[3], const float *, const int *, const int *) {}
