// The capture history's state, guarded by the commit lock.
#pragma once
#include <cstdint>

struct OverlayCaptureHistory {
    int enabled = 0;
    char game[64] = "UNKNOWN";
    char session[64] = "";
    char immutable_dir[600] = "";
    char addendum[600] = "";
    uint32_t sequence = 0;
    uint64_t last_signature = 0;
    int written = 0;   // last_signature holds a line's signature
};
OverlayCaptureHistory &capture_history(void);
