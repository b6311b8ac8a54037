// The frame both SHA digests run: the standard initial state, every whole 64-byte block hashed
// in place from the caller's buffer, the tail padded in a 128-byte buffer (0x80, zeros, the bit
// length big-endian in the last 8 bytes: one final block for tails up to 55 bytes, two for 56 to
// 63), then the state words written big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

using ShaBlockFn = void (*)(uint32_t *state, const uint8_t *block);

// `state` holds the initial words on entry; `words` of them are written to `out`.
void sha_tail_frame_run(uint32_t *state, size_t words, ShaBlockFn block, const void *data, uint64_t length,
                        uint8_t *out);
