// Test fixtures of the interpreter tests: guest code assembled from source at test time, and
// a machine (bus, clock, interrupts, CPU context) with a recording bus front.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cpu_state.h"

// Assembles MIPS R3000 source (`.set noreorder`, `.set noat` already given) placed at base
// and returns its words; fails the current test when the assembler rejects it.
std::vector<uint32_t> interp_assemble(const std::string &source, uint32_t base);

struct BusAccess {
    char kind;        // 'w' write, 'r' read
    int width;        // 8, 16, 32
    uint32_t address;
    uint32_t value;
};

// A booted machine with a zero ROM; CPU stores pass through a recording front.
struct InterpMachine {
    CPUState cpu;
    std::vector<BusAccess> log;

    InterpMachine();
    ~InterpMachine();
    // Writes words to guest memory at address (host store) and returns the end address.
    uint32_t load(uint32_t address, const std::vector<uint32_t> &words);
    uint32_t peek(uint32_t address) const;
    void poke(uint32_t address, uint32_t value);
    // Steps exec_one_fetched from pc until the pc leaves [lo, hi) or max steps ran.
    // Returns the number of steps; `pc` of the context is the final address.
    int run(uint32_t pc, uint32_t lo, uint32_t hi, int max_steps = 10000);
};

// Gives the CPU the bus's own load and store callbacks, so RAM stores can take their inline path.
void interp_use_bus_callbacks(CPUState &cpu);
