// Stands in for the debug server's probe log until the server exists: probes are dropped.
#include "debug_probe.h"

extern "C" void debug_server_log_probe(const char *, ...) {}
