// Stands in for the mod runtime's live-option queries until it exists: no mod is loaded, so no
// option change takes effect without a restart and no plug-in is host-only under netplay.
#include "psx_mod_runtime.h"

int psx_mod_option_live_capable(const char *, const char *) { return 0; }
int psx_mod_option_live_host_only(const char *, const char *) { return 0; }
