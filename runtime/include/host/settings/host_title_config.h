// Applying the title configuration: game.toml's values copied into the host's globals and
// the start-up state, and handed to their owners' setters, once, in a fixed order, before any
// guest code runs.
#pragma once
#include "game_config.h"
#include "host_startup_state.h"
#include "host_title_setters.h"

void host_apply_title_config(const PSXZorvekV4::GameConfig &game, const HostTitleSetters &setters,
                             HostStartupState *state);

// The widescreen part alone (the developers' runner): the engine's setters from game.toml, and
// the anchor and sprite option into the host settings.
void host_apply_title_widescreen(const PSXZorvekV4::GameConfig &game);

// The title's guest cycle scale (divisor, batching, gates) as start-up applied it, again: the
// machine's start puts the console's back. Nothing without a title configuration.
void host_title_cycle_scale_reapply(void);

// The guest-RAM reader given to the guest cycle scale: count bytes from addr (wrapping within
// RAM), little-endian; 0 without RAM.
uint32_t gcs_gate_read_ram(uint32_t addr, uint32_t count);

// The pad hotkey of a direct shortcut ("rewind", "save_state_menu", "fast_forward",
// "fast_forward_toggle"), or -1 for an unknown name.
int host_direct_shortcut_index(const char *name);
