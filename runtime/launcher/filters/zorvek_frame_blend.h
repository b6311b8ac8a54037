// Frame blend: averages each 32-bit frame with the previous one, which steadies effects drawn on
// alternate frames. Offered to runtimes that present frames from the CPU; one record per frame
// stream, owned by one thread at a time.
#pragma once
#include <cstdint>

struct ZorvekFrameBlend;

// A new empty record, or null when memory is short.
ZorvekFrameBlend *zorvek_frame_blend_create(void);
void zorvek_frame_blend_destroy(ZorvekFrameBlend *blend);       // null: nothing
void zorvek_frame_blend_reset(ZorvekFrameBlend *blend);         // the next apply only stores
// Blends the frame with the held one and holds the unblended input. 1 when blended; 0 for the
// first frame of a size (held unchanged), a missing record or pixels, a size of 0 or less or a
// stride below width * 4 bytes. Bytes between rows are never touched.
int zorvek_frame_blend_apply(ZorvekFrameBlend *blend, uint32_t *pixels, int width, int height, int stride);
// Blends the frame with the held one without holding it; never stores a frame.
int zorvek_frame_blend_apply_holding(ZorvekFrameBlend *blend, uint32_t *pixels, int width, int height,
                                     int stride);
