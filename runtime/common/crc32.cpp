#include "crc32.h"

#include <zlib.h>

// zlib's crc32 inverts the register before and after; the raw update undoes both.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length) {
    if (!length) return crc;
    return ~(uint32_t)crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef *>(data), length);
}

uint32_t crc32_compute(const void *data, size_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
