// The backdrop-stretch settings, read by both renderers and the recording side and written by
// the debug server's stretch commands; they stay in force until changed or the process ends.
#include "gpu_services.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int g_ws_bd_phase_thresh = 0;
int g_ws_bd_phase_mode = 0;

void ws_backdrop_stretch_apply(int on, int pct, int thresh, int phase_mode) {
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (phase_mode >= 0) g_ws_bd_phase_mode = phase_mode;
}
