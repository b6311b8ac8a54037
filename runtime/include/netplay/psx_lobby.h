// What the lobby client keeps for the local player and offers to the lobby.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "mod_runtime_netplay.h"

// The game this client plays: name (null: empty) and version (null or empty: "0.0.10"), each
// cut to 63 characters. The version in use is the mod netplay version under a netplay profile.
void psx_lobby_set_game_identity(const char *name, const char *version);
const char *psx_lobby_game_version(void);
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
const char *psx_lobby_display_name(void);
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
// Destroys every held agent; the error text stays.
void psx_lobby_ice_discard(void);
int psx_lobby_ice_available(void);
// One ICE signal to the expected peer (the waiting room's probe peer; after a launch the host
// for a guest, the one seated guest for the host), else to the room: 0, or -1 unless connected
// in a room with the op written or queued.
int psx_lobby_send_signal(int type, int flag, const char *text);
// The oldest received signal of the expected peer: 1 with its fields (each only when its pointer
// is non-null; text cut to size - 1), 0 when none waits.
int psx_lobby_poll_signal(int *type, int *flag, char *text, size_t size);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int on);
// The cached record (valid 0 when none), cleared first once expired. Never null.
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
// 0 when the cached credentials hold for 60 s more or a request was queued; -1 without a
// connection.
int psx_lobby_request_turn_credentials(void);

// Host relay and host-side ICE of rooms played with the host as hub.
struct ZNetHostRelayStatus;
struct ZNetHostIceStatus;
void psx_lobby_set_relay_host_pref(int on);
int psx_lobby_relay_host_pref(void);
// 1 when the object's state (its first field) is non-zero; 0 for a null out.
int psx_lobby_host_relay_status(ZNetHostRelayStatus *out);
int psx_lobby_host_ice_status(ZNetHostIceStatus *out);
// Frees the host relay's UDP port for the session.
void psx_lobby_host_relay_release_port(void);
// After a match: the waiting-room probes measure again.
void psx_lobby_resume_waiting_room_rtt(void);

// The rooms the server offers for this game, and the room and server-wide chats.
struct PsxLobbyListEntry {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[64];   // "dev" when the room gave none
    int32_t player_count;
    int32_t max_slots;
    int32_t has_password;
    char host_endpoint[64];
    char lan_endpoints[4][64];
    int32_t lan_endpoint_count;
    int32_t latency_ms;      // -1 unknown
    char host_country[4];
    int32_t allow_spectators, max_spectators, spectator_count;
};
struct PsxLobbyChatMessage {
    char sender_id[40];
    char sender_name[64];
    char text[256];
    char message_id[40];
    char sender_account[40];
    int32_t is_local;        // sent by this client
    int32_t is_system;       // the server's own line: no message id, not filtered
    int32_t sequence;        // per ring, from 1
};
// Queues "list" (written at once when the connection is upgraded).
void psx_lobby_request_list(void);
int psx_lobby_list_count(void);
// 1 with the record copied; 0 for a null record or an index out of range.
int psx_lobby_list_get(int index, PsxLobbyListEntry *out);
// 0 queued (an op beyond the eight waiting is dropped); -1 when not connected, for a null or
// empty text, and for the room chat outside a room.
int psx_lobby_send_chat(const char *text);
int psx_lobby_send_server_chat(const char *text);
// Reports chat lines by their message ids: 0 queued; -1 when not connected or the report does
// not fit.
int psx_lobby_report_chat(const char *const *message_ids, int count, const char *reason, const char *note);
// Index 0 is the oldest message held (at most 64).
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, PsxLobbyChatMessage *out);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, PsxLobbyChatMessage *out);
void psx_lobby_chat_clear(void);

// The players on the lobby server, from its last room list (at most 64).
struct PsxLobbyOnlinePlayer {
    char player_id[40];      // not in the list: stays empty
    char display_name[64];
    char country[4];
    char lobby_id[40];       // empty while not in a room
    char lobby_name[64];
    int32_t hosting;
    char tag[12];
    char game_name[64];
    char account[40];
};
int psx_lobby_online_count(void);
// 1 with the record copied; 0 for a null record or an index out of range.
int psx_lobby_online_get(int index, PsxLobbyOnlinePlayer *out);

// One member of the room: a seat 0..7 or a spectator slot (base..base + 3).
struct PsxLobbyMember {
    int32_t slot;
    char player_id[40];
    char display_name[64];
    int32_t ready;
    int32_t spectator;
    int32_t bios_present, can_openbios, can_scph1001, prefer_openbios;
    uint32_t retail_crc;
    int32_t memcard_present, has_card, share;
    char country[4];
    char account[40];
    char path[8];   // "direct", "relay" or "fail"
    int32_t path_fresh;
};
struct PsxLobbyBiosOffer {
    int32_t present, can_openbios, can_scph1001, prefer_openbios;
    uint32_t retail_crc;
};
struct PsxLobbyMemcardOffer {
    int32_t present, has_card, share;
};
struct PsxLobbyModOffer {
    int32_t enabled;
    int32_t count;   // 0..12
    PsxLobbyModPkg pkgs[PSX_LOBBY_MAX_MOD_PKGS];
};

// Rooms. Each sender answers 0 when its op was queued, -1 when refused (not connected, not in a
// room, not the host, a text that cannot be written or does not fit, a full outbox). A password
// goes only over wss:// or to a server on this machine.
int psx_lobby_create(const char *room_name, const char *game_name, const char *game_version, const char *password,
                     const char *host_bind, const PsxLobbyMatchCaps *caps);
int psx_lobby_join(const char *lobby_id, const char *password, const char *guest_bind);
int psx_lobby_set_ready(int ready);
// The "set_ready" text into out without sending it: 0, or -1 when it does not fit.
int psx_lobby_ready_message(int ready, char *out, size_t size);
// Host only: settles the session BIOS when the caps name none.
int psx_lobby_request_start(const PsxLobbyMatchCaps *caps);
int psx_lobby_start_message(const PsxLobbyMatchCaps *caps, char *out, size_t size);
const char *psx_lobby_host_player_id(void);
const PsxLobbyMatchCaps *psx_lobby_match_caps(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, PsxLobbyMember *out);
int psx_lobby_member_is_host(const PsxLobbyMember *member);
int psx_lobby_member_latency_ms(int seat);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
void psx_lobby_clear_launch_pending(void);

// Match capabilities as text: {"v":1,"match_caps":{...}}. 1 on success; decode leaves out
// untouched unless it read a present record.
int psx_lobby_encode_match_caps(char *out, size_t size, const PsxLobbyMatchCaps *caps);
int psx_lobby_decode_match_caps(const char *text, PsxLobbyMatchCaps *out);
// Null: the room defaults. Nothing is sent.
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *caps);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *caps);
void psx_lobby_set_relay_via_ice_pref(int on);
int psx_lobby_relay_via_ice_pref(void);
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *offer);
const PsxLobbyModOffer *psx_lobby_mod_offer(void);
int psx_lobby_need_mods_count(void);
int psx_lobby_need_mods_get(int index, PsxLobbyModPkg *out);
int psx_lobby_need_mods_can_transfer(void);

// Seats and spectators.
int psx_lobby_seat_valid(int slot);
int psx_lobby_spectator_slot_base(void);
int psx_lobby_spectator_slot(int index);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_set_allow_spectators(int on);
int psx_lobby_allow_spectators_pref(void);
void psx_lobby_set_max_slots(int n);
int psx_lobby_max_slots_pref(void);
int psx_lobby_kick(int slot);
int psx_lobby_move_member(int from_slot, int to_slot);
int psx_lobby_seat_move_self(int to_slot);
int psx_lobby_seat_swap_request(int target_slot);
int psx_lobby_seat_swap_incoming(char *name, size_t size, int *from_slot);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_seat_swap_outgoing(void);
void psx_lobby_seat_swap_clear(void);
// Account ids separated by ";" (null: none).
int psx_lobby_set_blocks(const char *list);

// BIOS and memory-card offers, sent with "set_ready", and the room's BIOS settlement: 0 settled
// (token "openbios" or "scph1001"), 1 refused (refusal filled), -1 for a token buffer of 8 bytes
// or less.
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *offer);
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *offer);
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void);
int psx_lobby_settle_session_bios(char *token, size_t token_size, uint32_t *crc_out, char *refusal,
                                  size_t refusal_size);

// A launch record handed over by an outside front end: its seat and room replayed through the
// dispatcher (replay), then its launch (ingest). 0, or -1 with the reason in err.
int psx_lobby_replay_room(const char *record, char *err, size_t err_size);
int psx_lobby_ingest_record(const char *record, char *err, size_t err_size);
int psx_lobby_handoff_active(void);
