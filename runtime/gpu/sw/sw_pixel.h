// Per-pixel write rules shared by all drawing code: mask test, blending, mask set.
#pragma once
#include <cstdint>

#include "sw_state.h"

// Blend source f over destination b by equation 0..3, per 5-bit component; bit 15 is 0.
static inline uint16_t sw_blend(uint16_t b, uint16_t f, int mode) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        int bc = (b >> shift) & 31, fc = (f >> shift) & 31, r;
        switch (mode) {
        case 0: r = (bc + fc) >> 1; break;
        case 1: r = bc + fc > 31 ? 31 : bc + fc; break;
        case 2: r = bc - fc < 0 ? 0 : bc - fc; break;
        default: r = bc + (fc >> 2) > 31 ? 31 : bc + (fc >> 2); break;
        }
        out |= (uint32_t)r << shift;
    }
    return (uint16_t)out;
}

// Untextured colour c (bit 15 kept only when no blending). Returns 1 when written.
static inline int sw_put_plain(uint16_t *p, uint16_t c) {
    uint16_t d = *p;
    if (g_sw.mask_check_bit && (d & 0x8000)) return 0;
    uint16_t out = g_sw.semi_trans_enabled ? sw_blend(d, c, g_sw.semi_trans_mode) : c;
    if (g_sw.mask_set_bit) out |= 0x8000;
    *p = out;
    return 1;
}

// Textured colour c (15 bits, already modulated) of a texel whose bit 15 is tbit.
static inline int sw_put_texel(uint16_t *p, uint16_t c, uint16_t tbit) {
    uint16_t d = *p;
    if (g_sw.mask_check_bit && (d & 0x8000)) return 0;
    uint16_t out = (g_sw.semi_trans_enabled && tbit) ? sw_blend(d, c, g_sw.semi_trans_mode) : c;
    out |= tbit;
    if (g_sw.mask_set_bit) out |= 0x8000;
    *p = out;
    return 1;
}

// Clip of a target intersected with its array: [x1, x2) x [y1, y2), possibly empty.
struct SwBounds {
    int x1, y1, x2, y2;
};
static inline SwBounds sw_bounds(const SwSurface &t) {
    SwBounds b;
    b.x1 = t.clip_x1 < 0 ? 0 : t.clip_x1;
    b.y1 = t.clip_y1 < 0 ? 0 : t.clip_y1;
    b.x2 = t.clip_x2 + 1 > (int)t.width ? (int)t.width : t.clip_x2 + 1;
    b.y2 = t.clip_y2 + 1 > t.height ? t.height : t.clip_y2 + 1;
    return b;
}
