#include "crc32.h"

#include <bit>
#include <cstring>
#include <mutex>

static_assert(std::endian::native == std::endian::little, "slicing loads assume little-endian words");

namespace {
uint32_t s_table[256];
uint32_t s_table8[8][256];
bool s_table_ready = false;
bool s_table8_ready = false;
std::once_flag s_tables_once;

void crc32_build_tables() {
    if (!s_table_ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            s_table[i] = c;
        }
        s_table_ready = true;
    }
    if (!s_table8_ready) {
        std::memcpy(s_table8[0], s_table, sizeof s_table);
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i) {
                uint32_t prev = s_table8[k - 1][i];
                s_table8[k][i] = (prev >> 8) ^ s_table[prev & 0xFF];
            }
        s_table8_ready = true;
    }
}
// One slicing-by-8 step over p[0..7]. The lookups of bytes 4..7 do not depend on the register,
// so they overlap the previous step's dependency chain.
inline uint32_t slice8(uint32_t crc, const uint8_t *p) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    uint32_t upper = s_table8[3][hi & 0xFF] ^ s_table8[2][(hi >> 8) & 0xFF] ^
                     s_table8[1][(hi >> 16) & 0xFF] ^ s_table8[0][hi >> 24];
    lo ^= crc;
    return upper ^ s_table8[7][lo & 0xFF] ^ s_table8[6][(lo >> 8) & 0xFF] ^
           s_table8[5][(lo >> 16) & 0xFF] ^ s_table8[4][lo >> 24];
}
}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t length) {
    // The once-guard publishes the finished tables to every thread before any lookup.
    std::call_once(s_tables_once, crc32_build_tables);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length >= 8) {
        crc = slice8(crc, p);
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t crc32_compute(const void *data, size_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
