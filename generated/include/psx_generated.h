// The one interface between the runtime and translated guest code: the dispatch tables of
// the compiled BIOS and game, the game's text range and the BIOS segment layout. Every
// variant under generated/ defines `psx_generated_tables`; the dispatcher reads nothing else.
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

// A translated guest function: runs from its entry (pc 0) or a resume point (pc != 0),
// leaves the next guest address in pc and returns.
typedef void (*PsxTranslatedFn)(CPUState *cpu);

// Compiled BIOS code, keyed by physical address (kernel rows by their RAM address, shell
// rows by their ROM address). Sorted ascending by key.
struct PsxBiosDispatchRow {
    uint32_t key;
    PsxTranslatedFn fn;
};

// Compiled game code, keyed by the cached (0x8xxxxxxx) guest address. Sorted ascending.
struct PsxGameDispatchRow {
    uint32_t address;
    uint32_t resume_pc;     // 0 for a function entry, the address itself for an inner entry
    uint32_t range_first;   // first row of psx_game_code_ranges
    uint32_t range_count;   // 0: never run compiled
    PsxTranslatedFn fn;
};

// Guest text one compiled function was translated from (cached address, bytes).
struct PsxGameCodeRange {
    uint32_t start;
    uint32_t length;
};

struct PsxGeneratedTables {
    const PsxBiosDispatchRow *bios;
    uint32_t bios_count;
    const PsxGameDispatchRow *game;
    uint32_t game_count;
    const PsxGameCodeRange *game_ranges;
    uint32_t game_range_count;
    // One entry per 32-bit word of physical [game_index_lo, game_index_lo + 4 * count):
    // game row number + 1, 0 for none.
    const uint16_t *game_index;
    uint32_t game_index_count;
    uint32_t game_index_lo;
    // Physical range [game_text_lo, game_text_hi) of the compiled game text; empty when
    // lo == hi.
    uint32_t game_text_lo;
    uint32_t game_text_hi;
};

extern const PsxGeneratedTables psx_generated_tables;

}  // extern "C"

// Layout of the BIOS segments that run from RAM copies of the ROM (physical addresses;
// *_END values are inclusive).
enum : uint32_t {
    PSX_KERNEL_RAM_LO = 0x00000500u,
    PSX_KERNEL_RAM_END = 0x00004B9Fu,
    PSX_KERNEL_ROM_LO = 0x1FC1E4D4u,
    PSX_KERNEL_ROM_END = 0x1FC22B73u,
    PSX_SHELL_RAM_LO = 0x00030000u,
    PSX_SHELL_RAM_END = 0x00043D43u,
    PSX_SHELL_ROM_LO = 0x1FC0A500u,
    PSX_SHELL_ROM_END = 0x1FC1E243u,
    PSX_BIOS_ROM_LO = 0x1FC00000u,
    PSX_BIOS_ROM_END = 0x1FC7FFFFu,
    PSX_SHELL_CANONICAL_BASE = 0x80030000u,
    PSX_ROM_CANONICAL_BASE = 0xBFC00000u,
};
