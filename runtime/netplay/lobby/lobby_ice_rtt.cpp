// The waiting room's ICE round-trip probe: one ICE agent towards the other member, fed the
// queued signals of that peer, measuring the round trip and naming the path a match would take
// ("direct", "relay" or "fail"), which a two-member room reports to the server.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "znet_address.h"
#include "znet_ice_rtt.h"
#include "znet_ice_state.h"

namespace {

// The interval of the status line in the log; the probe itself is pumped on every call.
constexpr uint64_t kStatusEveryMs = 3000;
// An unchanged path class is reported again only after this long, while a changed one goes out at
// once.
constexpr uint64_t kReportAgainMs = 10000;
constexpr uint16_t kDefaultPort = 3478;
// A server that refuses credentials is asked again by the probe no sooner than this.
constexpr uint64_t kAskAgainMs = 10000;

// The single probe of this process. An empty peer means that none is open. Closing resets all but
// asked_ms, so reopening probes cannot get round the wait between credentials requests.
struct IceProbe {
    ZNetIceRtt *probe;
    char peer[40];
    int force_relay;
    uint64_t status_ms;
    char path_reported[16];
    uint64_t path_ms;
    // The last value sent to the room; -1 means none, so the first measurement is always sent.
    int reported_rtt;
    uint64_t asked_ms;      // the probe's last credentials request; 0: none
    ZNetIceSignal signal;   // the one being handed to the probe
};
IceProbe g_ice{nullptr, "", 0, 0, "", 0, -1, 0, {}};
char g_bind_for_test[64];

// Signals produced after the client has left the room are dropped, as there is no longer a peer to
// relay them to.
void lobby_ice_rtt_emit(const ZNetIceSignal *signal, void *) {
    if (!signal || !lc_connected() || !lc_room().in_room) return;
    send_signal_to(g_ice.peer, (int)signal->kind, signal->flag, signal->text);
}

void feed_queued(void) {
    int type = 0, flag = 0;
    while (psx_lobby_poll_signal(&type, &flag, g_ice.signal.text, sizeof g_ice.signal.text)) {
        // The lobby's types 1 and 3 become the probe's kinds 2 and 4; other numbers pass through
        // unchanged.
        g_ice.signal.kind = type == 1 ? 2u : type == 3 ? 4u : (uint32_t)type;
        g_ice.signal.flag = (unsigned char)flag;
        znet_ice_rtt_push_signal(g_ice.probe, &g_ice.signal);
    }
}

// Host, server-reflexive and peer-reflexive candidates all count as direct. Any other name, such
// as that of a path not yet chosen, gives null, and nothing is reported.
const char *path_class(const char *path) {
    if (!std::strcmp(path, "host") || !std::strcmp(path, "srflx") || !std::strcmp(path, "prflx")) return "direct";
    if (!std::strcmp(path, "relay")) return "relay";
    if (!std::strcmp(path, "failed")) return "fail";
    return nullptr;
}

// Opens the probe towards peer: false when it cannot be opened in this pump.
bool open_probe(const char *peer, int force_relay, const PsxLobbyTurnCredentials &t) {
    ZNetIceConfig c{};
    c.stun_host = lc_builtin_stun_host();
    c.stun_port = lc_builtin_stun_port();
    // Host and port are replaced together, so the built-in server's port is never paired with a
    // host from the credentials.
    if (t.stun_host[0]) {
        c.stun_host = t.stun_host;
        c.stun_port = (uint16_t)(t.stun_port > 0 ? t.stun_port : kDefaultPort);
    }
    // TURN is used only when host, user name and password are all present.
    const bool turn = t.turn_host[0] && t.username[0] && t.password[0];
    if (turn) {
        c.turn_host = t.turn_host;
        c.turn_port = (uint16_t)(t.turn_port > 0 ? t.turn_port : kDefaultPort);
        c.turn_user = t.username;
        c.turn_password = t.password;
    }
    // A forced relay cannot work without TURN. Nothing has been stored yet, so the next pump
    // simply tries again.
    if (force_relay && !turn) return false;
    c.force_relay = (unsigned char)force_relay;
    // Both sides derive this from the same room, so exactly one of them, the host, gathers first.
    c.gather_first = (unsigned char)lc_room().is_host;
    ZNetIpv4Candidate local[8];
    if (g_bind_for_test[0]) c.bind_address = g_bind_for_test;
    else if (znet_ipv4_enumerate(local, 8) > 0 && local[0].ip[0]) c.bind_address = local[0].ip;
    // The agent may emit while it opens: its signals go to this peer.
    std::snprintf(g_ice.peer, sizeof g_ice.peer, "%s", peer);
    if (znet_ice_rtt_open(&g_ice.probe, &c, lobby_ice_rtt_emit, nullptr) != 0) {
        // A failed open leaves neither probe nor peer behind, so the next pump takes the reopening
        // path again.
        g_ice.probe = nullptr;
        g_ice.peer[0] = 0;
        return false;
    }
    g_ice.force_relay = force_relay;
    std::fprintf(stderr, "psx_lobby: ICE RTT probe start (controlling=%d force_relay=%d)\n", lc_room().is_host,
                 force_relay);
    return true;
}

// Only a room of two reports, since there the one measured path is the path of the match. Going
// from "host" to "srflx" stays "direct" and waits out the 10 s; going to "relay" is sent
// immediately.
void report_path(const char *path) {
    const char *cls = path_class(path);
    if (!cls || lc_room().member_count != 2) return;
    const uint64_t now = lc_now_ms();
    if (!std::strcmp(cls, g_ice.path_reported) && now - g_ice.path_ms < kReportAgainMs) return;
    char op[64];
    std::snprintf(op, sizeof op, "{\"op\":\"path_report\",\"path\":\"%s\"}", cls);
    queue_send(op);
    std::snprintf(g_ice.path_reported, sizeof g_ice.path_reported, "%s", cls);
    g_ice.path_ms = now;
    std::fprintf(stderr, "psx_lobby: path_report %s (telemetry)\n", cls);
}

}  // namespace

const char *lc_ice_rtt_peer(void) { return g_ice.peer; }

void lc_set_ice_rtt_bind_for_test(const char *address) {
    std::snprintf(g_bind_for_test, sizeof g_bind_for_test, "%s", address ? address : "");
}

// Gives 1 when a launch is pending or running. Signals then stay accepted, because the match may
// still need them; otherwise their acceptance is switched off.
int lobby_ice_rtt_close(void) {
    znet_ice_rtt_close(&g_ice.probe);
    g_ice.peer[0] = 0;
    g_ice.force_relay = 0;
    g_ice.status_ms = 0;
    g_ice.path_reported[0] = 0;
    g_ice.path_ms = 0;
    g_ice.reported_rtt = -1;
    const int keep = lc_room().launch_pending || lc_launch_time();
    if (!keep) psx_lobby_set_ice_signal_accept(0);
    return keep;
}

// Run regularly while connected. It closes the probe when the room no longer wants one, waits for
// credentials, keeps or reopens the probe, and then publishes the round trip and the path.
void lc_ice_rtt_pump(void) {
    const LobbyRoom &r = lc_room();
    const bool runs = lc_connected() && r.in_room && r.member_count >= 2 && !r.launch_pending && !lc_launch_time();
    // Where the host relays over ICE, the host-side agents already connect the members, so the
    // probe stays closed.
    if (!runs || (r.caps.present && r.caps.relay_host && r.caps.relay_via_ice)) {
        if (g_ice.probe || g_ice.peer[0]) lobby_ice_rtt_close();
        return;
    }
    const PsxLobbyTurnCredentials *t = lc_turn_record();
    if (!t->valid) {
        const uint64_t now = lc_now_ms();
        // The first request goes out at once because asked_ms is 0. After that one is sent only
        // when none is in flight and 10 s have passed.
        if (!lc_turn_in_flight() && (!g_ice.asked_ms || now - g_ice.asked_ms >= kAskAgainMs)) {
            g_ice.asked_ms = now;
            lc_turn_request();
        }
        return;
    }
    const int force_relay = r.caps.present ? r.caps.force_turn != 0 : 0;
    const char *peer = lc_first_other_member();
    if (!peer) {
        if (g_ice.probe || g_ice.peer[0]) lobby_ice_rtt_close();
        return;
    }
    psx_lobby_set_ice_signal_accept(1);
    // The probe is kept only while both the peer and the relay setting are unchanged, since both
    // are fixed when it opens.
    if (g_ice.probe && !std::strcmp(peer, g_ice.peer) && force_relay == g_ice.force_relay) {
        feed_queued();
    } else {
        char next[40];
        std::snprintf(next, sizeof next, "%s", peer);
        // The order matters: closing switches signal acceptance off, clearing removes signals
        // meant for the old probe, and acceptance must be on again before the new probe opens.
        lobby_ice_rtt_close();
        psx_lobby_clear_signals();
        psx_lobby_set_ice_signal_accept(1);
        if (!open_probe(next, force_relay, *t)) return;
        feed_queued();
    }
    znet_ice_rtt_pump(g_ice.probe);
    const int32_t rtt = znet_ice_rtt_ms(g_ice.probe);
    // A negative value means there is no measurement yet.
    if (rtt >= 0) {
        lobby_rtt_store_for_peer(g_ice.peer, rtt);
        // Only a guest sends its value, and only when it changes: 42, 42, 45 makes two messages.
        // The value is remembered only if sending succeeded, so a failed one is tried again on the
        // next pump.
        if (!r.is_host && rtt != g_ice.reported_rtt) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", rtt);
            if (send_signal_to("", 102, 0, text) == 0) g_ice.reported_rtt = rtt;
        }
    }
    char path[16];
    znet_ice_rtt_selected_path(g_ice.probe, path, sizeof path);
    const uint64_t now = lc_now_ms();
    if (now - g_ice.status_ms >= kStatusEveryMs) {
        g_ice.status_ms = now;
        std::fprintf(stderr, "psx_lobby: ICE RTT state=%s path=%s rtt=%d\n",
                     znet_ice_state_name(znet_ice_rtt_state(g_ice.probe)), path, rtt);
    }
    report_path(path);
}
