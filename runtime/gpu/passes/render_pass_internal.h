// What the render-pass files share: the machine checkpoint a transaction takes and rolls back,
// the host nesting a jump out of a span can leave raised, and the software renderer's side.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "gte_projection.h"
#include "psx_core_hooks.h"
#include "psx_interp.h"
#include "render_pass.h"

// Host-side nesting and mode state a guest span can leave changed when it is aborted midway.
struct HostNestingRecord {
    int call_unit_depth;
    int32_t dma_exec_depth;
    int host_store_depth;
    uint32_t exec_phase;
    int precise_mode;
    uint32_t in_exception;
    DirtyRamLdDelayState ld_delay;
    void (*overlay_flush)(void);
    ModFunctionEntryContext mod_entry;
    uint32_t host_call_depth;
    VAVUveRenderView pose;
    uint32_t span_lo, span_hi;
};
void host_nesting_take(HostNestingRecord *out);
// 1 when the fields a balanced span leaves as it found them agree.
int host_nesting_balanced(const HostNestingRecord *a, const HostNestingRecord *b);
// Appends to detail (size bytes) each value the rollback must repair, ", " between them;
// cycle_defer_saved is the deferral the cycle freeze saved. 1 when the list has an item.
int host_nesting_repairs(const HostNestingRecord *now, const HostNestingRecord *saved, uint32_t cycle_defer_saved,
                         char *detail, size_t size);

// The machine checkpoint: 0 with the failure name when it could not be taken.
int checkpoint_save(const CPUState *cpu, const char **failure);
void checkpoint_restore(CPUState *cpu);
// The nesting saved with the checkpoint.
const HostNestingRecord *checkpoint_nesting(void);

// The renderer side when no renderer registered one: the software rasteriser's VRAM.
const RenderPassRenderer *render_pass_soft_renderer(void);

// The renderer side in use (never null).
const RenderPassRenderer *render_pass_renderer(void);

// Performance-counter ticks (nanoseconds) and their frequency.
uint64_t render_pass_ticks(void);
constexpr double kRenderPassTicksPerSecond = 1e9;
