// Neutral stand-in for the SPU until it exists: reads 0, writes ignored, IRQ enable clear.
#include "spu.h"

uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
uint16_t spu_ctrl_read(void) { return 0; }
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) { return 0; }
void audio_trace_event(uint32_t, uint32_t, uint32_t) {}
