// Neutral stand-in for the mod runtime's title settings until they exist: hidden features are
// listed like the others.
#include "psx_mod_runtime.h"

void mod_runtime_set_hide_hidden_features(int) {}
