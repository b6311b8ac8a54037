// State the capture's files share: the store path, the switches, the commit lock and the two
// sequence counters.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "overlay_capture.h"

struct OverlayCaptureState {
    char path[OVERLAY_CAPTURE_PATH_MAX + 1] = "overlay_captures.json";
    int enabled = 0;
    int active = 0;   // set by the first DMA region after the game started, never cleared
    std::mutex commit;
    std::atomic<uint64_t> sequence{0};
    std::atomic<uint64_t> latest{0};   // sequence of the snapshot last moved onto the store
};
OverlayCaptureState &capture_state(void);

// History state back to its start (no history, no session).
void overlay_capture_history_reset(void);
// The region table emptied.
void overlay_capture_regions_reset(void);
// The preserve writer stopped and its queue written.
void overlay_capture_preserve_stop(void);
