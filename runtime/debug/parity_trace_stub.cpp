// Stands in for the debug server's parity trace until it exists: never armed.
#include "fntrace_observers.h"

int parity_trace_armed(void) { return 0; }
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ParityReadFn, void *) {}
