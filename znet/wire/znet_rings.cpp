#include "znet_rings.h"

#include <string.h>

void znet_ring_clear(ZNetTickRing *ring) { memset(ring, 0, sizeof *ring); }

namespace {

uint32_t scan_highest(const ZNetTickRing *ring) {
    uint32_t best = 0;
    for (const ZNetInputFrame &cell : ring->cells)
        if (cell.valid && cell.tick > best) best = cell.tick;
    return best;
}

}  // namespace

void znet_ring_store(ZNetTickRing *ring, const ZNetInputFrame *frame) {
    if (!frame->valid) return;
    ZNetInputFrame &cell = ring->cells[frame->tick % ZNET_RING_CELLS];
    const bool was_highest = cell.valid && cell.tick == ring->highest;
    cell = *frame;
    if (frame->tick > ring->highest) ring->highest = frame->tick;
    else if (was_highest && frame->tick < ring->highest) ring->highest = scan_highest(ring);   // an older tick took its cell
}

int znet_ring_get(const ZNetTickRing *ring, uint32_t tick, ZNetInputFrame *out) {
    const ZNetInputFrame &cell = ring->cells[tick % ZNET_RING_CELLS];
    if (!cell.valid || cell.tick != tick) return 0;
    if (out) *out = cell;
    return 1;
}

uint32_t znet_ring_highest_valid(const ZNetTickRing *ring) { return ring->highest; }
