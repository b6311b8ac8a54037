// Fatal stop. The crash report, freeze dump and halted debug-server loop join this path when the
// debug server exists; until then a fatal stop prints its reason and ends the process with 1.
#include "psx_fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char *s_fatal_reason = nullptr;
}

void psx_fatal_halt(const char *message) {
    if (!s_fatal_reason) s_fatal_reason = (message && *message) ? message : "(fatal)";
    fflush(stdout);
    fprintf(stderr, "FATAL: %s\n", s_fatal_reason);
    fflush(stderr);
    _Exit(1);
}

const char *psx_fatal_reason(void) { return s_fatal_reason; }
