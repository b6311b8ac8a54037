// Stands in for the game window (fullscreen switch, present cadence), the frame diagnostics'
// frame-rate readout and the OpenGL renderer's scanline filter until the session, the frame
// loop and the renderer provide them: there is no window, so a fullscreen change fails; the
// readout is only a remembered switch; the filter has nothing to change.
#include <cstdlib>

#include "host_key_targets.h"

namespace {
int s_fps_readout = -1;   // -1: not decided yet
}

int host_key_window_fullscreen_mode(void) { return -1; }
int host_key_window_set_fullscreen(int) { return -1; }
void host_key_present_cadence_changed(void) {}

int host_key_fps_readout_toggle(void) {
    if (s_fps_readout < 0) {
        const char *v = getenv("PSX_FPS_TELEMETRY");
        s_fps_readout = v && *v && *v != '0';
    }
    s_fps_readout = !s_fps_readout;
    return s_fps_readout;
}

void host_key_targets_test_reset(void) { s_fps_readout = -1; }

void gl_renderer_set_scanlines(int, float) {}
