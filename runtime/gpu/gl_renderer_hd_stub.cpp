// Stands in for the OpenGL renderer's services to HD textures until that renderer exists: it
// holds no replacement textures and never asks for them.
#include "gpu_services.h"

void gl_renderer_clear_hd_texture_cache(void) {}

int gl_renderer_hd_texture_cached(uint64_t, uint64_t, uint32_t *, uint32_t *) { return 0; }

