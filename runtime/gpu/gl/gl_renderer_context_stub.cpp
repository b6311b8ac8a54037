// Stands in for the OpenGL renderer's frame generation until its issue brings it: the setting
// has nothing to change yet.
#include "gpu_renderer_contexts.h"

void gl_renderer_set_frame_generation(int) {}
