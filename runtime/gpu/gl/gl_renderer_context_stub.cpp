// Stands in for the OpenGL renderer's frame blending, frame generation and render thread until
// the later renderer issues bring them: the settings have nothing to change yet.
#include "gpu_renderer_contexts.h"

void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_interpolation_blend(int) {}
int gl_renderer_render_thread_running(void) { return 0; }
// Frame blending comes with the later renderer issues.
void gl_renderer_set_interpolation(int, double, int, double, int) {}
