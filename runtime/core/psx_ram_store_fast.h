// The common guest store into main RAM, inline in the write callbacks (psx_loadstore.cpp).
//
// It covers only the case in which the full write front and the RAM store sequence
// (psx_ram_store.cpp) reduce to "count the store, write the bytes": no overlay cycle flush,
// render pass, load/store shadow, data-shard capture, last-store tracking, isolated cache,
// DMA or host store, store watcher or reference text; an address in the main-RAM window above
// the kernel area, not a word the filters or the store log look at, on a page that neither
// the interpreter has run nor the overlay watch covers. In every other case it returns false
// without side effects and the caller runs the full sequence.
//
// The mode flags are owned and written by many modules, so they are tested here one by one,
// folded into one value and one branch.
#pragma once
#include <cstdint>

#include "debug_server.h"
#include "dirty_ram.h"
#include "dma.h"
#include "interp_diag.h"
#include "overlay_loader.h"
#include "psx_bus_internal.h"
#include "psx_cycle_freeze.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"

template <int W>
__attribute__((always_inline)) inline bool bus_ram_store_fast(uint32_t address, uint32_t value) {
    uintptr_t modes = (uintptr_t)g_overlay_flush_pending_cycles | (uintptr_t)text_ref_image;
    modes |= (uint32_t)g_ls_mode | (uint32_t)g_ds_recording | g_psx_render_pass_active |
             (uint32_t)g_psx_track_last_store | (uint32_t)g_dma_exec_depth | (uint32_t)g_host_store_depth |
             (uint32_t)g_parity_trace_active | (uint32_t)g_card_data_writes_watch;
    modes |= *g_bus_sr_ptr & 0x10000u;  // isolated cache (the pointer is never null)
    if (__builtin_expect(modes != 0, 0)) return false;
    // KSEG2 (cache control included) and everything outside the 8 MiB RAM window.
    if (__builtin_expect(address >= 0xC0000000u, 0) || __builtin_expect((address & 0x1F800000u) != 0, 0)) return false;
    uint32_t p = address & g_psx_ram_mask;  // the mask is below 0x800000: physical and mirror in one
    if (__builtin_expect(p <= 0xFFFF, 0)) return false;
    // Above the kernel area a word store can only be filtered when it stores 0x2000 from the
    // card-event site; the value is in a register, so the pc is loaded only for that value.
    if (W == 4 && __builtin_expect(p == 0x79D44 || (value == 0x00002000 && g_debug_last_store_pc == 0x00001CE4), 0))
        return false;
    // No test against g_psx_ram_size: the bitmaps cover all 8 MiB, and past the RAM size the
    // full sequence skips them and stores just the same, so either way the outcome is one store.
    uint32_t word = p >> 17, bit = 1u << ((p >> 12) & 31);
    if (__builtin_expect((g_dirty_ram_exec_page_bitmap[word] | overlay_watch_bitmap[word]) & bit, 0)) return false;
    g_guest_store_count++;
    bus_store(g_bus_ram + p, value, W);
    return true;
}
