#include "sha_tail_frame.h"

#include <cstring>

void sha_tail_frame_run(uint32_t *state, size_t words, ShaBlockFn block, const void *data, uint64_t length,
                        uint8_t *out) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const uint64_t whole = length / 64;
    for (uint64_t i = 0; i < whole; i++) block(state, p + i * 64);

    uint8_t tail[128] = {};
    const size_t rest = (size_t)(length % 64);
    if (rest) std::memcpy(tail, p + whole * 64, rest);
    tail[rest] = 0x80;
    const size_t padded = rest <= 55 ? 64 : 128;
    const uint64_t bits = length * 8;
    for (int i = 0; i < 8; i++) tail[padded - 1 - i] = (uint8_t)(bits >> (8 * i));
    block(state, tail);
    if (padded == 128) block(state, tail + 64);

    for (size_t w = 0; w < words; w++) {
        out[4 * w + 0] = (uint8_t)(state[w] >> 24);
        out[4 * w + 1] = (uint8_t)(state[w] >> 16);
        out[4 * w + 2] = (uint8_t)(state[w] >> 8);
        out[4 * w + 3] = (uint8_t)state[w];
    }
}
