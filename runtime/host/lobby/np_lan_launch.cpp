// A LAN room's match start: the host settles the session BIOS among the seats' offers and sends
// its start order; each process, once the room has started (and the host's start window has
// closed), builds its launch record from the room state.
#include <cstdio>
#include <cstring>
#include <string>

#include "host_settings.h"
#include "lan_lobby.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "psx_netplay.h"

namespace {

// The one launch record this process holds. It stays valid until ae_np_clear_lan_launch empties
// it.
ZorvekLauncherCNetplayLaunch s_pending{};
// The host's last start: the guest's memory card takes part.
bool s_guest_memcard_active = false;

bool occupied(const AeLanLobbyState &room, int seat) {
    return !room.seat_names[seat].empty() || !room.seat_ids[seat].empty();
}

// Limits the count in the room state to the size of the seat arrays here, which keeps the loops
// over them in bounds.
int seats_of(const AeLanLobbyState &room) {
    return room.seat_count < AE_LAN_MAX_SEATS ? room.seat_count : AE_LAN_MAX_SEATS;
}

// Turns the room into s_pending: the occupied seats are gathered in order,
// ae_np_plan_session_slots maps them to session slots, and the rest comes from the room and the
// start order.
void build_record(const AeLanLobbyState &room) {
    const bool host = ae_np_lan_role() == AE_LAN_HOST;
    int seats[AE_LAN_MAX_SEATS];
    int count = 0;
    for (int i = 0; i < seats_of(room); ++i)
        if (occupied(room, i)) seats[count++] = i;
    const int mine = ae_np_lan_my_slot();
    AeSlotPlan plan;
    // A guest whose own seat is not known (negative) is planned as seat 1.
    ae_np_plan_session_slots(seats, count, room.host_seat, host ? room.host_seat : mine < 0 ? 1 : mine, host, &plan);
    ZorvekLauncherCNetplayLaunch &l = s_pending;
    l = ZorvekLauncherCNetplayLaunch{};
    l.valid = 1;
    l.local_seat = plan.local_slot >= 0 ? plan.local_slot : host ? 0 : 1;
    l.reserved = -1;
    if (host) {
        const size_t colon = room.endpoint.rfind(':');
        const std::string port = colon == std::string::npos ? "7777" : room.endpoint.substr(colon + 1);
        std::snprintf(l.host_endpoint, sizeof l.host_endpoint, "0.0.0.0:%s", port.c_str());
    } else {
        // Port 0 lets the system pick the guest's local port; the host's address goes into
        // guest_endpoint.
        std::snprintf(l.host_endpoint, sizeof l.host_endpoint, "0.0.0.0:0");
        std::snprintf(l.guest_endpoint, sizeof l.guest_endpoint, "%s", room.endpoint.c_str());
    }
    // Session id 0 is replaced by 1, so the record never carries a zero id.
    l.session_id = (int32_t)(room.session_id ? room.session_id : 1);
    // The options of the start order, which the host sent and a guest took from it: both sides
    // run the match with the same ones.
    const AeLanMatchSettings &match = ae_np_lan_match_settings();
    l.input_delay = match.input_delay;
    l.prediction = match.input_prediction;
    l.player_count = 2;
    l.seated = plan.players;
    l.plan_word = (int32_t)plan.slot_mask;
    l.option_b = match.rollback ? 1 : 0;
    // The host uses its own decision and a guest the one in the start order, so both sides agree
    // on the memory card.
    l.option_c = host ? (s_guest_memcard_active ? 1 : 0) : ae_np_lan_guest_start_order().memcard_active ? 1 : 0;
    l.seat_table_valid = 1;
    std::memcpy(l.seat_table, plan.slot_seat, sizeof l.seat_table);
    l.plan_extra = plan.slot_seat[8];
}

NetplayBiosOffer offer_of(const AeLanSeatBios &b, bool is_host) {
    NetplayBiosOffer o{};
    o.present = b.present;
    o.can_openbios = b.can_openbios;
    o.can_scph1001 = b.can_scph1001;
    o.prefer_openbios = b.prefer_openbios;
    o.retail_crc = b.retail_crc;
    o.is_host = is_host ? 1 : 0;
    return o;
}

// The session BIOS among the occupied seats' offers, the host's own as it is now: false with the
// refusal shown and made the lobby's last error.
bool settle_bios(const AeLanLobbyState &room) {
    NetplayBiosOffer offers[AE_LAN_MAX_SEATS];
    int count = 0;
    for (int i = 0; i < seats_of(room); ++i) {
        if (room.seat_names[i].empty()) continue;
        if (i == room.host_seat) {
            // The host's offer is read from the lobby client, where ae_np_request_lan_start has
            // just renewed it, rather than from its seat's LAN record.
            const PsxLobbyBiosOffer &own = *psx_lobby_bios_offer();
            offers[count++] = offer_of({own.present, own.prefer_openbios, own.can_openbios, own.can_scph1001,
                                        own.retail_crc}, true);
        } else {
            offers[count++] = offer_of(ae_np_lan_slot_bios(i), false);
        }
    }
    NetplayBiosSettlement settled{};
    netplay_bios_settle(&settled, offers, count);
    // Kind 2 means the offers have no BIOS in common. The token is cleared as well, so that one
    // from an earlier start does not linger.
    if (settled.kind == 2) {
        char refusal[192];
        netplay_bios_describe_refusal(&settled, offers, count, refusal, sizeof refusal);
        std::printf("psxzorvek: LAN start refused: %s\n", refusal);
        std::fflush(stdout);
        psx_lobby_set_last_error(refusal);
        ae_np_set_session_bios_token(nullptr, 0);
        return false;
    }
    ae_np_set_session_bios_token(netplay_bios_token(settled.kind), settled.retail_crc);
    return true;
}

}  // namespace

// Runs the host's checks first and sends the start order last, so a -1 from an earlier step means
// no order went out. It does not build the launch record: the host gets that from
// ae_np_poll_lan_launch, as guests do.
int ae_np_request_lan_start(const ZorvekLauncherCSettings *settings) {
    if (ae_np_lan_role() != AE_LAN_HOST) return -1;
    ae_np_push_match_caps(settings);
    if (!ae_np_state().lnch_mod_plan_error.empty()) return -1;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return -1;
    int seated = 0;
    for (int i = 0; i < seats_of(room); ++i) seated += !room.seat_names[i].empty();
    if (seated < 2) return -1;
    // strnlen bounds the copy by the field's size, in case the path fills it without a terminator.
    const std::string bios_path =
        settings ? std::string(settings->bios_path, strnlen(settings->bios_path, sizeof settings->bios_path)) : "";
    ae_np_refresh_bios_offer(bios_path.empty() ? nullptr : bios_path.c_str());
    // Read again after the offer was renewed, so the settlement sees the seats as they are now. If
    // this read fails, the start goes on with OpenBIOS.
    if (ae_np_lan_read_state(&room)) {
        if (!settle_bios(room)) return -1;
    } else {
        ae_np_set_session_bios_token("openbios", 0);
    }
    ae_np_log_settled_bios("LAN");
    const AeLanSeatMemcard &card = ae_np_lan_slot_memcard(1);
    // The card takes part only if the host allows it, seat 1 is taken, and that guest has a card
    // and shares it. The seat count is tested before seat 1 is looked at.
    s_guest_memcard_active = ae_np_state().lnch_guest_memcard && room.seat_count > 1 && occupied(room, 1) &&
                             card.present && card.has_card && card.share;
    AeLanStartOrder order{};
    order.bios_token = ae_np_session_bios()[0] ? ae_np_session_bios() : "openbios";
    order.bios_crc = ae_np_session_bios_crc();
    order.memcard_active = s_guest_memcard_active ? 1 : 0;
    if (host_settings().netplay_content_negotiation) {
        PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        // ae_netplay_caps_from_settings returns caps even when the mod plan failed, so the error
        // text is the only sign of it.
        if (!ae_np_state().lnch_mod_plan_error.empty()) return -1;
        std::snprintf(caps.session_bios, sizeof caps.session_bios, "%s", order.bios_token.c_str());
        caps.session_bios_crc = order.bios_crc;
        caps.guest_memcard_active = order.memcard_active;
        // Static, so the text outlives this block; each start overwrites it.
        static char text[8192];
        if (!psx_lobby_encode_match_caps(text, sizeof text, &caps)) return -1;
        room.match_caps_json = text;
        psx_lobby_set_local_match_caps(&caps);
        // Written before the start order goes out, because ae_np_poll_lan_launch decodes these
        // capabilities from the room state once the room has started.
        if (!ae_np_lan_write_state(room)) return -1;
        order.options_json = text;
    }
    ae_np_hand_over_lan_options();
    if (ae_np_lan_host_start(&order) != 0) return -1;
    std::printf("psxzorvek: LAN guest memcard (P2 card as slot 2) = %s\n", s_guest_memcard_active ? "on" : "off");
    std::fflush(stdout);
    return 0;
}

// Needed before another LAN match: while the old record is valid, the poll returns 1 at once and
// builds nothing new.
void ae_np_clear_lan_launch(void) { s_pending = ZorvekLauncherCNetplayLaunch{}; }
bool ae_np_holds_lan_launch(void) { return s_pending.valid != 0; }
const ZorvekLauncherCNetplayLaunch &ae_np_pending_lan_launch(void) { return s_pending; }

// Returns 1 once a launch is ready and 0 while it must wait. Without a started LAN room it passes
// on the lobby client's answer, so online launches are found through the same call.
int ae_np_poll_lan_launch(void) {
    if (s_pending.valid) return 1;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room) || !room.started) return psx_lobby_launch_pending();
    const AeLanRole role = ae_np_lan_role();
    if (role == AE_LAN_HOST) {
        if (ae_np_lan_host_start_window_open()) return 0;
    } else {
        const AeLanStartOrder &order = ae_np_lan_guest_start_order();
        // Only an order for this very session may set the BIOS; a zero id or one left from an
        // earlier session is ignored.
        if (order.session_id != 0 && order.session_id == room.session_id)
            ae_np_set_session_bios_token(order.bios_token.c_str(), order.bios_crc);
        if (!ae_np_session_bios()[0]) return psx_lobby_launch_pending();
        // With content negotiation a remote guest waits for the matching order even if a BIOS
        // token is already set, since the match options come from that order.
        if (host_settings().netplay_content_negotiation && role == AE_LAN_REMOTE_GUEST &&
            order.session_id != room.session_id)
            return 0;
    }
    if (host_settings().netplay_content_negotiation && !room.match_caps_json.empty()) {
        PsxLobbyMatchCaps caps{};
        // Capabilities that do not decode hold the launch back; the next poll reads the room
        // again.
        if (!psx_lobby_decode_match_caps(room.match_caps_json.c_str(), &caps)) return 0;
        psx_lobby_set_local_match_caps(&caps);
    }
    // Closed only after every check has passed, so a poll that returns early leaves the LAN
    // connection open for the order still to come.
    ae_np_lan_udp_close();
    build_record(room);
    return 1;
}
