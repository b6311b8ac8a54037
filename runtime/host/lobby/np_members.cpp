// The room's members, readiness, seats, spectators and memory-card offers: a LAN host arranges
// its room and tells its guests, a LAN guest asks its host, online mode forwards to the lobby
// client. The LAN room is read fresh on every call.
#include <cstdio>
#include <cstring>

#include "lan_link.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"

namespace {

// Answers the launcher's questions about members, seats, spectators and cards, choosing on each
// call between the LAN lobby and the online lobby client by the current LAN role. Changes to the
// room that belong to the host are refused with -1 for others, while guests move or swap through
// requests. LAN rooms have no spectators here, so those queries give 0 or -1. Options and offers
// are first stored locally and then passed on, because the hand-over reads them from there.
bool lan(void) { return ae_np_lan_role() != AE_LAN_NONE; }
bool lan_host(void) { return ae_np_lan_role() == AE_LAN_HOST; }

// Maps a member index to a seat by skipping empty ones: with names A, empty, B, index 1 gives seat
// 2 and index 2 gives -1.
int occupied_seat(const AeLanLobbyState &room, int index) {
    const int seats = room.seat_count < AE_LAN_MAX_SEATS ? room.seat_count : AE_LAN_MAX_SEATS;
    for (int i = 0; i < seats; ++i)
        if (!room.seat_names[i].empty() && index-- == 0) return i;
    return -1;
}

int lan_member_get(int index, ZorvekLauncherCNetplayMember *out) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return 0;
    const int seat = occupied_seat(room, index);
    if (seat < 0) return 0;
    const bool local = seat == ae_np_lan_my_slot();
    if (local) {
        // The local seat's BIOS and card entries are synced before they are read below, so the
        // player's latest offers show in their own row.
        ae_np_lan_sync_local_slot_bios(seat);
        ae_np_lan_sync_local_slot_memcard(seat);
    }
    const AeLanSeatBios &bios = ae_np_lan_slot_bios(seat);
    const AeLanSeatMemcard &card = ae_np_lan_slot_memcard(seat);
    out->seat = seat;
    std::snprintf(out->name, sizeof out->name, "%s", room.seat_names[seat].c_str());
    // LAN members are always shown as ready, and with -1 as latency because none is measured here.
    out->ready = 1;
    out->is_host = seat == room.host_seat ? 1 : 0;
    out->latency_ms = -1;
    out->is_local = local ? 1 : 0;
    out->bios_known = bios.present;
    out->retail_bios = bios.can_scph1001;
    out->open_bios = bios.prefer_openbios;
    out->memcard_capable = card.present;
    out->slot1_card = card.has_card;
    out->card_offered = card.share;
    return 1;
}

int online_member_get(int index, ZorvekLauncherCNetplayMember *out) {
    PsxLobbyMember m;
    if (!psx_lobby_member_get(index, &m)) return 0;
    const char *host = psx_lobby_host_player_id();
    const char *self = psx_lobby_player_id();
    out->seat = m.slot;
    std::snprintf(out->name, sizeof out->name, "%s", m.display_name);
    std::snprintf(out->id, sizeof out->id, "%s", m.account);
    out->ready = m.ready;
    out->is_host = m.player_id[0] && host && host[0] ? std::strcmp(m.player_id, host) == 0 : m.slot == 0;
    out->latency_ms = psx_lobby_member_latency_ms(m.slot);
    out->is_local = m.player_id[0] && self && self[0] && std::strcmp(m.player_id, self) == 0;
    out->bios_known = m.bios_present;
    out->retail_bios = m.can_scph1001;
    out->open_bios = m.prefer_openbios;
    // Outside a lobby the caller's value stays as it was.
    if (psx_lobby_in_lobby()) out->spectator = m.spectator;
    out->memcard_capable = m.memcard_present;
    out->slot1_card = m.has_card;
    out->card_offered = m.share;
    std::snprintf(out->country, sizeof out->country, "%s", m.country);
    return 1;
}

}  // namespace

int ae_np_member_count(void *) {
    if (lan()) {
        AeLanLobbyState room;
        // An unreadable or empty room still counts as one member, but fetching that member returns
        // 0, so callers have to check the result.
        if (!ae_np_lan_read_state(&room)) return 1;
        int n = 0;
        while (occupied_seat(room, n) >= 0) ++n;
        return n > 0 ? n : 1;
    }
    const int n = psx_lobby_member_count();
    return psx_lobby_in_lobby() && n < 1 ? 1 : n;
}

int ae_np_member_get(void *, int index, ZorvekLauncherCNetplayMember *out) {
    if (!out) return 0;
    return lan() ? lan_member_get(index, out) : online_member_get(index, out);
}

int ae_np_local_ready(void *) { return psx_lobby_local_ready(); }
int ae_np_all_ready(void *) { return psx_lobby_all_ready(); }

int ae_np_set_ready(void *, int ready) {
    // Only a change to ready in online mode refreshes the offers, and it does so before ready is
    // sent; taking ready back skips the work.
    if (ready && !lan()) {
        ae_np_refresh_bios_offer(nullptr);
        ae_np_refresh_mod_offer();
    }
    return psx_lobby_set_ready(ready);
}

int ae_np_kick_member(void *, int seat) {
    // In a LAN room the lobby client is never asked, even when the host's kick fails.
    if (lan()) return lan_host() ? ae_np_lan_host_kick(seat) : -1;
    return psx_lobby_in_lobby() && psx_lobby_is_host() ? psx_lobby_kick(seat) : -1;
}

int ae_np_move_member(void *, int from, int to) {
    if (from < 0 || to < 0 || from == to) return -1;
    if (lan()) {
        AeLanLobbyState room;
        // The higher seat has to lie below seat_count: in a room of 4, moving 1 to 3 passes and 1
        // to 4 is refused.
        if (!lan_host() || !ae_np_lan_read_state(&room) || (from > to ? from : to) >= room.seat_count) return -1;
        return ae_np_lan_swap_seats(from, to) ? 0 : -1;
    }
    return psx_lobby_in_lobby() && psx_lobby_is_host() ? psx_lobby_move_member(from, to) : -1;
}

int ae_np_seat_move_self(void *, int to) { return lan() ? ae_np_lan_seat_move_self(to) : psx_lobby_seat_move_self(to); }
int ae_np_seat_swap_request(void *, int target) {
    return lan() ? ae_np_lan_swap_request(target) : psx_lobby_seat_swap_request(target);
}

int ae_np_seat_swap_incoming(void *, char *name, int size, int *seat) {
    // A negative size is passed on as 0, since the conversion to size_t would turn it into a huge
    // length.
    if (!lan()) return psx_lobby_seat_swap_incoming(name, size > 0 ? (size_t)size : 0, seat);
    const AeLanSwapState &s = ae_np_lan_swap_state();
    if (!s.incoming) return 0;
    // Name and seat are each optional here; the result alone tells whether a request is waiting.
    if (name && size > 0) std::snprintf(name, (size_t)size, "%s", s.from_name);
    if (seat) *seat = s.from_seat;
    return 1;
}

int ae_np_seat_swap_respond(void *, int accept) {
    return lan() ? ae_np_lan_swap_answer(accept != 0) : psx_lobby_seat_swap_respond(accept);
}

int ae_np_seat_swap_outgoing(void *) { return lan() ? ae_np_lan_swap_state().outgoing : psx_lobby_seat_swap_outgoing(); }

int ae_np_seat_swap_clear(void *) {
    if (lan()) ae_np_lan_swap_clear_answered();
    else psx_lobby_seat_swap_clear();
    return 0;
}

int ae_np_allow_spectators_get(void *) { return psx_lobby_allow_spectators_pref(); }

int ae_np_allow_spectators_set(void *, int allow) {
    // Refused before the stored preference is touched, so a LAN room does not change what the next
    // online room uses.
    if (lan()) return -1;
    psx_lobby_set_allow_spectators(allow);
    return 0;
}

int ae_np_lobby_allow_spectators(void *) { return !lan() && psx_lobby_in_lobby() ? psx_lobby_allow_spectators() : 0; }
int ae_np_lobby_max_spectators(void *) { return !lan() && psx_lobby_in_lobby() ? psx_lobby_max_spectators() : 0; }
int ae_np_lobby_spectator_count(void *) { return !lan() && psx_lobby_in_lobby() ? psx_lobby_spectator_count() : 0; }
int ae_np_local_is_spectator(void *) { return !lan() && psx_lobby_in_lobby() ? psx_lobby_local_is_spectator() : 0; }
int ae_np_spectator_slot(void *, int index) {
    return !lan() && psx_lobby_in_lobby() ? psx_lobby_spectator_slot(index) : -1;
}
int ae_np_host_can_spectate(void *) { return !lan() && psx_lobby_in_lobby() ? psx_lobby_is_host() : 0; }

int ae_np_memcard_offer_set(void *, int has_card, int share) {
    // A copy, not a reference, because the comparison needs the old values and the offer is about
    // to be replaced.
    const PsxLobbyMemcardOffer old = *psx_lobby_memcard_offer();
    // A negative share keeps the earlier choice: if 1 was stored, -1 gives 1 and 0 gives 0.
    PsxLobbyMemcardOffer offer{1, has_card ? 1 : 0, share < 0 ? (old.share ? 1 : 0) : (share ? 1 : 0)};
    const bool same = old.present && old.has_card == offer.has_card && old.share == offer.share;
    psx_lobby_set_memcard_offer(&offer);
    // The offer is stored in either case, but an unchanged one is not announced to the room again.
    if (same) return 0;
    if (lan()) {
        // The LAN lobby must hold the new offer before it is told of the change.
        ae_np_hand_over_lan_options();
        ae_np_lan_memcard_offer_changed();
    } else if (psx_lobby_in_lobby()) {
        // Ready is sent again so that the room learns of the new offer.
        psx_lobby_set_ready(1);
    }
    return 0;
}

int ae_np_guest_memcard_get(void *) {
    // A LAN guest sees the host's permission, not its own stored preference.
    if (lan()) return lan_host() ? ae_np_state().lnch_guest_memcard : ae_np_lan_guest_memcard_allow();
    const PsxLobbyMatchCaps *caps = ae_np_present_caps();
    return caps ? caps->guest_memcard : ae_np_state().lnch_guest_memcard;
}

int ae_np_guest_memcard_set(void *, int allow) {
    if (lan()) {
        AeLanLobbyState room;
        if (!lan_host()) return -1;
        ae_np_state().lnch_guest_memcard = allow ? 1 : 0;
        // The LAN lobby gets the new permission first, and only then is the room sent to the
        // guests. An unreadable room skips the sending, but the setting stays and the result is
        // still 0.
        ae_np_hand_over_lan_options();
        if (ae_np_lan_read_state(&room)) ae_np_lan_send_update_to_peers(room);
        return 0;
    }
    // Inside an online lobby only the host may change this; outside one the player sets a
    // preference for later.
    if (psx_lobby_in_lobby() && !psx_lobby_is_host()) return -1;
    ae_np_state().lnch_guest_memcard = allow ? 1 : 0;
    ae_np_push_match_caps(nullptr);
    return 0;
}
