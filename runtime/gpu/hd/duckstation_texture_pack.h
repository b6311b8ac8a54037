// Name-keyed texture packs in the DuckStation layout ("replacements", "dumps", "config.yaml"):
// what the HD texture session asks of them. Every open session holds one; with the upload-hash
// layout it serves texture dumps and source tracking only. Results: negative for a failure,
// 0 for nothing, positive for done or open.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hd_texture_draw_query.h"
#include "hd_texture_pack.h"

struct DuckTexturePack;

struct DuckTexturePackInfo {
    const char *root;
    const char *text;          // notes on what the pack skipped; valid until the next call
    uint64_t entries;
    uint64_t ambiguous;
    uint64_t ignored;          // note count
    uint64_t dumps_queued;
    uint64_t pending_sources;
    uint64_t pending_records;
    uint64_t snapshot_bytes;
    uint64_t decoded;
    uint64_t evicted;
    uint64_t decode_bytes;
};

int duck_texture_pack_create(const char *root, DuckTexturePack **out, char *error, size_t error_size);
void duck_texture_pack_destroy(DuckTexturePack *pack);
void duck_texture_pack_get_info(DuckTexturePack *pack, DuckTexturePackInfo *out);
int duck_texture_pack_preload(DuckTexturePack *pack, uint64_t cap, uint32_t workers, HdTexturePreloadResult *out);
int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *error, size_t error_size);
int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi, char *error,
                                size_t error_size);
void duck_texture_pack_track_upload(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                    const uint16_t *vram, size_t vram_words);
void duck_texture_pack_invalidate(DuckTexturePack *pack, uint32_t x, uint32_t y, int32_t w, int32_t h);
int duck_texture_pack_begin_copy(DuckTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x, uint32_t dst_y,
                                 uint32_t w, uint32_t h, const uint16_t *vram, size_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, size_t vram_words);
void duck_texture_pack_reset_tracking(DuckTexturePack *pack);
// Non-zero when the old pack's source tracking now stands in the new one.
int duck_texture_pack_copy_tracking(DuckTexturePack *to, const DuckTexturePack *from);
