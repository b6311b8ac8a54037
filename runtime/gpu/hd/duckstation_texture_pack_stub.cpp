// Stands in for the name-keyed pack's preload, dumps and source tracking until they exist: nothing
// is preloaded or tracked, dumps are never taken and the flush always succeeds.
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

void duck_texture_pack_track_upload(DuckTexturePack *, uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t *, size_t) {}
void duck_texture_pack_invalidate(DuckTexturePack *, uint32_t, uint32_t, int32_t, int32_t) {}

int duck_texture_pack_begin_copy(DuckTexturePack *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 const uint16_t *, size_t) {
    return 0;
}

int duck_texture_pack_end_copy(DuckTexturePack *, const uint16_t *, size_t) { return 0; }
void duck_texture_pack_reset_tracking(DuckTexturePack *) {}
int duck_texture_pack_copy_tracking(DuckTexturePack *, const DuckTexturePack *) { return 1; }
