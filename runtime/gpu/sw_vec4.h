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
