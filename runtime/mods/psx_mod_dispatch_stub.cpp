// Neutral stand-ins for the mod runtime's dispatch services until it exists: no replacement is
// registered.
#include "psx_mod_dispatch.h"

int g_psx_mod_guest_functions = 0;
int psx_mod_dispatch_guest_function(CPUState *, uint32_t) { return 0; }
