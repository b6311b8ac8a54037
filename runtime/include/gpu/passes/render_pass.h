// Render passes re-run guest drawing code (the bus reaches them through its render-pass hooks,
// psx_core_hooks.h).
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_core_hooks.h"

// Clears the projection histories render passes captured (after a state load).
void psx_projection_reset_session(void);

// Set while a render pass captures or replays projections: called before each RTPS/RTPT, may
// rewrite control words 0-7 for that command and returns non-zero when they must be put back.
extern int (*g_psx_projection_command)(CPUState *cpu, uint32_t instruction);
