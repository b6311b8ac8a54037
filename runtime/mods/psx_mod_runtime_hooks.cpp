// Neutral stand-ins for the mod runtime's queries until it exists: no hook or scope is active.
#include "psx_mod_runtime.h"

int psx_mod_host_output_scope(void) { return 0; }
int psx_mod_function_entry_active(void) { return 0; }
