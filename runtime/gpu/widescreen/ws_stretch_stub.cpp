// Stand-in for the widescreen engine's backdrop-stretch settings until the engine exists.
#include "gpu_services.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int ws_bd_phase_mode(void) { return 0; }
