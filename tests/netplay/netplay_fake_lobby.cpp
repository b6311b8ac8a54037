#include "netplay_fake_lobby.h"

#include <cstdio>

#include "znet_ice_agent.h"

NetplayFakeLobby &netplay_fake_lobby(void) {
    static NetplayFakeLobby lobby;
    return lobby;
}

void NetplayFakeLobby::reset() {
    for (PsxLobbyIceHubPeer &p : hub) znet_ice_agent_destroy(p.agent);
    znet_ice_agent_destroy(guest_agent);
    *this = NetplayFakeLobby{};
}

int psx_lobby_connected(void) { return netplay_fake_lobby().connected; }
int psx_lobby_in_lobby(void) { return netplay_fake_lobby().in_room; }
int psx_lobby_is_host(void) { return netplay_fake_lobby().is_host; }
int psx_lobby_launch_pending(void) { return netplay_fake_lobby().launch_pending; }
const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &netplay_fake_lobby().join; }
void psx_lobby_set_last_error(const char *text) {
    std::snprintf(netplay_fake_lobby().join.last_error, sizeof netplay_fake_lobby().join.last_error, "%s",
                  text ? text : "");
}
const char *psx_lobby_default_url(void) { return "ws://127.0.0.1:1/lobby"; }
void psx_lobby_pump(void) {
    NetplayFakeLobby &l = netplay_fake_lobby();
    if (l.turn_requests && l.turn_after_pumps >= 0 && l.turn_after_pumps-- == 0) l.turn.valid = 1;
}

int psx_lobby_ice_take_hub(PsxLobbyIceHubPeer *out, int n) {
    NetplayFakeLobby &l = netplay_fake_lobby();
    if (!out || n <= 0 || l.hub.empty() || (int)l.hub.size() > n) {
        l.launch_error = "no ICE hub handover is pending";
        return -1;
    }
    for (size_t i = 0; i < l.hub.size(); ++i) out[i] = l.hub[i];
    const int count = (int)l.hub.size();
    l.hub.clear();
    return count;
}

ZNetIceAgent *psx_lobby_ice_take_guest_agent(void) {
    NetplayFakeLobby &l = netplay_fake_lobby();
    ZNetIceAgent *a = l.guest_agent;
    l.guest_agent = nullptr;
    if (!a) l.launch_error = "no ICE guest handover is pending";
    return a;
}

const char *psx_lobby_ice_launch_error(void) { return netplay_fake_lobby().launch_error.c_str(); }

void psx_lobby_ice_destroy_agent(ZNetIceAgent *agent) {
    if (!agent) return;
    netplay_fake_lobby().destroyed.push_back(agent);
    znet_ice_agent_destroy(agent);
}

int psx_lobby_send_signal(int, int, const char *) { return -1; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) {
    return netplay_fake_lobby().turn.valid ? &netplay_fake_lobby().turn : nullptr;
}
int psx_lobby_request_turn_credentials(void) {
    netplay_fake_lobby().turn_requests++;
    return 0;
}
