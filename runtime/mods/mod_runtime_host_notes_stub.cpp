// Stands in for the mod runtime's answer to the host's vsync note until the plug-ins that
// change the frame rate or blending exist: no feature is active to warn about.
#include "psx_mod_runtime.h"

void mod_runtime_note_vsync_forced_off(void) {}
