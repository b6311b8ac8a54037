#include "gpu_vram.h"

uint16_t vram[PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT];
