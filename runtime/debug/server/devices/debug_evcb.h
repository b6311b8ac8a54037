// Snapshots of the guest's event control blocks: one written as reply pieces, one taken now from
// guest RAM, and the entry and exit snapshots the server's ring holds.
#pragma once
#include <cstdint>

#include "debug_trace_rings.h"

// One snapshot as pieces (its head, one per block, its close); no separator of its own.
void emit_evcb_snapshot_json(const EvcbSnapshot &s);
// A snapshot of the blocks now (tag entry, both sequences all ones), read without recording or
// watching anything; 0 without the CPU context.
int debug_evcb_snapshot_now(EvcbSnapshot *out);
// The held snapshots of the ring by tag.
void debug_evcb_ring_tags(uint64_t *entries, uint64_t *exits);
