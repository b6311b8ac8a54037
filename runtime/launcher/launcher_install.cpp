// The launcher layer's install step: fills the host's launcher hooks with what the launcher's
// rooms answer. No room answers one yet.
#include "psx_install.h"

// Kept for the program's main, which calls it before the host starts.
void psx_launcher_install(void) {}
