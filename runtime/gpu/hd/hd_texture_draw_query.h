// The one question the HD texture subsystem asks about a textured draw: which texture page and
// colour mode it samples, which texel rectangle of the page it reads once the texture window is
// applied, where its palette lies, and the VRAM image to read. Built by the session, read by
// both pack kinds.
#pragma once
#include <cstdint>

struct HdTextureDrawQuery {
    uint16_t page_x;       // (texpage & 15) * 64
    uint16_t page_y;       // 256 when texpage bit 4 is set, else 0
    uint8_t mode;          // (texpage >> 7) & 3: 0 4-bit, 1 8-bit, 2 15-bit (3 is never queried)
    uint8_t u_min, u_max;  // sampled texel columns of the page, texture window applied
    uint8_t v_min, v_max;  // sampled rows
    uint16_t clut_x;       // palette position in VRAM words
    uint16_t clut_y;       // palette row
    const uint16_t *vram;  // 1024 x 512 words, row-major
    uint64_t vram_words;   // 524288
};

// uv: u_min, v_min, u_max, v_max (inclusive, before the texture window); window: mask x bits
// 0-4, mask y 5-9, offset x 10-14, offset y 15-19, in units of 8 texels. False, and no query,
// for a missing rectangle, colour mode 3 or bounds outside 0 <= min <= max <= 255.
bool hd_texture_build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv, uint32_t window,
                            const uint16_t *vram, HdTextureDrawQuery *out);
