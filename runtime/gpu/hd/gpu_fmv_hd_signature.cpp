// The brightness signature of a picture and the distance of two signatures. The search compares
// every stored frame of every movie, so the distance is the hot loop: SSE2's sum of absolute
// byte differences does sixteen cells at once.
#include "gpu_fmv_hd_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reduces a picture to a small grid of mean brightness and finds the stored frame whose grid is
// nearest. fmv_hd_signature places the movie's sample rectangle on the picture and averages each
// cell. fmv_hd_closest then runs fmv_hd_sad over a range of stored signatures, and the scalar loop
// here finishes the bytes left over from the vector loop.
uint32_t fmv_hd_sad_scalar(const uint8_t *a, const uint8_t *b, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i++) sum += (uint32_t)(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return sum;
}

uint32_t fmv_hd_sad(const uint8_t *a, const uint8_t *b, size_t n) {
#if !defined(__SSE2__)
    return fmv_hd_sad_scalar(a, b, n);
#else
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128((const __m128i *)(a + i));
        const __m128i y = _mm_loadu_si128((const __m128i *)(b + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
    }
    // _mm_sad_epu8 leaves one sum in each 64-bit half, so both halves are added; their low 32 bits
    // are enough for a parsed grid, at most 4096 cells x 255.
    const uint32_t vec = (uint32_t)_mm_cvtsi128_si32(acc) + (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
    return vec + fmv_hd_sad_scalar(a + i, b + i, n - i);
#endif
}

int fmv_hd_signature(const FmvHdIndex &m, const uint8_t *luma, int width, int active, int height, int dy, uint8_t *out) {
    const int64_t A = active, H = height;
    const int64_t rw = m.ref_w ? m.ref_w : A, rh = m.ref_h ? m.ref_h : H;
    // Scales the sample from reference to picture size: 640 active columns, ref_w 320 and sample_w
    // 160 give cw 320.
    int64_t cw = A * m.sample_w / rw, ch = H * m.sample_h / rh;
    if (cw < 1 || cw > A) cw = A;
    if (ch < 1 || ch > H) ch = H;
    int64_t x0 = m.left >= 0 ? A * m.left / rw : (A - cw) / 2;
    if (x0 + cw > A) x0 = A - cw;
    const int64_t yr = m.top >= 0 ? m.top : (rh - (int64_t)m.sample_h) / 2;
    const int64_t y0 = H * (dy + yr) / rh;
    if (y0 < 0 || y0 + ch > H) return 0;
    const int64_t gw = m.grid_w, gh = m.grid_h;
    for (int64_t j = 0; j < gh; j++) {
        // Neighbouring cells share an edge, so no row is lost or counted twice: ch 10 over 4 cells
        // gives edges 0, 2, 5, 7, 10.
        const int64_t r0 = y0 + j * ch / gh, r1 = y0 + (j + 1) * ch / gh;
        for (int64_t i = 0; i < gw; i++) {
            const int64_t c0 = x0 + i * cw / gw, c1 = x0 + (i + 1) * cw / gw;
            uint64_t sum = 0;
            for (int64_t y = r0; y < r1; y++) {
                const uint8_t *row = luma + y * width;
                for (int64_t x = c0; x < c1; x++) sum += row[x];
            }
            const uint64_t cells = (uint64_t)((r1 - r0) * (c1 - c0));
            // A sample smaller than the grid leaves some cells empty; they store 0 instead of
            // dividing by zero.
            out[j * gw + i] = cells ? (uint8_t)(sum / cells) : 0;
        }
    }
    return 1;
}

// The caller must keep lo..hi within the stored frames, as neither is checked. With no eligible
// frame *dist is 0xFFFFFFFF.
int fmv_hd_closest(const FmvHdIndex &ix, const uint8_t *sig, int lo, int hi, int32_t delivered_lba, uint32_t *dist) {
    const size_t cells = (size_t)ix.grid_w * ix.grid_h;
    int best = -1;
    uint32_t best_dist = 0xFFFFFFFFu;
    for (int j = lo; j <= hi; j++) {
        if (ix.v3) {
            // Frame j covers the sectors from its table entry up to the next one's.
            if (delivered_lba < ix.lbas[(size_t)j]) continue;
            // The last frame has no successor, so its range is open-ended.
            if (j + 1 < (int)ix.frames && delivered_lba >= ix.lbas[(size_t)j + 1]) continue;
        }
        const uint32_t d = fmv_hd_sad(sig, ix.signatures.data() + (size_t)j * cells, cells) / (uint32_t)cells;
        if (d < best_dist) best_dist = d, best = j;
    }
    *dist = best_dist;
    return best;
}
