// Sound processing unit: 16-bit registers 0x1F801C00-0x1F801FFF.
#pragma once
#include <cstdint>

extern "C" {
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint16_t spu_ctrl_read(void);
}
