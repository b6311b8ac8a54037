// Stand-in for HD texture replacement until it exists: no session is ever open.
#include "gpu_services.h"

void gpu_hd_textures_set_vram(uint16_t *) {}
int gpu_hd_textures_active(void) { return 0; }

int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_invalidate(uint32_t, uint32_t, int, int) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint32_t, int, int, const int32_t *, uint32_t, int) {}
