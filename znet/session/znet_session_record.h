// The session object and the helpers its files share. Fixed size: one allocation per session.
#pragma once
#include <stdint.h>

#include "znet_ice_agent.h"
#include "znet_protocol.h"
#include "znet_rings.h"
#include "znet_session.h"
#include "znet_transport.h"
#include "znet_session_xfer.h"

enum : int {
    ZNET_LINK_WAIT_ICE = 0,
    ZNET_LINK_UP = 1,
    ZNET_LINK_HEARD = 2,
    ZNET_LINK_RUNNING = 3,
};

struct ZNetOwnConfirm {
    uint32_t tick;
    uint32_t digest;
    uint8_t valid;
    uint64_t sent_ms;   // 0: never sent
};

struct ZNetPeerConfirm {
    uint32_t tick;
    uint32_t digest;
    uint8_t valid;
};

struct ZNetSignalBridge {
    ZNetSession *session;
    int slot;
};

struct ZNetSession {
    ZNetSessionConfig cfg;
    ZNetSessionCallbacks cb;
    uint8_t observer, host, wire_slot;

    // Delay.
    uint8_t delay;
    uint8_t pending_delay_set, pending_delay;
    uint32_t pending_apply;
    uint64_t delay_sync_ms;

    // Carrier.
    ZNetTransport transport;
    ZNetIceAgent *agent;
    ZNetIceAgent *hub_agents[ZNET_SESSION_MAX_SEATS];
    ZNetSignalBridge bridges[ZNET_SESSION_MAX_SEATS];
    uint32_t hub_mask;
    uint64_t ice_start_ms, ice_connected_ms;

    // Link.
    int state;
    uint8_t ready[ZNET_SESSION_MAX_SEATS];
    uint8_t ready_sent, start_sent;
    uint64_t hello_ms, ready_ms;
    uint8_t peer_version;   // 0 none, 255 for a reported version 0

    // Input exchange.
    uint32_t sim_tick;
    ZNetTickRing local_ring;
    ZNetTickRing rings[ZNET_SESSION_MAX_SEATS];
    int32_t contiguous_tip[ZNET_SESSION_MAX_SEATS];
    uint32_t ack[ZNET_SESSION_MAX_SEATS];
    uint8_t ack_known[ZNET_SESSION_MAX_SEATS];
    uint32_t ack_two_seat;
    uint32_t bundle_tip;
    uint64_t bundle_ms;
    uint8_t bundle_sent;
    ZNetOwnConfirm own[ZNET_RING_CELLS];
    uint64_t window_ms;   // when admission last walked the confirmation window
    ZNetPeerConfirm peer[ZNET_RING_CELLS][ZNET_SESSION_MAX_SEATS];
    uint8_t desync;
    uint32_t desync_tick, desync_local, desync_remote;
    uint32_t last_admit_code, consecutive_stalls, admitted_ticks, stall_episodes;
    uint64_t stall_start_ms;
    uint32_t last_stall_ms, longest_stall_ms;
    uint32_t bundles_sent;
    uint64_t arrival_ms[ZNET_SESSION_MAX_SEATS][ZNET_RING_CELLS];   // 0: none
    uint32_t arrival_tick[ZNET_SESSION_MAX_SEATS][ZNET_RING_CELLS];
    uint8_t send_suppressed;
    uint16_t epoch;

    // Liveness.
    uint64_t last_rx_ms, created_ms;
    uint64_t seat_rx_ms[ZNET_SESSION_MAX_SEATS];
    uint8_t bye;
    uint32_t bye_mask;

    uint64_t rejected;
    uint32_t datagrams_received;
    ZNetMsg msg;   // the datagram being handled
    ZNetInputFrame tick_frames[ZNET_SESSION_MAX_SEATS];

    // State transfer, rollback and mod-set queues, profile negotiation.
    ZNetXfer xfer;
    ZNetQueues queues;
    ZNetProfiles profiles;
};

// The session clock.
uint64_t znet_session_now(const ZNetSession *s);
// now, or 1 when the clock reads 0 (0 means "never" in the stamps).
uint64_t znet_session_stamp(const ZNetSession *s);
bool znet_session_seat_occupied(const ZNetSession *s, int seat);
// An occupied seat other than this side's (every occupied seat for an observer).
bool znet_session_other_seat(const ZNetSession *s, int seat);
// Sends an encoded datagram (a negative length does nothing).
void znet_session_send_raw(ZNetSession *s, const uint8_t *data, int length);
// Empty valid frames for ticks 0..delay-1 that the local ring lacks.
void znet_session_fill_delay_frames(ZNetSession *s);
// even_busy: also while a state transfer keeps the session busy (priming after a load).
void znet_session_send_bundle(ZNetSession *s, bool even_busy = false);
void znet_session_recv_input(ZNetSession *s, const ZNetMsg *m);
void znet_session_recv_confirm(ZNetSession *s, const ZNetMsg *m);
void znet_session_recv_delay_sync(ZNetSession *s, const ZNetMsg *m);
// While admission is not polled (a starvation wait, a barrier), the pump re-sends this side's
// confirmations of the recent ticks, so that a lost one never leaves the peer waiting for ever.
void znet_session_resend_idle_confirms(ZNetSession *s);
void znet_session_send_delay_sync(ZNetSession *s);
// Pump steps 1 and 2: the agents, the single agent's TURN fallback.
void znet_session_pump_ice(ZNetSession *s);
void znet_session_destroy_agents(ZNetSession *s);
