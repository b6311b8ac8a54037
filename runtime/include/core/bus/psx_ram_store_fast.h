// The common guest store into main RAM, inline in the write callbacks (psx_loadstore.cpp), in
// the interpreter's decoded runs and in translated code, wherever the CPU's write callback is
// the bus's own.
//
// It covers only the case in which the full write front and the RAM store sequence
// (psx_ram_store.cpp) reduce to "count the store, write the bytes": no overlay cycle flush,
// render pass, load/store shadow, data-shard capture, last-store tracking, isolated cache,
// DMA or host store or store watcher; an address in the main-RAM window at 0x00000000,
// 0x80000000 or 0xA0000000 on a page outside g_psx_store_slow_pages (kernel area, the logged
// word's page, pages the interpreter has run, the overlay watch covers or reference text holds), not a
// word the filters look at. In every other case it returns false without side effects and the caller
// runs the full sequence.
//
// Modes, window and page bitmap are one byte load: g_psx_store_fast_map (psx_store_slow.h) is
// the all-zero table while any mode is on. The isolated-cache bit of the status register is
// written by guest code and is tested on its own.
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>

#include "dirty_ram.h"
#include "dma.h"
#include "interp_diag.h"
#include "psx_cycle_freeze.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_ls_shadow.h"
#include "psx_store_slow.h"
#include "psx_trace_facts.h"

// The status-register pointer of the bus (psx_memory.cpp; main RAM is in psx_memory.h).
extern uint32_t *g_bus_sr_ptr;

// The pc of the one store the filters look at elsewhere: the card-event site's word store of
// 0x2000.
constexpr uint32_t kBusCardEventStorePc = 0x00001CE4;

// The bytes of a store that every test has let through (mask: g_psx_ram_mask).
template <int W>
__attribute__((always_inline)) inline void bus_ram_store_bytes(uint32_t address, uint32_t value, uint32_t mask) {
    // The map only lets the RAM window through, and the mask is below 0x800000: physical
    // address and mirror in one. The mask is RAM size - 1, so the offset is inside RAM.
    uint8_t *p = g_bus_ram + (address & mask);
    if (W == 4) std::memcpy(p, &value, 4);
    else if (W == 2) { uint16_t v = (uint16_t)value; std::memcpy(p, &v, 2); }
    else *p = (uint8_t)value;
}

template <int W>
__attribute__((always_inline)) inline bool bus_ram_store_fast(uint32_t address, uint32_t value) {
    assert(g_psx_store_slow == psx_store_slow_expected());
    assert(g_psx_store_fast_map[address >> 12] == psx_store_fast_expected(address));
    assert(g_psx_store_slow_pages[(address & g_psx_ram_mask) >> 17] ==
           psx_store_slow_pages_expected((address & g_psx_ram_mask) >> 17));
    if (__builtin_expect(g_psx_store_fast_map[address >> 12] == 0, 0)) return false;
    if (__builtin_expect(*g_bus_sr_ptr & 0x10000u, 0)) return false;  // isolated cache (the pointer is never null)
    // Elsewhere a word store can only be filtered when it stores 0x2000 from the card-event
    // site; the value is in a register, so the pc is loaded only for that value.
    if (W == 4 && __builtin_expect(value == 0x00002000 && g_debug_last_store_pc == kBusCardEventStorePc, 0)) return false;
    g_guest_store_count++;
    bus_ram_store_bytes<W>(address, value, g_psx_ram_mask);
    return true;
}

// bus_ram_store_fast for a caller that has found the isolated-cache bit clear, whose store is
// not the card-event site's, and that holds g_psx_store_fast_map and g_psx_ram_mask (map, mask):
// the page test and the bytes. The caller counts the store in g_guest_store_count before
// anything reads the count.
template <int W>
__attribute__((always_inline)) inline bool bus_ram_store_fast_uncounted(const uint8_t *map, uint32_t mask,
                                                                        uint32_t address, uint32_t value) {
    assert(map == g_psx_store_fast_map && mask == g_psx_ram_mask && !(*g_bus_sr_ptr & 0x10000u));
    assert(map[address >> 12] == psx_store_fast_expected(address));
    if (__builtin_expect(map[address >> 12] == 0, 0)) return false;
    bus_ram_store_bytes<W>(address, value, mask);
    return true;
}

// N word stores to the consecutive words from address, from the guest pcs given, as N
// bus_ram_store_fast<4> in turn make them (g_debug_last_store_pc aside): all, or none when one
// would not be fast or the words wrap past the end of RAM.
template <int N>
__attribute__((always_inline)) inline bool bus_ram_store_fast_words(uint32_t address, const uint32_t *pcs,
                                                                    const uint32_t *values) {
    static_assert(N > 1 && N <= 1024);
    const uint32_t last = address + 4 * (N - 1);
    if (__builtin_expect(g_psx_store_fast_map[address >> 12] == 0 || g_psx_store_fast_map[last >> 12] == 0, 0)) return false;
    if (__builtin_expect(*g_bus_sr_ptr & 0x10000u, 0)) return false;
    for (int k = 0; k < N; k++)   // folds away for constant pcs
        if (pcs[k] == kBusCardEventStorePc && __builtin_expect(values[k] == 0x00002000, 0)) return false;
    const uint32_t off = address & g_psx_ram_mask;
    if (__builtin_expect(off > g_psx_ram_mask - (4 * N - 1), 0)) return false;
    g_guest_store_count += N;
    std::memcpy(g_bus_ram + off, values, 4 * N);
    return true;
}
