// Four-lane helpers of the span loops (SSE2). Each lane yields exactly the bits of the scalar
// expression named beside it: the same IEEE operations, in the same order, on the same types.
#pragma once
#include <emmintrin.h>

// float(rel + lane) / span for lanes 0..3.
static inline __m128 sw_vec4_span_param(int rel, __m128 span) {
    __m128i x = _mm_add_epi32(_mm_set1_epi32(rel), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_div_ps(_mm_cvtepi32_ps(x), span);
}

// d * s + a: the scalar (b - a) * s + a with d = b - a taken once.
static inline __m128 sw_vec4_lerp(__m128 a, __m128 d, __m128 s) {
    return _mm_add_ps(_mm_mul_ps(d, s), a);
}

// Lanes of m chosen from a where set, from b elsewhere.
static inline __m128i sw_vec4_select(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// sw_trunc per lane: toward zero, NaN gives 0, out-of-range values saturate.
static inline __m128i sw_vec4_trunc(__m128 f) {
    __m128i r = _mm_cvttps_epi32(f);   // NaN and overflow give INT_MIN
    __m128i big = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(2147483520.0f)));
    r = sw_vec4_select(big, _mm_set1_epi32(0x7FFFFFFF), r);
    return _mm_and_si128(r, _mm_castps_si128(_mm_cmpord_ps(f, f)));
}

// clamp(sw_trunc(f), 0, 31) per lane; clamping in float first gives the same integers, and
// maxps answers its second operand (0) for NaN.
static inline __m128i sw_vec4_trunc_clamp31(__m128 f) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(31.0f)));
}

// clamp(c, 0, 31) per 32-bit lane.
static inline __m128i sw_vec4_clamp31(__m128i c) {
    c = _mm_andnot_si128(_mm_cmplt_epi32(c, _mm_setzero_si128()), c);
    __m128i k31 = _mm_set1_epi32(31);
    return sw_vec4_select(_mm_cmpgt_epi32(c, k31), k31, c);
}

// One 5-bit component (at bit SHIFT) of eight 16-bit lanes.
template <int SHIFT>
static inline __m128i sw_vec8_component(__m128i c) {
    return _mm_and_si128(_mm_srli_epi16(c, SHIFT), _mm_set1_epi16(31));
}

// sw_modulate on eight 16-bit lanes: texels t times the factors of each lane (at most 255).
static inline __m128i sw_vec8_modulate(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
    const __m128i k31 = _mm_set1_epi16(31);
    __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(sw_vec8_component<0>(t), mr), 4), k31);
    __m128i g = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(sw_vec8_component<5>(t), mg), 4), k31);
    __m128i b = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(sw_vec8_component<10>(t), mb), 4), k31);
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

template <int SHIFT>
static inline __m128i sw_vec8_blend_component(__m128i b, __m128i f, int mode) {
    const __m128i k31 = _mm_set1_epi16(31);
    __m128i bc = sw_vec8_component<SHIFT>(b), fc = sw_vec8_component<SHIFT>(f), r;
    switch (mode) {
    case 0: r = _mm_srli_epi16(_mm_add_epi16(bc, fc), 1); break;
    case 1: r = _mm_min_epi16(_mm_add_epi16(bc, fc), k31); break;
    case 2: r = _mm_max_epi16(_mm_sub_epi16(bc, fc), _mm_setzero_si128()); break;
    default: r = _mm_min_epi16(_mm_add_epi16(bc, _mm_srli_epi16(fc, 2)), k31); break;
    }
    return _mm_slli_epi16(r, SHIFT);
}

// sw_blend on eight 16-bit lanes: source f over destination b by equation mode; bit 15 is 0.
static inline __m128i sw_vec8_blend(__m128i b, __m128i f, int mode) {
    return _mm_or_si128(sw_vec8_blend_component<0>(b, f, mode),
                        _mm_or_si128(sw_vec8_blend_component<5>(b, f, mode), sw_vec8_blend_component<10>(b, f, mode)));
}
