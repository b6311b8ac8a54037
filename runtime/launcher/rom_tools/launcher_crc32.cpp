// Byte-at-a-time CRC-32 through a 256-entry table built at first use. The table is built once
// through std::call_once, so that first calls on several threads never race on it.
#include <mutex>

#include "rom_digests.h"

namespace {
uint32_t s_table[256];
std::once_flag s_table_once;

void build_table() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        s_table[n] = c;
    }
}
}  // namespace

uint32_t zorvekui_crc32_compute(const void *data, uint64_t length) {
    std::call_once(s_table_once, build_table);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t r = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < length; i++) r = s_table[(r ^ p[i]) & 0xFF] ^ (r >> 8);
    return ~r;
}
