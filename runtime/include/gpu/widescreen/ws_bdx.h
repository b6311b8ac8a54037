// The widescreen engine's backdrop coverage tracker, shared with the GPU front end: the front end
// opens one run per frame, tracks the leading textured rectangles and closes it at the first
// polygon or line; the evaluation reports how much of the widened screen they cover. Emulation
// thread.
#pragma once
#include <cstdint>

struct WsBdx {
    uint32_t frame;
    int32_t enabled, open, width, height, offset, origin, columns, band_height, bands;
    int32_t min_x, max_x, count;
    uint32_t masks[1024];   // bit b of entry c: band b of column c covered
    uint32_t result_frame, result_count;
    int32_t result_min_x, result_max_x, result_offset;
    int32_t extend, incomplete;
    int32_t coverage_pct, left_pct, right_pct;
    int32_t incomplete_seen, repeated;
    uint32_t incomplete_frame, repeated_frame;
    uint64_t evaluations, incompletes;
};
extern WsBdx ws_bdx;

// Opens a run for frame: visible width and height (0 = 240) and the per-side extension.
void ws_bdx_open(uint32_t frame, int width, int height, int offset);
// A textured rectangle of the open run (empty ones are ignored).
void ws_bdx_track_rect(int x, int y, int w, int h);
void ws_bdx_evaluate(void);
// GPU reset and snapshot load.
void ws_bdx_clear(void);
