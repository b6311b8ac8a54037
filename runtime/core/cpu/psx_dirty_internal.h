// State shared by the interpreter's drivers (dirty-RAM dispatch, run spans, precise slices and
// the calls out of interpreted code).
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_dirty_dispatch.h"
#include "psx_interp.h"
#include "psx_irq_fast.h"

extern "C" {
// The run span's physical bounds [lo, hi); lo >= hi: none (dirty_ram_span_get reads them).
struct DirtyRamSpan {
    uint32_t lo, hi;
};
extern DirtyRamSpan g_dirty_span;
}

// Whether pc lies in the run span (none when lo >= hi: no p passes both bounds).
inline bool dirty_ram_in_span(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    return p >= g_dirty_span.lo && p < g_dirty_span.hi;
}

// The rest of dirty_irq_pump_check after its fast paths stopped with the outcome.
void dirty_irq_pump_slow(CPUState *cpu, int site, uint32_t safe_pc, PsxIrqFastOutcome outcome);

// psx_check_interrupts on the interpreter's behalf, at the safe pc; true when its fast paths
// finished it. The site and the safe pc are read only past the fast paths, so the common
// outcome does not set them.
__attribute__((always_inline)) inline bool dirty_irq_pump_check(CPUState *cpu, int site, uint32_t safe_pc) {
    g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
    PsxIrqFastOutcome outcome;
    if (__builtin_expect(psx_irq_safe_point_fast(cpu, &outcome), 1)) return true;
    dirty_irq_pump_slow(cpu, site, safe_pc, outcome);
    return false;
}
