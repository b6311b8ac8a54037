// Globals of the translated-function shape that the runtime defines and diagnostics read.
#pragma once
#include <cstdint>

extern "C" {
// Guest entry of the translated function last entered at its entry (not on a resume).
extern uint32_t g_psx_last_fn_entry;
}
