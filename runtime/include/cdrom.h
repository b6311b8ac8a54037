// CD-ROM controller: registers 0x1F801800-0x1F801803 and scheduler timing.
#pragma once
#include <cstdint>

extern "C" {
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
uint32_t cdrom_cycles_to_irq(uint32_t irq_mask);
void cdrom_advance(uint32_t cycles);
}
