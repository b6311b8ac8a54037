// Creating and joining a room (a LAN room through the LAN lobby): the endpoint to host on (the first free UDP port of 32
// from the one asked for) or to play from, the room's options and the lobby client's request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lan_lobby.h"
#include "launcher_bridge_state.h"
#include "launcher_prepare.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "znet_address.h"

namespace {

constexpr int kPortSearch = 32;
constexpr size_t kCreateEndpoint = 96;
constexpr char kGuestDefault[] = "0.0.0.0:7778";

// The port after the last ":", 7777 when there is none or it lies outside 1..65535.
int endpoint_port(const std::string &endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return 7777;
    char *end = nullptr;
    const long port = std::strtol(endpoint.c_str() + colon + 1, &end, 10);
    return *end || port < 1 || port > 65535 ? 7777 : (int)port;
}

// The host part before the last ":", 1 to 63 characters; empty when there is none.
std::string endpoint_host(const std::string &endpoint) {
    const size_t colon = endpoint.rfind(':');
    return colon == std::string::npos || colon == 0 || colon > 63 ? std::string() : endpoint.substr(0, colon);
}

// The endpoint on the first port from p that binds: 0, or -4 when none does or the text cannot
// be written.
int free_endpoint(std::string *endpoint) {
    const int p = endpoint_port(*endpoint);
    int port = -1;
    for (int q = p; q < p + kPortSearch && q <= 65535 && port < 0; ++q)
        if (znet_udp_port_available(q)) port = q;
    if (port < 0) return -4;
    if (port == p) return 0;
    std::string host = endpoint_host(*endpoint);
    if (host.empty()) {
        if (!endpoint->empty() && (*endpoint)[0] != ':') return -4;
        host = "0.0.0.0";
    }
    const std::string next = host + ":" + std::to_string(port);
    if (next.size() >= kCreateEndpoint) return -4;
    *endpoint = next;
    return 0;
}

// A join endpoint the session can bind: address, ":" and a port other than 0.
bool usable_join_endpoint(const char *text) {
    const char *colon = std::strrchr(text, ':');
    return colon && colon[1] && std::atoi(colon + 1) != 0;
}

}  // namespace

int ae_np_create(void *, const char *name, char *endpoint, const char *password,
                 const ZorvekLauncherCSettings *settings, int lan, int) {
    AeNpState &np = ae_np_state();
    np.lnch_host_max_slots = 2;
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    if (lan) {
        const int rc = ae_np_create_lan(name, endpoint, password);
        if (rc == 0) ae_np_push_match_caps(settings);
        return rc;
    }
    std::string text = endpoint && endpoint[0] ? std::string(endpoint, strnlen(endpoint, kCreateEndpoint - 1))
                                               : std::string("0.0.0.0:7777");
    if (free_endpoint(&text) != 0) return -4;
    if (endpoint) std::snprintf(endpoint, kCreateEndpoint, "%s", text.c_str());
    if (!np.lnch_mod_plan_error.empty()) {
        std::fprintf(stderr, "psxzorvek: cannot create modded lobby: %s\n", np.lnch_mod_plan_error.c_str());
        return -1;
    }
    if (ae_np_lan_role() != AE_LAN_NONE) ae_np_lan_leave();
    ae_np_sync_lan_flags();
    psx_lobby_set_max_slots(2);
    ae_np_refresh_mod_offer();
    psx_lobby_set_disc_fp(g_launcher_bridge.session_disc_fp.c_str());
    return psx_lobby_create(name && name[0] ? name : "Netplay Lobby", g_lnch_netplay_game_name.c_str(),
                            psx_lobby_game_version(), password ? password : "", text.c_str(), &caps);
}

int ae_np_join(void *, const char *lobby_id, const char *password, char *endpoint, int size) {
    const char *bind = kGuestDefault;
    if (endpoint && size > 0) {
        if (!usable_join_endpoint(endpoint)) std::snprintf(endpoint, (size_t)size, "%s", kGuestDefault);
        bind = endpoint;
    }
    ae_np_refresh_mod_offer();
    if (lobby_id && std::strncmp(lobby_id, "lan:", 4) == 0) return ae_np_join_lan(lobby_id + 4, password);
    if (ae_np_lan_role() != AE_LAN_NONE) ae_np_lan_leave();
    ae_np_sync_lan_flags();
    psx_lobby_set_disc_fp(g_launcher_bridge.session_disc_fp.c_str());
    return psx_lobby_join(lobby_id, password ? password : "", bind);
}
