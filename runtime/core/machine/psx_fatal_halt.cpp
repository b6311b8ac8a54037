// The one stop for fatal emulation errors (psx_fatal.h): the installed handler, or the plain
// stop when no layer installed one.
#include "psx_fatal.h"

#include <cstdio>

#include "psx_exit.h"

namespace {
PsxFatalHandler s_handler = nullptr;
}  // namespace

void psx_fatal_set_handler(PsxFatalHandler handler) { s_handler = handler; }

void psx_fatal_halt(const char *message) {
    if (s_handler) s_handler(message);
    const char *reason = (message && *message) ? message : "(fatal)";
    std::fflush(stdout);
    std::fprintf(stderr, "FATAL: %s\n", reason);
    std::fflush(stderr);
    psx_exit(1);
}
