// SHA-1 of one buffer through the shared tail frame, and its text.
#include "rom_digests.h"
#include "sha_tail_frame.h"

namespace {
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The message schedule in a ring of 16 words, expanded as the rounds need it.
inline uint32_t expand(uint32_t *w, int i) {
    w[i & 15] = rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    return w[i & 15];
}

inline uint32_t choose(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t majority(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// One round with the five words renamed rather than moved: each call passes them rotated.
#define SHA1_ROUND(a, b, c, d, e, f, k, wi)       \
    do {                                         \
        e += rotl(a, 5) + f(b, c, d) + (k) + (wi); \
        b = rotl(b, 30);                         \
    } while (0)

// Twenty rounds from `first` in groups of five, the words back in their places after each group.
#define SHA1_STAGE(first, f, k, word)                                  \
    for (int i = first; i < first + 20; i += 5) {                      \
        SHA1_ROUND(a, b, c, d, e, f, k, word(i));                      \
        SHA1_ROUND(e, a, b, c, d, f, k, word(i + 1));                  \
        SHA1_ROUND(d, e, a, b, c, f, k, word(i + 2));                  \
        SHA1_ROUND(c, d, e, a, b, f, k, word(i + 3));                  \
        SHA1_ROUND(b, c, d, e, a, f, k, word(i + 4));                  \
    }

void sha1_block(uint32_t *state, const uint8_t *block) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
               block[4 * i + 3];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#define SHA1_LOADED(i) ((i) < 16 ? w[(i)] : expand(w, (i)))
#define SHA1_EXPANDED(i) expand(w, (i))
    SHA1_STAGE(0, choose, 0x5A827999u, SHA1_LOADED)
    SHA1_STAGE(20, parity, 0x6ED9EBA1u, SHA1_EXPANDED)
    SHA1_STAGE(40, majority, 0x8F1BBCDCu, SHA1_EXPANDED)
    SHA1_STAGE(60, parity, 0xCA62C1D6u, SHA1_EXPANDED)
#undef SHA1_LOADED
#undef SHA1_EXPANDED
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}
#undef SHA1_STAGE
#undef SHA1_ROUND
}  // namespace

// Kept for the launcher's identification of a game file, a patch and its patched result.
void zorvekui_sha1_compute(const void *data, uint64_t length, uint8_t out[20]) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    sha_tail_frame_run(state, 5, sha1_block, data, length, out);
}

// Kept for the launcher's comparison of a patched result with its expected digest.
void zorvekui_sha1_hex(const uint8_t digest[20], char out[41]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    out[40] = '\0';
}
