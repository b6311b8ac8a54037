// The filters' row kernels, scalar and SSE2.
#include "frame_kernels.h"

#include <cstring>

#ifdef PSX_FRAME_KERNELS_SSE2
#include <emmintrin.h>
#endif

namespace {
inline uint32_t byte_average(uint32_t p, uint32_t q) { return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7Fu); }
}  // namespace

void frame_blend_row_scalar(uint32_t *row, uint32_t *held, size_t count, bool keep_input) {
    for (size_t x = 0; x < count; x++) {
        uint32_t in = row[x];
        row[x] = byte_average(in, held[x]);
        if (keep_input) held[x] = in;
    }
}

void flash_damp_row_scalar(uint8_t *row, uint8_t *held, size_t count, int32_t gain) {
    for (size_t i = 0; i < count * 4; i += 4) {
        for (int c = 0; c < 3; c++) {
            int32_t from = held[i + c];
            row[i + c] = held[i + c] = (uint8_t)(from + (((int32_t)row[i + c] - from) * gain >> 8));
        }
        held[i + 3] = row[i + 3];
    }
}

void flash_channel_averages(const uint8_t *base, int width, int height, size_t stride, int32_t out[3]) {
    uint64_t s0 = 0, s1 = 0, s2 = 0;
    for (int y = 0; y < height; y += 2) {
        const uint8_t *row = base + (size_t)y * stride;
        for (int x = 0; x < width; x += 4) {
            const uint8_t *p = row + (size_t)x * 4;
            s0 += p[0];
            s1 += p[1];
            s2 += p[2];
        }
    }
    uint64_t samples = (uint64_t)((height + 1) / 2) * (uint64_t)(((width - 1) >> 2) + 1);
    out[0] = (int32_t)(s0 / samples);
    out[1] = (int32_t)(s1 / samples);
    out[2] = (int32_t)(s2 / samples);
}

#ifdef PSX_FRAME_KERNELS_SSE2

void frame_blend_row_sse2(uint32_t *row, uint32_t *held, size_t count, bool keep_input) {
    const __m128i low7 = _mm_set1_epi8(0x7F);
    size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i p = _mm_loadu_si128((const __m128i *)(row + x));
        __m128i q = _mm_loadu_si128((const __m128i *)(held + x));
        __m128i half = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(p, q), 1), low7);
        _mm_storeu_si128((__m128i *)(row + x), _mm_add_epi8(_mm_and_si128(p, q), half));
        if (keep_input) _mm_storeu_si128((__m128i *)(held + x), p);
    }
    frame_blend_row_scalar(row + x, held + x, count - x, keep_input);
}

// Per 16-bit lane: held + ((row - held) * gain >> 8), as the high half of
// ((row - held) << 7) * (gain << 1), which is exact for differences of -255..255.
static inline __m128i damp_lanes(__m128i in, __m128i from, __m128i gain2) {
    __m128i diff = _mm_slli_epi16(_mm_sub_epi16(in, from), 7);
    return _mm_add_epi16(from, _mm_mulhi_epi16(diff, gain2));
}

void flash_damp_row_sse2(uint8_t *row, uint8_t *held, size_t count, int32_t gain) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i gain2 = _mm_set1_epi16((int16_t)(gain * 2));
    const __m128i byte3 = _mm_set1_epi32((int)0xFF000000u);
    size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i in = _mm_loadu_si128((const __m128i *)(row + x * 4));
        __m128i from = _mm_loadu_si128((const __m128i *)(held + x * 4));
        __m128i lo = damp_lanes(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(from, zero), gain2);
        __m128i hi = damp_lanes(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(from, zero), gain2);
        __m128i out = _mm_packus_epi16(lo, hi);
        out = _mm_or_si128(_mm_andnot_si128(byte3, out), _mm_and_si128(byte3, in));
        _mm_storeu_si128((__m128i *)(row + x * 4), out);
        _mm_storeu_si128((__m128i *)(held + x * 4), out);
    }
    flash_damp_row_scalar(row + x * 4, held + x * 4, count - x, gain);
}

#endif
