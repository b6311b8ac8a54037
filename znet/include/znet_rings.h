// Per-seat input rings: the frames of the last 128 ticks, the frame of tick t in cell t mod 128.
// A cell holds a frame only while its valid flag is set. No allocation; any thread that owns it.
#pragma once
#include <stdint.h>

#include "znet_protocol.h"

#define ZNET_RING_CELLS 128

struct ZNetTickRing {
    ZNetInputFrame cells[ZNET_RING_CELLS];
    uint32_t highest;   // the largest valid tick, kept by store and clear (read every frame)
};

extern "C" {
void znet_ring_clear(ZNetTickRing *ring);
// Replaces the cell of frame->tick; a frame whose valid flag is 0 is ignored.
void znet_ring_store(ZNetTickRing *ring, const ZNetInputFrame *frame);
// 1 and a copy (out optional) when the cell is valid and holds exactly that tick, else 0.
int znet_ring_get(const ZNetTickRing *ring, uint32_t tick, ZNetInputFrame *out);
// The largest tick among the valid cells; 0 when none is valid.
uint32_t znet_ring_highest_valid(const ZNetTickRing *ring);
}
