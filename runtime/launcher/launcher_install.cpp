// The launcher layer's install step: fills the host's launcher hooks with what the launcher's
// rooms answer. No room answers one yet: the table stays empty and the host answers as before.
#include "launcher_core.h"
#include "psx_install.h"

void psx_launcher_install(void) { host_launcher_set_hooks(nullptr); }
