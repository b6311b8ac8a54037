// The debug server's offered trace hooks, which record nothing (device
// and MMIO traces, thread trace, parity trace, restore events, dispatch), and the start of the
// phase sampler.
#include "debug_crash_trace.h"
#include "debug_server.h"
#include "debug_server_startup.h"
#include "phase_sampler.h"
#include "psx_translated_shape.h"

void debug_server_trace_mmio_read(uint32_t, uint32_t, int) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, int) {}
void debug_server_log_thread_event(uint32_t, CPUState *, uint32_t, uint32_t, uint32_t) {}
void parity_trace_note_write(uint32_t, int, uint32_t) {}
int device_trace_note(uint32_t, uint32_t) { return 0; }
void device_trace_arm(int) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_start_phase_sampler(void) { phase_sampler_start(); }

// Offered to the translated code's function entries: the static function entered last, which the
// phase sampler counts.
extern "C" void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }
