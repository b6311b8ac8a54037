// Stand-in for what the online lobby's ICE signalling and TURN credentials offer the netplay
// session, until they exist: no ICE connection is handed over, no credentials arrive and no
// signal is carried.
#include "psx_lobby.h"
#include "znet_ice_agent.h"

int psx_lobby_ice_take_hub(PsxLobbyIceHubPeer *, int) { return -1; }
ZNetIceAgent *psx_lobby_ice_take_guest_agent(void) { return nullptr; }
const char *psx_lobby_ice_launch_error(void) { return "no lobby connection"; }
void psx_lobby_ice_destroy_agent(ZNetIceAgent *agent) { znet_ice_agent_destroy(agent); }
int psx_lobby_send_signal(int, int, const char *) { return -1; }
int psx_lobby_poll_signal(int *, int *, char *, size_t) { return 0; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return nullptr; }
void psx_lobby_request_turn_credentials(void) {}
