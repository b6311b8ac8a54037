// The RAM pages a render pass wrote, so that its rollback copies back those pages alone.
#include "dirty_ram.h"
#include "psx_memory.h"

namespace {
uint32_t s_pages[DIRTY_RAM_BITMAP_WORDS];
}

void memory_pass_pages_note(uint32_t p, uint32_t n) {
    if (n == 0 || p >= g_psx_ram_size) return;
    const uint32_t last = (n > g_psx_ram_size - p ? g_psx_ram_size - 1 : p + n - 1) >> 12;
    for (uint32_t page = p >> 12; page <= last; page++) s_pages[page >> 5] |= 1u << (page & 31);
}

void memory_pass_pages_take(uint32_t out[DIRTY_RAM_BITMAP_WORDS]) {
    for (uint32_t i = 0; i < DIRTY_RAM_BITMAP_WORDS; i++) {
        out[i] = s_pages[i];
        s_pages[i] = 0;
    }
}
