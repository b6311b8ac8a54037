// The core's hook tables (psx_core_hooks.h): filled by the layers' install functions.
#include "psx_core_hooks.h"

PsxStateHooks g_psx_state_hooks = {};

void psx_set_state_hooks(const PsxStateHooks *hooks) { g_psx_state_hooks = hooks ? *hooks : PsxStateHooks{}; }
