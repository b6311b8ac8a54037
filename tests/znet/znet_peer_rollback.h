// The toy game for znet_peer: one seat of a rollback session over a LAN carrier of its own, and
// the same scripts played straight through without a network. Both print
//   znet_peer: done ticks=%u digest=%08x episodes=%u resolved=%u
// and give the exit status.
#pragma once
#include <stdint.h>

struct ZNetPeerToyRun {
    int seats, slot;
    uint32_t ticks, seed, tick_ms, delay, session_id;
};

struct ZNetPeerLink {
    const char *bind, *peer;
    bool hub;
};

int znet_peer_rollback_run(const ZNetPeerToyRun &run, const ZNetPeerLink &link);
int znet_peer_reference_run(const ZNetPeerToyRun &run);
