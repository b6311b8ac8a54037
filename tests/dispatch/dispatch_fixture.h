// Shared set-up of the dispatch tests: a zeroed machine with synthetic tables, RAM and ROM.
#pragma once
#include <cstdint>
#include <vector>

#include "cpu_state.h"
#include "psx_generated.h"

// Zeroes RAM, loads an empty ROM, resets clock, interrupts, icache and the dispatcher's
// counters, forgets cached switches, and prepares cpu with the bus callbacks.
void fixture_reset_machine(CPUState *cpu);
void fixture_ram_word(uint32_t address, uint32_t value);
uint32_t fixture_ram_read(uint32_t address);
// Writes words into the ROM image (address is any form of 0x1FCxxxxx) and reloads it.
void fixture_rom_words(uint32_t address, const std::vector<uint32_t> &words);
// Installs the current TCB cell (0x108) and a table at base of count entries.
void fixture_tcb_table(uint32_t base, uint32_t count, uint32_t current);
