// Flash guard: limits how far the average colour of a 32-bit frame may jump from the last shown
// frame. A large jump is shown as a partial step towards the new frame: for at most two frames
// after an ordinary change, and for 44 frames after the last flip of a flickering picture.
// Bytes 0..2 of a pixel are measured and damped; byte 3 passes through. One record per frame
// stream, owned by one thread at a time.
#pragma once
#include <cstdint>

struct ZorvekFlashGuard;

struct ZorvekFlashGuardStats {
    uint64_t frames_processed;
    uint64_t frames_limited;
    uint64_t flicker_events;
    int32_t peak_change;
    int32_t hold_active;  // 1 while the flicker hold runs
};

// A new record with limit 12, or null when memory is short.
ZorvekFlashGuard *zorvek_flash_guard_create(void);
void zorvek_flash_guard_destroy(ZorvekFlashGuard *guard);            // null: nothing
void zorvek_flash_guard_set_limit(ZorvekFlashGuard *guard, int limit);  // clamped to 0..255; 0 is off
int zorvek_flash_guard_get_limit(const ZorvekFlashGuard *guard);     // 0 for null
// The next frame is a first frame again; counters and the peak stay.
void zorvek_flash_guard_reset(ZorvekFlashGuard *guard);
// 1 when the frame was limited (pixels changed); 0 otherwise, and nothing changes for a missing
// record or pixels, a size of 0 or less, a stride below width * 4 bytes or limit 0.
int zorvek_flash_guard_apply(ZorvekFlashGuard *guard, uint32_t *pixels, int width, int height, int stride);
// Zeroes *out and fills it from the record when there is one; a null out does nothing.
void zorvek_flash_guard_get_stats(const ZorvekFlashGuard *guard, ZorvekFlashGuardStats *out);
