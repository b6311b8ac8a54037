// RGB565 conversion of thumbnail rows with SSE2: four pixels a register, 16 and then 8 a step.
#include <emmintrin.h>

#include "present_image_ring.h"

namespace {

// Four R, G, B, x pixels to four RGB565 values, each in the low half of a 32-bit lane.
__m128i four(const uint8_t *p) {
    const __m128i v = _mm_loadu_si128((const __m128i *)p);
    const __m128i r = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xF8)), 8);
    const __m128i g = _mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFC00)), 5);
    const __m128i b = _mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xF80000)), 19);
    return _mm_or_si128(_mm_or_si128(r, g), b);
}

// Eight values from two registers: sign-extended low halves pack without saturation.
__m128i eight(const uint8_t *p) {
    const __m128i a = _mm_srai_epi32(_mm_slli_epi32(four(p), 16), 16);
    const __m128i b = _mm_srai_epi32(_mm_slli_epi32(four(p + 16), 16), 16);
    return _mm_packs_epi32(a, b);
}

}  // namespace

void present_image_ring_convert_row(uint16_t *out, const uint8_t *p, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16, p += 64) {
        _mm_storeu_si128((__m128i *)(out + x), eight(p));
        _mm_storeu_si128((__m128i *)(out + x + 8), eight(p + 32));
    }
    for (; x + 8 <= width; x += 8, p += 32) _mm_storeu_si128((__m128i *)(out + x), eight(p));
    present_image_ring_convert_row_scalar(out + x, p, width - x);
}
