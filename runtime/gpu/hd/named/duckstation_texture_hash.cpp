// Texture and palette hashes of name-keyed packs: XXH3-64 over VRAM words, low byte first, so a
// hash taken here equals the one a pack tool wrote into a file name. Rows are streamed, so
// nothing is allocated.
// The state is kept on the stack, which needs its full definition.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>

#include "duckstation_texture_pack_internal.h"

// Words are fed as they lie in memory: on this host that is their little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "hashes feed VRAM words low byte first");

namespace {

// A state on the stack, reset for seed 0 and the default secret.
struct Stream {
    XXH3_state_t state;
    Stream() { XXH3_64bits_reset(&state); }
    void feed(const uint16_t *words, size_t count) { XXH3_64bits_update(&state, words, count * 2); }
    uint64_t digest() { return XXH3_64bits_digest(&state); }
};

}  // namespace

uint64_t duck_texture_hash_words_le(const void *words, size_t count) {
    if (count == 0) return XXH3_64bits(nullptr, 0);
    if (!words || count > duck_pack::kVramWords) return 0;
    Stream s;
    const uint16_t *w = static_cast<const uint16_t *>(words);
    for (size_t done = 0; done < count; done += duck_pack::kVramWidth)
        s.feed(w + done, std::min<size_t>(duck_pack::kVramWidth, count - done));
    return s.digest();
}

uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    using namespace duck_pack;
    if (!vram || vram_words < kVramWords || !w || !h || (uint32_t)x + w > kVramWidth || (uint32_t)y + h > kVramHeight)
        return 0;
    Stream s;
    for (uint32_t row = y; row < (uint32_t)y + h; row++) s.feed(vram + (size_t)row * kVramWidth + x, w);
    return s.digest();
}

namespace duck_pack {

bool palette_hash(const uint16_t *vram, uint16_t clut_x, uint16_t clut_y, uint8_t format, uint8_t palette_min,
                  uint8_t palette_max, uint64_t *out) {
    const uint32_t entries = format == FORMAT_P4 ? 16 : 256;
    if (clut_x >= kVramWidth || clut_y >= kVramHeight || format == FORMAT_C16) return false;
    const uint16_t *row = vram + (size_t)clut_y * kVramWidth + clut_x;
    if (palette_min == 0 && palette_max == entries - 1) {
        *out = duck_texture_hash_words_le(row, std::min<uint32_t>(entries, kVramWidth - clut_x));
        return true;
    }
    if ((uint32_t)clut_x + palette_max > kVramWidth - 1 || palette_min > palette_max) return false;
    *out = duck_texture_hash_words_le(row, (size_t)palette_max - palette_min + 1);
    return true;
}

uint64_t cached_rect_hash(DuckTexturePack *pack, const uint16_t *vram, const Rect &r) {
    for (const HashCacheEntry &e : pack->hash_cache)
        if (e.vram == vram && e.x == r.x && e.y == r.y && e.w == r.w && e.h == r.h) return e.hash;
    const uint64_t hash = duck_texture_hash_rect(vram, kVramWords, (uint16_t)r.x, (uint16_t)r.y, (uint16_t)r.w, (uint16_t)r.h);
    if (pack->hash_cache_limit == 0) return hash;
    if (pack->hash_cache.size() >= pack->hash_cache_limit) pack->hash_cache.erase(pack->hash_cache.begin());
    pack->hash_cache.push_back(HashCacheEntry{r.x, r.y, r.w, r.h, hash, vram});
    return hash;
}

uint64_t snapshot_hash(const Source &source, const Rect &rect) {
    Stream s;
    for (uint32_t row = rect.y; row < rect.y + rect.h; row++)
        s.feed(source.words.data() + (size_t)row * source.rect.w + rect.x, rect.w);
    return s.digest();
}

void forget_hashes_over(DuckTexturePack *pack, const Rect &area) {
    auto &cache = pack->hash_cache;
    cache.erase(std::remove_if(cache.begin(), cache.end(),
                               [&](const HashCacheEntry &e) { return intersects(Rect{e.x, e.y, e.w, e.h}, area); }),
                cache.end());
}

}  // namespace duck_pack
