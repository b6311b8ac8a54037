// The function entered last, which the phase sampler counts.
#include "debug_crash_trace.h"
#include "debug_server.h"
#include "phase_sampler.h"
#include "psx_translated_shape.h"

// Offered to the translated code's function entries: the static function entered last, which the
// phase sampler counts.
// Kept for the translated code's function-entry hook.
extern "C" void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }
