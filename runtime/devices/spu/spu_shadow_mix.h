// The shadow mixer's float re-mix of one voice record: Catmull-Rom interpolation, envelope and
// halved volumes. The mixing loop adds each record's contribution to its frame's sums as it
// fills the tap, in voice order; the SIMD form does four records lane by lane in the same
// operations and order, so both give the same floats.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "spu_shadow.h"

inline float spu_shadow_catmull_rom(float p0, float p1, float p2, float p3, float t) {
    return p1 + t * (0.5f * p2 - 0.5f * p0 +
                     t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3)));
}

// A voice record's left and right contribution to its frame's sums.
inline void spu_shadow_contribution(const SpuShadowVoice &v, float *l, float *r) {
    const float s = spu_shadow_catmull_rom(v.s[0], v.s[1], v.s[2], v.s[3], v.frac) * v.env / 32768.0f;
    *l = s * v.vol_l / 16384.0f;
    *r = s * v.vol_r / 16384.0f;
}

#if defined(__SSE2__)
// Four contributions at once, lane by lane: p[k] holds sample k of each record (after
// transposing), t the fractions, env and the volumes as floats.
inline void spu_shadow_contributions4(const __m128 p[4], __m128 t, __m128 env, __m128 vl, __m128 vr, __m128 *l,
                                      __m128 *r) {
    const auto k = [](float c) { return _mm_set1_ps(c); };
    const __m128 c3 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(k(1.5f), p[1]), _mm_mul_ps(k(0.5f), p[0])),
                                            _mm_mul_ps(k(1.5f), p[2])),
                                 _mm_mul_ps(k(0.5f), p[3]));
    const __m128 c2 = _mm_add_ps(_mm_sub_ps(_mm_add_ps(_mm_sub_ps(p[0], _mm_mul_ps(k(2.5f), p[1])), _mm_mul_ps(k(2.0f), p[2])),
                                            _mm_mul_ps(k(0.5f), p[3])),
                                 _mm_mul_ps(t, c3));
    const __m128 c1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k(0.5f), p[2]), _mm_mul_ps(k(0.5f), p[0])), _mm_mul_ps(t, c2));
    const __m128 cr = _mm_add_ps(p[1], _mm_mul_ps(t, c1));
    const __m128 s = _mm_div_ps(_mm_mul_ps(cr, env), k(32768.0f));
    *l = _mm_div_ps(_mm_mul_ps(s, vl), k(16384.0f));
    *r = _mm_div_ps(_mm_mul_ps(s, vr), k(16384.0f));
}
#endif
