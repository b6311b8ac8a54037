#include "gl_tile_plan.h"

#include <cstdio>

namespace {
int s_refused_logged = 0;

bool overlaps(TileRange a, TileRange b) { return a.x0 < b.x1 && b.x0 < a.x1; }
TileRange hull(TileRange a, TileRange b) { return {a.x0 < b.x0 ? a.x0 : b.x0, a.x1 > b.x1 ? a.x1 : b.x1}; }
}  // namespace

TilePlan tile_plan(const TileRange *tiles, int n, int x0, int x1) {
    TilePlan p{};
    p.found = -1;
    if (x0 < 0) x0 = 0;
    if (x1 > 1024) x1 = 1024;
    if (x0 >= x1) return p;
    p.aligned = {x0 & ~63, (x1 + 63) & ~63};
    if (n <= 0) {
        p.span[p.tries++] = p.aligned;
        return p;
    }
    for (int i = 0; i < n; i++)
        if (tiles[i].x0 <= p.aligned.x0 && tiles[i].x1 >= p.aligned.x1) {
            p.found = i;
            return p;
        }
    const unsigned all = (1u << n) - 1;
    TileRange every = p.aligned, touched = p.aligned;
    unsigned touched_mask = 0;
    for (int i = 0; i < n; i++) {
        every = hull(every, tiles[i]);
        if (overlaps(p.aligned, tiles[i])) {
            touched = hull(touched, tiles[i]);
            touched_mask |= 1u << i;
        }
    }
    p.span[p.tries] = every;
    p.replace[p.tries++] = all;
    if (touched_mask && touched_mask != all) {
        p.span[p.tries] = touched;
        p.replace[p.tries++] = touched_mask;
    }
    p.span[p.tries] = p.aligned;
    p.replace[p.tries++] = 0;
    return p;
}

uint64_t tile_bytes(TileRange t, int s) {
    return (uint64_t)(t.x1 - t.x0) * (uint64_t)s * 512ull * (uint64_t)s * 8ull;
}

int tile_fits(const TileRange *tiles, int n, TileRange t, unsigned replace, int s, int max_dim, uint64_t budget) {
    if (s < 1) s = 1;
    int staying = 0;
    uint64_t bytes = tile_bytes(t, s);
    for (int i = 0; i < n; i++)
        if (!(replace & (1u << i))) {
            staying++;
            bytes += tile_bytes(tiles[i], s);
        }
    if (staying > kTilesMax - 1) return 0;
    if (max_dim > 0 && ((int64_t)(t.x1 - t.x0) * s > max_dim || 512ll * s > max_dim)) return 0;
    return budget == 0 || bytes <= budget;
}

void tile_note_refused(TileRange aligned, int s, int n, int max_dim, uint64_t budget) {
    if (s_refused_logged) return;
    s_refused_logged = 1;
    std::printf("psxzorvek: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                "%llu MiB budget); that display presents at 1x\n",
                aligned.x0, aligned.x1, s, n, n == 1 ? "" : "s", max_dim, (unsigned long long)(budget / 1048576ull));
}

void tile_refusal_reset(void) { s_refused_logged = 0; }
