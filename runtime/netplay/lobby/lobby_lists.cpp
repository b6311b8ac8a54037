// The room list and the players online of "lobby_list", the room chat of "chat" and the server
// chat of "server_chat", with the ops that ask for, send and report them.
#include "lobby_lists.h"

#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "znet_chat_filter.h"
#include "znet_chat_report.h"

namespace {

constexpr size_t kReportMax = 2048;
constexpr size_t kPlayerTextMax = 511;

// The single record behind lc_lists(); messages write it, and the getters below copy entries out
// of it.
LobbyLists g_lists;

// A text cut to its field drops the part of a character the cut left at its end.
void text(const nlohmann::json &msg, const char *key, char *out, size_t size) {
    // A missing or unreadable value leaves an empty string, so callers need no check of their own.
    if (!lc_json_str(msg, key, out, size)) out[0] = 0;
    // Steps back over at most three continuation bytes to the byte that should lead the last
    // character.
    size_t i = std::strlen(out), tail = 0;
    while (i > 0 && tail < 3 && ((unsigned char)out[i - 1] & 0xC0) == 0x80) --i, ++tail;
    if (i == 0) return;
    const unsigned char lead = (unsigned char)out[i - 1];
    // The lead byte tells the character's length. If E2 82 is left of the three bytes E2 82 AC,
    // need is 3 and tail + 1 is 2, so the text ends before E2; a complete character has equal
    // numbers and stays.
    const size_t need = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (need > tail + 1) out[i - 1] = 0;
}

// What a refreshed list compares to keep a room's measured latency.
struct Remembered {
    char lobby_id[40];
    char host_endpoint[64];
    char lan[256];   // the LAN endpoints joined with "|"
    int latency_ms;
};

// Four endpoints of 63 characters and three separators make 255, which with the terminator just
// fills the 256 bytes. The loop also stops if snprintf reports more than fitted, so n never serves
// as an offset past the end.
void joined_lan(const PsxLobbyListEntry &e, char (&out)[256]) {
    size_t n = 0;
    out[0] = 0;
    for (int i = 0; i < e.lan_endpoint_count && n < sizeof out - 1; ++i) {
        const int w = std::snprintf(out + n, sizeof out - n, "%s%s", i ? "|" : "", e.lan_endpoints[i]);
        if (w < 0) break;
        n += (size_t)w;
    }
}

void read_room(const nlohmann::json &o, PsxLobbyListEntry &e) {
    // Entries are reused from list to list; without this, a room with no LAN array would keep the
    // endpoints of its predecessor.
    e = PsxLobbyListEntry{};
    text(o, "lobby_id", e.lobby_id, sizeof e.lobby_id);
    text(o, "name", e.name, sizeof e.name);
    text(o, "game_name", e.game_name, sizeof e.game_name);
    text(o, "game_version", e.game_version, sizeof e.game_version);
    e.player_count = lc_json_int(o, "player_count", 0);
    e.max_slots = lc_json_int(o, "max_slots", 2);
    e.has_password = lc_json_true(o, "has_password");
    text(o, "host_country", e.host_country, sizeof e.host_country);
    e.allow_spectators = lc_json_true(o, "allow_spectators");
    e.max_spectators = lc_json_int(o, "max_spectators", 0);
    e.spectator_count = lc_json_int(o, "spectator_count", 0);
    text(o, "host_endpoint", e.host_endpoint, sizeof e.host_endpoint);
    const auto lan = o.find("lan_endpoints");
    if (lan == o.end() || !lan->is_array()) return;
    for (const nlohmann::json &v : *lan) {
        if (e.lan_endpoint_count == 4) break;
        if (!v.is_string()) continue;
        // Elements that are not strings take no place, so the stored endpoints are contiguous.
        std::snprintf(e.lan_endpoints[e.lan_endpoint_count++], 64, "%.63s", v.get_ref<const std::string &>().c_str());
    }
}

// Rooms of another game, or of another version while this client's is a real one, are not
// listed; a room that names no version is.
bool listed(const PsxLobbyListEntry &e, const char *version) {
    const char *game = lc_rec().game_name;
    // With a game set on this client, a room that names no game is left out as well.
    if (game[0] && std::strcmp(e.game_name, game) != 0) return false;
    // An empty or "dev" version on this side lists rooms of all versions.
    if (!version[0] || std::strcmp(version, "dev") == 0) return true;
    return !e.game_version[0] || std::strcmp(e.game_version, version) == 0;
}

// Listed: players with a name whose element, as compact text, is at most 511 characters, and of
// this client's game when both name one.
void read_players(const nlohmann::json &msg) {
    // Cleared before the array is looked for, so a message without players empties the list.
    g_lists.player_count = 0;
    const auto players = msg.find("players");
    if (players == msg.end() || !players->is_array()) return;
    const char *game = lc_rec().game_name;
    for (const nlohmann::json &o : *players) {
        if (g_lists.player_count == LC_ONLINE_MAX) break;
        if (!o.is_object() || o.dump().size() > kPlayerTextMax) continue;
        // The entry is filled in place and counted last. One that fails a check below is
        // overwritten by the next player.
        PsxLobbyOnlinePlayer &p = g_lists.players[g_lists.player_count];
        p = PsxLobbyOnlinePlayer{};
        text(o, "display_name", p.display_name, sizeof p.display_name);
        text(o, "country", p.country, sizeof p.country);
        text(o, "lobby_id", p.lobby_id, sizeof p.lobby_id);
        text(o, "lobby_name", p.lobby_name, sizeof p.lobby_name);
        p.hosting = lc_json_true(o, "hosting");
        text(o, "tag", p.tag, sizeof p.tag);
        text(o, "account", p.account, sizeof p.account);
        text(o, "game_name", p.game_name, sizeof p.game_name);
        if (!p.display_name[0]) continue;
        if (game[0] && p.game_name[0] && std::strcmp(p.game_name, game) != 0) continue;
        g_lists.player_count++;
    }
}

// Adds at the end and overwrites the oldest line when full: with oldest 0 and count 64 the new
// line goes to index 0 and oldest becomes 1. The caller's sequence is replaced by the ring's next
// number.
void push(LobbyChatRing &ring, const PsxLobbyChatMessage &m) {
    const int at = (ring.oldest + ring.count) % LC_CHAT_RING;
    ring.msgs[at] = m;
    ring.msgs[at].sequence = ++ring.sequence;
    if (ring.count < LC_CHAT_RING) ring.count++;
    else ring.oldest = (ring.oldest + 1) % LC_CHAT_RING;
}

// A normal line: its ids kept, its text filtered here, at the receiver.
PsxLobbyChatMessage normal_line(const nlohmann::json &msg, const char *line) {
    PsxLobbyChatMessage m{};
    text(msg, "from_player_id", m.sender_id, sizeof m.sender_id);
    text(msg, "from", m.sender_name, sizeof m.sender_name);
    std::snprintf(m.text, sizeof m.text, "%s", line);
    text(msg, "mid", m.message_id, sizeof m.message_id);
    text(msg, "from_account", m.sender_account, sizeof m.sender_account);
    // Runs on the copy in the message, after the text has been cut to its final size.
    znet_chat_filter_apply(m.text, sizeof m.text);
    // The own id must be known, or a line without a sender id would equal the empty id and pass
    // for a local one.
    m.is_local = lc_rec().player_id[0] && std::strcmp(m.sender_id, lc_rec().player_id) == 0;
    return m;
}

// Index 0 is the oldest line kept, so an index shifts by one when a full ring takes a new line.
int ring_get(const LobbyChatRing &ring, int index, PsxLobbyChatMessage *out) {
    if (!out || index < 0 || index >= ring.count) return 0;
    *out = ring.msgs[(ring.oldest + index) % LC_CHAT_RING];
    return 1;
}

// The callers have checked the connection. The 0 returned does not say that the server got the
// text.
int send_op(const char *op) {
    queue_send(op);
    flush_pending();
    return 0;
}

}  // namespace

LobbyLists &lc_lists(void) { return g_lists; }

// Restarts the sequence numbers of both chats too, unlike psx_lobby_chat_clear.
void lc_lists_reset(void) { g_lists = LobbyLists{}; }

void lc_on_lobby_list(const nlohmann::json &msg) {
    // Comes first, so that the players are refreshed even when the message has no room array and
    // the function returns early.
    read_players(msg);
    Remembered old[LC_LIST_MAX];
    const int old_count = g_lists.room_count;
    // The old rooms are saved before the loop below writes new ones over them.
    for (int i = 0; i < old_count; ++i) {
        const PsxLobbyListEntry &e = g_lists.rooms[i];
        std::memcpy(old[i].lobby_id, e.lobby_id, sizeof e.lobby_id);
        std::memcpy(old[i].host_endpoint, e.host_endpoint, sizeof e.host_endpoint);
        joined_lan(e, old[i].lan);
        old[i].latency_ms = e.latency_ms;
    }
    g_lists.room_count = 0;
    const char *version = psx_lobby_game_version();
    const auto rooms = msg.find("lobbies");
    if (rooms == msg.end() || !rooms->is_array()) return;
    for (const nlohmann::json &o : *rooms) {
        if (g_lists.room_count == LC_LIST_MAX) break;
        if (!o.is_object()) continue;
        // Filled in place like the players: a room that is not listed leaves the count alone and
        // its slot is used again.
        PsxLobbyListEntry &e = g_lists.rooms[g_lists.room_count];
        read_room(o, e);
        if (!listed(e, version ? version : "dev")) continue;
        // Has to follow listed(), which lets a room without a version through. With "dev" already
        // filled in, a client of a real version would turn it away.
        if (!e.game_version[0]) std::snprintf(e.game_version, sizeof e.game_version, "dev");
        e.latency_ms = -1;
        char lan[256];
        joined_lan(e, lan);
        // The latency is kept while the id and all endpoints are unchanged. Rooms without an id
        // never match, as they cannot be told apart.
        for (int i = 0; i < old_count; ++i)
            if (e.lobby_id[0] && std::strcmp(old[i].lobby_id, e.lobby_id) == 0 &&
                std::strcmp(old[i].host_endpoint, e.host_endpoint) == 0 && std::strcmp(old[i].lan, lan) == 0) {
                e.latency_ms = old[i].latency_ms;
                break;
            }
        g_lists.room_count++;
    }
}

void lc_on_chat(const nlohmann::json &msg) {
    char line[256];
    text(msg, "text", line, sizeof line);
    if (!line[0]) return;
    // Only lines not marked as system go through the chat filter and keep a message id and an
    // account.
    if (!lc_json_true(msg, "system")) return push(g_lists.room_chat, normal_line(msg, line));
    PsxLobbyChatMessage m{};
    text(msg, "from_player_id", m.sender_id, sizeof m.sender_id);
    text(msg, "from", m.sender_name, sizeof m.sender_name);
    // Copies the whole 256-byte buffer, so the text field of a message must be at least that
    // large.
    std::memcpy(m.text, line, sizeof line);
    m.is_system = 1;
    push(g_lists.room_chat, m);
}

// There is no system case here: a "system" mark in the message is ignored and the line is filtered
// like any other.
void lc_on_server_chat(const nlohmann::json &msg) {
    char line[256];
    text(msg, "text", line, sizeof line);
    if (line[0]) push(g_lists.server_chat, normal_line(msg, line));
}

// Queues without flushing, which leaves the moment of sending to the caller. Two escaped names of
// 135 characters and the 46 fixed ones make 316, within the 320 of text.
void lc_queue_list(void) {
    char name[136], version[136], text[320];
    const char *in_use = lc_rec().game_version[0] ? lc_rec().game_version : "0.0.10";
    json_escape(lc_rec().game_name, name, sizeof name);
    json_escape(in_use, version, sizeof version);
    // A "dev" client sends no version, so that its request is not narrowed to one.
    if (std::strcmp(in_use, "dev") != 0)
        std::snprintf(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}", name, version);
    else if (lc_rec().game_name[0])
        std::snprintf(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\"}", name);
    else
        std::snprintf(text, sizeof text, "{\"op\":\"list\"}");
    queue_send(text);
}

void psx_lobby_request_list(void) {
    // Set before the request goes out, so that the next list to arrive starts a forced pass.
    lc_list_rtt_remeasure_next();
    lc_queue_list();
    flush_pending();
}

int psx_lobby_list_count(void) { return g_lists.room_count; }

int psx_lobby_list_get(int index, PsxLobbyListEntry *out) {
    if (!out || index < 0 || index >= g_lists.room_count) return 0;
    *out = g_lists.rooms[index];
    // Looked up by id because the indices differ: if the server sends a room of another game and
    // then this one, it is index 0 here and 1 in the round-trip list.
    const int rtt = lc_list_rtt_ms_of(out->lobby_id);
    // Goes into the caller's copy alone. Without a measured time the entry's own latency stands.
    if (rtt >= 0) out->latency_ms = rtt;
    return 1;
}

int psx_lobby_online_count(void) { return g_lists.player_count; }

int psx_lobby_online_get(int index, PsxLobbyOnlinePlayer *out) {
    if (!out || index < 0 || index >= g_lists.player_count) return 0;
    *out = g_lists.players[index];
    return 1;
}

// Kept for the launcher's chat services (room chat, server chat and reports).
int psx_lobby_send_chat(const char *line) {
    // Room chat needs a room as well as a connection; server chat below needs just the connection.
    if (!lc_connected() || !psx_lobby_in_lobby() || !line || !line[0]) return -1;
    char t[520], op[560];
    json_escape(line, t, sizeof t);
    std::snprintf(op, sizeof op, "{\"op\":\"chat\",\"text\":\"%s\"}", t);
    return send_op(op);
}
int psx_lobby_send_server_chat(const char *line) {
    if (!lc_connected() || !line || !line[0]) return -1;
    // op fits the longest case exactly: 135 characters of game, 519 of text and 45 fixed ones make
    // 699, plus the terminator. A larger g or t needs a larger op.
    char g[136], t[520], op[700];
    json_escape(lc_rec().game_name, g, sizeof g);
    json_escape(line, t, sizeof t);
    std::snprintf(op, sizeof op, "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}", g, t);
    return send_op(op);
}
// The context names the room if there is one; otherwise the lobby id is empty and the scope is
// "server".
int psx_lobby_report_chat(const char *const *message_ids, int count, const char *reason, const char *note) {
    if (!lc_connected()) return -1;
    const ZNetChatReportContext where{lc_rec().game_name, psx_lobby_game_version(), "psx", lc_rec().host,
                                      psx_lobby_in_lobby() ? psx_lobby_join_info()->lobby_id : "",
                                      psx_lobby_in_lobby() ? "lobby" : "server"};
    char op[kReportMax];
    // A builder result of 0 means there is no report to send, so nothing is queued.
    if (znet_chat_report_build(op, sizeof op, message_ids, count, reason, note, &where) == 0) return -1;
    return send_op(op);
}

// Kept for the launcher's chat services, which show both rings.
int psx_lobby_chat_count(void) { return g_lists.room_chat.count; }
int psx_lobby_chat_get(int index, PsxLobbyChatMessage *out) { return ring_get(g_lists.room_chat, index, out); }
int psx_lobby_server_chat_count(void) { return g_lists.server_chat.count; }
int psx_lobby_server_chat_get(int index, PsxLobbyChatMessage *out) {
    return ring_get(g_lists.server_chat, index, out);
}

// The sequence runs on, so lines after a clear still get higher numbers than those before it. The
// old messages stay in memory but cannot be reached with a count of 0.
void psx_lobby_chat_clear(void) {
    LobbyChatRing &r = g_lists.room_chat;
    r.oldest = r.count = 0;
}
