// Stand-in for the OpenGL renderer's mod texture banks until it exists: no bank can be selected.
#include "gpu_neighbours.h"

int gl_renderer_select_texture_bank(int) { return 0; }
