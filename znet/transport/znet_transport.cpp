// The transport's carriers, sending, and the receive path through the link simulator.
#include "znet_transport.h"

#include <string.h>

#include "znet_transport_raw.h"
#include "znet_protocol.h"

namespace {

constexpr int32_t kRecvBuffer = 262144;

int bind_socket(ZNetTransport *t, const char *bind_endpoint) {
    znet_transport_shutdown(t);
    if (!bind_endpoint || znet_os_startup() != 0) return -1;
    char host[128];
    uint16_t port = 0;
    sockaddr_in addr;
    if (znet_os_parse_hostport(bind_endpoint, host, sizeof host, &port) != 0 ||
        znet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    t->sock = znet_os_socket_create_dgram();
    // Reuse only for a named port: with it on, the system may hand two sockets asking for any
    // port the same one, and a dialler then hears its own hello.
    if (!znet_os_socket_valid(t->sock) || znet_os_setsockopt_reuseaddr(t->sock, port != 0) != 0 ||
        znet_os_setsockopt_recvbuf(t->sock, kRecvBuffer) != 0 || znet_os_bind(t->sock, &addr) != 0 ||
        znet_os_set_nonblocking(t->sock) != 0) {
        znet_os_socket_destroy(&t->sock);
        return -1;
    }
    t->kind = ZNET_TRANSPORT_LAN;
    return 0;
}

// Sends through every bound seat 1..7 (and a LAN hub's observer): the last successful byte
// count, 0 when none succeeded.
int send_hub(ZNetTransport *t, const void *data, int length) {
    int result = 0;
    for (int slot = 1; slot <= ZNET_TRANSPORT_OBSERVER; slot++) {
        int n = -1;
        if (t->kind == ZNET_TRANSPORT_LAN && t->slot_known[slot])
            n = znet_os_sendto(t->sock, data, length, &t->slot_addr[slot]);
        else if (t->kind == ZNET_TRANSPORT_ICE_HUB && slot < ZNET_TRANSPORT_SLOTS && t->hub_agents[slot])
            n = t->send_fn(t->hub_agents[slot], data, (size_t)length);
        if (n >= 0) result = n;
    }
    return result;
}

void note_pending(ZNetTransport *t, const sockaddr_in &from) {
    if (!t->learn || t->peer_fixed) return;
    t->pending = from;
    t->pending_set = 1;
}

}  // namespace

void znet_transport_init(ZNetTransport *t) {
    memset(t, 0, sizeof *t);
    t->sock = ZNET_INVALID_SOCKET;
}

void znet_transport_shutdown(ZNetTransport *t) {
    znet_os_socket_destroy(&t->sock);
    znet_netsim_destroy(t->sim);
    const uint64_t rejected = t->rejected, size_refused = t->size_refused;
    znet_transport_init(t);
    t->rejected = rejected;
    t->size_refused = size_refused;
}

int znet_transport_start_lan(ZNetTransport *t, const char *bind_endpoint, const char *peer_endpoint) {
    if (bind_socket(t, bind_endpoint) != 0) return -1;
    if (!peer_endpoint || !*peer_endpoint) {
        t->learn = 1;
        return 0;
    }
    char host[128];
    uint16_t port = 0;
    if (znet_os_parse_hostport(peer_endpoint, host, sizeof host, &port) != 0 || port == 0 ||
        znet_os_resolve_sockaddr(host, port, &t->peer) != 0) {
        znet_transport_shutdown(t);
        return -1;
    }
    t->peer_fixed = 1;
    return 0;
}

int znet_transport_start_lan_hub(ZNetTransport *t, const char *bind_endpoint, uint32_t magic, uint32_t session_id) {
    if (bind_socket(t, bind_endpoint) != 0) return -1;
    t->hub = 1;
    t->magic = magic;
    t->session_id = session_id;
    return 0;
}

int znet_transport_start_ice_hub(ZNetTransport *t, ZNetTransportSendFn send, ZNetTransportRecvFn recv,
                                 void *const agents[ZNET_TRANSPORT_SLOTS]) {
    if (!send || !recv || !agents) return -1;
    bool any = false;
    for (int slot = 1; slot < ZNET_TRANSPORT_SLOTS; slot++) any = any || agents[slot];
    if (!any) return -1;
    znet_transport_shutdown(t);
    t->kind = ZNET_TRANSPORT_ICE_HUB;
    t->send_fn = send;
    t->recv_fn = recv;
    for (int slot = 1; slot < ZNET_TRANSPORT_SLOTS; slot++) t->hub_agents[slot] = agents[slot];
    return 0;
}

void znet_transport_start_ice(ZNetTransport *t, ZNetTransportSendFn send, ZNetTransportRecvFn recv, void *agent) {
    znet_transport_shutdown(t);
    t->kind = ZNET_TRANSPORT_ICE;
    t->send_fn = send;
    t->recv_fn = recv;
    t->agent = agent;
}

int znet_transport_send(ZNetTransport *t, const void *data, int length) {
    if (!t || !data || length <= 0) return -1;
    switch (t->kind) {
    case ZNET_TRANSPORT_LAN:
        if (!znet_os_socket_valid(t->sock)) return -1;
        if (t->hub) return send_hub(t, data, length);
        if (!t->peer_fixed) return -1;
        return znet_os_sendto(t->sock, data, length, &t->peer);
    case ZNET_TRANSPORT_ICE: return t->send_fn && t->agent ? t->send_fn(t->agent, data, (size_t)length) : -1;
    case ZNET_TRANSPORT_ICE_HUB: return send_hub(t, data, length);
    default: return -1;
    }
}

int znet_transport_recv(ZNetTransport *t, uint8_t *buffer, int size) {
    if (!t || !buffer || size <= 0 || t->kind == ZNET_TRANSPORT_NONE) return -1;
    sockaddr_in from{};
    bool from_known = false;
    if (t->kind == ZNET_TRANSPORT_ICE_HUB) return znet_transport_raw_recv(t, buffer, size, &from, &from_known);
    if (!t->sim_tried) {
        t->sim_tried = 1;
        t->sim = znet_netsim_create();
    }
    if (!t->sim) {
        const int n = znet_transport_raw_recv(t, buffer, size, &from, &from_known);
        if (n > 0 && from_known) note_pending(t, from);
        return n;
    }
    znet_netsim_heartbeat(t->sim);
    uint8_t scratch[ZNET_PROTO_MAX_DATAGRAM];
    for (;;) {
        // Due datagrams first, so that they are released on every call however fast others come.
        const int due = znet_netsim_due(t->sim, buffer, size, &from);
        if (due > 0) {
            if (t->kind == ZNET_TRANSPORT_LAN && !t->hub && t->peer_fixed && !znet_transport_same_addr(from, t->peer)) {
                t->rejected++;
                continue;
            }
            if (t->kind == ZNET_TRANSPORT_LAN) note_pending(t, from);
            return due;
        }
        const int n = znet_transport_raw_recv(t, scratch, sizeof scratch, &from, &from_known);
        if (n <= 0) return n < 0 ? -1 : 0;
        if (znet_netsim_hold(t->sim, scratch, n, from_known ? &from : nullptr)) continue;
        if (n > size) {
            t->size_refused++;
            continue;
        }
        memcpy(buffer, scratch, (size_t)n);
        if (from_known) note_pending(t, from);
        return n;
    }
}

void znet_transport_accept_pending_peer(ZNetTransport *t) {
    if (!t->learn || t->peer_fixed || !t->pending_set) return;
    t->peer = t->pending;
    t->peer_fixed = 1;
    t->peer_linked = 0;
    t->peer_bound_ms = znet_os_monotonic_ms();
}

void znet_transport_peer_linked(ZNetTransport *t) {
    if (t->learn && t->peer_fixed) t->peer_linked = 1;
}

int znet_transport_source_bound(const ZNetTransport *t) {
    return !(t->kind == ZNET_TRANSPORT_LAN && !t->hub && !t->peer_fixed);
}

uint16_t znet_transport_local_port(const ZNetTransport *t) { return znet_os_socket_local_port(t->sock); }
