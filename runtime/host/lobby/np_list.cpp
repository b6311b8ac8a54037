// The launcher's room list: the online lobby's rooms first for the scopes that show them, then
// the LAN rooms discovered (or, when none is, the room of the room file while it is open).
#include <cstdio>
#include <cstring>

#include "lan_lobby.h"
#include "lobby_services_internal.h"
#include "psx_utf8.h"

namespace {

// Presents online and LAN rooms as one indexed list. Scope 1 hides the online rooms, scope 2 the
// LAN rooms, and other values show both. Online rooms take the first indexes and LAN rooms follow,
// so counting and fetching must apply the same scope tests and the same order. On the LAN side the
// discovered rooms win, and the room file stands in only when there are none.
bool online_listed(void) { return ae_np_state().lnch_list_scope != 1; }
bool lan_listed(void) { return ae_np_state().lnch_list_scope != 2; }

// The room file's room, read as a file whatever the role, when it is open.
bool file_room(AeLanLobbyState *room) {
    // The remote setting is shared with the rest of the LAN lobby, so it is saved, switched off
    // for this one read and put back whether or not the read worked.
    const bool remote = ae_np_lan_remote();
    ae_np_lan_set_remote(false);
    const bool read = ae_np_lan_read_state(room);
    ae_np_lan_set_remote(remote);
    return read && !room->started;
}

void fill_lan(const char *key, const char *name, const char *game, int players, int seats, int password,
              int latency, ZorvekLauncherCNetplayLobby *out) {
    // The prefix tells LAN ids from the lobby's own, and the key is cut at 35 characters.
    std::snprintf(out->id, sizeof out->id, "lan:%.35s", key);
    std::snprintf(out->name, sizeof out->name, "LAN - %s", name[0] ? name : "Lobby");
    std::snprintf(out->game, sizeof out->game, "%s", game[0] ? game : "PSX");
    out->version[0] = 0;
    out->players = players;
    // At least two seats are shown, even for a record that gives 0 or 1.
    out->max_slots = seats < 2 ? 2 : seats;
    out->has_password = password ? 1 : 0;
    out->latency_ms = latency;
}

// A room record (the file's, or the current one) with latency 0 while hosting, else unmeasured.
void fill_lan_room(const AeLanLobbyState &room, ZorvekLauncherCNetplayLobby *out) {
    int players = 0;
    // Counts the named seats: names A, empty, B in a room of four give 2 players. The second limit
    // protects the array when seat_count is larger than it.
    for (int i = 0; i < room.seat_count && i < AE_LAN_MAX_SEATS; ++i) players += !room.seat_names[i].empty();
    const std::string name = room.room_name.substr(0, 63), game = room.game_name.substr(0, 63);
    const std::string key = room.endpoint.substr(0, 35);
    fill_lan(key.c_str(), name.c_str(), game.c_str(), players, room.seat_count, !room.password.empty(),
             ae_np_lan_role() == AE_LAN_HOST ? 0 : -1, out);
}

int lan_count(void) {
    ae_np_lan_rooms_expire();
    if (ae_np_lan_rooms_count() > 0) return ae_np_lan_rooms_count();
    AeLanLobbyState room;
    return file_room(&room) ? 1 : 0;
}

void fill(const PsxLobbyListEntry &e, ZorvekLauncherCNetplayLobby *out) {
    std::snprintf(out->id, sizeof out->id, "%s", e.lobby_id);
    std::snprintf(out->name, sizeof out->name, "%s", e.name);
    std::snprintf(out->game, sizeof out->game, "%s", e.game_name);
    psx_utf8_copy(out->version, e.game_version);  // shown only: the server matches versions
    out->players = e.player_count;
    out->max_slots = e.max_slots;
    out->has_password = e.has_password;
    out->latency_ms = e.latency_ms;
    std::memcpy(out->country, e.host_country, sizeof out->country);
    out->allow_spectators = e.allow_spectators;
    out->max_spectators = e.max_spectators;
    out->spectator_count = e.spectator_count;
}

}  // namespace

int ae_np_list_scope_set(void *, int scope) {
    ae_np_state().lnch_list_scope = scope;
    return 0;
}

int ae_np_request_list(void *) {
    ae_np_lan_rescan();
    if (online_listed()) psx_lobby_request_list();
    return 0;
}

int ae_np_list_count(void *) {
    const int online = online_listed() ? psx_lobby_list_count() : 0;
    return lan_listed() ? online + lan_count() : online;
}

int ae_np_list_get(void *, int index, ZorvekLauncherCNetplayLobby *out) {
    if (!out || index < 0) return 0;
    if (online_listed()) {
        PsxLobbyListEntry e;
        // A failed read within the online range returns 0 and does not fall through to the LAN
        // rooms, whose indexes start after it.
        if (index < psx_lobby_list_count()) {
            if (!psx_lobby_list_get(index, &e)) return 0;
            fill(e, out);
            return 1;
        }
        // With 3 online rooms, index 4 becomes LAN index 1.
        index -= psx_lobby_list_count();
    }
    // lan_count also expires old rooms, so the lookup below works on the list it has just counted.
    if (!lan_listed() || index >= lan_count()) return 0;
    if (ae_np_lan_rooms_count() > 0) {
        const AeLanRoom &r = ae_np_lan_rooms_get(index);
        fill_lan(r.key, r.name, r.game, r.players, r.max_seats, r.has_password, r.latency_ms, out);
        return 1;
    }
    AeLanLobbyState room;
    // Read again because lan_count keeps no copy; the file may have gone or its room started
    // since, and then there is no entry.
    if (!file_room(&room)) return 0;
    fill_lan_room(room, out);
    return 1;
}

int ae_np_read_lan_lobby(ZorvekLauncherCNetplayLobby *out) {
    AeLanLobbyState room;
    // Reads the current room under whatever remote setting is in force, and accepts one that has
    // started, unlike file_room.
    if (!out || !ae_np_lan_read_state(&room)) return 0;
    fill_lan_room(room, out);
    return 1;
}
