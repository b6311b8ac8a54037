// Stand-in for the OpenGL renderer's projected triangles until they exist: it draws none.
#include "gpu_services.h"

int gl_renderer_projective_supported(void) { return 0; }
void gl_renderer_draw_projected_triangle(const double (*)[8], int, int, int, int, int, int) {}
