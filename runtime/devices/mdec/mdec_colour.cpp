// MDEC output: YCrCb to RGB in the integer model (24-bit and 15-bit), the 8-pixel SSE2 row
// converter, and the monochrome block writer.
#include <emmintrin.h>

#include <cstring>

#include "mdec_internal.h"

namespace {

inline int clamp8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
inline int wrap9(int v) { return (int)((int32_t)((uint32_t)v << 23) >> 23); }
inline uint8_t out_byte(int v, int is_signed) { return (uint8_t)(is_signed ? v : v + 128); }
inline uint16_t field5(int v) {
    int c = (v + 128 + 4) >> 3;
    return (uint16_t)(c > 31 ? 31 : c);
}

}  // namespace

void mdec_colour_pixel(int y, int cr, int cb, int *r, int *g, int *b) {
    *r = clamp8(wrap9(y + ((359 * cr + 128) >> 8)));
    *g = clamp8(wrap9(y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8)));
    *b = clamp8(wrap9(y + ((454 * cb + 128) >> 8)));
}

uint16_t mdec_rgb15_pixel(int y, int cr, int cb, int is_signed, int bit15) {
    int r, g, b;
    mdec_colour_pixel(y, cr, cb, &r, &g, &b);
    uint16_t px = (uint16_t)(field5(r) | field5(g) << 5 | field5(b) << 10);
    if (is_signed) px ^= 0x4210;
    if (bit15) px |= 0x8000;
    return px;
}

void mdec_rgb24_row8_reference(const int16_t *y, const int16_t *cr, const int16_t *cb, int is_signed, uint8_t out[24]) {
    for (int j = 0; j < 8; j++) {
        int r, g, b;
        mdec_colour_pixel(y[j], cr[j / 2], cb[j / 2], &r, &g, &b);
        out[3 * j] = out_byte(r, is_signed);
        out[3 * j + 1] = out_byte(g, is_signed);
        out[3 * j + 2] = out_byte(b, is_signed);
    }
}

// Inputs are IDCT outputs (-128..127), so every term fits 16-bit lanes once split:
// (359c + 128) >> 8 = c + ((103c + 128) >> 8), (454c + 128) >> 8 = c + ((198c + 128) >> 8),
// and the G term ((a & ~31) + (b & ~7) + 128) >> 8 = (((a & ~31) >> 3) + (b >> 3) + 16) >> 5.
void mdec_rgb24_row8_sse2(const int16_t *y, const int16_t *cr, const int16_t *cb, int is_signed, uint8_t out[24]) {
    const __m128i yv = _mm_loadu_si128((const __m128i *)y);
    uint64_t cr4, cb4;
    std::memcpy(&cr4, cr, 8);
    std::memcpy(&cb4, cb, 8);
    const __m128i crq = _mm_cvtsi64_si128((long long)cr4), cbq = _mm_cvtsi64_si128((long long)cb4);
    const __m128i c = _mm_unpacklo_epi16(crq, crq), d = _mm_unpacklo_epi16(cbq, cbq);   // pixel j: number j / 2
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i rt = _mm_add_epi16(c, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(103)), k128), 8));
    const __m128i bt = _mm_add_epi16(d, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(198)), k128), 8));
    const __m128i ga = _mm_srai_epi16(_mm_and_si128(_mm_mullo_epi16(d, _mm_set1_epi16(-88)), _mm_set1_epi16(~31)), 3);
    const __m128i gb = _mm_srai_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(-183)), 3);
    const __m128i gt = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(ga, gb), _mm_set1_epi16(16)), 5);
    const __m128i lo = _mm_set1_epi16(-128), hi = _mm_set1_epi16(127);
    auto finish = [&](__m128i term) {
        __m128i v = _mm_add_epi16(yv, term);
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
        v = _mm_min_epi16(_mm_max_epi16(v, lo), hi);
        return _mm_add_epi16(v, k128);   // 0..255
    };
    const __m128i r = finish(rt), g = finish(gt), b = finish(bt);
    // Bytes R G B 0 per pixel, then the zero bytes squeezed out, 12 bytes per 4 pixels.
    const __m128i rg = _mm_packus_epi16(r, g), bz = _mm_packus_epi16(b, _mm_setzero_si128());
    const __m128i rg16 = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));
    const __m128i b16 = _mm_unpacklo_epi8(bz, _mm_setzero_si128());
    const __m128i flip = _mm_set1_epi8(is_signed ? (char)0x80 : 0);
    const __m128i m24 = _mm_set1_epi64x(0x0000000000FFFFFFll), m48 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    const __m128i first6 = _mm_set_epi32(0, 0, 0x0000FFFF, (int)0xFFFFFFFF);
    __m128i t[2];
    for (int half = 0; half < 2; half++) {
        __m128i px = half ? _mm_unpackhi_epi16(rg16, b16) : _mm_unpacklo_epi16(rg16, b16);
        px = _mm_xor_si128(px, flip);
        __m128i v = _mm_or_si128(_mm_and_si128(px, m24), _mm_and_si128(_mm_srli_epi64(px, 8), m48));
        t[half] = _mm_or_si128(_mm_and_si128(v, first6), _mm_andnot_si128(first6, _mm_srli_si128(v, 2)));
    }
    // Bytes 0..11 from the first half (its store's last four are rewritten), 12..23 from the second.
    _mm_storeu_si128((__m128i *)out, t[0]);
    _mm_storel_epi64((__m128i *)(out + 12), t[1]);
    const uint32_t last = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(t[1], 8));
    std::memcpy(out + 20, &last, 4);
}

uint32_t mdec_mono_bytes(uint8_t depth) { return depth == 0 ? 32 : 64; }

void mdec_put_mono(const int16_t a[64], uint8_t depth, int is_signed, uint8_t *out) {
    if (depth == 0) {
        // Two pixels per byte, the first in the low nibble: each is the top nibble of its 8-bit value.
        for (int i = 0; i < 32; i++)
            out[i] = (uint8_t)((out_byte(clamp8(a[2 * i]), is_signed) >> 4) | (out_byte(clamp8(a[2 * i + 1]), is_signed) & 0xF0));
        return;
    }
    for (int i = 0; i < 64; i++) out[i] = out_byte(clamp8(a[i]), is_signed);
}

void mdec_put_macroblock(const int16_t blocks[6][64], uint8_t depth, int is_signed, int bit15, uint8_t *out) {
    const int16_t *cr = blocks[0], *cb = blocks[1];
    if (depth == 2) {
        const auto row8 = g_mdec_kernels.rgb24_row8;
        for (int i = 0; i < 16; i++)
            for (int h = 0; h < 2; h++) {
                const int16_t *y = blocks[2 + (i / 8) * 2 + h] + (i % 8) * 8;
                const int c = (i / 2) * 8 + h * 4;
                row8(y, cr + c, cb + c, is_signed, out + i * 48 + h * 24);
            }
        return;
    }
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++) {
            const int y = blocks[2 + (i / 8) * 2 + j / 8][(i % 8) * 8 + j % 8];
            const int c = (i / 2) * 8 + j / 2;
            const uint16_t px = mdec_rgb15_pixel(y, cr[c], cb[c], is_signed, bit15);
            out[(i * 16 + j) * 2] = (uint8_t)px;
            out[(i * 16 + j) * 2 + 1] = (uint8_t)(px >> 8);
        }
}
