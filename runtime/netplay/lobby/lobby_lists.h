// The lists the lobby client keeps for the launcher's pages: the rooms the server offers for
// this game, the players online, the room chat and the server-wide chat. One record
// (lc_lists()), cleared with the client on every connect and disconnect; the room chat also when
// a room begins or ends.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include "psx_lobby.h"

constexpr int LC_LIST_MAX = 32;
constexpr int LC_ONLINE_MAX = 64;
constexpr int LC_CHAT_RING = 64;

struct LobbyChatRing {
    PsxLobbyChatMessage msgs[LC_CHAT_RING];
    int oldest, count;
    int sequence;   // the last number given
};

struct LobbyLists {
    PsxLobbyListEntry rooms[LC_LIST_MAX];
    int room_count;
    PsxLobbyOnlinePlayer players[LC_ONLINE_MAX];
    int player_count;
    LobbyChatRing room_chat, server_chat;
};
LobbyLists &lc_lists(void);
void lc_lists_reset(void);

// Queues "list" for this client's game and version.
void lc_queue_list(void);
void lc_on_lobby_list(const nlohmann::json &msg);
void lc_on_chat(const nlohmann::json &msg);
void lc_on_server_chat(const nlohmann::json &msg);
