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

// The whole key of a replacement, as its file name spells it. Field order and widths are part
// of the interface: callers keep keys in their own memory.
struct DuckTextureKey {
    uint64_t texture_hash;
    uint64_t palette_hash;     // 0 for C16
    uint16_t source_width;     // in VRAM halfwords
    uint16_t source_height;
    uint16_t region_x;         // in texels from the source's left edge
    uint16_t region_y;
    uint16_t region_width;
    uint16_t region_height;
    uint8_t kind;              // 0 texupload, 1 texpage
    uint8_t format;            // 0 P4, 1 P8, 2 C16
    uint8_t semi_transparent;
    uint8_t palette_min;
    uint8_t palette_max;
};

// The options of "config.yaml"; all zero for no pack.
struct DuckTexturePackConfig {
    uint16_t max_vram_write_splits;
    uint16_t max_vram_write_coalesce_width;
    uint16_t max_vram_write_coalesce_height;
    uint16_t dump_texture_width_threshold;
    uint16_t dump_texture_height_threshold;
    uint16_t dump_vram_write_width_threshold;
    uint16_t dump_vram_write_height_threshold;
    uint8_t dump_texture_pages;
    uint8_t dump_full_texture_pages;
    uint8_t dump_texture_force_alpha_channel;
    uint8_t dump_vram_write_force_alpha_channel;
    uint8_t dump_c16_textures;
    uint8_t reduce_palette_range;
    uint8_t convert_copies_to_writes;
    uint8_t replacement_scale_linear_filter;
};

// One part of a draw's replacement: where the key's region lies and which part of the sampled
// area it covers, in texels and rows from the draw's texture page origin.
struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t entry_id;         // position in the pack's entries + 1
    const char *path;          // owned by the pack
    int32_t origin_x, origin_y;
    uint16_t region_width, region_height;
    int32_t x, y;
    uint16_t width, height;
};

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
void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTexturePackConfig *out);
int duck_texture_pack_linear_filter(const DuckTexturePack *pack);
uint64_t duck_texture_pack_revision(const DuckTexturePack *pack);
// 1 with the whole key in *out; 0 (and *out untouched) for a name the grammar refuses.
int duck_texture_parse_name(const char *name, DuckTextureKey *out);
// 1 when the canonical name of a valid key fitted in the buffer.
int duck_texture_format_name(const DuckTextureKey *key, char *buffer, size_t size);

// The replacement parts of a draw, in drawing order: 1 with *out_count parts, 0 for none, 2 when
// an applicable name is ambiguous, -1 for bad arguments, too little room, more than 64 parts or
// too much work for one draw.
int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  DuckTextureMatch *out, size_t capacity, size_t *out_count);
// The one part that covers the whole sampled range (2 when several do).
int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 DuckTextureMatch *out);
int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *query, DuckTextureMatch *out);

// XXH3-64 (seed 0) of VRAM words, each fed low byte first. 0 for input that cannot be hashed:
// null words with a count, more than the whole VRAM, or a rectangle that leaves VRAM.
uint64_t duck_texture_hash_words_le(const void *words, size_t count);
uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// Decoding by entry id (a match's entry_id): request queues the image for the worker (1 ready,
// 0 not yet, -1 never); acquire shares a ready image until its release.
int duck_texture_pack_request_decode(DuckTexturePack *pack, uint64_t entry_id);
int duck_texture_pack_acquire_decoded(DuckTexturePack *pack, uint64_t entry_id, HdTexturePixels *out);
void duck_texture_pixels_release(HdTexturePixels *pixels);
void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes);
int duck_texture_pack_preload(DuckTexturePack *pack, uint64_t cap, uint32_t workers, HdTexturePreloadResult *out);
// Texture dumps: a textured draw is recorded (1 something new, 0 nothing, -1 with the text once
// the dump path failed); a checkpoint dumps what changed and keeps the records, a flush dumps
// everything and waits for the writer. Errors latch until they are cleared (the switch off, a
// refused reconfigure) or the dump state is reset, which also forgets the names dumped.
int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi, char *error,
                                size_t error_size);
int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *error, size_t error_size);
int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *error, size_t error_size);
void duck_texture_pack_clear_dump_errors(DuckTexturePack *pack);
void duck_texture_pack_reset_dump(DuckTexturePack *pack);
int duck_texture_pack_track_upload(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                    const uint16_t *vram, size_t vram_words);
void duck_texture_pack_invalidate(DuckTexturePack *pack, uint32_t x, uint32_t y, int32_t w, int32_t h);
int duck_texture_pack_begin_copy(DuckTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x, uint32_t dst_y,
                                 uint32_t w, uint32_t h, const uint16_t *vram, size_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, size_t vram_words);
void duck_texture_pack_reset_tracking(DuckTexturePack *pack);
// Non-zero when the old pack's source tracking now stands in the new one.
int duck_texture_pack_copy_tracking(DuckTexturePack *to, const DuckTexturePack *from);
