// Mod runtime services used by the dispatcher and around escapes.
#pragma once
#include <cstdint>

#include "psx_core_hooks.h"   // ModFunctionEntryContext

struct CPUState;

extern "C" {
extern int g_psx_mod_guest_functions;   // non-zero while mod guest-function replacements exist
// Runs a mod replacement for the guest address (pc := ra) and returns 1; 0 when none.
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);
}
