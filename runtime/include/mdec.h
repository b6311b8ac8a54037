// MDEC picture decoder: data port 0x1F801820 and control/status 0x1F801824.
#pragma once
#include <cstdint>

extern "C" {
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
}
