// Stands in for the frame diagnostics' frame-rate readout until the frame loop provides it: the
// readout is only a remembered switch. The window's targets are in host_key_window.cpp.
#include <cstdlib>

#include "host_key_targets.h"

namespace {
int s_fps_readout = -1;   // -1: not decided yet
}

int host_key_fps_readout_toggle(void) {
    if (s_fps_readout < 0) {
        const char *v = getenv("PSX_FPS_TELEMETRY");
        s_fps_readout = v && *v && *v != '0';
    }
    s_fps_readout = !s_fps_readout;
    return s_fps_readout;
}

void host_key_targets_test_reset(void) { s_fps_readout = -1; }
