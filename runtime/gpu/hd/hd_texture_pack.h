// Upload-hash texture packs: replacements keyed by the CRC-32 of what the game uploaded into
// VRAM (and of the palette an indexed texture is drawn with), in the directory layout of the
// Beetle emulator's texture replacements: numeric PNG files "HASH-PALETTE.png" ("index" for any
// palette), optionally named in a "Hashes.ini" beside them.
//
// A pack follows every upload, copy and write of VRAM (tracking), finds the one upload a draw
// samples (matching), and decodes replacement images on a worker thread into a cache with a
// byte budget. Every function takes a null pack and answers with its neutral result. Tracking
// and matching take no lock: one thread at a time (the session's); the decode cache has its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hd_texture_draw_query.h"

class HdTexturePack;

struct HdTexturePackInfo {
    const char *root;              // absolute, lexically normal; lives as long as the pack
    const char *replacement_dir;
    uint64_t png_count;            // numeric PNGs found, duplicates of a key included
    uint64_t replacements;         // keys named by exactly one file
    uint64_t ambiguous;            // keys named by more than one file
    uint64_t hashes_ini_keys;      // distinct keys read from "Hashes.ini"
};

struct HdTextureEntryInfo {
    uint32_t hash;
    uint32_t palette;              // palette hash, 0 for 15-bit, 0xFFFFFFFF "index"
    const char *path;
    const char *name;              // the "Hashes.ini" value, empty when none
};

struct HdTextureMatch {
    uint32_t hash;
    uint32_t palette;
    const char *path;
    const char *name;
    uint64_t serial;               // of the matched upload
    uint16_t upload_width;         // words
    uint16_t upload_height;        // rows
    uint16_t src_x;                // word of the upload's image that holds the first sampled texel
    uint16_t src_y;
};

// A decoded image handed out; valid until released, even after the cache dropped it.
struct HdTexturePixels {
    const uint8_t *rgba;
    uint32_t width;
    uint32_t height;
    uint32_t stride;               // width * 4
    void *holder;                  // null in an empty record
};

struct HdTexturePreloadResult {
    int32_t total;                 // entries that are not ambiguous
    int32_t loaded;                // pinned when the call ends, earlier preloads included
    int32_t over_cap;
    int32_t failed;                // total - loaded - over_cap
    int32_t worker_errors;         // per-image calls that ended with an exception
    uint64_t bytes;                // pixel bytes of every pinned image
};

// Creation: 1 with *out_pack; 0 with *out_pack null and the message in error. A null or empty
// root takes PSXZORVEK_HD_TEXTURE_ROOT.
int hd_texture_pack_create(const char *root, HdTexturePack **out_pack, char *error, size_t error_size);
void hd_texture_pack_destroy(HdTexturePack *pack);   // stops the decode worker first
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *out);
uint32_t hd_texture_pack_identity(const HdTexturePack *pack);   // FNV-1a of the sorted keys, never 0
// -1 null pack, 0 absent, 2 ambiguous (out zero), 1 found.
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t hash, uint32_t palette, HdTextureEntryInfo *out);
int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t hash);

// Standard CRC-32 of the words' little-endian byte image; 0 for no words.
uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count);
// Palette hash of a 4-bit (mode 0, 16 entries) or 8-bit (mode 1, 256) palette, wrapping at the
// right edge of VRAM; 0 for other modes or a VRAM smaller than 524288 words.
uint32_t hd_texture_hash_clut(const uint16_t *vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y, uint8_t mode);

// Tracking, in VRAM words. track_upload: 1 with the upload's hash, 0 for bad arguments
// (w 1..1024, h 1..512, word_count >= w * h).
int hd_texture_pack_track_upload(HdTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                 const uint16_t *words, size_t word_count, uint32_t *out_hash);
void hd_texture_pack_invalidate(HdTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void hd_texture_pack_reset_tracking(HdTexturePack *pack);   // serials are never reused
size_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack);

// Matching: -1 invalid query, 0 none, 1 matched, 2 ambiguous.
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out);
int hd_texture_pack_match_draw(const HdTexturePack *pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t *vram,
                               uint64_t vram_words, HdTextureMatch *out);
// The tracked uploads holding VRAM word (x, y), newest first, as comma-separated JSON objects;
// only whole objects. Returns how many were written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *out, size_t out_size);

// Decoding. request: 1 ready, 0 queued or busy (ask again later), -1 unknown, ambiguous or
// failed. acquire: 1 with the pixels, 0 not ready, -1 failed.
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t hash, uint32_t palette);
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t hash, uint32_t palette, HdTexturePixels *out);
void hd_texture_pixels_release(HdTexturePixels *pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes);
// 1 when the key's image failed to decode, with the reason in err; 0 otherwise.
int hd_texture_pack_decode_failure(HdTexturePack *pack, uint32_t hash, uint32_t palette, char *err, size_t err_size);
// Decodes every entry ahead of time on up to `workers` threads, pinning what fits under cap.
// 1 all loaded, 0 some not, -1 error.
int hd_texture_pack_preload(HdTexturePack *pack, uint64_t cap, uint32_t workers, HdTexturePreloadResult *out);

// The upload tracking as a self-contained byte block ("HDT1"), for save-state residency and
// for carrying tracking across a reload. save: 1 with a heap block the caller frees with free().
int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, void **out, size_t *out_size);
int hd_texture_pack_tracking_state_check(const uint8_t *data, size_t size);
// 1 when the state passes every check (and, with a pack, replaced its tracking); 0 otherwise,
// the pack unchanged.
int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const void *data, size_t size);
