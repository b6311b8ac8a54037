// Test stand-in for the widescreen engine's backdrop judgement; takes the place of the
// library's stub in the test programs.
#include "raster_fixture.h"

int g_fake_backdrop;

int psx_ws_prim_in_backdrop(void) { return g_fake_backdrop; }
int psx_ws_prim_in_backdrop_uncounted(void) { return g_fake_backdrop; }
