// Render passes re-run guest drawing code; these are the bus's hooks into them.
#pragma once
#include <cstdint>

#include "cpu_state.h"

struct RenderPassMemoryContext {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;   // 1024
    int isolated;
    void (*register_store)(uint32_t phys, uint32_t value, int width);
};

// Clears the projection histories render passes captured (after a state load).
void psx_projection_reset_session(void);

extern "C" {
int render_pass_mmio_read_allowed(uint32_t phys, int width);
// -1 when handled, else the drop class 0 SPU, 1 CD-ROM, 2 root counters, 3 other DMA,
// 4 GPU bad width or refused GP1, 5 anything else.
int render_pass_store_to(RenderPassMemoryContext *context, uint32_t address, uint32_t value, int width);
}

// Set while a render pass captures or replays projections: called before each RTPS/RTPT, may
// rewrite control words 0-7 for that command and returns non-zero when they must be put back.
extern int (*g_psx_projection_command)(CPUState *cpu, uint32_t instruction);
