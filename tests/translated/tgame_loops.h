// The test game's loops with their data and arguments, for the equality tests and the
// benchmark: each sets up one call of its loop in a machine.
#pragma once
#include <cstdint>

#include "tgame_machine.h"

enum : uint32_t {
    TG_BUF_A = 0x80100000u,   // sources, list nodes, vertices (256 KiB)
    TG_BUF_B = 0x80140000u,   // destinations, outputs (256 KiB)
    TG_BUF_BYTES = 0x40000u,
    TG_MATRIX = 0x80090000u,
};

struct TgLoop {
    const char *name;
    uint32_t entry;
    // Fills the loop's data (the same for every seed of one size) and sets its argument
    // registers for a call of `size` units (words, vectors, nodes, triangles).
    void (*setup)(TgMachine &m, uint32_t size);
    uint32_t size;   // a call of at least 10^5 guest instructions
};

extern const TgLoop kTgLoops[6];
