// PNG encoding with stored deflate blocks: 8-bit RGB or RGBA, one IDAT, no compression library.
#include "psx_png.h"

#include <emmintrin.h>

#include <cstring>
#include <new>
#include <vector>

#include "crc32.h"

namespace {

constexpr uint32_t kStoredMax = 65535;
constexpr uint32_t kAdlerMod = 65521;
constexpr uint32_t kAdlerRun = 5552;

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Sums of one run of at most 5552 bytes (the sums cannot overflow before the modulo): the bytes
// go 16 at a time through SSE2, a times the run length and the weighted bytes into b.
void adler_run(uint32_t *pa, uint32_t *pb, const uint8_t *p, size_t n) {
    uint32_t a = *pa, b = *pb;
    const size_t vec = n & ~(size_t)15;
    if (vec) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        __m128i sum = zero, prefix = zero, weighted = zero;
        for (size_t i = 0; i < vec; i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i *)(p + i));
            prefix = _mm_add_epi64(prefix, sum);   // bytes of the earlier blocks, once per block
            sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w_lo));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w_hi));
        }
        uint64_t s2[2], pr[2];
        uint32_t w4[4];
        _mm_storeu_si128((__m128i *)s2, sum);
        _mm_storeu_si128((__m128i *)pr, prefix);
        _mm_storeu_si128((__m128i *)w4, weighted);
        b += (uint32_t)(vec * a + 16 * (pr[0] + pr[1]) + w4[0] + w4[1] + w4[2] + w4[3]);
        a += (uint32_t)(s2[0] + s2[1]);
    }
    for (size_t i = vec; i < n; i++) {
        a += p[i];
        b += a;
    }
    *pa = a % kAdlerMod;
    *pb = b % kAdlerMod;
}

struct RowsFromImage {
    const uint8_t *pixels;
    uint64_t stride;
};

void copy_row(void *ctx, uint32_t y, uint8_t *out) {
    const RowsFromImage *r = (const RowsFromImage *)ctx;
    memcpy(out, r->pixels + y * r->stride, (size_t)r->stride);
}

}  // namespace

// One chunk: big-endian length, type, data, CRC-32 of type and data. 1 unless the stream failed.
static int png_chunk(FILE *f, const char type[4], const void *data, uint64_t length) {
    if (!f || length > 0x7FFFFFFFu) return 0;
    uint8_t head[8];
    put_be32(head, (uint32_t)length);
    memcpy(head + 4, type, 4);
    uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
    if (length) crc = crc32_update(crc, data, (size_t)length);
    uint8_t tail[4];
    put_be32(tail, ~crc);
    if (fwrite(head, 1, 8, f) != 8) return 0;
    if (length && fwrite(data, 1, (size_t)length, f) != (size_t)length) return 0;
    return fwrite(tail, 1, 4, f) == 4;
}

uint32_t png_adler32(uint32_t adler, const uint8_t *p, size_t n) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        adler_run(&a, &b, p, run);
        p += run;
        n -= run;
    }
    return b << 16 | a;
}

int png_write_rows(FILE *f, uint32_t width, uint32_t height, uint32_t channels, PngRowFn make_row, void *ctx) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!f || !make_row || !width || !height || (channels != 3 && channels != 4)) return 0;
    const uint64_t row = (uint64_t)channels * width + 1;
    const uint64_t raw = row * height;
    const uint64_t blocks = raw / kStoredMax + (raw % kStoredMax ? 1 : 0);
    const uint64_t size = 2 + blocks * 5 + raw + 4;
    if (size > 0x7FFFFFFFu) return 0;
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;    // bit depth
    ihdr[9] = channels == 4 ? 6 : 2;   // truecolour, with alpha or without
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (fwrite(kSignature, 1, 8, f) != 8 || !png_chunk(f, "IHDR", ihdr, sizeof ihdr)) return 0;

    // The zlib stream is built whole (one IDAT) from rows made one at a time. The buffers are
    // the call's own, so writers on several threads share nothing.
    std::vector<uint8_t> z, line;
    try {
        z.resize((size_t)size);
        line.resize((size_t)row + 4);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    uint8_t *out = z.data();
    *out++ = 0x78;
    *out++ = 0x01;
    uint32_t adler = 1;
    uint64_t left_in_block = 0, left = raw;
    line[0] = 0;   // filter: none
    for (uint32_t y = 0; y < height; y++) {
        make_row(ctx, y, line.data() + 1);
        const uint8_t *src = line.data();
        for (uint64_t k = 0; k < row;) {
            if (left_in_block == 0) {
                uint32_t len = left < kStoredMax ? (uint32_t)left : kStoredMax;
                left -= len;
                left_in_block = len;
                *out++ = left == 0 ? 1 : 0;
                out[0] = (uint8_t)len;
                out[1] = (uint8_t)(len >> 8);
                out[2] = (uint8_t)~len;
                out[3] = (uint8_t)(~len >> 8);
                out += 4;
            }
            const uint64_t take = row - k < left_in_block ? row - k : left_in_block;
            memcpy(out, src + k, (size_t)take);
            out += take;
            k += take;
            left_in_block -= take;
        }
        adler = png_adler32(adler, src, (size_t)row);
    }
    put_be32(out, adler);
    return png_chunk(f, "IDAT", z.data(), size) && png_chunk(f, "IEND", nullptr, 0);
}

int png_write_channels(FILE *f, const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels) {
    if (!pixels) return 0;
    RowsFromImage r{pixels, (uint64_t)channels * width};
    return png_write_rows(f, width, height, channels, copy_row, &r);
}

