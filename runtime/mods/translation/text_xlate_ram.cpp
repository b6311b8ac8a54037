// Guest RAM as the translator reads and writes it: the machine's RAM image and mask.
#include <cstring>

#include "psx_memory.h"
#include "text_xlate_internal.h"

namespace xlate {

bool ram_ready() { return g_psx_ram && g_psx_ram_size; }
bool in_ram(uint32_t address) {
    return (address & 0x1F800000u) == 0 && ram_ready() && ram_offset(address) < g_psx_ram_size;
}
uint32_t ram_offset(uint32_t address) { return address & g_psx_ram_mask & 0x1FFFFFFFu; }
bool range_in_ram(uint32_t address, size_t len) {
    return in_ram(address) && len <= (size_t)(g_psx_ram_size - ram_offset(address));
}
const uint8_t *ram_bytes() { return g_psx_ram; }

void ram_write(uint32_t address, const uint8_t *bytes, size_t len) {
    if (!len || !range_in_ram(address, len)) return;
    const uint32_t off = ram_offset(address);
    std::memcpy(g_psx_ram + off, bytes, len);
    memory_note_direct_write(off, (uint32_t)len);
}

}  // namespace xlate
