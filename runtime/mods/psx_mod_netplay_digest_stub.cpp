// Stand-in for what the digests need of the mod runtime until it exists: no title netplay
// profile, so no game-state digest.
#include "psx_mod_runtime.h"

int psx_mod_netplay_has_state_digest(void) { return 0; }
uint64_t psx_mod_netplay_state_digest(void) { return 0; }
