// Stands in for the debug server's parity trace until it exists: arming records nothing (the
// core's parity hooks stay empty).
#include "debug_server.h"

void parity_trace_config(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *, int) {}
void parity_trace_arm(int) {}
