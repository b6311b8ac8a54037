// Neutral stand-in for the OpenXR bridge, which is not in this build: no session ever begins.
#include "openxr_bridge.h"

void psx_openxr_stats(PsxOpenXrStats *out) {
    if (out) *out = PsxOpenXrStats{};
}

int psx_openxr_session_active(void) { return 0; }
