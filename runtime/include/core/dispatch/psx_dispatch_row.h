// The run of a compiled game row (psx_dispatch_game_row), inline for the dispatch paths that
// run one per guest call.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "load_accel.h"
#include "psx_dispatch_watch.h"
#include "psx_generated.h"
#include "psx_irq_fast.h"

// The dispatch-entry safe point, the row's resume pc, then its host function unless the
// VSync-query acceleration takes the call. 0 when the row has no function.
__attribute__((always_inline)) inline int psx_dispatch_game_row_inline(CPUState *cpu, const PsxGameDispatchRow *row) {
    if (!row->fn) return 0;
    psx_irq_dispatch_entry(cpu, row->address);
    cpu->pc = row->resume_pc;
    if (!(g_psx_dispatch_watch & PSX_DISPATCH_WATCH_VSYNC) || !psx_vsync_query_hle_try(cpu, row->address)) row->fn(cpu);
    return 1;
}
