// Page maps of the guest load and store callbacks, indexed by address >> 12 (one byte per
// 4 KiB page of the address space): non-zero when an access to that page may take the
// callback's inline path. A mode that needs the full front points the map at the all-zero
// table, so the inline paths test one byte and nothing else for modes and address window.
//
// Loads: while no load mode is on (load/store shadow, data-shard recording; for words also the
// RAM read watch) a load map is the window table, non-zero over the 8 MiB main-RAM window at
// 0x00000000, 0x80000000 and 0xA0000000; the setters of those flags keep the pointers in step. The store map
// is psx_store_slow.h's. Main thread only.
#pragma once
#include <cstdint>

#include "psx_hot_flags.h"
#include "psx_ls_shadow.h"
#include "psx_trace_facts.h"

enum : uint32_t { PSX_PAGE_MAP_ENTRIES = 1u << 20 };

extern "C" {
extern uint8_t g_psx_page_map_zero[PSX_PAGE_MAP_ENTRIES];  // never written
extern const uint8_t *const g_psx_load_window_map;
extern const uint8_t *g_psx_load_fast_map;       // halfword and byte loads
extern const uint8_t *g_psx_load_word_fast_map;  // word loads
}

// The address lies in the main-RAM window at 0x00000000, 0x80000000 or 0xA0000000 (the KUSEG
// aliases at 0x20000000-0x7FFFFFFF are outside).
inline bool psx_page_map_in_window(uint32_t address) {
    uint32_t seg = address >> 29;
    return (seg == 0 || seg == 4 || seg == 5) && (address & 0x1F800000u) == 0;
}

inline void psx_load_fast_maps_refresh(void) {
    bool modes = (g_ls_mode | g_ds_recording) != 0;
    g_psx_load_fast_map = modes ? g_psx_page_map_zero : g_psx_load_window_map;
    g_psx_load_word_fast_map = (modes || g_ram_read_watch_active) ? g_psx_page_map_zero : g_psx_load_window_map;
}

inline void psx_set_ram_read_watch_active(int on) {
    g_ram_read_watch_active = on;
    psx_hot_flag_mark(&g_psx_span_slow, PSX_SPAN_SLOW_READ_WATCH, on != 0);
    psx_load_fast_maps_refresh();
}

// The load map entry for `address` as the flags and the window say it should be.
inline uint8_t psx_load_fast_expected(uint32_t address, int width) {
    if (g_ls_mode | g_ds_recording | (width == 4 ? g_ram_read_watch_active : 0)) return 0;
    return psx_page_map_in_window(address) ? 1 : 0;
}
