// TURN and STUN credentials handed out by the lobby server, cached with the wall-clock second
// they arrived and their lifetime; the lobby's clocks and the built-in STUN server. The user
// name may be logged, the password never.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "znet_clock.h"

namespace {

// A public STUN service, used where neither the lobby nor a test names one.
constexpr char kBuiltinStunHost[] = "stun.l.google.com";
constexpr uint16_t kBuiltinStunPort = 19302;
constexpr uint32_t kDefaultTtl = 86400;
constexpr int kDefaultPort = 3478;

struct Turn {
    PsxLobbyTurnCredentials record;
    int64_t arrived_s;   // 0: none
    int in_flight;
};
Turn g_turn;

int64_t (*g_wall_clock)(void);
char g_stun_host[128];
uint16_t g_stun_port;

void clear(void) {
    g_turn.record = PsxLobbyTurnCredentials{};
    g_turn.arrived_s = 0;
}

bool queue_request(void) {
    if (!lc_connected()) return false;
    queue_send("{\"op\":\"get_turn_credentials\"}");
    g_turn.in_flight = 1;
    return true;
}

void text(const nlohmann::json &msg, const char *key, char *out, size_t size) {
    if (!lc_json_str(msg, key, out, size)) out[0] = 0;
}

}  // namespace

uint64_t lc_now_ms(void) { return znet_clock_now_ns() / 1000000u; }

int64_t lc_wall_s(void) { return g_wall_clock ? g_wall_clock() : (int64_t)std::time(nullptr); }
void lc_set_wall_clock_for_test(int64_t (*now_s)(void)) { g_wall_clock = now_s; }

void lc_set_builtin_stun_for_test(const char *host, uint16_t port) {
    std::snprintf(g_stun_host, sizeof g_stun_host, "%s", host ? host : "");
    g_stun_port = port;
}
const char *lc_builtin_stun_host(void) { return g_stun_host[0] ? g_stun_host : kBuiltinStunHost; }
uint16_t lc_builtin_stun_port(void) { return g_stun_host[0] ? g_stun_port : kBuiltinStunPort; }

void lc_turn_request_after_welcome(void) { queue_request(); }
int lc_turn_in_flight(void) { return g_turn.in_flight; }

void lc_on_turn_credentials(const nlohmann::json &msg) {
    g_turn.in_flight = 0;
    clear();
    if (!lc_json_true(msg, "ok")) {
        char why[64];
        text(msg, "error", why, sizeof why);
        std::fprintf(stderr,
                     "psx_lobby: turn_credentials failed (%s) \xe2\x80\x94 online ICE requires Coturn (or "
                     "PSX_NET_TURN_* / PSX_NET_ALLOW_STUN_ONLY=1)\n",
                     why[0] ? why : "unknown");
        return;
    }
    PsxLobbyTurnCredentials &r = g_turn.record;
    text(msg, "stun_host", r.stun_host, sizeof r.stun_host);
    text(msg, "turn_host", r.turn_host, sizeof r.turn_host);
    text(msg, "username", r.username, sizeof r.username);
    text(msg, "password", r.password, sizeof r.password);
    r.stun_port = lc_json_int(msg, "stun_port", kDefaultPort);
    r.turn_port = lc_json_int(msg, "turn_port", kDefaultPort);
    const auto ttl = msg.find("ttl_secs");
    r.ttl = ttl != msg.end() && ttl->is_number_unsigned() && ttl->get<uint64_t>() <= UINT32_MAX
                ? (uint32_t)ttl->get<uint64_t>()
                : kDefaultTtl;
    if (!r.turn_host[0] || !r.username[0] || !r.password[0]) {
        clear();
        std::fprintf(stderr, "psx_lobby: turn_credentials ok but incomplete fields\n");
        return;
    }
    r.valid = 1;
    g_turn.arrived_s = lc_wall_s();
    std::fprintf(stderr, "psx_lobby: turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us\n",
                 r.stun_host[0] ? r.stun_host : "(none)", r.stun_port, r.turn_host, r.turn_port, r.username, r.ttl);
}

int lc_turn_request(void) {
    if (!lc_connected()) return -1;
    const PsxLobbyTurnCredentials &r = g_turn.record;
    const int64_t now = lc_wall_s();
    if (r.valid && g_turn.arrived_s > 0 && r.ttl && now >= g_turn.arrived_s &&
        (uint32_t)(now - g_turn.arrived_s + 60) < r.ttl)
        return 0;
    queue_request();
    return 0;
}

const PsxLobbyTurnCredentials *lc_turn_record(void) {
    const PsxLobbyTurnCredentials &r = g_turn.record;
    const int64_t now = lc_wall_s();
    if (r.valid && g_turn.arrived_s > 0 && r.ttl && (now < g_turn.arrived_s || now - g_turn.arrived_s >= r.ttl)) {
        clear();
        g_turn.in_flight = 0;
    }
    return &g_turn.record;
}
