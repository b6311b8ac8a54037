// The "store slow path needed" word: one bit per mode that makes a guest store take the full
// write front (psx_loadstore.cpp) instead of the inline RAM store. Every writer of the flags
// below goes through the setters here, which keep flag and word in step and point the inline
// store's page map at the all-zero table while any bit is set. Debug builds check the word
// against the flags, and the map entry against the page bitmap, on every inline store.
// Main thread only.
#pragma once
#include <cstdint>

#include "dirty_ram.h"
#include "dma.h"
#include "interp_diag.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_page_maps.h"
#include "psx_trace_facts.h"

extern "C" {
extern uint32_t g_psx_store_slow;
// Pages whose stores take the full RAM store sequence: pages the interpreter has run, pages the
// overlay watch covers, pages of the registered reference text, the kernel area (pages 0-15)
// and the page of the logged word 0x79D44.
// It is the source of the page map below: writers of the two source bitmaps call
// psx_store_slow_pages_sync for each word they change (psx_store_slow_page_add for a page that
// has just become slow, psx_store_slow_pages_sync_all after a reset or a new reference text).
extern uint32_t g_psx_store_slow_pages[DIRTY_RAM_BITMAP_WORDS];
// The inline store's page map, indexed by address >> 12: non-zero when a store to that page may
// take the inline path. While g_psx_store_slow is 0 it is the page table, in which only the
// main-RAM window at 0x00000000, 0x80000000 and 0xA0000000 (8 MiB each, RAM mirrored) can be non-zero, one for
// each page whose RAM page is not in g_psx_store_slow_pages; otherwise an all-zero table.
extern const uint8_t *g_psx_store_fast_map;
// The page table [0] and the all-zero table [1].
extern const uint8_t *const g_psx_store_fast_maps[2];
}

// Refresh bitmap word `word` from its sources and the map entries of its 32 pages (every
// mirror, all three segments).
void psx_store_slow_pages_sync(uint32_t word);
// The same for every word: also after a change of the RAM size.
void psx_store_slow_pages_sync_all(void);
// Page `page` of RAM has just become slow through a source bit the caller set.
void psx_store_slow_page_add(uint32_t page);

enum : uint32_t {
    PSX_STORE_SLOW_OVERLAY_FLUSH = 1u << 0,
    PSX_STORE_SLOW_LS_MODE = 1u << 2,
    PSX_STORE_SLOW_DS_RECORDING = 1u << 3,
    PSX_STORE_SLOW_RENDER_PASS = 1u << 4,
    PSX_STORE_SLOW_TRACK_LAST = 1u << 5,
    PSX_STORE_SLOW_DMA = 1u << 6,
    PSX_STORE_SLOW_HOST = 1u << 7,
    PSX_STORE_SLOW_PARITY_TRACE = 1u << 8,
    PSX_STORE_SLOW_CARD_WATCH = 1u << 9,
};

inline void psx_store_slow_mark(uint32_t bit, bool on) {
    g_psx_store_slow = on ? (g_psx_store_slow | bit) : (g_psx_store_slow & ~bit);
    g_psx_store_fast_map = g_psx_store_fast_maps[g_psx_store_slow != 0];
}

// The word as the flags say it should be.
inline uint32_t psx_store_slow_expected(void) {
    return (g_overlay_flush_pending_cycles ? PSX_STORE_SLOW_OVERLAY_FLUSH : 0u) | (g_ls_mode ? PSX_STORE_SLOW_LS_MODE : 0u) |
           (g_ds_recording ? PSX_STORE_SLOW_DS_RECORDING : 0u) |
           (g_psx_render_pass_active ? PSX_STORE_SLOW_RENDER_PASS : 0u) |
           (g_last_store.track ? PSX_STORE_SLOW_TRACK_LAST : 0u) | (g_dma_exec_depth ? PSX_STORE_SLOW_DMA : 0u) |
           (g_host_store_depth ? PSX_STORE_SLOW_HOST : 0u) |
           (g_parity_trace_active ? PSX_STORE_SLOW_PARITY_TRACE : 0u) |
           (g_card_data_writes_watch ? PSX_STORE_SLOW_CARD_WATCH : 0u);
}

// The pages of one bitmap word that are always slow.
constexpr uint32_t psx_store_slow_fixed_pages(uint32_t word) {
    return word == 0 ? 0xFFFFu : word == (0x79D44u >> 17) ? 1u << ((0x79D44u >> 12) & 31) : 0u;
}
// The pages of one bitmap word that hold reference text ([text_ref_lo, text_ref_hi)).
inline uint32_t psx_store_slow_text_pages(uint32_t word) {
    if (!g_dirty_guards.text_ref_image || g_dirty_guards.text_ref_hi <= g_dirty_guards.text_ref_lo) return 0;
    uint32_t first = g_dirty_guards.text_ref_lo >> 12, last = (g_dirty_guards.text_ref_hi - 1) >> 12;
    uint32_t lo = word * 32, hi = lo + 31;
    if (last < lo || first > hi) return 0;
    uint32_t from = first > lo ? first - lo : 0, to = last < hi ? last - lo : 31;
    return (0xFFFFFFFFu >> (31 - to)) & (0xFFFFFFFFu << from);
}
inline uint32_t psx_store_slow_pages_expected(uint32_t word) {
    return g_dirty_marks.exec_page[word] | g_dirty_guards.overlay_watch[word] | psx_store_slow_text_pages(word) |
           psx_store_slow_fixed_pages(word);
}

// The map entry for a store to `address` as the mode word, the address and the bitmap say it
// should be: 1 only in the main-RAM window (psx_page_map_in_window), on a page not slow.
inline uint8_t psx_store_fast_expected(uint32_t address) {
    if (g_psx_store_slow || !psx_page_map_in_window(address)) return 0;
    uint32_t page = (address & g_psx_ram_mask) >> 12;
    return (g_psx_store_slow_pages[page >> 5] >> (page & 31)) & 1u ? 0 : 1;
}

inline void psx_set_overlay_flush_pending_cycles(void (*fn)(void)) {
    g_overlay_flush_pending_cycles = fn;
    psx_store_slow_mark(PSX_STORE_SLOW_OVERLAY_FLUSH, fn != nullptr);
}
inline void psx_set_ls_mode(int mode) {
    g_ls_mode = mode;
    psx_store_slow_mark(PSX_STORE_SLOW_LS_MODE, mode != 0);
    psx_load_fast_maps_refresh();
    psx_hot_flag_mark(&g_psx_span_slow, PSX_SPAN_SLOW_LS_MODE, mode != 0);
}
inline void psx_set_ds_recording(int on) {
    g_ds_recording = on;
    psx_store_slow_mark(PSX_STORE_SLOW_DS_RECORDING, on != 0);
    psx_load_fast_maps_refresh();
    psx_hot_flag_mark(&g_psx_span_slow, PSX_SPAN_SLOW_DS_RECORDING, on != 0);
}
inline void psx_set_render_pass_active(uint32_t on) {
    g_psx_render_pass_active = on;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, on != 0);
}
inline void psx_set_track_last_store(int on) {
    g_last_store.track = on;
    psx_store_slow_mark(PSX_STORE_SLOW_TRACK_LAST, on != 0);
}
inline void psx_set_dma_exec_depth(int32_t depth) {
    g_dma_exec_depth = depth;
    psx_store_slow_mark(PSX_STORE_SLOW_DMA, depth != 0);
    psx_hot_flag_mark(&g_psx_span_slow, PSX_SPAN_SLOW_DMA, depth != 0);
}
inline void psx_set_host_store_depth(int depth) {
    g_host_store_depth = depth;
    psx_store_slow_mark(PSX_STORE_SLOW_HOST, depth != 0);
}
inline void psx_set_parity_trace_active(int on) {
    g_parity_trace_active = on;
    psx_store_slow_mark(PSX_STORE_SLOW_PARITY_TRACE, on != 0);
}
inline void psx_set_card_data_writes_watch(int on) {
    g_card_data_writes_watch = on;
    psx_store_slow_mark(PSX_STORE_SLOW_CARD_WATCH, on != 0);
}
