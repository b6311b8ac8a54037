// Stand-in for the HD texture residency record until HD textures exist: there is never a
// record to save beside a state, and none is accepted after a load.
#include "gpu_services.h"

int gpu_hd_textures_residency_save(uint8_t **data, size_t *length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    return 0;
}

int gpu_hd_textures_residency_load(const uint8_t *, size_t) { return 0; }
