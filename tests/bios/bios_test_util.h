// Fixtures of the BIOS tests: images with a chosen CRC-32 and a RAM-backed guest bus.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpu_state.h"

// size bytes (a fill pattern from seed) whose last four bytes make the CRC-32 equal crc.
std::vector<uint8_t> bios_test_image_with_crc(size_t size, uint32_t crc, uint32_t seed);
std::string bios_test_as_string(const std::vector<uint8_t> &bytes);

// Makes a FIFO at path and runs fn on it: 1 when fn came back only after a writer opened the FIFO
// (a writer opens it when fn has not come back within 10 s, so that a reader stuck in open()
// ends instead of hanging the test), 0 when it came back without one, -1 when there is no FIFO.
int bios_test_fifo_needed_a_writer(const std::string &path, const std::function<void()> &fn);

// 2 MiB of guest RAM behind the CPU context's word callbacks (any segment, mirrored).
struct BiosTestBus {
    static std::vector<uint8_t> ram;
    static uint32_t read_word(uint32_t address);
    static void write_word(uint32_t address, uint32_t value);
    static void attach(CPUState *cpu);   // zeroes the context and RAM
    static void poke(uint32_t address, uint32_t value) { write_word(address, value); }
    static uint32_t peek(uint32_t address) { return read_word(address); }
};
