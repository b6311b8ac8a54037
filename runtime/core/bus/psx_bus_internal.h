// The bus room's storage and small inline helpers, shared by the bus, the store path and the
// entry points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "psx_memory.h"

extern uint8_t g_bus_scratchpad[PSX_SCRATCHPAD_SIZE];
extern uint32_t *g_bus_sr_ptr;  // never null: a zero word while no context exists

static inline uint32_t bus_load(const uint8_t *p, int width) {
    if (width == 4) { uint32_t v; std::memcpy(&v, p, 4); return v; }
    if (width == 2) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    return *p;
}

static inline void bus_store(uint8_t *p, uint32_t value, int width) {
    if (width == 4) { std::memcpy(p, &value, 4); return; }
    if (width == 2) { uint16_t v = (uint16_t)value; std::memcpy(p, &v, 2); return; }
    *p = (uint8_t)value;
}

static inline uint32_t bus_width_mask(int width) {
    return width == 4 ? 0xFFFFFFFFu : (width == 2 ? 0xFFFFu : 0xFFu);
}

// Non-RAM part of the read decoder (physical address, main-RAM window excluded).
uint32_t bus_read_other(uint32_t phys, int width);
// I/O read and write of any width (physical address inside the I/O window).
uint32_t bus_io_read(uint32_t phys, int width);
void bus_io_write(uint32_t phys, uint32_t value, int width);
