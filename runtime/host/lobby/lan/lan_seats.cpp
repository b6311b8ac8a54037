// Seating by player id: the first JOIN of an id takes the lowest free seat, later ones keep it,
// and every seat's name is made unique within the room.
#include <cstring>

#include "lan_lobby.h"

namespace {

// The loops below take their bound from here, so a seat_count outside the arrays cannot lead them
// past the end.
int seats_of(const AeLanLobbyState &room) {
    return room.seat_count < 0 ? 0 : room.seat_count > AE_LAN_MAX_SEATS ? AE_LAN_MAX_SEATS : room.seat_count;
}

// Pass -1 as except_seat to compare with all seats.
bool name_taken(const AeLanLobbyState &room, const std::string &text, int except_seat) {
    for (int i = 0; i < seats_of(room); ++i)
        if (i != except_seat && room.seat_names[i] == text) return true;
    return false;
}

}  // namespace

// With "Ann" taken the next tries are "Ann (2)", "Ann (3)" and so on; a null or empty name starts
// from "Player".
std::string ae_np_lan_unique_display_name(const AeLanLobbyState &room, const char *wanted, int except_seat) {
    const std::string base = wanted && *wanted ? wanted : "Player";
    if (!name_taken(room, base, except_seat)) return base;
    for (int n = 2; n <= 64; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (candidate.size() > 95) candidate.resize(95);
        if (!name_taken(room, candidate, except_seat)) return candidate;
    }
    return base + " (" + std::string(ae_np_lan_local_player_id()).substr(0, 8) + ")";
}

int ae_np_lan_find_slot_by_id(const AeLanLobbyState &room, const char *id) {
    // An empty id would match the empty id of a free seat.
    if (!id || !*id) return -1;
    for (int i = 0; i < seats_of(room); ++i)
        if (room.seat_ids[i] == id) return i;
    return -1;
}

int ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState &room, const char *name) {
    if (!name) return -1;
    for (int i = 0; i < seats_of(room); ++i)
        if (i != room.host_seat && room.seat_names[i] == name) return i;
    return -1;
}

// Changes just the room passed in; storing and sending it is left to the caller. Returns -1 for
// the host's own id or a full room.
int ae_np_lan_seat_guest(AeLanLobbyState &room, const char *id, const char *name) {
    if (!id || !*id || seats_of(room) == 0) return -1;
    const int seated = ae_np_lan_find_slot_by_id(room, id);
    if (seated >= 0) {
        if (seated == room.host_seat) return -1;
        // The guest's own seat is left out of the comparison, or a repeated JOIN would turn "Ann"
        // into "Ann (2)".
        room.seat_names[seated] = ae_np_lan_unique_display_name(room, name, seated);
        return seated;
    }
    for (int i = 0; i < seats_of(room); ++i) {
        // A seat counts as free by its empty name, not by its id.
        if (i == room.host_seat || !room.seat_names[i].empty()) continue;
        room.seat_ids[i] = id;
        room.seat_names[i] = ae_np_lan_unique_display_name(room, name, -1);
        return i;
    }
    return -1;
}
