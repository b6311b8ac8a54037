// Room gpu/gl/vram (runtime/gpu/gl/vram): VRAM between the CPU copy and the GPU: which form is
// the truth and the lazy read-back, the uploads of CPU writes, VRAM-to-VRAM copies, the 24-bit
// policy, and the textures drawn from beside VRAM: the mod runtime's texture banks and HD
// replacement textures with their cache (this header) and the HD session's services. The calls
// the other rooms make of it are declared in gl_internal.h (authority, CPU writes, uploads and
// pack, VRAM copy) and gl_renderer.h. It uses that shared state, the software rasteriser's VRAM,
// the HD texture session and the render thread's recorder.
//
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
