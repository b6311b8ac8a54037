// Creating, joining and keeping a LAN room from the launcher's services: the match options and
// this player's offers handed to the LAN lobby first, the mode flags following its role.
#include <cstdio>
#include <cstring>
#include <string>

#include "host_settings.h"
#include "lan_lobby.h"
#include "launcher_prepare.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"

namespace {

// Opens or joins a LAN room through the LAN lobby and mirrors the resulting role into the
// launcher's state. Creating and joining follow one order: leave an online lobby, hand the options
// over, forget an earlier launch, call the LAN lobby, then sync the flags from its role. The
// options come from the shared AeNpState and from the lobby client's BIOS and memory card offers,
// so a change to them has to be made before the hand-over.
constexpr size_t kCreateEndpoint = 96;

}  // namespace

void ae_np_hand_over_lan_options(void) {
    const AeNpState &np = ae_np_state();
    AeLanMatchSettings s;
    // Both limits are inclusive: a stored delay of 0 is handed over as 2 and 35 as 20, while the
    // state keeps its own value.
    s.input_delay = np.lnch_lobby_input_delay < 2 ? 2 : np.lnch_lobby_input_delay > 20 ? 20 : np.lnch_lobby_input_delay;
    s.input_prediction = np.lnch_lobby_input_prediction < 2   ? 2
                         : np.lnch_lobby_input_prediction > 16 ? 16
                                                               : np.lnch_lobby_input_prediction;
    s.rollback = np.lnch_rollback ? 1 : 0;
    s.guest_memcard = np.lnch_guest_memcard ? 1 : 0;
    s.content_negotiation = host_settings().netplay_content_negotiation ? 1 : 0;
    ae_np_lan_set_match_settings(s);
    const PsxLobbyBiosOffer &bios = *psx_lobby_bios_offer();
    const PsxLobbyMemcardOffer &card = *psx_lobby_memcard_offer();
    AeLanLocalOffer offer{};
    offer.bios_present = bios.present;
    offer.prefer_openbios = bios.prefer_openbios;
    offer.can_openbios = bios.can_openbios;
    offer.can_scph1001 = bios.can_scph1001;
    offer.retail_crc = bios.retail_crc;
    offer.card_present = card.present;
    offer.has_card = card.has_card;
    offer.share = card.share;
    ae_np_lan_set_local_offer(offer);
}

namespace {

std::string display_name(void) {
    const char *name = psx_lobby_display_name();
    return name ? name : "";
}

}  // namespace

void ae_np_sync_lan_flags(void) {
    AeNpState &np = ae_np_state();
    const AeLanRole role = ae_np_lan_role();
    // A same-machine guest counts as joined but not as remote; a role that is neither host nor
    // guest clears all three flags.
    np.lnch_hosting_lan = role == AE_LAN_HOST;
    np.lnch_joined_lan = role == AE_LAN_SAME_MACHINE_GUEST || role == AE_LAN_REMOTE_GUEST;
    np.lnch_remote_lan = role == AE_LAN_REMOTE_GUEST;
}

int ae_np_create_lan(const char *name, char *endpoint, const char *password) {
    // Copied first because endpoint is written again at the end; a null or empty one means port
    // 7777 on all interfaces.
    const std::string text = endpoint && endpoint[0]
                                 ? std::string(endpoint, strnlen(endpoint, kCreateEndpoint - 1))
                                 : std::string("0.0.0.0:7777");
    // Tested before the current lobby is left, so a refused create keeps the player where they
    // were.
    if (!ae_np_state().lnch_mod_plan_error.empty()) return -1;
    if (psx_lobby_in_lobby()) psx_lobby_leave();
    ae_np_hand_over_lan_options();
    AeLanHostOpen open;
    open.room_name = name ? name : "";
    open.game_name = g_lnch_netplay_game_name;
    open.endpoint = text;
    open.password = password ? password : "";
    open.display_name = display_name();
    ae_np_clear_lan_launch();
    const int rc = ae_np_lan_host_open(open);
    ae_np_sync_lan_flags();
    if (rc != 0) return rc;
    ae_np_chat_enter_room();
    ae_np_set_session_bios_token(nullptr, 0);
    // Needs a caller's buffer of at least 96 bytes; a caller that passed an empty endpoint gets
    // the default back here.
    if (endpoint) std::snprintf(endpoint, kCreateEndpoint, "%s", text.c_str());
    return 0;
}

int ae_np_join_lan(const char *address, const char *password) {
    if (!address || !address[0]) return -1;
    if (psx_lobby_in_lobby()) psx_lobby_leave();
    // A room discovered at that address plays with its host's options: the guest takes them.
    if (const AeLanRoom *found = ae_np_lan_rooms_find(address)) {
        // Has to precede the hand-over, which reads these values from the state and clamps the two
        // input ones.
        AeNpState &np = ae_np_state();
        np.lnch_lobby_input_delay = found->input_delay;
        np.lnch_lobby_input_prediction = found->input_prediction;
        np.lnch_rollback = found->rollback ? 1 : 0;
    }
    ae_np_hand_over_lan_options();
    ae_np_clear_lan_launch();
    ae_np_set_session_bios_token(nullptr, 0);
    const std::string typed = password ? password : "";
    // The host must answer before its room file is believed: a file can outlive its host.
    if (ae_np_lan_probe(address) != 0) return ae_np_sync_lan_flags(), -3;
    int rc = ae_np_lan_same_machine_join(address, typed, display_name());
    // Only a result of 1 moves on from the same-machine join to the guest join; any other value, 0
    // for success included, is the final result.
    if (rc == 1) rc = ae_np_lan_guest_join(address, typed, display_name());
    ae_np_sync_lan_flags();
    if (rc == 0) ae_np_chat_enter_room();
    return rc;
}
