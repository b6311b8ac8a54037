// Guest RAM as the translator reads and writes it: the machine's RAM image and mask.
#include <cstring>

#include "psx_memory.h"
#include "text_xlate_internal.h"

namespace xlate {

void xl_ram_write(uint32_t address, const uint8_t *bytes, size_t len) {
    if (!len || !xl_range_in_ram(address, len)) return;
    const uint32_t off = xl_ram_offset(address);
    std::memcpy(g_psx_ram + off, bytes, len);
    memory_note_direct_write(off, (uint32_t)len);
}

}  // namespace xlate
