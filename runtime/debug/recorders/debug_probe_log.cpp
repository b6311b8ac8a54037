// The probe log handed to retail-BIOS modules: whatever a module passes is ignored.
#include "debug_probe.h"

extern "C" void debug_server_log_probe(const char *, ...) {}
