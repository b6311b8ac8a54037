// The room-state ops the server sends: "created", "joined", "lobby_update" and the room's end.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "psx_lobby_automatch.h"

namespace {

// Turns the server's room ops into the two shared records, lc_room() and lc_rec().join. Creating
// and joining both run enter_room() first, settle the host id, and finish with capabilities,
// endpoints and seats; an update skips enter_room() and refreshes the same records in place. Seats
// are read last because the list replaces the default local slot with the one under the own player
// id. Endpoints missing from an op end up empty, whereas an update keeps the old counts and
// session id.
void text(const nlohmann::json &msg, const char *key, char *out, size_t size) {
    if (!lc_json_str(msg, key, out, size)) out[0] = 0;
}

// "match_caps" when the op has that object, the session endpoints and the seats.
void read_caps_endpoints_seats(const nlohmann::json &msg) {
    if (const nlohmann::json *caps = lc_caps_object(msg)) lc_caps_read(*caps, &lc_room().caps);
    fill_peer_bind_from_join();
    lc_read_seats(msg);
}

// What "created" and "joined" share: a new room with its launch record.
void enter_room(const nlohmann::json &msg, int host, int slot_default) {
    LobbyRoom &r = lc_room();
    PsxLobbyJoinInfo &j = lc_rec().join;
    lc_conn_room_changed();
    // -1 marks a seat as unmeasured. Stores keep the larger value, so a time left from the last
    // room would hide lower ones.
    for (int &l : r.latency) l = -1;
    j.ice_host_relay = 0;
    r.in_room = 1;
    r.is_host = host;
    j.valid = 1;
    r.all_ready = 0;
    r.launch_pending = 0;
    text(msg, "lobby_id", j.lobby_id, sizeof j.lobby_id);
    j.session_id = (uint32_t)lc_json_int(msg, "session_id", 1);
    j.local_slot = lc_json_int(msg, "local_slot", slot_default);
    text(msg, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    text(msg, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    j.last_error[0] = 0;
    psx_lobby_chat_clear();
}

// Reads into a local buffer because text() empties its output on failure; an op without a host id
// thus keeps the known one.
void take_host_id(const nlohmann::json &msg) {
    char id[40];
    text(msg, "host_player_id", id, sizeof id);
    if (id[0]) std::memcpy(lc_room().host_player_id, id, sizeof id);
}

}  // namespace

void lc_on_created(const nlohmann::json &msg) {
    LobbyRoom &r = lc_room();
    PsxLobbyJoinInfo &j = lc_rec().join;
    enter_room(msg, 1, 0);
    j.player_count = 1;
    j.max_slots = lc_json_int(msg, "max_slots", psx_lobby_max_slots_pref());
    // The own id goes in first and the server's replaces it, so the host is known even when the op
    // names none.
    if (lc_rec().player_id[0]) std::memcpy(r.host_player_id, lc_rec().player_id, sizeof r.host_player_id);
    take_host_id(msg);
    read_caps_endpoints_seats(msg);
    // No usable seat list leaves zero members. The creator then becomes member 0, in slot 0 from
    // the value-initialised record.
    if (r.member_count == 0) {
        PsxLobbyMember &m = r.members[0];
        m = PsxLobbyMember{};
        std::memcpy(m.player_id, lc_rec().player_id, sizeof m.player_id);
        std::memcpy(m.display_name, lc_rec().display_name, sizeof m.display_name);
        r.member_count = 1;
        r.local_ready = 0;
    }
    lc_advertise_start();
}

void lc_on_joined(const nlohmann::json &msg) {
    psx_lobby_automatch_on_joined();
    PsxLobbyJoinInfo &j = lc_rec().join;
    enter_room(msg, 0, 1);
    // Cleared before take_host_id(), which would otherwise keep the previous room's host when the
    // op names none.
    lc_room().host_player_id[0] = 0;
    j.player_count = lc_json_int(msg, "player_count", 2);
    j.max_slots = lc_json_int(msg, "max_slots", 2);
    take_host_id(msg);
    read_caps_endpoints_seats(msg);
}

void lc_on_lobby_update(const nlohmann::json &msg) {
    LobbyRoom &r = lc_room();
    PsxLobbyJoinInfo &j = lc_rec().join;
    r.in_room = 1;
    text(msg, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    text(msg, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    j.player_count = lc_json_int(msg, "player_count", j.player_count);
    j.max_slots = lc_json_int(msg, "max_slots", j.max_slots);
    j.session_id = (uint32_t)lc_json_int(msg, "session_id", (int)j.session_id);
    r.all_ready = lc_json_true(msg, "all_ready");
    take_host_id(msg);
    // The role is worked out again from the ids, so it can pass to or from this client; with
    // either id unknown it stays.
    if (r.host_player_id[0] && lc_rec().player_id[0])
        r.is_host = std::strcmp(r.host_player_id, lc_rec().player_id) == 0;
    read_caps_endpoints_seats(msg);
}

void lc_on_room_end(const nlohmann::json &) { lc_room_end(); }
