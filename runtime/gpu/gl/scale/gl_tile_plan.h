// Planning the high-resolution window's tiles: which existing tile covers a range of VRAM
// columns, or which tiles to try making, in order, and whether one fits beside the tiles that
// stay. Pure functions; the tiles' GL side makes what the plan names.
#pragma once
#include <cstdint>

constexpr int kTilesMax = 4;

struct TileRange {
    int x0, x1;   // VRAM columns [x0, x1), multiples of 64
};

struct TilePlan {
    TileRange aligned;       // the range rounded out to 64 columns; empty when x0 >= x1
    int found;              // index of a tile covering it, else -1
    int tries;              // attempts below, in order
    TileRange span[3];
    unsigned replace[3];    // bit i: tile i is replaced by the attempt
};

// [x0, x1) clipped to VRAM and rounded out to 64 columns, against the n tiles in order.
TilePlan tile_plan(const TileRange *tiles, int n, int x0, int x1);
// Bytes of a tile at scale s: colour and depth-stencil.
uint64_t tile_bytes(TileRange t, int s);
// 1 when a tile t at scale s fits beside the tiles not in replace: at most three stay, both
// sides within max_dim (0 or less: none), all of them within the budget (0: none).
int tile_fits(const TileRange *tiles, int n, TileRange t, unsigned replace, int s, int max_dim, uint64_t budget);
// Every attempt refused: the one line saying so, printed once until the next reset (set-up).
void tile_note_refused(TileRange aligned, int s, int n, int max_dim, uint64_t budget);
void tile_refusal_reset(void);
