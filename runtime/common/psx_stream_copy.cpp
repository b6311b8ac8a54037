// Streaming block copy: unaligned loads, aligned 16-byte non-temporal stores, a fence at the
// end so the bytes are ordered before anything the caller stores next.
#include "psx_stream_copy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {
constexpr size_t kStreamMin = 16384;   // below this the destination fits in cache anyway
}

void psx_stream_copy(void *dst, const void *src, size_t n) {
    if (n < kStreamMin) {
        if (n) std::memcpy(dst, src, n);
        return;
    }
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    std::memcpy(d, s, head);
    d += head;
    s += head;
    n -= head;
    size_t blocks = n / 64;
    for (; blocks; blocks--, d += 64, s += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + 48), e);
    }
    _mm_sfence();
    std::memcpy(d, s, n % 64);
}
