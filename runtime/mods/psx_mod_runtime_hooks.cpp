// Neutral stand-in for the mod runtime's title netplay profile until it exists: none is registered.
#include "psx_mod_runtime.h"

int psx_mod_netplay_profile_wants_negotiation(void) { return 0; }
