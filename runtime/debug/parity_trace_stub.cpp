// Stands in for the debug server's parity trace until it exists: arming records nothing and it
// is never armed.
#include "debug_server.h"
#include "fntrace_observers.h"

int parity_trace_armed(void) { return 0; }
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ParityReadFn, void *) {}
void parity_trace_config(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *, int) {}
void parity_trace_arm(int) {}
