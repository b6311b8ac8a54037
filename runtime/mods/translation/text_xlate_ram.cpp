// Guest RAM as the translator reads and writes it: the machine's RAM image and mask.
#include <cstring>

#include "psx_memory.h"
#include "text_xlate_internal.h"

namespace xlate {

bool xl_ram_ready() { return g_psx_ram && g_psx_ram_size; }
bool xl_in_ram(uint32_t address) {
    return (address & 0x1F800000u) == 0 && xl_ram_ready() && xl_ram_offset(address) < g_psx_ram_size;
}
uint32_t xl_ram_offset(uint32_t address) { return address & g_psx_ram_mask & 0x1FFFFFFFu; }
bool xl_range_in_ram(uint32_t address, size_t len) {
    return xl_in_ram(address) && len <= (size_t)(g_psx_ram_size - xl_ram_offset(address));
}
const uint8_t *xl_ram_bytes() { return g_psx_ram; }

void xl_ram_write(uint32_t address, const uint8_t *bytes, size_t len) {
    if (!len || !xl_range_in_ram(address, len)) return;
    const uint32_t off = xl_ram_offset(address);
    std::memcpy(g_psx_ram + off, bytes, len);
    memory_note_direct_write(off, (uint32_t)len);
}

}  // namespace xlate
