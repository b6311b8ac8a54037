// SHA-256 of one buffer through the shared tail frame.
#include "rom_digests.h"
#include "sha_tail_frame.h"

namespace {
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The message schedule in a ring of 16 words, expanded as the rounds need it.
inline uint32_t expand(uint32_t *w, int i) {
    const uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    const uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
    const uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
    w[i & 15] += s0 + w[(i + 9) & 15] + s1;
    return w[i & 15];
}

// One round with the eight words renamed rather than moved: each call passes them rotated.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i, wi)                                     \
    do {                                                                                \
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + \
                            kRound[i] + (wi);                                           \
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b))); \
        d += t1;                                                                        \
        h = t1 + t2;                                                                    \
    } while (0)

// Eight rounds from i, the words back in their places after the group.
#define SHA256_EIGHT(i, word)                                   \
    SHA256_ROUND(a, b, c, d, e, f, g, h, i, word(i));           \
    SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1, word(i + 1));   \
    SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2, word(i + 2));   \
    SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3, word(i + 3));   \
    SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4, word(i + 4));   \
    SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5, word(i + 5));   \
    SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6, word(i + 6));   \
    SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7, word(i + 7))

void sha256_block(uint32_t *state, const uint8_t *block) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
               block[4 * i + 3];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#define SHA256_LOADED(i) w[(i)]
#define SHA256_EXPANDED(i) expand(w, (i))
    SHA256_EIGHT(0, SHA256_LOADED);
    SHA256_EIGHT(8, SHA256_LOADED);
    for (int i = 16; i < 64; i += 8) {
        SHA256_EIGHT(i, SHA256_EXPANDED);
    }
#undef SHA256_LOADED
#undef SHA256_EXPANDED
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}
#undef SHA256_EIGHT
#undef SHA256_ROUND
}  // namespace

// Kept for the launcher's identification of a newly selected game file.
void zorvekui_sha256_compute(const void *data, uint64_t length, uint8_t out[32]) {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha_tail_frame_run(state, 8, sha256_block, data, length, out);
}
