// The netplay barrier of the frame loop: waits until every player's input for the next tick is
// admitted, or the netplay session is being left. The wait itself is shared by the program's
// frame loop and psxrun's; each brings its own local pad and host events.
#pragma once
#include <cstdint>

#include "psx_net_pad.h"

// The program's barrier: input_override is the debug server's port-1 word or -1. Returns when
// the tick is admitted or after a soft exit with the reason that ended the match.
void netplay_barrier_admit(int input_override);

struct NetplayBarrierOps {
    // The local pad for the next tick (the neutral sample is already in pad).
    void (*local_pad)(void *user, PsxNetPad *pad);
    // The host's events between passes: null, or the exit reason that ends the match.
    const char *(*events)(void *user);
    void *user;
    // The leave replays an episode begun at the end (the caller runs its ticks).
    int replays;
};
// One barrier: null once the tick is admitted, else the exit reason key ("netplay_peer_disconnect",
// "netplay_boot_mismatch", "netplay_admit_stall", "netplay_link_stall" or the host's own).
const char *netplay_barrier_wait(const NetplayBarrierOps *ops);
// The end of a match this side ends (a tick limit, the guest's exit): the peer may still need
// this side's inputs and confirmations for its last ticks, so this waits until the peer's inputs
// reach D ticks beyond the current tick (the peer reached it too) or the peer leaves first; with
// replays, also until no episode runs and the digests of the last tick agreed. Null then, or with
// replays when a tick is admitted that an episode replays or left before the end (the caller runs
// it and comes back); else the exit reason ("netplay_peer_disconnect" for a peer that fell silent).
const char *netplay_barrier_leave(const NetplayBarrierOps *ops);
// The admit-stall limit in ms: PSX_NET_ADMIT_STALL_MS (2000..600000), else 20000; read once.
uint32_t netplay_admit_stall_ms(void);
// Barrier passes that waited for a datagram, since the process started.
uint64_t netplay_barrier_waits(void);
