// Stands in for the OpenGL renderer's frame generation, dynamic resolution and
// render thread until the later renderer issues bring them: the settings have nothing to change
// yet.
#include "gpu_renderer_contexts.h"

void gl_renderer_set_frame_generation(int) {}
int gl_renderer_internal_scale_live_capable(void) { return 0; }
int gl_renderer_set_internal_scale_live(int) { return 0; }
int gl_renderer_render_thread_running(void) { return 0; }
