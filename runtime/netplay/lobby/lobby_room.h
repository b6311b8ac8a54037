// The room the online lobby client is in: its members, readiness, match capabilities, the local
// offers and the preferences of rooms this client creates. One record (lc_room()); the room part
// is cleared with the connection, the preferences and offers live for the process. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "psx_lobby.h"

constexpr int LC_MEMBERS_MAX = 12;
constexpr size_t LC_CAPS_FRAGMENT_SIZE = 9615;

struct LobbyRoom {
    int in_room;
    int is_host;
    char host_player_id[40];
    char local_bind[64];
    PsxLobbyMember members[LC_MEMBERS_MAX];
    int member_count;
    int local_ready;
    int all_ready;
    int launch_pending;
    PsxLobbyMatchCaps caps;
    int latency[LC_MEMBERS_MAX];
    int swap_incoming;
    char swap_asker_id[40];
    char swap_asker_name[64];
    int swap_from_slot;
    int swap_state;   // 0 none, 1 sent, 2 accepted, -1 declined
    PsxLobbyModPkg need_mods[PSX_LOBBY_MAX_MOD_PKGS];
    int need_mods_count;
    int need_mods_can_transfer;
};
LobbyRoom &lc_room(void);
// The room part cleared (seats unknown, caps at their defaults); offers and preferences kept.
void lc_room_reset(void);
void lc_caps_defaults(PsxLobbyMatchCaps *caps);
// The room's end: everything the room gave is gone, the launch record zeroed.
void lc_room_end(void);

// The match-caps fragment ,"match_caps":{...} into out: its length, 0 (out emptied when it can)
// when it cannot be written.
size_t lc_caps_fragment(char *out, size_t size, const PsxLobbyMatchCaps *caps);
// The package array [...] into out: its length, 0 when a package fails or it does not fit.
size_t lc_pkg_array(char *out, size_t size, const PsxLobbyModPkg *pkgs, int count);
// A "match_caps" object read over the room defaults: 1 present, 0 when its "mods" are refused
// (then out holds the defaults with present 0).
int lc_caps_read(const nlohmann::json &object, PsxLobbyMatchCaps *out);
// Whether a package keeps to its fields' lengths and character sets.
bool lc_pkg_valid(const PsxLobbyModPkg &pkg);
// The op's "match_caps" object, null when it has none or one longer than a caps text may be.
const nlohmann::json *lc_caps_object(const nlohmann::json &msg);
// A package array: the count 0..12, or -1 when any element is refused.
int lc_pkg_array_read(const nlohmann::json &array, PsxLobbyModPkg *out);

// Room-state ops (lobby_room_state.cpp) and the launch (lobby_launch.cpp).
void lc_on_created(const nlohmann::json &msg);
void lc_on_joined(const nlohmann::json &msg);
void lc_on_lobby_update(const nlohmann::json &msg);
void lc_on_launch(const nlohmann::json &msg);
void lc_on_room_end(const nlohmann::json &msg);
void lc_on_swap_ask(const nlohmann::json &msg);
void lc_on_swap_result(const nlohmann::json &msg);
// The need-mods list after an "error" with this code.
void lc_on_error_mods(const nlohmann::json &msg, const char *code);
void lc_read_seats(const nlohmann::json &msg);
void fill_peer_bind_from_join(void);
int using_server_input_relay(void);
// No ":", nothing after the last one, or port 0.
int endpoint_port_is_zero(const char *endpoint);
// A routable IPv4 address (not private, loopback, link-local, multicast) with a port 1..65535.
int endpoint_is_public_ipv4(const char *endpoint);

// Sending a room op: queued (0) when connected and a slot is free, flushed when the socket is
// open; -1 otherwise.
int lc_send_room_op(const char *text);
