// Seats and spectators: the member list read from each room state, the seat numbers of the room,
// the seat ops and the seat-swap handshake, and the blocked accounts.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "psx_netplay.h"

namespace {

// Rebuilds the member list from the server's room states and sends the ops that ask for seat
// changes. lc_read_seats() resets the local flags, takes the spectator settings and then fills
// lc_room().members, players first and spectators after them. Valid seats are 0 to 7 for players
// and four from the spectator base up. A seat op moves nobody locally: new seats arrive with a
// later list. The swap handshake keeps separate state for the outgoing request and the incoming
// question.
constexpr size_t kBlocksMax = 10495;

int g_max_slots_pref = 2;
int g_allow_spectators_pref;

void cut(const nlohmann::json &object, const char *key, char *out, size_t size) {
    if (!lc_json_str(object, key, out, size)) out[0] = 0;
}

void read_member(const nlohmann::json &m, int position, int spectator, PsxLobbyMember &out) {
    // Cleared first, since the entry may hold another member's offers from the previous list and
    // the offer fields are set only when their objects are present.
    out = PsxLobbyMember{};
    const int slot = lc_json_int(m, "slot", position);
    // A seat the room cannot have is the member's place in the list.
    out.slot = psx_lobby_seat_valid(slot) ? slot : position;
    cut(m, "player_id", out.player_id, sizeof out.player_id);
    cut(m, "path", out.path, sizeof out.path);
    out.path_fresh = lc_json_true(m, "path_fresh");
    cut(m, "display_name", out.display_name, sizeof out.display_name);
    out.ready = lc_json_true(m, "ready");
    out.spectator = spectator;
    if (const nlohmann::json *bios = lc_json_object(m, "bios_offer")) {
        out.bios_present = 1;
        out.can_openbios = lc_json_bool(*bios, "can_openbios", 1) != 0;
        out.can_scph1001 = lc_json_true(*bios, "can_scph1001");
        char prefer[24], crc[16];
        cut(*bios, "prefer", prefer, sizeof prefer);
        out.prefer_openbios = std::strcmp(prefer, "openbios") == 0;
        cut(*bios, "retail_crc", crc, sizeof crc);
        out.retail_crc = netplay_bios_parse_crc(crc);
    }
    cut(m, "country", out.country, sizeof out.country);
    cut(m, "account", out.account, sizeof out.account);
    if (const nlohmann::json *card = lc_json_object(m, "memcard_offer")) {
        out.memcard_present = 1;
        out.has_card = lc_json_true(*card, "has_card");
        out.share = lc_json_true(*card, "share");
    }
}

// Appends the array's objects to members from index first and returns the index after the last, so
// the two lists can be chained. A missing key or a non-array adds nothing. Elements that are not
// objects take no index: with first 0, an object, a number and an object fill 0 and 1. Reading
// stops at LC_MEMBERS_MAX.
int read_array(const nlohmann::json &msg, const char *key, int first, int spectator) {
    LobbyRoom &r = lc_room();
    const auto it = msg.find(key);
    if (it == msg.end() || !it->is_array()) return first;
    int at = first;
    for (const auto &element : *it) {
        if (at >= LC_MEMBERS_MAX) break;
        if (!element.is_object()) continue;
        PsxLobbyMember &m = r.members[at];
        read_member(element, at, spectator, m);
        const char *self = lc_rec().player_id;
        // The own entry is found by player id and its seat replaces local_slot. Without a match
        // local_slot stays as it was, and the two flags keep the zeros from lc_read_seats().
        if (self[0] && std::strcmp(self, m.player_id) == 0) {
            r.local_ready = m.ready;
            lc_rec().join.local_slot = m.slot;
            lc_rec().join.local_is_spectator = spectator;
        }
        ++at;
    }
    return at;
}

bool is_spectator_slot(int slot) {
    const int base = psx_lobby_spectator_slot_base();
    return slot >= base && slot <= base + 3;
}

bool in_room(void) { return lc_connected() && lc_room().in_room; }
bool hosting(void) { return in_room() && lc_room().is_host; }

// Drops the send result, so a 0 from the seat ops means their checks passed, not that the op went
// out.
void send_seat_op(const char *text) { lc_send_room_op(text); }

}  // namespace

void lc_read_seats(const nlohmann::json &msg) {
    LobbyRoom &r = lc_room();
    PsxLobbyJoinInfo &j = lc_rec().join;
    r.member_count = 0;
    r.local_ready = 0;
    j.local_is_spectator = 0;
    j.allow_spectators = lc_json_bool(msg, "allow_spectators", j.allow_spectators);
    j.max_spectators = lc_json_int(msg, "max_spectators", j.max_spectators);
    j.spectator_count = lc_json_int(msg, "spectator_count", j.spectator_count);
    j.spectator_relay_base = lc_json_int(msg, "spectator_relay_base", j.spectator_relay_base);
    j.host_spectates = lc_json_true(msg, "host_spectates");
    // Must come before the arrays, because read_member() checks seats against this base. With base
    // 64, seats 64 to 67 are valid, while a player at index 2 with slot 12 gets seat 2.
    j.spectator_slot_base = lc_json_int(msg, "spectator_slot_base", j.spectator_slot_base > 0 ? j.spectator_slot_base : 64);
    const int seats = read_array(msg, "slots", 0, 0);
    r.member_count = read_array(msg, "spectators", seats, 1);
}

int psx_lobby_seat_valid(int slot) { return (slot >= 0 && slot <= 7) || is_spectator_slot(slot); }

int psx_lobby_spectator_slot_base(void) {
    const int base = lc_rec().join.spectator_slot_base;
    return base > 0 ? base : 64;
}

int psx_lobby_spectator_slot(int index) { return index >= 0 && index <= 3 ? psx_lobby_spectator_slot_base() + index : -1; }
int psx_lobby_allow_spectators(void) { return lc_rec().join.allow_spectators ? 1 : 0; }
int psx_lobby_max_spectators(void) { return lc_rec().join.max_spectators; }
int psx_lobby_spectator_count(void) { return lc_rec().join.spectator_count; }
int psx_lobby_local_is_spectator(void) { return lc_rec().join.local_is_spectator; }

// Maps a spectator's seat to the relay's numbering by its offset from the spectator base: seat 66
// with base 64 is offset 2, so a relay base of 8 gives 10. Players, a relay base of 0 or less and
// offsets outside 0 to 3 give -1.
int psx_lobby_local_wire_slot(void) {
    const PsxLobbyJoinInfo &j = lc_rec().join;
    const int k = j.local_slot - psx_lobby_spectator_slot_base();
    if (!j.local_is_spectator || j.spectator_relay_base <= 0 || k < 0 || k > 3) return -1;
    return j.spectator_relay_base + k;
}

int psx_lobby_set_allow_spectators(int on) { return g_allow_spectators_pref = on ? 1 : 0; }
int psx_lobby_allow_spectators_pref(void) { return g_allow_spectators_pref; }
// Clamped to 2..8: 1 becomes 2 and 12 becomes 8. lc_on_created() falls back on this value.
void psx_lobby_set_max_slots(int n) { g_max_slots_pref = n < 2 ? 2 : n > 8 ? 8 : n; }
int psx_lobby_max_slots_pref(void) { return g_max_slots_pref; }

int psx_lobby_kick(int slot) {
    if (!hosting() || !psx_lobby_seat_valid(slot)) return -1;
    char text[64];
    std::snprintf(text, sizeof text, "{\"op\":\"kick\",\"slot\":%d}", slot);
    send_seat_op(text);
    return 0;
}

int psx_lobby_move_member(int from_slot, int to_slot) {
    if (!hosting() || !psx_lobby_seat_valid(from_slot)) return -1;
    if ((to_slot < 0 || to_slot > 7) && !is_spectator_slot(to_slot)) return -1;
    if (from_slot == to_slot) return -1;
    char text[96];
    std::snprintf(text, sizeof text, "{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_slot, to_slot);
    send_seat_op(text);
    return 0;
}

int psx_lobby_seat_move_self(int to_slot) {
    if (!in_room() || !psx_lobby_seat_valid(to_slot)) return -1;
    char text[64];
    std::snprintf(text, sizeof text, "{\"op\":\"seat_move\",\"to_slot\":%d}", to_slot);
    send_seat_op(text);
    return 0;
}

int psx_lobby_seat_swap_request(int target_slot) {
    // State 1 means an answer is still due, so a second request is refused until
    // lc_on_swap_result() sets 2 or -1.
    if (!in_room() || !psx_lobby_seat_valid(target_slot) || lc_room().swap_state == 1) return -1;
    char text[80];
    std::snprintf(text, sizeof text, "{\"op\":\"seat_swap_request\",\"target_slot\":%d}", target_slot);
    send_seat_op(text);
    lc_room().swap_state = 1;
    return 0;
}

int psx_lobby_seat_swap_incoming(char *name, size_t size, int *from_slot) {
    const LobbyRoom &r = lc_room();
    if (!r.swap_incoming) return 0;
    if (name && size) std::snprintf(name, size, "%s", r.swap_asker_name);
    if (from_slot) *from_slot = r.swap_from_slot;
    return 1;
}

int psx_lobby_seat_swap_respond(int accept) {
    LobbyRoom &r = lc_room();
    if (!r.swap_incoming) return -1;
    // Taken down before the room check, so a question that outlived its room is gone after one
    // attempt to answer.
    r.swap_incoming = 0;
    if (!in_room()) return -1;
    char id[88], text[192];
    json_escape(r.swap_asker_id, id, sizeof id);
    std::snprintf(text, sizeof text, "{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}",
                  accept ? "true" : "false", id);
    send_seat_op(text);
    return 0;
}

int psx_lobby_seat_swap_outgoing(void) { return lc_room().swap_state; }

void psx_lobby_seat_swap_clear(void) {
    // Only a finished result is cleared; a waiting request keeps state 1.
    if (lc_room().swap_state != 1) lc_room().swap_state = 0;
}

// One question is held at a time: a later ask overwrites the asker and seat, and the answer goes
// to the last one.
void lc_on_swap_ask(const nlohmann::json &msg) {
    LobbyRoom &r = lc_room();
    cut(msg, "asker_player_id", r.swap_asker_id, sizeof r.swap_asker_id);
    cut(msg, "asker_name", r.swap_asker_name, sizeof r.swap_asker_name);
    r.swap_from_slot = lc_json_int(msg, "from_slot", -1);
    r.swap_incoming = 1;
}

void lc_on_swap_result(const nlohmann::json &msg) { lc_room().swap_state = lc_json_true(msg, "accept") ? 2 : -1; }

// Needs a connection but no room. A null or empty list sends an empty array.
int psx_lobby_set_blocks(const char *list) {
    if (!lc_connected()) return -1;
    char ids[kBlocksMax + 1];
    size_t at = 0;
    ids[0] = 0;
    for (const char *p = list ? list : ""; *p;) {
        const char *end = std::strchr(p, ';');
        const size_t n = end ? (size_t)(end - p) : std::strlen(p);
        // Two quotes, plus a comma once the buffer holds something; the strict comparison below
        // leaves a byte for the terminator. For "ab;;cd" the first entry needs 4, the empty one is
        // skipped and the last needs 5, 9 in all. An entry that does not fit is left out and later
        // ones are still tried.
        const size_t need = n + 2 + (at ? 1 : 0);
        if (n >= 1 && n <= 39 && at + need < sizeof ids) {
            at += (size_t)std::snprintf(ids + at, sizeof ids - at, "%s\"%.*s\"", at ? "," : "", (int)n, p);
        }
        p += n;
        if (*p == ';') ++p;
    }
    char text[kBlocksMax + 64];
    std::snprintf(text, sizeof text, "{\"op\":\"set_blocks\",\"accounts\":[%s]}", ids);
    send_seat_op(text);
    return 0;
}
