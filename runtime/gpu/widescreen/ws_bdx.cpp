// Backdrop coverage tracker: which 8-pixel columns and horizontal bands of the widened screen a
// frame's leading run of textured rectangles covers, and the repeated-incomplete signal the
// 4:3 decision consults. Emulation thread.
#include <cstring>

#include "gpu.h"
#include "ws_bdx.h"
#include "ws_engine.h"
#include "ws_internal.h"

// Measures how completely a frame's rectangles fill the widened screen, on a grid holding one
// 32-bit band mask per 8-pixel column. Opening a frame lays out and empties the grid, each tracked
// rectangle ORs its cells in, and evaluation judges the 4:3 area first and the side margins
// second. Everything lives in the one ws_bdx object, so a frame must be opened before its
// rectangles are tracked. The history of incomplete frames survives reopening and is erased by a
// clear.
WsBdx ws_bdx;

namespace {

// Rounds toward negative infinity for positive b, where plain division truncates: floor_div(-1, 8)
// is -1, not 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int ceil_div(int a, int b) { return -floor_div(-a, b); }
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Cols {
    int c0, c1;
};
// Rounds the 4:3 edges exactly as ws_bdx_track_rect rounds a rectangle's. Width 320 with offset 53
// gives origin -53 and visible columns 7 to 46.
Cols visible_columns(const WsBdx &r) {
    return {clampi(floor_div(3 - r.origin, 8), 0, 1 << 30), clampi(floor_div(r.width - r.origin + 3, 8), -1, r.columns)};
}

}  // namespace

void ws_bdx_open(uint32_t frame, int width, int height, int offset) {
    WsBdx &r = ws_bdx;
    r.frame = frame;
    r.enabled = 1;
    r.open = 1;
    r.width = width;
    r.height = height > 0 ? height : 240;
    r.offset = offset;
    const int64_t wide = (int64_t)width + 2 * (int64_t)offset;
    // Caps the grid at 1024 columns, centred on the screen. Below the cap, 320 + 2 * 53 = 426
    // pixels round up to 54 columns.
    if (wide > 8192) {
        r.origin = (width - 8192) / 2;
        r.columns = 1024;
    } else {
        r.origin = -offset;
        r.columns = wide + 7 < 0 ? 0 : (int)((wide + 7) / 8);
    }
    const int h = r.height;
    // Keeps the bands within one 32-bit mask: 240 lines give a band height of 8 and 30 bands.
    r.band_height = h <= 0 ? 1 : (h + 31) / 32;
    r.bands = h <= 0 ? 0 : clampi(ceil_div(h, r.band_height), 0, 32);
    r.min_x = 0x7FFFFFFF;
    r.max_x = INT32_MIN;
    r.count = 0;
    std::memset(r.masks, 0, sizeof r.masks);
}

void ws_bdx_track_rect(int x, int y, int w, int h) {
    WsBdx &r = ws_bdx;
    if (!r.open || w <= 0 || h <= 0) return;
    r.count++;
    if (x < r.min_x) r.min_x = x;
    if (x + w > r.max_x) r.max_x = x + w;
    // A cell counts as covered when the rectangle contains its sample point, pixel 4 of the column
    // and line band_height / 2 of the band. Slivers that miss the sample mark nothing, though they
    // still widen min_x and max_x.
    const int col0 = clampi(floor_div(x - r.origin + 3, 8), 0, r.columns);
    const int col1 = clampi(floor_div(x + w - r.origin + 3, 8), 0, r.columns);
    const int half = r.band_height / 2;
    const int b0 = clampi(ceil_div(y - half, r.band_height), 0, r.bands);
    const int b1 = clampi(ceil_div(y + h - half, r.band_height), 0, r.bands);
    if (b0 >= b1) return;
    // A shift by 32 is undefined, so a full-height span takes the constant instead.
    const uint32_t bits = (b1 - b0 >= 32 ? 0xFFFFFFFFu : ((1u << (b1 - b0)) - 1)) << b0;
    for (int c = col0; c < col1; c++) r.masks[c] |= bits;
}

void ws_bdx_evaluate(void) {
    WsBdx &r = ws_bdx;
    // Leaves the previous result in place when there is nothing to judge.
    if (!r.enabled || r.count == 0 || r.offset <= 0 || r.width <= 0 || r.height <= 0) return;
    const Cols v = visible_columns(r);
    const uint32_t rows = r.bands >= 32 ? 0xFFFFFFFFu : (1u << r.bands) - 1;
    r.evaluations++;
    r.result_frame = r.frame;
    r.result_count = (uint32_t)r.count;
    r.result_min_x = r.min_x;
    r.result_max_x = r.max_x;
    r.result_offset = r.offset;
    const int ncols = v.c1 - v.c0;
    if (ncols <= 0 || ncols * r.bands == 0) {
        r.extend = r.incomplete = r.coverage_pct = r.left_pct = r.right_pct = 0;
        return;
    }
    int covered = 0;
    int per_band[32] = {};
    for (int c = v.c0; c < v.c1; c++) {
        const uint32_t m = r.masks[c] & rows;
        covered += __builtin_popcount(m);
        for (int b = 0; b < r.bands; b++) per_band[b] += (int)(m >> b & 1);
    }
    const int64_t total = (int64_t)ncols * r.bands;
    r.coverage_pct = (int)((uint64_t)covered * 100 / (uint64_t)total);
    // Below 90% of the visible cells the picture has no backdrop to extend, so its margins are not
    // judged.
    if ((int64_t)covered * 100 < total * 90) {
        r.extend = r.incomplete = r.left_pct = r.right_pct = 0;
        return;
    }
    r.extend = 1;
    r.incomplete = 0;
    uint32_t full = 0;
    int nfull = 0;
    for (int b = 0; b < r.bands; b++) {
        // Margins are held only to bands that are themselves 90% covered inside the 4:3 area, so a
        // band without backdrop cannot make a side look short.
        if ((int64_t)per_band[b] * 100 >= (int64_t)ncols * 90) {
            full |= 1u << b;
            nfull++;
        }
    }
    auto side = [&](int from, int to, int *pct) {
        int got = 0;
        for (int c = from; c < to; c++) got += __builtin_popcount(r.masks[c] & full);
        const int all = nfull * (to - from > 0 ? to - from : 0);
        *pct = all == 0 ? 100 : got * 100 / all;
        return got < all;
    };
    const bool left_short = v.c0 > 0 && side(0, v.c0 < r.columns ? v.c0 : r.columns, &r.left_pct);
    if (v.c0 <= 0) r.left_pct = 100;
    const bool right_short = side(v.c1, r.columns, &r.right_pct);
    const int lo = r.origin < r.min_x ? r.origin : r.min_x;
    const int hi_grid = r.origin + 8 * r.columns;
    const int hi = hi_grid > r.max_x ? hi_grid : r.max_x;
    // Below the column cap the grid already spans the widened screen, so this can hold only when
    // the grid was capped.
    const bool extent_short = -r.offset < lo || r.width + r.offset > hi;
    if (!left_short && !right_short && !extent_short) return;
    r.incompletes++;
    r.incomplete = 1;
    if (r.incomplete_seen && r.frame - r.incomplete_frame <= 6) {
        r.repeated = 1;
        r.repeated_frame = r.frame;
    }
    r.incomplete_seen = 1;
    r.incomplete_frame = r.frame;
}

void ws_bdx_clear(void) { std::memset(&ws_bdx, 0, sizeof ws_bdx); }

// True for up to 6 frames after the second of two incomplete results at most 6 frames apart:
// results at frames 100 and 104 hold it through frame 110.
int ws_bdx_repeated_incomplete(uint32_t frame) {
    const WsBdx &r = ws_bdx;
    return r.repeated && r.repeated_frame == r.incomplete_frame && frame - r.repeated_frame <= 6;
}
