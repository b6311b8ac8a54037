// The flash guard's record, and its apply over a chosen set of row kernels (the public apply
// takes the vector ones where the target has them; the tests run the scalar ones beside them).
#pragma once
#include <cstdint>

#include "flash_kernels.h"
#include "frame_hold.h"
#include "zorvek_flash_guard.h"

struct ZorvekFlashGuard {
    FrameHold held;  // what was last shown
    int32_t has_previous;
    int32_t limit;
    int32_t shown_avg[3];
    int32_t input_avg[3];
    int32_t limited_run;
    int32_t last_direction;
    int32_t flicker_hold;
    uint64_t frames_processed, frames_limited, flicker_events;
    int32_t peak_change;
};

int flash_guard_apply_with(const FlashKernels &k, ZorvekFlashGuard *guard, uint32_t *pixels, int width, int height,
                           int stride);
