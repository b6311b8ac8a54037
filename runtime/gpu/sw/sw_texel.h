// Texel fetch, filtered sampling, texel limits and colour modulation.
#pragma once
#include <cstdint>

#include "sw_state.h"

// One texel through window, page and CLUT; u and v are 0..255. Every address wraps in VRAM.
static inline uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y) {
    const uint16_t *vr = g_sw.vram;
    if (g_sw.tw_mask_x | g_sw.tw_mask_y) {
        u = (u & ~(g_sw.tw_mask_x * 8)) | ((g_sw.tw_off_x & g_sw.tw_mask_x) * 8);
        v = (v & ~(g_sw.tw_mask_y * 8)) | ((g_sw.tw_off_y & g_sw.tw_mask_y) * 8);
    }
    int row = (v + 256 * ((texpage >> 4) & 1)) & 511;
    int page_x = (texpage & 15) * 64;
    const uint16_t *line = vr + row * 1024;
    switch ((texpage >> 7) & 3) {
    case 0: {
        uint16_t w = line[(page_x + u / 4) & 1023];
        int index = (w >> ((u & 3) * 4)) & 15;
        return vr[(clut_y & 511) * 1024 + ((clut_x + index) & 1023)];
    }
    case 1: {
        uint16_t w = line[(page_x + u / 2) & 1023];
        int index = (u & 1) ? w >> 8 : w & 0xFF;
        return vr[(clut_y & 511) * 1024 + ((clut_x + index) & 1023)];
    }
    default:
        return line[(page_x + u) & 1023];
    }
}

// Bilinear blend of four texels around (u, v) with centres at +0.5; 0 when transparent.
uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y);

// Texel limits of filtered sampling for a triangle (VRAM-space vertices).
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]);
// Texel limits for a rectangle sampling u0 .. u1 and v0 .. v1 (end exclusive).
void sw_rect_uv_limits(int u0, int u1, int v0, int v1);

// Texel colour times 5-bit factors (16 = neutral), per component, clamped to 31.
static inline uint16_t sw_modulate(uint16_t t, int mr, int mg, int mb) {
    int r = ((t & 31) * mr) >> 4, g = (((t >> 5) & 31) * mg) >> 4, b = (((t >> 10) & 31) * mb) >> 4;
    if (r > 31) r = 31;
    if (g > 31) g = 31;
    if (b > 31) b = 31;
    return (uint16_t)(r | g << 5 | b << 10);
}

// Float to int, truncating toward zero; NaN and out-of-range values saturate (NaN gives 0).
static inline int sw_trunc(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return (int)f;
}
