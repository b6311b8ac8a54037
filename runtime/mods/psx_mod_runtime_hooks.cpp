// Neutral stand-ins for the mod runtime's title settings until they exist: hidden features are
// listed like the others, and no title netplay profile is registered.
#include "psx_mod_runtime.h"

void mod_runtime_set_hide_hidden_features(int) {}
int psx_mod_netplay_profile_wants_negotiation(void) { return 0; }
