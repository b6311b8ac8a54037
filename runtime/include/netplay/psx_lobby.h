// What the lobby client keeps for the local player and offers to the lobby.
#pragma once
#include <cstdint>
#include <string>

// Stores a text of exactly 64 hexadecimal digits in lower case; null, empty or any other text
// leaves the fingerprint empty.
void psx_lobby_set_disc_fp(const char *fingerprint);
const std::string &psx_lobby_disc_fp(void);

// The room and the connection: a rematch whose launcher closes leaves the room, then
// disconnects; any other end only disconnects.
void psx_lobby_leave(void);
void psx_lobby_disconnect(void);

// What the netplay session asks of the online lobby at a match's start: whether a room is
// joined, its launch record, the prepared ICE connections it hands over, TURN credentials, the
// ICE signals it carries and the last error it shows. Main thread.
struct ZNetIceAgent;

// The online room's launch record.
struct PsxLobbyJoinInfo {
    uint32_t valid;
    char lobby_id[40];
    uint32_t session_id;
    int32_t local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char session_bind[64];
    char session_peer[64];
    int32_t player_count;
    int32_t max_slots;
    int32_t local_is_spectator, allow_spectators, max_spectators, spectator_count, spectator_slot_base,
        spectator_relay_base, host_spectates;
    int32_t transport_host_relay;   // "transport" was "host"
    int32_t transport_ice;          // "transport" was "ice": ICE peer to peer
    int32_t ice_host_relay;         // a host relay over the waiting room's ICE connections
    char last_error[192];
};

// One prepared ICE connection of a host's hub: the guest's lobby seat and player id.
struct PsxLobbyIceHubPeer {
    int32_t seat;
    char player_id[40];
    ZNetIceAgent *agent;
};

struct PsxLobbyTurnCredentials {
    uint32_t valid;
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char username[192];
    char password[128];
    uint32_t ttl;   // seconds
};

int psx_lobby_connected(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_launch_pending(void);
// Never null.
const PsxLobbyJoinInfo *psx_lobby_join_info(void);
void psx_lobby_set_last_error(const char *text);
const char *psx_lobby_default_url(void);
void psx_lobby_pump(void);
// The taker owns what it takes: the count (-1 none), or the guest's agent (null none).
int psx_lobby_ice_take_hub(PsxLobbyIceHubPeer *out, int n);
ZNetIceAgent *psx_lobby_ice_take_guest_agent(void);
const char *psx_lobby_ice_launch_error(void);
void psx_lobby_ice_destroy_agent(ZNetIceAgent *agent);
int psx_lobby_send_signal(int type, int flag, const char *text);
// Null without a cached record.
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
void psx_lobby_request_turn_credentials(void);
