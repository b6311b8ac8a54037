// SHA-256 (FIPS 180-4). Results are 32 raw bytes; callers that need text format them as
// 64 lower-case hexadecimal digits. No shared state: any thread may hash with its own context.
#pragma once
#include <cstddef>
#include <cstdint>

struct PsxSha256Ctx {
    uint32_t state[8];    // working hash values H0..H7
    uint64_t total;       // message bytes fed so far
    uint8_t  block[64];   // partial block not yet compressed
    uint64_t buffered;    // valid bytes in block (0..63 between calls)
};

void psx_sha256_init(PsxSha256Ctx *ctx);
// Feeds any number of bytes (0 included) in any number of calls.
void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, size_t length);
// Pads and writes the digest (H0..H7 big-endian). The context is not reset: init again to reuse.
void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t digest[32]);
// One-shot digest of a buffer.
void psx_sha256_compute(const void *data, size_t length, uint8_t digest[32]);

// Tests only: 1 runs the portable block function even where the CPU's SHA extensions are used.
void psx_sha256_use_portable_for_test(int on);
