// Neutral stand-in for the active BIOS descriptor until BIOS activation exists: all zero.
#include "psx_bios_image.h"

PsxBiosImage psx_bios_image = {0, 0, 0, 0};
