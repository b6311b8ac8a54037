// DMA channel 2 in linked-list mode: a walker that steps through an ordering table in guest
// time (one cycle per word read, headers included), the CPU hold that keeps the guest inside
// the CHCR2 write until the list is sent, host draw ranges for lists built in the mod GPU-DMA
// arena, and the walk statistics.
//
// A node is a header word (bits 24-31 payload word count, bits 0-23 next header, 0xFFFFFF =
// end) followed by its payload words.
#pragma once
#include <cstdint>

#include "dma.h"

enum : uint32_t {
    DMA_GPU_LL_END = 0xFFFFFF,
    DMA_GPU_LL_NODE_BUDGET = 0x40000,
    DMA_GPU_LL_PHASE_HEADER = 1, DMA_GPU_LL_PHASE_BEGIN = 2, DMA_GPU_LL_PHASE_PAYLOAD = 3,
};

struct DmaGpuLinkedList {
    uint8_t active;
    uint8_t phase;
    uint8_t emit;          // payload words of the current node are passed on
    uint8_t stopped;       // the walk ended abnormally
    uint32_t list_start;
    uint32_t node_address;
    uint32_t next;         // 24 bits
    uint32_t node_words;
    uint32_t words_done;
    uint32_t countdown;    // cycles before the next step
    uint32_t nodes;
    uint32_t node_budget;
    uint32_t words_read;   // headers included
    int32_t rank;          // header-only nodes passed minus one
};

// Callbacks of a walk; only read_word is required.
struct DmaGpuLlOps {
    uint32_t (*resolve_address)(void *context, uint32_t address);
    uint32_t (*read_word)(void *context, uint32_t address);
    void (*observe_header)(void *context, uint32_t address, uint32_t header);
    int (*begin_node)(void *context, uint32_t address, uint32_t word_count);   // nonzero: emit payload
    void (*emit_word)(void *context, uint32_t address, uint32_t word);
    void (*complete)(void *context, int stopped);
};

extern "C" {

// The generic walker.
void dma_gpu_ll_start(DmaGpuLinkedList *state, uint32_t address, uint32_t budget);
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList *state);
void dma_gpu_ll_advance(DmaGpuLinkedList *state, uint32_t cycles, const DmaGpuLlOps *ops, void *context);

// Host draw range index (0 or 1) over the used mod GPU-DMA arena; length 0 clears it.
int psx_mod_set_host_gpu_draw_range(uint32_t index, uint32_t address, uint32_t byte_length);

}  // extern "C"
