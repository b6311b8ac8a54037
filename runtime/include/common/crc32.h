// CRC-32 (reflected, polynomial 0xEDB88320), zlib's values. Shared by BIOS and disc
// identification, netplay digests and snapshots; callable from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Raw register update over `length` bytes: no inversion before or after. Chainable:
// crc32_update(crc32_update(r, a, n), b, m) equals one update over a then b.
// A length of 0 returns `crc`.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length);

// The standard CRC-32 (zlib, PNG, ISO-HDLC): ~crc32_update(0xFFFFFFFF, data, length).
uint32_t crc32_compute(const void *data, size_t length);
