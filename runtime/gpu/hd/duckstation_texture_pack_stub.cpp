// Stands in for the name-keyed pack's preload and dumps until they exist: nothing is preloaded,
// dumps are never taken and the flush always succeeds.
#include "duckstation_texture_pack.h"

int duck_texture_pack_preload(DuckTexturePack *, uint64_t, uint32_t, HdTexturePreloadResult *out) {
    if (out) *out = HdTexturePreloadResult{};
    return 1;
}

int duck_texture_pack_flush_dumps(DuckTexturePack *, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    return 0;
}

int duck_texture_pack_dump_draw(DuckTexturePack *, const HdTextureDrawQuery *, int, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    return 0;
}
