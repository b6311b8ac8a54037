#include "crc32.h"

#include <libdeflate.h>

// libdeflate's crc32, like zlib's, inverts the register before and after; the raw update undoes
// both. It gives zlib's values, several times faster over a machine's RAM.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length) {
    if (!length) return crc;
    return ~libdeflate_crc32(~crc, data, length);
}

uint32_t crc32_compute(const void *data, size_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
