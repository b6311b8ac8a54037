// The host-endpoint advertisement after a room is created: a loopback endpoint as it is,
// otherwise the public UDP endpoint found by STUN in up to four attempts, told to the server
// with "set_host_endpoint".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "znet_stun.h"

namespace {

// Waits after a start until TURN credentials are there or 500 ms have passed, then settles the
// endpoint the room advertises. The pump drives a small state machine: kWaiting goes to kIdle when
// the room no longer qualifies, and to kDone when the work is finished or not needed. discover
// writes a public endpoint into the shared join record, and finish sends whatever that record
// holds, new or kept.
constexpr uint64_t kWaitMs = 500;
constexpr int kAttempts = 4;
constexpr int kDefaultPort = 7777;
constexpr int kDefaultStunPort = 3478;

enum { kIdle = 0, kWaiting = 1, kDone = 2 };
int g_state;
uint64_t g_deadline;

bool loopback_endpoint(const char *e) {
    return std::strncmp(e, "127.", 4) == 0 || std::strncmp(e, "::1:", 4) == 0 || std::strncmp(e, "localhost:", 10) == 0 ||
           std::strcmp(e, "::1") == 0 || std::strcmp(e, "localhost") == 0;
}

int bind_port(const char *bind) {
    const char *colon = std::strrchr(bind, ':');
    if (!colon || !colon[1]) return kDefaultPort;
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    return *end || port < 1 || port > 65535 ? kDefaultPort : (int)port;
}

void finish(void) {
    lobby_lan_beacon_publish_update();
    g_state = kDone;
    const char *endpoint = lc_rec().join.host_endpoint;
    if (!endpoint[0]) return;
    // The template's 45 characters and at most 159 escaped ones fit the 224 bytes of op, so the
    // message is not cut.
    char escaped[160], op[224];
    json_escape(endpoint, escaped, sizeof escaped);
    std::snprintf(op, sizeof op, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", escaped);
    queue_send(op);
    flush_pending();
    std::fprintf(stderr, "psx_lobby: advertised host_endpoint=%s (LAN via local beacon)\n", endpoint);
}

void discover(void) {
    // The round-trip probe is closed before the discovery, and both ways out call lobby_rtt_ensure
    // before finish; a new exit needs that call too.
    lc_rtt_close();
    const char *bind = lc_room().local_bind;
    const int port = bind_port(bind);
    const PsxLobbyTurnCredentials *t = lc_turn_record();
    const bool lobby_stun = t->valid && t->stun_host[0];
    PsxLobbyJoinInfo &j = lc_rec().join;
    int rc = -1;
    // With a STUN host in the credentials, attempts 0 and 1 ask it and 2 and 3 the built-in
    // server; without one, all four ask the built-in server. Even attempts use the room's bind,
    // odd ones the same port on 0.0.0.0.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ZNetStunConfig config;
        znet_external_ipv4_config_init(&config);
        char shown[160] = "(default)";
        if (attempt < 2 && lobby_stun) {
            config.server_host = t->stun_host;
            config.server_port = (uint16_t)(t->stun_port > 0 ? t->stun_port : kDefaultStunPort);
            std::snprintf(shown, sizeof shown, "%s:%u", config.server_host, config.server_port);
        } else {
            config.server_host = lc_builtin_stun_host();
            config.server_port = lc_builtin_stun_port();
        }
        char local[80], mapped[64];
        if (attempt % 2 == 0 && bind[0]) std::snprintf(local, sizeof local, "%s", bind);
        else std::snprintf(local, sizeof local, "0.0.0.0:%d", port);
        rc = znet_external_udp_endpoint_discover(&config, local, mapped, sizeof mapped);
        if (rc != ZNET_STUN_OK) continue;
        if (endpoint_is_public_ipv4(mapped)) {
            std::snprintf(j.host_endpoint, sizeof j.host_endpoint, "%s", mapped);
            lobby_rtt_ensure();
            return finish();
        }
        std::fprintf(stderr, "psx_lobby: STUN mapped private %s (bind=%s stun=%s) \xe2\x80\x94 retrying\n", mapped,
                     local, shown);
        // A private mapping counts as a failure although the call gave ZNET_STUN_OK, so the log
        // after a last such attempt does not show a success code.
        rc = -1;
    }
    const char *kept = j.host_endpoint[0] ? j.host_endpoint : "(none)";
    std::fprintf(stderr, "psx_lobby: STUN advertise failed (%d) \xe2\x80\x94 keeping %s%s\n", rc, kept,
                 endpoint_is_public_ipv4(j.host_endpoint) ? "" : " (use LAN beacon for local list RTT)");
    lobby_rtt_ensure();
    finish();
}

}  // namespace

void lc_advertise_start(void) {
    g_state = kWaiting;
    g_deadline = lc_now_ms() + kWaitMs;
    lobby_lan_beacon_publish_update();
}

void lc_advertise_stop(void) { g_state = kIdle; }

void lc_advertise_pump(void) {
    // A connection that is not ready leaves the state at kWaiting, so a later pump tries again;
    // the checks below end the wait instead.
    if (g_state != kWaiting || !lc_connected() || !lc_rec().upgraded) return;
    const LobbyRoom &r = lc_room();
    if (!r.is_host || !r.in_room || r.launch_pending) {
        g_state = kIdle;
        return;
    }
    if (using_server_input_relay()) {
        g_state = kDone;
        return;
    }
    // The credentials may name the STUN host that discover prefers, so they get until the deadline
    // to arrive.
    if (!lc_turn_record()->valid && lc_now_ms() < g_deadline) return;
    if (!r.local_bind[0]) {
        g_state = kDone;
        return;
    }
    if (loopback_endpoint(lc_rec().join.host_endpoint)) return finish();
    discover();
}
