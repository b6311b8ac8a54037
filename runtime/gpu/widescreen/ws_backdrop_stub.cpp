// Stand-in for the widescreen engine's backdrop judgement until it exists: nothing is backdrop.
#include "gpu_services.h"

int psx_ws_prim_in_backdrop(void) { return 0; }
