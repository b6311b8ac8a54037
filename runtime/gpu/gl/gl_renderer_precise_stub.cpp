// Stand-in for the OpenGL renderer's frame generation until it exists: it runs no generation
// and ignores the sources it is handed.
#include "gpu_services.h"

int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_fg_source(const uint32_t *, const float (*)[3], const float *, const int *, const int *) {}
