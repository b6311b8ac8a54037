// Stand-in for what the online lobby client offers the netplay session, until the lobby
// connection exists: never connected and never in a room, so no launch is pending, no ICE
// connection is handed over, no credentials arrive and no signal is carried. The launch record
// keeps the last error the session reports.
#include <cstdio>

#include "psx_lobby.h"
#include "znet_ice_agent.h"

namespace {
PsxLobbyJoinInfo s_join;
}

int psx_lobby_connected(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }
const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &s_join; }
void psx_lobby_set_last_error(const char *text) {
    std::snprintf(s_join.last_error, sizeof s_join.last_error, "%s", text ? text : "");
}
const char *psx_lobby_default_url(void) { return ""; }
void psx_lobby_pump(void) {}
int psx_lobby_ice_take_hub(PsxLobbyIceHubPeer *, int) { return -1; }
ZNetIceAgent *psx_lobby_ice_take_guest_agent(void) { return nullptr; }
const char *psx_lobby_ice_launch_error(void) { return "no lobby connection"; }
void psx_lobby_ice_destroy_agent(ZNetIceAgent *agent) { znet_ice_agent_destroy(agent); }
int psx_lobby_send_signal(int, int, const char *) { return -1; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return nullptr; }
void psx_lobby_request_turn_credentials(void) {}
