// What the lobby client keeps for the local player and offers to the lobby.
#pragma once
#include <cstddef>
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

// The online lobby connection: a worker thread per attempt resolves the URL's host (IPv4),
// connects within 3 s, speaks TLS for "wss://" (the certificate checked against the trusted
// store and the host) and sends the WebSocket upgrade; psx_lobby_pump then reads the server's
// answer and carries the ops both ways. The URL: the argument, else psx_lobby_default_url().
// 0 when an attempt started or one is already connected or under way; -1 for a URL without a
// usable host and port; -3 when the worker thread could not start.
int psx_lobby_connect(const char *url);
// 1 while connected with a socket (also while the upgrade is answered).
int psx_lobby_connected(void);
// 1 while an attempt is under way or its result waits for the pump.
int psx_lobby_connecting(void);
// Stores at most 63 characters (null is ignored); a change while connected sends "hello" again.
void psx_lobby_set_display_name(const char *name);
// Given by the server's "welcome"; empty before.
const char *psx_lobby_player_id(void);
// Messages of this connection dropped because they were no JSON object with a string "op".
uint32_t psx_lobby_rejected_count(void);
// The string member key of a JSON object text (never a key nested deeper), cut to capacity - 1
// bytes: 1. Otherwise 0 with out emptied; 0 without touching out when it is null or capacity 0.
int psx_lobby_json_str(const char *json, const char *key, char *out, size_t capacity);
// Told the name of each op the dispatcher took (null: nobody).
void psx_lobby_set_op_observer(void (*observer)(const char *op));
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_launch_pending(void);
// Never null.
const PsxLobbyJoinInfo *psx_lobby_join_info(void);
void psx_lobby_set_last_error(const char *text);
// PSX_NET_LOBBY_URL when set and non-empty (read once), else the lobby service's own address.
const char *psx_lobby_default_url(void);
// One round of the connection's work; never blocks on the network.
void psx_lobby_pump(void);
// The taker owns what it takes: the count (-1 none), or the guest's agent (null none).
int psx_lobby_ice_take_hub(PsxLobbyIceHubPeer *out, int n);
ZNetIceAgent *psx_lobby_ice_take_guest_agent(void);
const char *psx_lobby_ice_launch_error(void);
void psx_lobby_ice_destroy_agent(ZNetIceAgent *agent);
int psx_lobby_send_signal(int type, int flag, const char *text);
// 1 with the oldest queued ICE signal (type and flag when non-null, text cut to size - 1), 0 when
// none is queued.
int psx_lobby_poll_signal(int *type, int *flag, char *text, size_t size);
// Null without a cached record.
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
void psx_lobby_request_turn_credentials(void);
