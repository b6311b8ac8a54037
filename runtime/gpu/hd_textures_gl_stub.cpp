// Stand-in for HD texture replacement's images until it exists: no draw has a replacement.
#include "gpu_services.h"

int gpu_hd_textures_image_for_draw(uint32_t, int, int, const int32_t *, uint32_t, int, GpuHdImage *) { return 0; }
void gpu_hd_textures_release_image(GpuHdImage *) {}
void gpu_hd_textures_note_applied(void) {}
void gpu_hd_textures_note_gl_cache(int) {}
