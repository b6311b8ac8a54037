// The debug server's probe log: one formatted line per probe hit.
#pragma once
#include "psx_log.h"

extern "C" void debug_server_log_probe(const char *fmt, ...) PSX_PRINTF(1, 2);
