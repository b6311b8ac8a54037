// State shared by the interpreter's drivers (dirty-RAM dispatch, run spans, precise slices and
// the calls out of interpreted code).
#pragma once
#include <cstdint>

extern "C" {
// g_dirty_ram_insns_run at the last interrupt check made on the interpreter's behalf.
extern uint64_t g_dirty_irq_pump_mark;
}
