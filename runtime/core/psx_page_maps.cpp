// The all-zero page map and the load window table (psx_page_maps.h).
#include "psx_page_maps.h"

#include "psx_memory.h"

alignas(64) uint8_t g_psx_page_map_zero[PSX_PAGE_MAP_ENTRIES];
int g_ram_read_watch_active = 0;

namespace {
alignas(64) uint8_t s_load_window[PSX_PAGE_MAP_ENTRIES];

// Until this runs the table is all zero, which only sends loads to the full front.
bool fill_load_window(void) {
    const uint32_t segments[] = {0x00000000u, 0x80000000u, 0xA0000000u};
    for (uint32_t seg : segments)
        for (uint32_t q = 0; q < (PSX_RAM_RESERVED >> 12); q++) s_load_window[(seg >> 12) + q] = 1;
    return true;
}
[[maybe_unused]] const bool s_load_window_ready = fill_load_window();
}  // namespace

const uint8_t *const g_psx_load_window_map = s_load_window;
const uint8_t *g_psx_load_fast_map = s_load_window;
const uint8_t *g_psx_load_word_fast_map = s_load_window;
