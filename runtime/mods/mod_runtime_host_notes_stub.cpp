// Stands in for the mod runtime's answers to the host's notes until the mod runtime exists: no
// feature is active to warn about when vsync is forced off, and no plan to re-apply after a load.
#include "psx_mod_runtime.h"

void mod_runtime_note_vsync_forced_off(void) {}
void mod_runtime_on_savestate_loaded(void) {}
