// What the netplay session takes from the lobby's connectivity: the prepared ICE connections,
// the ICE signals it sends, and the TURN credentials.
#include "lobby_conn_internal.h"
#include "psx_lobby.h"
#include "znet_host_ice.h"

int psx_lobby_ice_take_hub(PsxLobbyIceHubPeer *out, int n) { return lc_ice_take_hub(out, n); }
ZNetIceAgent *psx_lobby_ice_take_guest_agent(void) { return lc_ice_take_guest_agent(); }
const char *psx_lobby_ice_launch_error(void) { return lc_ice_launch_error(); }

void psx_lobby_ice_destroy_agent(ZNetIceAgent *agent) {
    if (agent) znet_host_ice_destroy_agent(agent);
}

int psx_lobby_send_signal(int type, int flag, const char *text) {
    return send_signal_to(lc_signal_target(), type, flag, text);
}

const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return lc_turn_record(); }
int psx_lobby_request_turn_credentials(void) { return lc_turn_request(); }
