// The online lobby as the netplay session's tests need it: a room with a pending launch whose
// prepared ICE connections the test hands over, and the last error the session reports. It
// takes the place of the lobby client's calls in the test program; reset() makes it the neutral
// lobby (not connected, nothing pending).
#pragma once
#include <string>
#include <vector>

#include "psx_lobby.h"

struct NetplayFakeLobby {
    bool connected = false;
    bool in_room = false;
    bool is_host = false;
    bool launch_pending = false;
    PsxLobbyJoinInfo join{};
    std::vector<PsxLobbyIceHubPeer> hub;   // taken whole by psx_lobby_ice_take_hub
    ZNetIceAgent *guest_agent = nullptr;   // taken by psx_lobby_ice_take_guest_agent
    std::vector<ZNetIceAgent *> destroyed;   // every agent the session had destroyed
    std::string launch_error;
    PsxLobbyTurnCredentials turn{};   // answered while valid
    int turn_after_pumps = -1;        // a request makes turn valid after this many pumps (-1 never)
    int turn_requests = 0;

    void reset();
};
NetplayFakeLobby &netplay_fake_lobby(void);
