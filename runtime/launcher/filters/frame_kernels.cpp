// The frame blend's row kernel, scalar and SSE2.
#include "frame_kernels.h"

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

#endif
