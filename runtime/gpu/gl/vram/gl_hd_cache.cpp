// The GL textures of HD replacement images: created once per image key and reused, found
// through a hint table, evicted oldest first when the byte budget or the slots run out.
#include <cstdlib>

#include "gl_hd_cache.h"

#include "gpu_hd_textures.h"
#include "gl_internal.h"
#include "gpu_services.h"

// Holds the GL textures in a fixed table of slots, where a zero texture name means the slot is
// free. A caller looks an image up with hd_gl_find and, on a miss, passes it to hd_gl_insert,
// which makes room through evict, uploads the pixels and stamps the entry from the clock. The byte
// total must change together with the entries, because the eviction loop trusts it.
HdGlCacheEntry s_hd_gl_cache[kHdGlSlots];
// Holds slot + 1, so 0 means no hint. An entry may be stale or shared by two keys, which is why
// hd_gl_find compares the full keys.
static uint16_t s_hd_gl_hint[8192];
uint64_t s_hd_gl_cache_clock;
uint64_t s_hd_gl_cache_bytes;

namespace {
// The variable is read once, on the first call. Text that is not a number parses as 0 and is
// raised to 64 MiB.
uint64_t budget_bytes(void) {
    static const uint64_t budget = [] {
        const char *v = std::getenv("PSX_HD_GL_CACHE_MIB");
        long mib = v && *v ? std::strtol(v, nullptr, 10) : 2048;
        if (mib < 64) mib = 64;
        if (mib > 16384) mib = 16384;
        return (uint64_t)mib * 1048576ull;
    }();
    return budget;
}

int hint_index(uint64_t key0, uint64_t key1) {
    const uint64_t h = ((key1 * 0x9E3779B97F4A7C15ull) ^ key0) * 0xD6E8FEB86659FD93ull;
    // Keeps the top 13 bits, 0 to 8191, which matches the size of the hint table.
    return (int)(h >> 51);
}

void evict(int slot) {
    HdGlCacheEntry &e = s_hd_gl_cache[slot];
    // Queued primitives may still sample this texture, so they are drawn before it is deleted.
    flush_batches(SITE_HD_EVICT);
    g_gl.DeleteTextures(1, &e.tex);
    gpu_hd_textures_note_gl_cache(1);
    s_hd_gl_cache_bytes -= e.bytes;
    e = HdGlCacheEntry{};
}
}  // namespace

// The generation goes in key0 and the image's cache key in key1; swapped arguments miss. A hit
// leaves the entry's tick as it was.
int hd_gl_find(uint64_t key0, uint64_t key1) {
    const int h = hint_index(key0, key1);
    const int hint = s_hd_gl_hint[h];
    if (hint > 0) {
        const HdGlCacheEntry &e = s_hd_gl_cache[hint - 1];
        if (e.tex && e.key0 == key0 && e.key1 == key1) return hint - 1;
    }
    for (int i = 0; i < kHdGlSlots; i++) {
        const HdGlCacheEntry &e = s_hd_gl_cache[i];
        if (e.tex && e.key0 == key0 && e.key1 == key1) {
            s_hd_gl_hint[h] = (uint16_t)(i + 1);
            return i;
        }
    }
    return -1;
}

// The image's keys in the cache: its cache key and generation.
int hd_gl_insert(const GpuHdTextureImage &img) {
    // No search for the same keys is made here, so inserting an image twice would fill two slots.
    int slot = -1;
    for (int i = 0; i < kHdGlSlots && slot < 0; i++)
        if (!s_hd_gl_cache[i].tex) slot = i;
    const uint64_t bytes = (uint64_t)img.height * (uint64_t)img.stride;
    const uint32_t longest = img.width > img.height ? img.width : img.height;
    // Unsuitable images are turned away before the loop below, so they evict nothing.
    if (!img.rgba || img.width == 0 || img.height == 0 || img.source_width == 0 || img.source_height == 0 ||
        img.stride != img.width * 4 || (g_glr.gl_max_dim > 0 && longest > (uint32_t)g_glr.gl_max_dim) ||
        bytes > budget_bytes())
        return -1;
    // Ends because the image alone fits the budget: at worst every entry goes and the total
    // reaches 0.
    while (slot < 0 || s_hd_gl_cache_bytes + bytes > budget_bytes()) {
        int oldest = -1;
        for (int i = 0; i < kHdGlSlots; i++)
            if (s_hd_gl_cache[i].tex && (oldest < 0 || s_hd_gl_cache[i].tick < s_hd_gl_cache[oldest].tick)) oldest = i;
        if (oldest < 0) return -1;
        evict(oldest);
        slot = oldest;
    }
    GLuint tex = 0;
    // Clears older errors, so the check after the upload judges this texture alone.
    drain_gl_errors();
    g_gl.ActiveTexture(GL_TEXTURE2);
    g_gl.GenTextures(1, &tex);
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (g_glr.tex_aniso > 1) {
        // A driver without anisotropic filtering refuses the value; the texture goes on without.
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, g_glr.tex_aniso);
        drain_gl_errors();
    }
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)img.width, (GLsizei)img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    img.rgba);
    g_gl.GenerateMipmap(GL_TEXTURE_2D);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.ActiveTexture(GL_TEXTURE0);
    if (g_gl.GetError() != GL_NO_ERROR) {
        g_gl.DeleteTextures(1, &tex);
        drain_gl_errors();
        return -1;
    }
    // The entry declares key1 before key0, hence cache key first here but generation first in the
    // hint_index call.
    s_hd_gl_cache[slot] = HdGlCacheEntry{img.cache_key, img.cache_generation, ++s_hd_gl_cache_clock, tex, bytes,
                                         img.width, img.height};
    s_hd_gl_hint[hint_index(img.cache_generation, img.cache_key)] = (uint16_t)(slot + 1);
    s_hd_gl_cache_bytes += bytes;
    gpu_hd_textures_note_gl_cache(0);
    return slot;
}

// Without a context the entries are only forgotten, with no GL call.
void hd_gl_cache_clear(void) {
    for (HdGlCacheEntry &e : s_hd_gl_cache) {
        if (e.tex && g_glr.have_ctx) g_gl.DeleteTextures(1, &e.tex);
        e = HdGlCacheEntry{};
    }
    for (uint16_t &h : s_hd_gl_hint) h = 0;
    s_hd_gl_cache_bytes = 0;
}
