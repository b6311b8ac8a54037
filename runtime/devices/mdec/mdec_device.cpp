// The MDEC's entry in the machine's device table: its two ports, DMA channels 0 and 1 and
// its snapshot section.
#include "mdec.h"
#include "psx_log.h"
#include "psx_snapshot_sections.h"

namespace {

constexpr uint32_t kBase = 0x1F801820;

// Full-width accesses answer only at the two register addresses. A narrow load takes its lanes
// of one full read; a narrow store passes only its own bits (the others are 0).
uint32_t io_read(uint32_t phys, int width) {
    if (width == 4) return (phys == kBase || phys == kBase + 4) ? mdec_read(phys) : psx_bus_open_read();
    return mdec_read(phys & ~3u) >> psx_io_shift(phys, width);
}

void io_write(uint32_t phys, uint32_t value, int width) {
    if (width == 4) {
        if (phys == kBase || phys == kBase + 4) mdec_write(phys, value);
        else psx_bus_open_write();
        return;
    }
    mdec_write(phys & ~3u, (value & psx_io_width_mask(width)) << psx_io_shift(phys, width));
}

size_t snapshot_size(void) { return mdec_snapshot_bytes(); }

int snapshot_write(uint8_t *out, size_t size) {
    const uint32_t want = mdec_snapshot_bytes();
    if (!want || size != want) return 0;
    return mdec_snapshot_write(out);
}

int snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (size > 0xFFFFFFFFu) return psx_fail(err, err_size, "mdec: snapshot: %zu bytes is too large", size);
    return mdec_snapshot_validate(in, (uint32_t)size, err, err_size);
}

int snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (size > 0xFFFFFFFFu) return psx_fail(err, err_size, "mdec: snapshot: %zu bytes is too large", size);
    return mdec_snapshot_read(in, (uint32_t)size, err, err_size);
}

}  // namespace

extern "C" const PsxDevice g_mdec_device = {
    .name = "mdec",
    .reset = mdec_init,
    .io_base = kBase,
    .io_size = 8,
    .io_read = io_read,
    .io_write = io_write,
    .cycles_to_event = nullptr,
    .cycles_to_irq = nullptr,
    .cycles_to_observable = nullptr,
    .advance = nullptr,
    .dma = {{.channel = 0, .to_device_ready = mdec_dma_write_ready, .to_device_word = mdec_dma_write_word,
             .to_device_words = mdec_dma_write_words, .from_device_ready = nullptr, .from_device_word = nullptr,
             .unit_words = nullptr, .to_device_source = nullptr, .unit_position = nullptr,
             .transfer_start = mdec_debug_dma_in_start, .transfer_end = mdec_debug_dma_in_end},
            {.channel = 1, .to_device_ready = nullptr, .to_device_word = nullptr, .to_device_words = nullptr,
             .from_device_ready = mdec_dma_read_ready, .from_device_word = mdec_dma_read_word,
             .unit_words = nullptr, .to_device_source = nullptr, .unit_position = nullptr,
             .transfer_start = mdec_debug_dma_out_start, .transfer_end = mdec_debug_dma_out_end}},
    .snapshot = {snapshot_size, snapshot_write, snapshot_validate, snapshot_read},
    .section_id = BS_MDEC,
};
