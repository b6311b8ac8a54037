// The session's endpoints from the room's, the server input relay, and the launch: which
// transport it names and whether it has what that transport needs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"

namespace {

// Gives 0 when there is no colon or no number behind it, so a missing port and port 0 are treated
// alike.
int port_of(const char *endpoint) {
    const char *colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return 0;
    return std::atoi(colon + 1);
}

// Four decimal numbers below 256 joined by ".", nothing after them.
bool parse_ipv4(const char *text, size_t length, unsigned octets[4]) {
    // Up to four digits are read per number so that a fourth one is seen and refused; "1234" does
    // not pass as "123". The length is explicit because callers also pass the host part of
    // "host:port".
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i) {
            if (at >= length || text[at] != '.') return false;
            ++at;
        }
        size_t digits = 0;
        unsigned v = 0;
        while (at < length && text[at] >= '0' && text[at] <= '9' && digits < 4) v = v * 10 + (unsigned)(text[at++] - '0'), ++digits;
        if (!digits || digits > 3 || v > 255) return false;
        octets[i] = v;
    }
    return at == length;
}

// The private ranges: all of 10, 172.16 to 172.31, and 192.168.
bool private_ipv4(const unsigned o[4]) {
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

bool private_address(const char *host) {
    unsigned o[4];
    return parse_ipv4(host, std::strlen(host), o) && private_ipv4(o);
}

bool loopback_name(const char *host) {
    return std::strncmp(host, "127.", 4) == 0 || std::strcmp(host, "::1") == 0 || std::strcmp(host, "localhost") == 0;
}

// The relay endpoint as this client can reach it: a public address behind a lobby server on a
// private network is that server's address.
void adapt_relay_endpoint(char *endpoint, size_t size) {
    const char *colon = std::strrchr(endpoint, ':');
    if (!colon) return;
    const int port = std::atoi(colon + 1);
    if (port < 1 || port > 65535) return;
    char host[64];
    std::snprintf(host, sizeof host, "%.*s", (int)(colon - endpoint), endpoint);
    const char *server = lc_rec().peer_address;
    const char *url_host = lc_rec().host;
    const char *replacement = nullptr;
    // A relay that already has a private address is taken as reachable and left alone.
    if (private_address(host)) return;
    // If the server was reached at a private or loopback address, the relay's host becomes that
    // address and its port stays, so port 7000 remains 7000. Otherwise only a relay named by
    // loopback is replaced, by the host this client dialled.
    if (server[0] && (private_address(server) || loopback_name(server))) replacement = server;
    else if (loopback_name(host) && url_host[0] && !loopback_name(url_host)) replacement = url_host;
    if (!replacement || std::strcmp(replacement, host) == 0) return;
    char next[160];
    const int n = std::snprintf(next, sizeof next, "%s:%d", replacement, port);
    // The endpoint fields hold 64 bytes, so a longer result is dropped and the endpoint stays as
    // it was sent.
    if (n < 1 || n > 63) return;
    std::fprintf(stderr, "psx_lobby: relay_endpoint %s \xe2\x86\x92 %s (WS peer/host)\n", endpoint, next);
    if ((size_t)n < size) std::memcpy(endpoint, next, (size_t)n + 1);
}

// Below two, the count does not describe a match yet, and the room's size stands in for it.
int player_count(void) {
    const PsxLobbyJoinInfo &j = lc_rec().join;
    return j.player_count < 2 ? j.max_slots : j.player_count;
}

bool relay_in_use(void) { return using_server_input_relay() && !lc_rec().join.transport_host_relay; }
// A host of more than two players without the server relay has no single peer, so its session
// starts with an empty peer address.
bool multi(void) { return lc_room().is_host && player_count() > 2 && !relay_in_use(); }

void accept(void) {
    lc_rec().join.last_error[0] = 0;
    lc_room().launch_pending = 1;
    lc_conn_launch_accepted();
}

// Leaves the room waiting as before, with the code as its last error.
void refuse(const char *code) {
    lc_room().launch_pending = 0;
    psx_lobby_set_last_error(code);
}

}  // namespace

int endpoint_port_is_zero(const char *endpoint) { return port_of(endpoint) == 0; }

// Wants a dotted address and a port from 1 to 65535. Refused are first numbers 0 and 224 upwards,
// the private ranges, loopback and link-local 169.254; host names fail as well.
int endpoint_is_public_ipv4(const char *endpoint) {
    const char *colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || colon == endpoint || !colon[1] || colon - endpoint > 127) return 0;
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    if (*end || port < 1 || port > 65535) return 0;
    unsigned o[4];
    if (!parse_ipv4(endpoint, (size_t)(colon - endpoint), o)) return 0;
    if (o[0] < 1 || o[0] > 223 || private_ipv4(o) || o[0] == 127 || (o[0] == 169 && o[1] == 254)) return 0;
    return 1;
}

// ICE and host relay rule the server relay out, and the caps can force it. Otherwise it is
// recognised by both endpoints being the same address with a port, unless that is this client's
// own bind.
int using_server_input_relay(void) {
    const PsxLobbyJoinInfo &j = lc_rec().join;
    const PsxLobbyMatchCaps &caps = lc_room().caps;
    if (j.transport_ice || j.transport_host_relay) return 0;
    if (caps.present && caps.force_input_relay) return 1;
    const char *bind = lc_room().local_bind;
    return !endpoint_port_is_zero(j.host_endpoint) && !endpoint_port_is_zero(j.guest_endpoint) &&
           std::strcmp(j.host_endpoint, j.guest_endpoint) == 0 && (!bind[0] || std::strcmp(j.host_endpoint, bind) != 0);
}

// Reads the transport flags, caps and endpoints, so these must be final before the call. With the
// ICE host relay the peer stays empty, because the session takes agents instead of an address.
void fill_peer_bind_from_join(void) {
    PsxLobbyJoinInfo &j = lc_rec().join;
    const char *bind = lc_room().local_bind;
    j.session_bind[0] = j.session_peer[0] = 0;
    auto set = [](char *out, const char *value) { std::snprintf(out, 64, "%s", value); };
    if (j.ice_host_relay) {
        set(j.session_bind, "0.0.0.0:0");
    } else if (relay_in_use()) {
        set(j.session_bind, "0.0.0.0:0");
        set(j.session_peer, !endpoint_port_is_zero(j.host_endpoint)    ? j.host_endpoint
                            : !endpoint_port_is_zero(j.guest_endpoint) ? j.guest_endpoint
                                                                       : "");
    } else if (lc_room().is_host) {
        set(j.session_bind, bind);
        // With several guests or a host relay, no single guest is the peer, so the field stays
        // empty.
        if (!endpoint_port_is_zero(j.guest_endpoint) && !multi() && !j.transport_host_relay)
            set(j.session_peer, j.guest_endpoint);
    } else {
        set(j.session_bind, player_count() > 2 ? "0.0.0.0:0" : bind);
        set(j.session_peer, j.host_endpoint);
    }
}

// Works in a fixed order: read the message, settle transport and caps, derive the session's
// addresses, then accept or refuse. Numbers missing from the message keep the values from the
// join.
void lc_on_launch(const nlohmann::json &msg) {
    LobbyRoom &r = lc_room();
    PsxLobbyJoinInfo &j = lc_rec().join;
    PsxLobbyMatchCaps &caps = r.caps;
    // Cleared on failure because lc_json_str leaves the output alone for a member of another type,
    // and an earlier endpoint must not count for this launch.
    if (!lc_json_str(msg, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint)) j.host_endpoint[0] = 0;
    if (!lc_json_str(msg, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint)) j.guest_endpoint[0] = 0;
    j.player_count = lc_json_int(msg, "player_count", j.player_count);
    j.max_slots = lc_json_int(msg, "max_slots", j.max_slots);
    j.session_id = (uint32_t)lc_json_int(msg, "session_id", (int)j.session_id);
    if (const nlohmann::json *object = lc_caps_object(msg)) lc_caps_read(*object, &caps);
    char transport[16] = "", via[16] = "", relay[64] = "", wide[24] = "";
    lc_json_str(msg, "transport", transport, sizeof transport);
    lc_json_str(msg, "transport", wide, sizeof wide);
    lc_json_str(msg, "relay_via", via, sizeof via);
    j.transport_host_relay = std::strcmp(transport, "host") == 0;
    j.transport_ice = std::strcmp(transport, "ice") == 0;
    // The waiting room's relay port and any agents held from an earlier launch are given up before
    // the new transport is judged.
    psx_lobby_host_relay_release_port();
    psx_lobby_ice_discard();
    // Applied after the caps object, so the launch's own choice wins and works even when the
    // message carries no caps.
    if (std::strcmp(via, "ice") == 0) caps.relay_via_ice = 1, caps.present = 1;
    j.ice_host_relay = caps.relay_via_ice && j.transport_host_relay;
    // A peer-to-peer launch clears a forced relay left in the caps; any relay endpoint in the
    // message is then ignored.
    if (j.transport_ice) {
        if (caps.present) caps.force_input_relay = 0;
    } else if (lc_json_str(msg, "relay_endpoint", relay, sizeof relay) && !endpoint_port_is_zero(relay)) {
        adapt_relay_endpoint(relay, sizeof relay);
        // Both sides get the same address, since all traffic meets at the relay. The whole 64
        // bytes are copied, so both fields must be at least that large.
        std::memcpy(j.host_endpoint, relay, sizeof relay);
        std::memcpy(j.guest_endpoint, relay, sizeof relay);
        caps.present = 1;
        caps.force_input_relay = 1;
    } else if (caps.present) {
        // Without a relay endpoint, a forced relay from an earlier launch must not carry over.
        caps.force_input_relay = 0;
    }
    fill_peer_bind_from_join();
    lc_read_seats(msg);
    if (j.ice_host_relay) {
        // The agents must be taken before accept() sets launch_pending, which makes the next pump
        // disable the host-side ICE they come from.
        if (!lc_ice_handover_prepare()) return refuse("ice_not_connected");
        return accept();
    }
    const bool relay_on = relay_in_use();
    const bool peer_ok = !endpoint_port_is_zero(j.session_peer);
    bool accepted;
    // This transport is accepted only when the server relay carries it. No relay gives
    // sfu_required, while a relay without a usable port falls through to missing_endpoints.
    if (std::strcmp(wide, "ice_p2p") == 0) {
        accepted = relay_on && peer_ok;
        if (!relay_on) {
            std::fprintf(stderr,
                         "psx_lobby: launch transport=ice_p2p refused \xe2\x80\x94 online lobbies require SFU "
                         "(upgrade lobby server)\n");
            return refuse("sfu_required");
        }
    } else if (j.transport_ice) {
        std::fprintf(stderr, "psx_lobby: launch transport=ice (peer-to-peer, signalled over the lobby)\n");
        accepted = true;
    } else {
        // Through the relay, a peer with a port is enough. Directly, a host needs the guest's
        // endpoint unless it serves several guests, and a guest needs a host endpoint whose port
        // is not 0.
        accepted = (relay_on && peer_ok) ||
                   (!relay_on && j.host_endpoint[0] && (r.is_host ? multi() || j.guest_endpoint[0] : peer_ok));
    }
    if (!accepted) return refuse("missing_endpoints");
    accept();
}
