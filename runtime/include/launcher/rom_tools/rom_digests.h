// Room launcher/rom_tools (runtime/launcher/rom_tools): shared with the launcher model.
// The launcher's own digests of one whole buffer: CRC-32 (IEEE 802.3, zlib, PNG, BPS), SHA-1
// and SHA-256 (FIPS 180-4). One-shot, no streaming; apart from the runtime's crc32_compute and
// psx_sha256_compute. Any thread; a zero length never reads the data pointer.
#pragma once
#include <cstdint>

uint32_t zorvekui_crc32_compute(const void *data, uint64_t length);
void zorvekui_sha1_compute(const void *data, uint64_t length, uint8_t out[20]);
void zorvekui_sha256_compute(const void *data, uint64_t length, uint8_t out[32]);
// 40 lower-case hexadecimal digits, high nibble first, and a NUL.
void zorvekui_sha1_hex(const uint8_t digest[20], char out[41]);
