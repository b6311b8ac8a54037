// A machine for the test game: bus, clock, interrupts and the built-in BIOS back end, with
// the program loaded at 0x80010000, its text registered as the reference image, and CPU
// callbacks that record every access with the clock and the translated-function depth (or,
// without recording, the bus's own callbacks and an empty log).
#pragma once
#include <cstdint>
#include <vector>

#include "cpu_state.h"

struct TgAccess {
    char kind;          // 'r' or 'w'
    int width;
    uint32_t address;
    uint32_t value;
    uint64_t cycle;     // guest clock at the access
    uint32_t depth;     // g_psx_cyc_bb_defer at the access
    bool operator==(const TgAccess &o) const {
        return kind == o.kind && width == o.width && address == o.address && value == o.value;
    }
};

enum : uint32_t { TG_DATA = 0x80080000u, TG_STACK = 0x801FFF00u };

struct TgMachine {
    CPUState cpu;
    std::vector<TgAccess> log;
    std::vector<uint32_t> text;   // the program's words

    // compiled: the test game's tables; otherwise the linked (stub) tables, all interpreted.
    explicit TgMachine(bool compiled, bool record = true);
    ~TgMachine();
    // The test game's tables (compiled) or the linked stub's (everything interpreted).
    void use_tables(bool compiled);
    uint32_t peek(uint32_t address) const;
    // Runs guest code from target until nothing is left (ra 0 ends the program).
    void run(uint32_t target);
};
