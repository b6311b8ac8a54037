// The IDCT on eight 16-bit lanes: both passes are sums of multiply-add pairs (pmaddwd) with
// 32-bit wrapping adds, so the bytes equal the reference arithmetic's. All-zero input rows of
// the first pass and all-zero row pairs of the second are skipped (their terms are zero).
#include <emmintrin.h>

#include "mdec_internal.h"

void mdec_idct_prepare(MdecIdctPlan *plan, const int16_t scale[64]) {
    for (int i = 0; i < 64; i++) plan->s[i] = scale[i];
    // Pass 1, pair p of input columns (n = 2p, 2p + 1), output half h (x = 4h .. 4h + 3).
    for (int p = 0; p < 4; p++)
        for (int h = 0; h < 2; h++)
            for (int i = 0; i < 4; i++)
                for (int e = 0; e < 2; e++) plan->pass1_pairs[p * 2 + h][2 * i + e] = scale[(4 * h + i) * 8 + 2 * p + e];
    // Pass 2, output column y and pair p of first-pass rows: (S[y][2p], S[y][2p+1]) in every lane.
    for (int y = 0; y < 8; y++)
        for (int p = 0; p < 4; p++)
            for (int i = 0; i < 4; i++)
                for (int e = 0; e < 2; e++) plan->pass2_pairs[y * 4 + p][2 * i + e] = scale[y * 8 + 2 * p + e];
}

namespace {

inline __m128i load(const int16_t *p) { return _mm_load_si128((const __m128i *)p); }

inline __m128i round15(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x4000)), 15); }

// Low 16 bits of each 32-bit lane, sign-extended (packs then cannot saturate).
inline __m128i trunc16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
inline __m128i wrap9(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 23), 23); }

inline void transpose8(__m128i r[8]) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

void mdec_idct_sse2(int16_t a[64], const MdecIdctPlan *plan) {
    const __m128i zero = _mm_setzero_si128();
    // Pass 1: wt[r] holds W[x * 8 + r] for x = 0..7.
    __m128i wt[8];
    unsigned live = 0;
    for (int r = 0; r < 8; r++) {
        const __m128i row = _mm_loadu_si128((const __m128i *)(a + r * 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, zero)) == 0xFFFF) {
            wt[r] = zero;
            continue;
        }
        __m128i lo = zero, hi = zero;
        for (int p = 0; p < 4; p++) {
            __m128i pair;
            switch (p) {
            case 0: pair = _mm_shuffle_epi32(row, 0x00); break;
            case 1: pair = _mm_shuffle_epi32(row, 0x55); break;
            case 2: pair = _mm_shuffle_epi32(row, 0xAA); break;
            default: pair = _mm_shuffle_epi32(row, 0xFF); break;
            }
            lo = _mm_add_epi32(lo, _mm_madd_epi16(pair, load(plan->pass1_pairs[p * 2])));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(pair, load(plan->pass1_pairs[p * 2 + 1])));
        }
        wt[r] = _mm_packs_epi32(trunc16(round15(lo)), trunc16(round15(hi)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wt[r], zero)) != 0xFFFF) live |= 1u << r;
    }
    // Pass 2, by output column y (lanes x), then one transpose into a[x * 8 + y].
    __m128i pairs_lo[4], pairs_hi[4];
    unsigned live_pairs = 0;
    for (int p = 0; p < 4; p++) {
        if (!(live & (3u << (2 * p)))) continue;
        live_pairs |= 1u << p;
        pairs_lo[p] = _mm_unpacklo_epi16(wt[2 * p], wt[2 * p + 1]);
        pairs_hi[p] = _mm_unpackhi_epi16(wt[2 * p], wt[2 * p + 1]);
    }
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    __m128i out[8];
    for (int y = 0; y < 8; y++) {
        __m128i lo = zero, hi = zero;
        for (int p = 0; p < 4; p++) {
            if (!(live_pairs & (1u << p))) continue;
            const __m128i s = load(plan->pass2_pairs[y * 4 + p]);
            lo = _mm_add_epi32(lo, _mm_madd_epi16(pairs_lo[p], s));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(pairs_hi[p], s));
        }
        __m128i v = _mm_packs_epi32(wrap9(round15(lo)), wrap9(round15(hi)));
        out[y] = _mm_min_epi16(_mm_max_epi16(v, lo_clamp), hi_clamp);
    }
    transpose8(out);
    for (int x = 0; x < 8; x++) _mm_storeu_si128((__m128i *)(a + x * 8), out[x]);
}
