// The console-exact VRAM: 1024 x 512 pixels of 16 bits, row-major, zero at power-on.
// Bit 15 is the mask bit; red bits 0-4, green 5-9, blue 10-14.
#pragma once
#include <cstdint>

enum { PSX_VRAM_WIDTH = 1024, PSX_VRAM_HEIGHT = 512 };

extern uint16_t vram[PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT];
