// The start of the phase sampler, and the function entered last for it.
#include "debug_crash_trace.h"
#include "debug_server.h"
#include "debug_server_startup.h"
#include "phase_sampler.h"
#include "psx_translated_shape.h"

void debug_server_start_phase_sampler(void) { phase_sampler_start(); }

// Offered to the translated code's function entries: the static function entered last, which the
// phase sampler counts.
// Kept for the translated code's function-entry hook.
extern "C" void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }
