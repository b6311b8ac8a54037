// Guest load and store entry points: the six CPUState memory callbacks, host stores made on
// the guest's behalf, and side-effect-free peeks. All sit in front of the raw decoders.
#pragma once
#include <cstdint>

extern "C" {

extern int g_host_store_depth;        // above 0 while a host store runs
extern uint64_t g_guest_store_count;  // every raw store
// The last guest store, recorded while track is on (idle skip's store-counter loops read it).
struct PsxLastStore {
    int track;       // switch, written through psx_set_track_last_store (psx_store_slow.h)
    uint32_t addr;   // 0xFFFFFFFF after a half or byte store
    uint32_t val;
};
extern PsxLastStore g_last_store;

// One logged word store to 0x80079D44 ("d44"), with the DMA context it happened in.
struct D44StoreEntry {
    uint64_t seq;
    uint32_t value;
    uint32_t before;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
};
extern uint64_t g_d44_seq;
// The 32-slot ring of those stores; entry seq sits in slot seq & 31.
const D44StoreEntry *psx_d44_ring(void);

uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);

// Aligned word of main RAM, scratchpad or ROM; 1 when read. Nothing counted or traced.
int psx_peek_word(uint32_t address, uint32_t *out);
// Word of any mapped address without recording or replay (reaches devices).
uint32_t psx_peek_word_untraced(uint32_t address);

// Store path while a render pass is active: -1 handled, else the drop class, 0 refused.
int render_pass_store(uint32_t address, uint32_t value, int width);
// The stores passes dropped, by drop class (0 SPU .. 5 anything else), and their reset.
void psx_bus_render_pass_dropped(uint64_t out[6]);
void psx_bus_render_pass_dropped_reset(void);

}  // extern "C"
