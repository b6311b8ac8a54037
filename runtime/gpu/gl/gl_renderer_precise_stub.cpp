// Stand-in for the OpenGL renderer's frame generation and projected triangles until they exist:
// it runs no generation, ignores the sources it is handed and draws no projected triangle.
#include "gpu_services.h"

int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_fg_source(const uint32_t *, const float (*)[3], const float *, const int *, const int *) {}
int gl_renderer_projective_supported(void) { return 0; }
void gl_renderer_draw_projected_triangle(const double (*)[8], int, int, int, int, int, int) {}
