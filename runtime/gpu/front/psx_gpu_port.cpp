// The GPU as the bus and DMA channel 2 see it: GP0/GPUREAD at 0x1F801810, GP1/GPUSTAT at
// 0x1F801814 (word accesses only), and the attribution of stored GP0 words to their packet.
#include <cstring>

#include "cpu_state.h"
#include "gpu.h"
#include "psx_trace_facts.h"
#include "ws_engine.h"
#include "psx_device.h"
#include "psx_log.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_snapshot_sections.h"

namespace {

uint32_t word_at(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// GP0 words stored by the SCPH-1001 shell are attributed to the packet in guest memory.
uint32_t gp0_source(void) {
    if (!debug_cpu_ptr || g_debug_last_store_pc != 0x80050B1C || !memory_bios_is_scph1001())
        return 0x1F801810;
    if (word_at(memory_get_ram_ptr() + 0x50B1C) != word_at(memory_get_bios_ptr() + 0x38B1C)) return 0x1F801810;
    uint32_t src = (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFFFC;
    uint32_t off = src - PSX_MOD_GPU_DMA_PHYS;
    if (src >= PSX_MOD_GPU_DMA_PHYS && off < g_mod_arenas.gpu_dma_memory_used && g_mod_arenas.gpu_dma_memory_used - off >= 4) return src;
    return src & g_psx_ram_mask & 0x7FFFFF;
}

uint32_t io_read(uint32_t p, int width) {
    if (width != 4) return psx_bus_open_read();
    if (p == 0x1F801810) return gpu_read_gpuread();
    if (p == 0x1F801814) return gpu_read_gpustat();
    return psx_bus_open_read();
}

void io_write(uint32_t p, uint32_t v, int width) {
    if (width == 4 && p == 0x1F801810) {
        gpu_set_gp0_source(gp0_source());
        gpu_write_gp0(v);
    } else if (width == 4 && p == 0x1F801814) {
        gpu_write_gp1(v);
    } else {
        psx_bus_open_write();
    }
}

size_t snapshot_size(void) { return gpu_snapshot_bytes(); }
int snapshot_write(uint8_t *out, size_t size) { return out && size == gpu_snapshot_bytes() && gpu_snapshot_write(out); }
int snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (size > 0xFFFFFFFFu) return psx_fail(err, err_size, "gpu: snapshot of %zu bytes is too large", size);
    return gpu_snapshot_check(in, (uint32_t)size, err, err_size);
}
int snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!snapshot_validate(in, size, err, err_size)) return 0;
    return gpu_snapshot_read(in, (uint32_t)size);
}

// Channel 2's linked-list walk as the front end and the widescreen engine follow it.
void walk_begin(uint32_t list_start, int32_t rank, int resumed) {
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(list_start);
    if (resumed) gpu_ws_restore_linked_list_rank(rank);
    else gpu_timeline_note(4, list_start, 0);
}
void walk_header(uint32_t address, uint32_t header) { gpu_ws_validate_linked_list_header(address, header); }
void walk_node(uint32_t address, uint32_t words) {
    gpu_ws_validate_linked_list_node(address, words);
    gpu_set_gp0_linked_list_node(address, words);
}
void walk_end(int completed, uint32_t nodes, uint32_t words) {
    if (completed) gpu_timeline_note(5, nodes, words);
    gpu_ws_end_linked_list();
}
}  // namespace

const PsxDeviceListWalk g_gpu_list_walk = {walk_begin, walk_header, walk_node, walk_end};

const PsxDevice g_gpu_device = {
    .name = "gpu", .reset = gpu_init, .io_base = 0x1F801810, .io_size = 8, .io_read = io_read, .io_write = io_write,
    .cycles_to_event = nullptr, .cycles_to_irq = nullptr, .cycles_to_observable = nullptr, .advance = nullptr,
    .dma = {{.channel = 2, .to_device_ready = nullptr, .to_device_word = gpu_write_gp0, .to_device_words = nullptr,
             .from_device_ready = nullptr, .from_device_word = gpu_read_gpuread, .unit_words = nullptr,
             .to_device_source = gpu_set_gp0_source, .unit_position = nullptr, .transfer_start = nullptr,
             .transfer_end = nullptr, .list_walk = &g_gpu_list_walk},
            {.channel = -1}},
    .snapshot = {snapshot_size, snapshot_write, snapshot_validate, snapshot_read},
    .vblank = gpu_vblank_tick, .deferred_flush = gpu_vblank_flush_present,
    .deferred_drop = gpu_vblank_clear_deferred_present, .deferred_waiting = gpu_vblank_present_pending,
    .section_id = BS_GPU, .sections = g_gpu_snapshot_sections, .section_count = PSX_GPU_SNAPSHOT_SECTIONS,
};
