// Globals of the translated-function shape that the runtime defines and diagnostics read.
#pragma once
#include <cstdint>

extern "C" {
// Guest entry of the translated function last entered at its entry (not on a resume).
extern uint32_t g_psx_last_fn_entry;
// 1 (the default): loops of translated code run their iterations as repeated blocks where
// nothing can tell (psx_repeat_begin, psx_translated_helpers.h); 0: every block takes its own
// charge and safe point, the path the repeated blocks must match.
extern uint32_t g_psx_block_repeat;
}
