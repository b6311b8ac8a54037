// The host relay and the host-side ICE of rooms whose match the host carries as the hub: both
// objects are made on the first pump and follow the room through their enable conditions;
// their signals and ops travel over the lobby.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "znet_host_ice.h"
#include "znet_host_relay.h"

namespace {

// The standard STUN port, used when the server's credentials name a host without a usable port.
constexpr int kDefaultStunPort = 3478;

// Both stay null until their first pump. A disconnect only makes the relay leave and keeps the
// object, whereas the host-side ICE is destroyed.
ZNetHostRelay *g_relay;
ZNetHostIce *g_host_ice;
int g_relay_host_pref = 1;

bool in_room(void) { return lc_connected() && lc_room().in_room; }

// The port behind the last colon of the local bind, or 0 when there is none that can be used:
// ":7000" gives 7000, while ":", ":70000" and ":7000x" give 0.
int bind_port(void) {
    const char *colon = std::strrchr(lc_room().local_bind, ':');
    if (!colon || !colon[1]) return 0;
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    return *end || port < 1 || port > 65535 ? 0 : (int)port;
}

int relay_send_op(const char *text, void *) { return host_relay_send(text); }

void host_ice_send_signal(const char *peer_id, uint32_t type, uint32_t flag, const char *text, void *) {
    send_signal_to(peer_id, (int)type, (int)flag, text);
}

// Points into the room's member array, so it must not be kept beyond the current pump.
const PsxLobbyMember *local_member(void) {
    const int i = lc_member_index(lc_rec().player_id);
    return i < 0 ? nullptr : &lc_room().members[i];
}

// The caps choose one carrier: for the same room this holds for via_ice true or false, never both,
// so the plain relay and the ICE hub do not run together.
bool hub_caps(bool via_ice) {
    const PsxLobbyMatchCaps &c = lc_room().caps;
    return c.present && c.relay_host && (c.relay_via_ice != 0) == via_ice;
}

}  // namespace

// A null text queues nothing and only flushes what is already waiting. Outside a room the call
// gives -1 and queues nothing.
int host_relay_send(const char *text) {
    if (!in_room()) return -1;
    if (text) queue_send(text);
    flush_pending();
    return 0;
}

// Only the host needs a valid bind port, since guests connect to it. The condition turns false
// once a launch is pending.
int lc_host_relay_runs(void) {
    return in_room() && hub_caps(false) && !lc_room().launch_pending && !lc_rec().join.local_is_spectator &&
           (!lc_room().is_host || bind_port());
}

// The update is called even when the relay should not run, because a config with enabled off is
// how the relay learns that the room no longer wants it.
void lc_host_relay_pump(void) {
    if (!g_relay) g_relay = znet_host_relay_create();
    if (!g_relay) return;
    const bool host = lc_room().is_host;
    const int port = bind_port();
    ZNetHostRelayConfig c{};
    c.enabled = lc_host_relay_runs();
    c.host = host;
    c.port = (uint16_t)port;
    c.target = lc_rec().join.host_endpoint;
    char stun[160];
    const PsxLobbyTurnCredentials *t = lc_turn_record();
    if (t->valid && t->stun_host[0])
        std::snprintf(stun, sizeof stun, "%s:%d", t->stun_host, t->stun_port > 0 ? t->stun_port : kDefaultStunPort);
    else
        std::snprintf(stun, sizeof stun, "%s:%u", lc_builtin_stun_host(), lc_builtin_stun_port());
    // Points into this call's stack frame and is good only until the pump returns.
    c.stun_server = stun;
    c.send_operation = relay_send_op;
    c.user = nullptr;
    znet_host_relay_update(g_relay, &c);
}

void lc_host_ice_pump(void) {
    if (!g_host_ice) g_host_ice = znet_host_ice_create();
    // Runs before the null check, so agents held for a session still expire when no host-side ICE
    // object exists.
    lc_ice_handover_expire();
    if (!g_host_ice) return;
    const LobbyRoom &r = lc_room();
    // Without an own id no lookup is made, self stays null and the config goes out disabled with
    // seat -1.
    const PsxLobbyMember *self = lc_rec().player_id[0] ? local_member() : nullptr;
    ZNetHostIcePeer peers[ZNET_HOST_ICE_PEERS];
    int count = 0;
    bool enabled = self && self->slot >= 0 && !self->spectator && in_room() && !r.launch_pending &&
                   !lc_launch_time() && !lc_rec().join.local_is_spectator && hub_caps(true);
    // The host lists every other non-spectator member that has an id, up to ZNET_HOST_ICE_PEERS.
    // Self points into the same array, so comparing addresses is enough to leave it out.
    if (enabled && r.is_host) {
        for (int i = 0; i < r.member_count && count < (int)ZNET_HOST_ICE_PEERS; ++i) {
            const PsxLobbyMember &m = r.members[i];
            if (m.spectator || !m.player_id[0] || &m == self) continue;
            peers[count++] = {m.player_id, m.slot};
        }
    } else if (enabled) {
        // A guest has one peer, the host. If the host is not in the member list or has no seat,
        // ICE is switched off for this pump.
        const int h = lc_member_index(r.host_player_id);
        if (h >= 0 && r.members[h].slot >= 0) peers[count++] = {r.members[h].player_id, r.members[h].slot};
        else enabled = false;
    }
    const PsxLobbyTurnCredentials *t = lc_turn_record();
    const bool stun = t->valid && t->stun_host[0];
    ZNetHostIceConfig c{};
    c.enabled = enabled;
    c.host = r.is_host;
    c.local_seat = self ? self->slot : -1;
    c.peers = peers;
    c.peer_count = count;
    c.stun_host = stun ? t->stun_host : "";
    c.stun_port = (uint16_t)(stun && t->stun_port > 0 ? t->stun_port : kDefaultStunPort);
    c.send_signal = host_ice_send_signal;
    c.send_operation = relay_send_op;
    znet_host_ice_update(g_host_ice, &c);
}

ZNetHostIce *lc_host_ice(void) { return g_host_ice; }

// Signals are passed on only from members that hold a seat and are not spectators, so a message
// from a stranger or a member who has left never reaches the agents. The sender's id must not be
// null.
void lc_host_ice_signal(const char *from, int type, int flag, const char *text) {
    const int i = lc_member_index(from);
    const PsxLobbyMember *m = i < 0 ? nullptr : &lc_room().members[i];
    if (!g_host_ice || !from[0] || !m || m->slot < 0 || m->spectator) {
        std::fprintf(stderr, "psx_lobby: host-ice signal from \"%s\" refused (not a seated player)\n", from);
        return;
    }
    znet_host_ice_push_signal(g_host_ice, from, m->slot, (uint32_t)type, (uint32_t)flag, text);
}

// Agents held for a session that has not taken them are discarded too, since no launch of this
// connection can follow.
void lc_host_relay_disconnect(void) {
    if (g_relay) znet_host_relay_leave(g_relay);
    psx_lobby_ice_discard();
    znet_host_ice_destroy(&g_host_ice);
}

// Kept for the launcher's netplay services, which offer the host relay in rooms they create.
void psx_lobby_set_relay_host_pref(int on) { g_relay_host_pref = on != 0; }
int psx_lobby_relay_host_pref(void) { return g_relay_host_pref; }

// The output is cleared first, so before the first pump the caller gets an all-zero status and 0.
int psx_lobby_host_relay_status(ZNetHostRelayStatus *out) {
    if (!out) return 0;
    *out = ZNetHostRelayStatus{};
    if (g_relay) znet_host_relay_status(g_relay, out);
    return out->role != 0;
}

int psx_lobby_host_ice_status(ZNetHostIceStatus *out) {
    if (!out) return 0;
    *out = ZNetHostIceStatus{};
    if (g_host_ice) znet_host_ice_status(g_host_ice, out);
    return out->mode != 0;
}

// lc_on_launch calls this before working out the session's endpoints, because the host's session
// binds the same local address whose port the relay was given.
void psx_lobby_host_relay_release_port(void) {
    if (g_relay) znet_host_relay_release_port(g_relay);
}
