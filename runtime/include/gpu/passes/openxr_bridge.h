// The OpenXR bridge's statistics as the host's readiness receipt reads them.
#pragma once
#include <cstdint>

struct PsxOpenXrStats {
    uint64_t session_generation;            // sessions begun; 0: none yet
    uint64_t submitted_session_generation;  // the session the last submitted frame belongs to
    uint32_t running, tracking;
    uint64_t submitted, empty, failures;    // frames submitted, submitted empty, failed
};

void psx_openxr_stats(PsxOpenXrStats *out);
// 1 while an XR session runs (the picture then goes to the headset, not to blending).
int psx_openxr_session_active(void);
