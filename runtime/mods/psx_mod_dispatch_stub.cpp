// Neutral stand-ins for the mod runtime's dispatch services until it exists: no replacement is
// registered and the call context is always empty.
#include "psx_mod_dispatch.h"

#include <cstring>

int g_psx_mod_guest_functions = 0;
int psx_mod_dispatch_guest_function(CPUState *, uint32_t) { return 0; }
void mod_runtime_function_entry_context_save(ModFunctionEntryContext *out) {
    if (out) std::memset(out, 0, sizeof *out);
}
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext *) {}
