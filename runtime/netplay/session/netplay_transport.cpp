// The transport of a session: the decision between LAN UDP, one ICE connection through the
// online lobby and the ICE hub adopted from the lobby, and the LAN and ICE start paths with
// their failure codes. The TURN password is kept for the agent and never logged.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay_session_internal.h"
#include "psx_lobby.h"
#include "znet_address.h"

namespace {

// A public STUN service, used when neither the lobby nor the environment names one.
const char kBuiltinStunHost[] = "stun.l.google.com";
const uint16_t kBuiltinStunPort = 19302;
const uint16_t kDefaultIcePort = 3478;
// Up to 200 passes of 10 ms: about two seconds for the lobby's TURN credentials.
const int kTurnWaitPasses = 200;
const unsigned kTurnWaitSleepMs = 10;

enum Transport { kTransportAuto = 0, kTransportIce = 1, kTransportLan = 2 };
// The values double as start results: lan_start and ice_start return theirs on success,
// np_transport_start passes it on as the kind, and a negative number is a failure code.
enum Decision { kDecideRefused = -1, kDecideLan = 0, kDecideIce = 1, kDecideIceHub = 2 };

const char *env_text(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void copy_text(char *field, size_t size, const char *text) { std::snprintf(field, size, "%s", text ? text : ""); }

bool lobby_room(void) { return psx_lobby_connected() && psx_lobby_in_lobby(); }

// Fails with -2 when the session cannot be created and with -3 when the LAN start is refused. In
// the second case the session is destroyed and the record's pointer cleared, since
// psx_netplay_start and the signal drain take a non-null pointer for a live session.
int lan_start(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg, const ZNetSessionCallbacks *callbacks) {
    NetplaySessionRecord &np = np_rec();
    if (cfg->host_relay) {
        std::printf("psx_netplay: host relay - LAN transport (%s)\n", cfg->peer[0] ? "dial host" : "host binds");
    } else if ((lobby_room() || cfg->server_input_relay) && cfg->transport != kTransportLan) {
        std::printf("psx_netplay: server input relay - LAN transport to %s\n", cfg->peer);
    }
    ZNetSessionCallbacks cb = *callbacks;
    cb.on_signal = nullptr;
    np.session = znet_session_create(zcfg, &cb);
    if (!np.session) return -2;
    if (znet_session_start_lan(np.session, cfg->bind, cfg->peer) != 0) {
        znet_session_destroy(np.session);
        np.session = nullptr;
        return -3;
    }
    np.ice = np.ice_hub = 0;
    return kDecideLan;
}

// The lobby's TURN credentials, asked for and awaited while the lobby is connected.
const PsxLobbyTurnCredentials *lobby_turn_credentials(void) {
    if (!psx_lobby_connected()) return nullptr;
    const PsxLobbyTurnCredentials *c = psx_lobby_turn_credentials();
    if (c && c->valid) return c;
    // The loop pumps the lobby between looks so that the answer can come in. The calling thread is
    // blocked meanwhile, and a null result means going on without the lobby's servers.
    psx_lobby_request_turn_credentials();
    for (int pass = 0; pass < kTurnWaitPasses; ++pass) {
        c = psx_lobby_turn_credentials();
        if (c && c->valid) return c;
        psx_lobby_pump();
        np_host_sleep_ms(kTurnWaitSleepMs);
    }
    return nullptr;
}

// The STUN and TURN servers from the lobby, then the environment, into the record's facts.
void gather_servers(void) {
    NetplaySessionRecord &np = np_rec();
    const char *turn_host = env_text("PSX_NET_TURN_HOST"), *turn_user = env_text("PSX_NET_TURN_USER"),
               *turn_pass = env_text("PSX_NET_TURN_PASS"), *stun_host = env_text("PSX_NET_STUN_HOST");
    // Everything gathered for an earlier session is cleared first, so old credentials cannot slip
    // into this one when neither source supplies new ones.
    np.turn_available = 0;
    np.stun_host[0] = np.turn_host[0] = np.turn_user[0] = np.turn_password[0] = np.ice_bind[0] = 0;
    np.stun_port = kBuiltinStunPort;
    np.turn_port = 0;
    ZNetIpv4Candidate local[8];
    // The first enumerated address becomes the bind address; with none the text stays empty and
    // ice_start passes null.
    if (znet_ipv4_enumerate(local, 8) > 0 && local[0].ip[0]) copy_text(np.ice_bind, sizeof np.ice_bind, local[0].ip);
    if (const PsxLobbyTurnCredentials *c = lobby_turn_credentials()) {
        if (c->stun_host[0]) {
            copy_text(np.stun_host, sizeof np.stun_host, c->stun_host);
            np.stun_port = c->stun_port < 1 ? kDefaultIcePort : (uint32_t)c->stun_port;
        }
        copy_text(np.turn_host, sizeof np.turn_host, c->turn_host);
        copy_text(np.turn_user, sizeof np.turn_user, c->username);
        copy_text(np.turn_password, sizeof np.turn_password, c->password);
        np.turn_port = c->turn_port < 1 ? kDefaultIcePort : (uint32_t)c->turn_port;
        np.turn_available = 1;
    }
    if (stun_host) {
        copy_text(np.stun_host, sizeof np.stun_host, stun_host);
        if (const char *port = env_text("PSX_NET_STUN_PORT")) np.stun_port = (uint32_t)std::strtoul(port, nullptr, 10);
        else if (!np.stun_port) np.stun_port = kDefaultIcePort;
    }
    // Host, user and password count only together: with one missing, the whole environment set is
    // ignored and the lobby's credentials stand. The port may be absent and is then 3478.
    if (turn_host && turn_user && turn_pass) {
        copy_text(np.turn_host, sizeof np.turn_host, turn_host);
        copy_text(np.turn_user, sizeof np.turn_user, turn_user);
        copy_text(np.turn_password, sizeof np.turn_password, turn_pass);
        const char *port = env_text("PSX_NET_TURN_PORT");
        np.turn_port = port ? (uint32_t)std::strtoul(port, nullptr, 10) : kDefaultIcePort;
        np.turn_available = 1;
    }
    if (!np.stun_host[0]) copy_text(np.stun_host, sizeof np.stun_host, kBuiltinStunHost);
    // Catches a port text that strtoul reads as 0, such as a word in PSX_NET_STUN_PORT, which then
    // yields 19302.
    if (!np.stun_port) np.stun_port = kBuiltinStunPort;
}

int ice_fail(void) {
    znet_session_destroy(np_rec().session);
    np_rec().session = nullptr;
    return -4;
}

// The session is created before the servers are gathered, so each refusal after that goes through
// ice_fail, which destroys it again. The ice flags are set only at the end, once the ICE start has
// succeeded.
int ice_start(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg, const ZNetSessionCallbacks *callbacks) {
    NetplaySessionRecord &np = np_rec();
    ZNetSessionCallbacks cb = *callbacks;
    cb.on_signal = np_host_on_signal;
    np.session = znet_session_create(zcfg, &cb);
    if (!np.session) return -2;
    gather_servers();
    const char *shown_bind = np.ice_bind[0] ? np.ice_bind : "(any)";
    if (np.turn_available) {
        std::printf("psx_netplay: ICE stun=%s:%u turn=%s:%u user=%s bind=%s\n", np.stun_host, np.stun_port,
                    np.turn_host, np.turn_port, np.turn_user, shown_bind);
    } else {
        std::printf("psx_netplay: ICE STUN-only (no TURN) stun=%s:%u bind=%s — online KVEL requires Coturn (lobby "
                    "get_turn_credentials or PSX_NET_TURN_*); set PSX_NET_ALLOW_STUN_ONLY=1 to override\n",
                    np.stun_host, np.stun_port, shown_bind);
        const char *allow = env_text("PSX_NET_ALLOW_STUN_ONLY");
        // Without TURN the start is refused unless the variable holds text that does not begin
        // with 0: unset, empty and "0" refuse, "1" goes on.
        if (!allow || allow[0] == '0') return ice_fail();
    }
    ZNetIceConfig ice{};
    ice.stun_host = np.stun_host;
    ice.stun_port = (uint16_t)np.stun_port;
    if (np.turn_available) {
        ice.turn_host = np.turn_host;
        ice.turn_port = (uint16_t)np.turn_port;
        ice.turn_user = np.turn_user;
        ice.turn_password = np.turn_password;
    }
    ice.bind_address = np.ice_bind[0] ? np.ice_bind : nullptr;
    ice.gather_first = !cfg->spectator && zcfg->local_slot == 0;
    // Relay-only candidates need a TURN server, so the demand is refused rather than dropped when
    // none is known. This point is reached without TURN when STUN-only was allowed above.
    if (np_force_turn_wanted(cfg->force_turn)) {
        if (!np.turn_available) {
            std::printf("psx_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or "
                        "PSX_NET_TURN_*)\n");
            return ice_fail();
        }
        ice.force_relay = 1;
        std::printf("psx_netplay: FORCE_TURN — ICE will use relay-only candidates (host match_caps / all peers)\n");
    }
    if (znet_session_start_ice(np.session, &ice) != 0) {
        std::printf("psx_netplay: start_ice failed; refusing unsafe LAN fallback for an online lobby\n");
        return ice_fail();
    }
    np.ice = 1;
    np.ice_hub = 0;
    return kDecideIce;
}

}  // namespace

// The order of the tests is the order of precedence. A host relay over ICE is refused when the
// transport is LAN; a plain host relay or a LAN choice comes next; a server relay or a lobby room
// needs a peer address. Outside those, ICE must be asked for by name: transport 0 with no relay
// and no lobby gives LAN, transport 1 gives ICE if it is available.
int psx_transport_decide(int transport, int ice_host_relay, int host_relay, int server_input_relay, int in_lobby,
                         int has_peer, int ice_available) {
    if (ice_host_relay) return !ice_available || transport == kTransportLan ? kDecideRefused : kDecideIceHub;
    if (host_relay || transport == kTransportLan) return kDecideLan;
    if (server_input_relay || in_lobby) return has_peer ? kDecideLan : kDecideRefused;
    return transport == kTransportIce && ice_available ? kDecideIce : kDecideLan;
}

// A set variable overrides the configuration both ways: "0" turns a configured demand off, "1"
// turns it on, and unset or empty leaves the configured value.
int np_force_turn_wanted(int configured) {
    const char *v = env_text("PSX_NET_FORCE_TURN");
    return v ? v[0] != '0' : configured != 0;
}

void np_host_on_signal(const ZNetIceSignal *signal, void *) {
    if (signal) psx_lobby_send_signal((int)signal->kind, signal->flag, signal->text);
}

// Kinds 1 and 3 move up by one and the rest pass unchanged, so 1 and 2 both give 2, and 3 and 4
// both give 4.
int np_lobby_signal_kind(int kind) { return kind == 1 ? 2 : kind == 3 ? 4 : kind; }

void np_drain_lobby_signals(void) {
    NetplaySessionRecord &np = np_rec();
    if (!np.session) return;
    static ZNetIceSignal signal;
    for (;;) {
        int kind = 0, seat = 0;
        // The buffer is static and reused for each signal, so it is cleared to keep the tail of a
        // longer earlier text out of this one.
        std::memset(&signal, 0, sizeof signal);
        if (!psx_lobby_poll_signal(&kind, &seat, signal.text, sizeof signal.text)) return;
        // In hub mode the loop still empties the lobby's queue but drops what it reads.
        if (np.ice_hub) continue;
        signal.kind = (uint32_t)np_lobby_signal_kind(kind);
        signal.flag = (unsigned char)seat;
        znet_session_push_signal(np.session, &signal);
    }
}

int np_transport_start(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg,
                       const ZNetSessionCallbacks *callbacks, NetplayTransportResult *out) {
    const bool in_lobby = lobby_room();
    int decision;
    if (in_lobby && !cfg->server_input_relay && !cfg->host_relay && !cfg->ice_host_relay &&
        psx_lobby_join_info()->transport_ice) {
        std::printf("psx_netplay: lobby launch transport=ice — ICE peer-to-peer\n");
        decision = kDecideIce;
    } else {
        decision = psx_transport_decide(cfg->transport, cfg->ice_host_relay, cfg->host_relay, cfg->server_input_relay,
                                        in_lobby, cfg->peer[0] != 0, 1);
    }
    int rc;
    switch (decision) {
    case kDecideLan: rc = lan_start(cfg, zcfg, callbacks); break;
    case kDecideIce: rc = ice_start(cfg, zcfg, callbacks); break;
    case kDecideIceHub: rc = np_ice_hub_start(cfg, zcfg, callbacks); break;
    default:
        if (cfg->ice_host_relay)
            std::printf("psx_netplay: host relay over ICE refused (%s)\n",
                        cfg->transport == kTransportLan ? "PSX_NET_TRANSPORT=lan forces UDP" : "this build has no ICE");
        else
            std::printf("psx_netplay: KVEL online / force_input_relay needs a peer or SFU endpoint (empty peer)\n");
        return -4;
    }
    // A failure code passes through with out untouched; a result of 0 or more is the transport
    // kind.
    if (rc < 0) return rc;
    out->kind = rc;
    // For LAN this is a pointer into cfg, so the result must not outlive the configuration;
    // psx_netplay_start prints it while its own copy still exists.
    out->peer = rc == kDecideLan ? cfg->peer : "(ice)";
    return 0;
}
