// Stands in for the title netplay profile's texture-bank requirement until the profile exists:
// no profile asks for banks.
#include "mod_runtime_gpu.h"

int psx_mod_netplay_requires_texture_banks(void) { return 0; }
