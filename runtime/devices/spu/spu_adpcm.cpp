// SPU ADPCM: 16-byte blocks of a header (shift, filter), a flag byte and 28 four-bit samples.
#include <cstring>

#include "spu_internal.h"

namespace {
// A nibble as the top of a 16-bit sample, shifted right arithmetically by shift (0..12).
inline int32_t nibble_sample(uint32_t nibble, int shift) { return (int32_t)(nibble << 28) >> (16 + shift); }

template <int32_t kPos, int32_t kNeg>
void decode_predicted(const uint8_t *data, int shift, int16_t hist[2], int16_t out[28]) {
    int32_t newest = hist[0], older = hist[1];
    for (int j = 0; j < 28; j++) {
        const int32_t raw = nibble_sample((data[j >> 1] >> (4 * (j & 1))) & 0xF, shift);
        int32_t s = raw + ((newest * kPos + older * kNeg + 32) >> 6);
        s = s < -0x8000 ? -0x8000 : s > 0x7FFF ? 0x7FFF : s;
        out[j] = (int16_t)s;
        older = newest;
        newest = s;
    }
    hist[0] = (int16_t)newest;
    hist[1] = (int16_t)older;
}

// Looping samples decode the same blocks from the same history again and again; a block's
// samples depend on nothing else, so the last decodes are kept by block bytes and history.
struct Memo {
    uint8_t block[16];
    int16_t hist[2];
    int16_t out[28];
};
constexpr uint32_t kMemoBits = 9;
Memo s_memo[1u << kMemoBits];  // zero pages until used; an all-zero entry matches no predicted block

inline uint32_t memo_slot(const uint8_t *block, const int16_t hist[2]) {
    uint64_t a, b;
    uint32_t h;
    std::memcpy(&a, block, 8);
    std::memcpy(&b, block + 8, 8);
    std::memcpy(&h, hist, 4);
    const uint64_t x = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (h * 0x165667B19E3779F9ull);
    return (uint32_t)(x >> (64 - kMemoBits));
}
}  // namespace

void spu_adpcm_decode(const uint8_t *block, int16_t hist[2], int16_t out[28]) {
    int shift = block[0] & 0xF;
    if (shift > 12) shift = 12;
    const int filter = block[0] >> 4;
    const uint8_t *data = block + 2;
    if (filter == 0 || filter > 4) {  // no prediction: the samples stand alone
        for (int j = 0; j < 14; j++) {
            out[2 * j] = (int16_t)nibble_sample(data[j] & 0xF, shift);
            out[2 * j + 1] = (int16_t)nibble_sample(data[j] >> 4, shift);
        }
        hist[0] = out[27];
        hist[1] = out[26];
        return;
    }
    Memo &m = s_memo[memo_slot(block, hist)];
    if (!std::memcmp(m.block, block, 16) && m.hist[0] == hist[0] && m.hist[1] == hist[1]) {
        std::memcpy(out, m.out, sizeof m.out);
        hist[0] = out[27];
        hist[1] = out[26];
        return;
    }
    std::memcpy(m.block, block, 16);
    m.hist[0] = hist[0];
    m.hist[1] = hist[1];
    switch (filter) {
    case 1: decode_predicted<60, 0>(data, shift, hist, out); break;
    case 2: decode_predicted<115, -52>(data, shift, hist, out); break;
    case 3: decode_predicted<98, -55>(data, shift, hist, out); break;
    default: decode_predicted<122, -60>(data, shift, hist, out); break;
    }
    std::memcpy(m.out, out, sizeof m.out);
}
