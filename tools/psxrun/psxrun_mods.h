// psxrun's mods (--mods-root DIR): the mod runtime started from that root with the game id of
// --game-toml and the --exe program's entry point, the player's plan committed for the first
// disc and its plug-ins activated, as a session start does; the disc patches once the drive has
// its disc.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psxrun_options.h"

namespace PSXZorvekV4 {
struct GameConfig;
}

// Before machine start. 0 with the reason in err (a failed initialisation only warns).
int psxrun_mods_start(const PsxRunOptions &opt, const PSXZorvekV4::GameConfig *game, uint32_t entry_pc, char *err,
                      size_t err_size);
// After machine start: the mods' view of the disc in force.
void psxrun_mods_enable_disc(const PsxRunOptions &opt);
