// Guest load and store entry points: the CPUState callbacks, host stores and peeks. Each front
// lets record/replay, data shards, render passes and the overlay cycle flush act first.
#include "psx_loadstore.h"

#include <cassert>

#include "dma.h"
#include "psx_bus_internal.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_page_maps.h"
#include "psx_ram_store_fast.h"
#include "psx_trace_facts.h"

static uint64_t g_render_pass_dropped_writes[6];

namespace {
int s_ls_op_active = 0;

template <int W>
inline uint32_t read_direct(uint32_t address) {
    if (W == 4 && address == PSX_CACHE_CTRL_ADDR) return g_bus_ctrl.cache;
    if (address > 0xBFFFFFFFu) {
        g_bus_counts.kseg2_ignored_reads++;
        return 0;
    }
    uint32_t p = address & 0x1FFFFFFF;
    if ((p & 0x1F800000) == 0) {
        uint32_t off = p & g_psx_ram_mask;
        uint32_t v = bus_load(g_bus_ram + off, W);
        if (W == 4 && g_ram_read_watch_active && g_psx_hooks.trace.ram_read_watch) g_psx_hooks.trace.ram_read_watch(off, v);
        return v;
    }
    return bus_read_other(p, W);
}

// The full read front: replay, data shards and recording, then the direct read.
template <int W>
__attribute__((noinline)) uint32_t read_front(uint32_t address) {
    if (g_ls_mode == 2) return ls_read_hook(address, W, 0) & bus_width_mask(W);
    if (W != 1 && g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception()) ds_note_read(address, W);
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
        s_ls_op_active = 1;
        uint32_t v = read_direct<W>(address);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) ls_read_hook(address, W, v);
        return v;
    }
    return read_direct<W>(address);
}

// The read callbacks: a read in the main-RAM window with no mode in force (and, for words, no
// read watch) is the load itself; anything else, the KUSEG aliases above 0x1FFFFFFF included,
// takes the full front. One byte of the load map answers for modes and window (psx_page_maps.h).
template <int W>
__attribute__((always_inline)) inline uint32_t read_entry(uint32_t address) {
    const uint8_t *map = W == 4 ? g_psx_load_word_fast_map : g_psx_load_fast_map;
    assert(map[address >> 12] == psx_load_fast_expected(address, W));
    if (__builtin_expect(map[address >> 12] == 0, 0)) return read_front<W>(address);
    // The window lies below 0x800000 after the mask: physical address and mirror in one.
    return bus_load(g_bus_ram + (address & g_psx_ram_mask), W);
}

template <int W>
inline void raw_write(uint32_t address, uint32_t value) {
    if (W == 4) psx_write_word_raw(address, value);
    else if (W == 2) psx_write_half_raw(address, value);
    else psx_write_byte_raw(address, value);
}

// The write front's full sequence: the store modes, then the raw write (the value is already
// cut to the width).
template <int W>
__attribute__((noinline)) void write_front_modes(uint32_t address, uint32_t value) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store(address, value, W);
        return;
    }
    if (g_ls_mode == 2) {
        ls_write_hook(address, W, value);
        return;
    }
    if (W != 1 && g_ds_recording) {
        if (g_dma_exec_depth > 0) ds_note_dma_write();
        else if (!psx_get_in_exception()) ds_note_write(address, W);
    }
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
        if (!psx_get_in_exception()) ls_write_hook(address, W, value);
        s_ls_op_active = 1;
        raw_write<W>(address, value);
        s_ls_op_active = 0;
        return;
    }
    raw_write<W>(address, value);
}

// The write front. No store mode (so no DMA or host store either) and the cache not isolated: a
// store to the I/O registers is what the raw write makes of it, the count and the register
// write, with no frame of its own on the way.
template <int W>
__attribute__((noinline)) void write_front(uint32_t address, uint32_t value) {
    assert(g_psx_store_slow == psx_store_slow_expected());
    if (__builtin_expect(g_psx_store_slow == 0, 1) && address <= 0xBFFFFFFFu &&
        (address & 0x1FFFFFFFu) - PSX_IO_BASE < PSX_IO_END - PSX_IO_BASE && !(*g_bus_sr_ptr & 0x10000u)) {
        g_guest_store_count++;
        bus_io_write(address & 0x1FFFFFFFu, value, W);
        return;
    }
    write_front_modes<W>(address, value);
}

inline bool in_used(uint32_t off, uint32_t len, uint32_t used) { return off < used && used - off >= len; }

// The write callbacks: the common RAM store inline, everything else through the full front.
template <int W>
__attribute__((always_inline)) inline void write_entry(uint32_t address, uint32_t value) {
    value &= bus_width_mask(W);
    if (__builtin_expect(bus_ram_store_fast<W>(address, value), 1)) return;
    write_front<W>(address, value);
}
}  // namespace

// The six callbacks start on a cache line each, so that their inline paths never straddle two.
#define PSX_CALLBACK __attribute__((aligned(64)))
PSX_CALLBACK uint32_t psx_read_word(uint32_t address) { return read_entry<4>(address); }
PSX_CALLBACK uint32_t psx_read_half(uint32_t address) { return read_entry<2>(address); }
PSX_CALLBACK uint32_t psx_read_byte(uint32_t address) { return read_entry<1>(address); }
PSX_CALLBACK void psx_write_word(uint32_t address, uint32_t value) { write_entry<4>(address, value); }
PSX_CALLBACK void psx_write_half(uint32_t address, uint32_t value) { write_entry<2>(address, value); }
PSX_CALLBACK void psx_write_byte(uint32_t address, uint32_t value) { write_entry<1>(address, value); }
#undef PSX_CALLBACK

void psx_host_write_word(uint32_t address, uint32_t value) {
    psx_set_host_store_depth(g_host_store_depth + 1);
    write_front<4>(address, value);
    psx_set_host_store_depth(g_host_store_depth - 1);
}

// Kept for the widescreen engine's 2D background streaming.
void psx_host_write_half(uint32_t address, uint32_t value) {
    psx_set_host_store_depth(g_host_store_depth + 1);
    write_front<2>(address, value & 0xFFFFu);
    psx_set_host_store_depth(g_host_store_depth - 1);
}

void psx_host_write_byte(uint32_t address, uint32_t value) {
    psx_set_host_store_depth(g_host_store_depth + 1);
    write_front<1>(address, value & 0xFFu);
    psx_set_host_store_depth(g_host_store_depth - 1);
}

int psx_peek_word(uint32_t address, uint32_t *out) {
    if (address > 0xBFFFFFFFu || (address & 3u)) return 0;
    uint32_t p = address & 0x1FFFFFFF;
    uint32_t v;
    if ((p & 0x1F800000) == 0 && (p & g_psx_ram_mask) <= g_psx_ram_size - 4) {
        v = bus_load(g_bus_ram + (p & g_psx_ram_mask), 4);
    } else if (p >= PSX_SCRATCHPAD_BASE && p <= PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE - 4) {
        v = bus_load(g_bus_scratchpad + (p - PSX_SCRATCHPAD_BASE), 4);
    } else if (p >= PSX_BIOS_BASE && p <= PSX_BIOS_BASE + PSX_BIOS_SIZE - 4) {
        v = bus_load(g_bus_bios_rom + (p - PSX_BIOS_BASE), 4);
    } else {
        return 0;
    }
    if (out) *out = v;
    return 1;
}

uint32_t psx_peek_word_untraced(uint32_t address) {
    if (address == PSX_CACHE_CTRL_ADDR) return g_bus_ctrl.cache;
    if (address > 0xBFFFFFFFu) {
        g_bus_counts.kseg2_ignored_reads++;
        return 0;
    }
    return psx_read_word_raw(address);
}

int render_pass_store(uint32_t address, uint32_t value, int width) {
    uint32_t len = (uint32_t)width;
    if (address <= 0xBFFFFFFFu) {
        uint32_t p = address & 0x1FFFFFFF;
        if ((p & 0x1F800000) != 0 && p >= g_psx_ram_size) {
            uint8_t *base = nullptr;
            uint32_t first_bit = 0, off = 0;
            if (p >= PSX_MOD_GPU_DMA_PHYS && p < 0x01000000 && in_used(p - PSX_MOD_GPU_DMA_PHYS, len, g_mod_arenas.gpu_dma_memory_used)) {
                base = g_mod_arenas.gpu_dma_memory;
                first_bit = PSX_RP_MOD_GPU_DMA_FIRST_BIT;
                off = p - PSX_MOD_GPU_DMA_PHYS;
            } else if (p >= PSX_MOD_MEMORY_PHYS && p < PSX_SCRATCHPAD_BASE && in_used(p - PSX_MOD_MEMORY_PHYS, len, g_mod_arenas.memory_used)) {
                base = g_mod_arenas.memory;
                off = p - PSX_MOD_MEMORY_PHYS;
            }
            if (base) {
                if (!rp_mod_journal(base, first_bit, off, len)) return 0;
                bus_store(base + off, value, width);
                return -1;
            }
        }
    }
    int isolated = (*g_bus_sr_ptr & 0x10000u) && !g_dma_exec_depth && !g_host_store_depth;
    if (isolated) {
        if (g_ls_mode == 1) ls_shadow_record_unreplayable();
        psx_icache_isc_store(g_bus_ctrl.cache, address, value);
        if ((g_bus_ctrl.cache & 0x81u) == 0x80u)
            for (int i = 0; i < width; i++) g_bus_scratchpad[(address + (uint32_t)i) & 0x3FF] = (uint8_t)(value >> (8 * i));
    }
    RenderPassMemoryContext ctx{g_bus_ram, g_psx_ram_size, g_bus_scratchpad, PSX_SCRATCHPAD_SIZE, isolated, render_pass_mmio_write};
    int r = g_psx_hooks.render_pass.store_to ? g_psx_hooks.render_pass.store_to(&ctx, address, value, width) : 5;
    if (r >= 0 && r < 6) g_render_pass_dropped_writes[r]++;
    // The pass writes RAM behind the store sequence: code the interpreter decoded from the
    // page is dropped as a store would drop it (a word at the last bytes wraps to the start).
    if (r < 0 && !isolated && address <= 0xBFFFFFFFu && (address & 0x1F800000) == 0) {
        const uint32_t off = address & (g_psx_ram_size - 1);
        memory_note_direct_write(off, len);
        if (off + len > g_psx_ram_size) memory_note_direct_write(0, off + len - g_psx_ram_size);
    }
    return r;
}

void psx_bus_render_pass_dropped(uint64_t out[6]) {
    for (int i = 0; i < 6; i++) out[i] = g_render_pass_dropped_writes[i];
}

void psx_bus_render_pass_dropped_reset(void) {
    for (uint64_t &n : g_render_pass_dropped_writes) n = 0;
}
