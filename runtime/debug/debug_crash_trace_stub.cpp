// Neutral stand-ins for the crash trace and dispatch hooks until the debug server exists:
// nothing is recorded and the dispatch ring stays empty.
#include "debug_crash_trace.h"

void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void psx_crash_trace_dump(const char *, const char *) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
