// Stands in for the name-keyed pack until it exists: an empty pack with no replacements, no
// notes and no source tracking, whose dumps are never taken and whose flush always succeeds.
#include "duckstation_texture_pack.h"

#include <new>

struct DuckTexturePack {
    int unused;
};

int duck_texture_pack_create(const char *, DuckTexturePack **out, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    *out = new (std::nothrow) DuckTexturePack{0};
    return *out ? 1 : 0;
}

void duck_texture_pack_destroy(DuckTexturePack *pack) { delete pack; }

void duck_texture_pack_get_info(DuckTexturePack *, DuckTexturePackInfo *out) {
    if (out) *out = DuckTexturePackInfo{"", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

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
