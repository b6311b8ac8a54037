// The flash guard's kernels, scalar and SSE2.
#include "flash_kernels.h"

#include <cstring>

#ifdef PSX_FLASH_KERNELS_SSE2
#include <emmintrin.h>
#endif

namespace {
void sample_row_scalar(const uint8_t *row, size_t count, uint64_t sums[3]) {
    for (size_t x = 0; x < count; x += 4) {
        const uint8_t *p = row + x * 4;
        sums[0] += p[0];
        sums[1] += p[1];
        sums[2] += p[2];
    }
}
}  // namespace

void flash_sample_frame_scalar(const uint8_t *base, int width, int height, size_t stride, uint64_t sums[3]) {
    for (int y = 0; y < height; y += 2) sample_row_scalar(base + (size_t)y * stride, (size_t)width, sums);
}

void flash_damp_row_scalar(uint8_t *row, uint8_t *held, size_t count, int32_t gain, uint64_t *sums) {
    for (size_t x = 0; x < count; x++) {
        uint8_t *in = row + x * 4, *from = held + x * 4;
        for (int c = 0; c < 3; c++) in[c] = from[c] = (uint8_t)(from[c] + (((int32_t)in[c] - from[c]) * gain >> 8));
        from[3] = in[3];
        if (sums && x % 4 == 0)
            for (int c = 0; c < 3; c++) sums[c] += in[c];
    }
}

void flash_averages_from_sums(const uint64_t sums[3], int width, int height, int32_t out[3]) {
    uint64_t samples = ((uint64_t)height + 1) / 2 * (uint64_t)(((width - 1) >> 2) + 1);
    for (int c = 0; c < 3; c++) out[c] = (int32_t)(sums[c] / samples);
}

void flash_channel_averages(const FlashKernels &k, const uint8_t *base, int width, int height, size_t stride,
                            int32_t out[3]) {
    uint64_t sums[3] = {0, 0, 0};
    k.sample_frame(base, width, height, stride, sums);
    flash_averages_from_sums(sums, width, height, out);
}

#ifdef PSX_FLASH_KERNELS_SSE2

namespace {

inline __m128i load_pixel(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Lanes 0..2 of 16-bit counts (lanes 4..6 too with both) into the sums.
inline void add_lanes(__m128i acc, uint64_t sums[3], bool both_pixels) {
    alignas(16) uint16_t lane[8];
    _mm_store_si128((__m128i *)lane, acc);
    for (int c = 0; c < 3; c++) sums[c] += (uint64_t)lane[c] + (both_pixels ? lane[4 + c] : 0u);
}

// Per 16-bit lane: from + ((in - from) * gain >> 8), as the high half of ((in - from) << 7) *
// (gain << 1), which is exact for differences of -255..255. Byte 3's lanes take 512: the input.
inline __m128i damp_lanes(__m128i in, __m128i from, __m128i gain2) {
    __m128i diff = _mm_slli_epi16(_mm_sub_epi16(in, from), 7);
    return _mm_add_epi16(from, _mm_mulhi_epi16(diff, gain2));
}

constexpr size_t kSampleBlock = 128;     // groups of four samples; 128 * 2 * 255 fits 16 bits
constexpr size_t kPrefetchAhead = 2048;  // bytes of sampled rows
constexpr size_t kDampBlock = 256;       // sampled vectors; 256 * 255 fits 16 bits

// One sampled row; the reads run ahead into the next sampled row when there is one (the rows
// between are never read).
void sample_row_sse2(const uint8_t *row, const uint8_t *next, size_t count, uint64_t sums[3]) {
    const __m128i zero = _mm_setzero_si128();
    const size_t row_bytes = count * 4;
    // Groups of four samples, pixels x, x + 4, x + 8 and x + 12, read one pixel each.
    size_t groups = count >= 13 ? (count - 13) / 16 + 1 : 0, x = 0;
    while (groups > 0) {
        size_t n = groups < kSampleBlock ? groups : kSampleBlock;
        groups -= n;
        __m128i acc = zero;
        for (; n > 0; n--, x += 16) {
            const uint8_t *p = row + x * 4;
            size_t ahead = x * 4 + kPrefetchAhead;
            if (ahead < row_bytes)
                _mm_prefetch((const char *)row + ahead, _MM_HINT_T0);
            else if (next && ahead - row_bytes < row_bytes)
                _mm_prefetch((const char *)next + (ahead - row_bytes), _MM_HINT_T0);
            __m128i two = _mm_unpacklo_epi32(load_pixel(p), load_pixel(p + 16));
            __m128i two_more = _mm_unpacklo_epi32(load_pixel(p + 32), load_pixel(p + 48));
            acc = _mm_add_epi16(acc, _mm_add_epi16(_mm_unpacklo_epi8(two, zero), _mm_unpacklo_epi8(two_more, zero)));
        }
        add_lanes(acc, sums, true);
    }
    if (x < count) sample_row_scalar(row + x * 4, count - x, sums);  // the last group may end past the row
}

template <bool kSample>
size_t damp_vectors(uint8_t *row, uint8_t *held, size_t count, int32_t gain, uint64_t *sums) {
    const __m128i zero = _mm_setzero_si128();
    const int16_t g2 = (int16_t)(gain * 2);
    const __m128i gain2 = _mm_setr_epi16(g2, g2, g2, 512, g2, g2, g2, 512);
    __m128i acc = zero;
    size_t pending = 0, x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i in = _mm_loadu_si128((const __m128i *)(row + x * 4));
        __m128i from = _mm_loadu_si128((const __m128i *)(held + x * 4));
        __m128i lo = damp_lanes(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(from, zero), gain2);
        __m128i hi = damp_lanes(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(from, zero), gain2);
        __m128i out = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128((__m128i *)(row + x * 4), out);
        _mm_storeu_si128((__m128i *)(held + x * 4), out);
        if (kSample) {
            acc = _mm_add_epi16(acc, lo);  // lanes 0..2: the vector's first pixel, a sample
            if (++pending == kDampBlock) {
                add_lanes(acc, sums, false);
                acc = zero;
                pending = 0;
            }
        }
    }
    if (kSample) add_lanes(acc, sums, false);
    return x;
}

}  // namespace

void flash_sample_frame_sse2(const uint8_t *base, int width, int height, size_t stride, uint64_t sums[3]) {
    for (int y = 0; y < height; y += 2) {
        const uint8_t *row = base + (size_t)y * stride;
        sample_row_sse2(row, y + 2 < height ? row + 2 * stride : nullptr, (size_t)width, sums);
    }
}

void flash_damp_row_sse2(uint8_t *row, uint8_t *held, size_t count, int32_t gain, uint64_t *sums) {
    size_t x = sums ? damp_vectors<true>(row, held, count, gain, sums)
                    : damp_vectors<false>(row, held, count, gain, nullptr);
    flash_damp_row_scalar(row + x * 4, held + x * 4, count - x, gain, sums);
}

#endif

const FlashKernels &flash_kernels(bool vector) {
    static const FlashKernels scalar = {flash_sample_frame_scalar, flash_damp_row_scalar};
#ifdef PSX_FLASH_KERNELS_SSE2
    static const FlashKernels sse2 = {flash_sample_frame_sse2, flash_damp_row_sse2};
    if (vector) return sse2;
#else
    (void)vector;
#endif
    return scalar;
}
