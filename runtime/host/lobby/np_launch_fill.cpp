// The room's launch taken as the launcher's record: a LAN room's pending record whole, else the
// join record's endpoints and flags, the match options and the seat-to-slot plan of the members.
#include <cstdio>
#include <cstring>

#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "psx_lobby.h"
#include "psx_netplay.h"

namespace {

// Turns the room's start into one launch record. A pending LAN record is copied whole; otherwise
// the lobby's join record and match options are checked, the members' seats become session slots
// through ae_np_plan_session_slots, and the record is written only once no refusal is left. A
// refused online launch therefore leaves the caller's record untouched. The pending and clear
// calls cover both kinds of room, so their caller need not tell them apart.
int flag(int v) { return v ? 1 : 0; }

// The seats of the room's players, the host's and this client's seat (local stays when this
// client is not among them).
int member_seats(int seats[8], int *host_seat, int *local_seat, bool spectator) {
    const char *host_id = psx_lobby_host_player_id();
    const char *self = psx_lobby_player_id();
    *host_seat = -1;
    int count = 0;
    const int members = psx_lobby_member_count();
    for (int i = 0; i < members; ++i) {
        PsxLobbyMember m{};
        if (!psx_lobby_member_get(i, &m)) continue;
        // Spectators and seats outside 0 to 7 are not listed, and the count check keeps the list
        // within its eight entries.
        if (!m.spectator && m.slot >= 0 && m.slot <= 7 && count < 8) seats[count++] = m.slot;
        // Taken from the host's member entry even when the host spectates and its seat was not
        // listed above.
        if (host_id && host_id[0] && std::strcmp(m.player_id, host_id) == 0) *host_seat = m.slot;
        if (!spectator && self && self[0] && std::strcmp(m.player_id, self) == 0) *local_seat = m.slot;
    }
    return count;
}

int server_input_relay(const PsxLobbyJoinInfo &j, const PsxLobbyMatchCaps &caps) {
    // The order decides: a relay or ICE transport rules out the server's input relay even when the
    // options force it. Only after both tests do equal, non-empty endpoints count as a sign of it.
    if (j.transport_host_relay || j.transport_ice) return 0;
    if (caps.force_input_relay) return 1;
    if (j.host_endpoint[0] && std::strcmp(j.host_endpoint, j.guest_endpoint) == 0) {
        std::fprintf(stderr, "psxzorvek: launch force_input_relay inferred (host_endpoint==guest_endpoint=%s)\n",
                     j.host_endpoint);
        return 1;
    }
    return 0;
}

int fill_online(ZorvekLauncherCNetplayLaunch *l) {
    const PsxLobbyJoinInfo &j = *psx_lobby_join_info();
    const PsxLobbyMatchCaps *caps = psx_lobby_match_caps();
    if (!j.valid || !caps || !caps->present) return 0;
    const bool host = psx_lobby_is_host() != 0;
    int local = j.local_slot;
    int spectator = flag(j.local_is_spectator);
    int min_slots = 2;
    if (j.host_spectates) {
        // A spectating host makes the session at least three slots wide. On the host's own machine
        // it is still filled in as slot 0 and not as a spectator.
        min_slots = 3;
        if (host) local = 0, spectator = 0;
    }
    const int wire = spectator ? psx_lobby_local_wire_slot() : 0;
    if (spectator) {
        // A spectator needs a wire slot above 0; without one the launch is refused before the
        // record is touched.
        if (wire <= 0) {
            std::fprintf(stderr,
                         "netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                         "(lobby seat %d)\n", j.local_slot);
            return 0;
        }
    }
    int seats[8];
    int host_seat = -1, local_seat = local;
    const int count = member_seats(seats, &host_seat, &local_seat, spectator != 0);
    AeSlotPlan plan;
    ae_np_plan_session_slots(seats, count, host_seat, local_seat, host, &plan);
    if (!spectator) {
        // Only a guest can get -1, when its seat is missing from the list or equals the host's;
        // the plan gives a host slot 0 whatever its seat.
        if (plan.local_slot < 0) {
            std::fprintf(stderr, "netplay: this peer (seat %d) is not in the start's seat table - refusing to launch\n",
                         j.local_slot);
            return 0;
        }
        local = plan.local_slot;
    }
    l->valid = 1;
    l->local_seat = local;
    l->spectator = spectator;
    l->spectator_slot = wire;
    l->spectators_on = flag(j.host_spectates);
    l->reserved = -1;
    std::snprintf(l->host_endpoint, sizeof l->host_endpoint, "%s", j.session_bind);
    std::snprintf(l->guest_endpoint, sizeof l->guest_endpoint, "%s", j.session_peer);
    l->session_id = (int32_t)j.session_id;
    l->input_delay = caps->input_delay;
    l->prediction = caps->input_prediction < 2 ? 2 : caps->input_prediction > 16 ? 16 : caps->input_prediction;
    // The larger of the two counts: with a spectating host and a plan of 2 players this is 3,
    // while seated stays 2; a plan of 4 gives 4 in both.
    l->player_count = min_slots < plan.players ? plan.players : min_slots;
    l->seated = plan.players;
    l->plan_word = (int32_t)plan.slot_mask;
    l->seat_table_valid = 1;
    std::memcpy(l->seat_table, plan.slot_seat, sizeof l->seat_table);
    // The plan has nine entries, and the one for slot 8 travels here, apart from the table.
    l->plan_extra = plan.slot_seat[8];
    l->ice = flag(j.transport_host_relay);
    l->force_input_relay = server_input_relay(j, *caps);
    l->option_a = flag(caps->force_turn);
    l->option_b = flag(caps->rollback);
    l->option_c = flag(caps->guest_memcard_active);
    // Options without a token leave the one remembered earlier in place.
    if (caps->session_bios[0]) ae_np_set_session_bios_token(caps->session_bios, caps->session_bios_crc);
    return 1;
}

}  // namespace

int ae_np_fill_launch(void *, ZorvekLauncherCNetplayLaunch *launch) {
    if (!launch) return 0;
    if (ae_np_holds_lan_launch()) {
        *launch = ae_np_pending_lan_launch();
        return 1;
    }
    return fill_online(launch);
}

int ae_np_launch_pending(void *) { return ae_np_online() ? psx_lobby_launch_pending() : ae_np_poll_lan_launch(); }

int ae_np_clear_launch_pending(void *) {
    // The stash has to come before the clears below, and is made only for a lobby launch with no
    // LAN record held.
    if (!ae_np_holds_lan_launch() && psx_lobby_launch_pending()) psx_netplay_ice_stash_from_lobby();
    ae_np_clear_lan_launch();
    psx_lobby_clear_launch_pending();
    return 0;
}

int ae_np_launch_is_ice_hub(int host_relay) {
    const PsxLobbyJoinInfo &j = *psx_lobby_join_info();
    return host_relay && j.valid && j.ice_host_relay ? 1 : 0;
}

int ae_np_ingest_launch(void *, const char *text, char *error, int size) {
    return psx_lobby_ingest_record(text, error, size > 0 ? (size_t)size : 0);
}
