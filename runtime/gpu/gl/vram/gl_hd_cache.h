// The renderer's cache of HD replacement textures (the renderer's files and tests).
#pragma once
#include <cstdint>

#include "gl_api.h"

struct GpuHdTextureImage;

struct HdGlCacheEntry {
    uint64_t key1, key0;
    uint64_t tick;    // last use
    GLuint tex;       // 0: free slot
    uint64_t bytes;
    uint32_t width, height;
};
constexpr int kHdGlSlots = 4096;

extern HdGlCacheEntry s_hd_gl_cache[kHdGlSlots];
extern uint64_t s_hd_gl_cache_clock;
extern uint64_t s_hd_gl_cache_bytes;

int hd_gl_find(uint64_t key0, uint64_t key1);   // slot, or -1
int hd_gl_insert(const GpuHdTextureImage &image);   // slot, or -1 when the image does not qualify
