// The host's start of an online room: the offers sent once more with ready, the room's options
// from the settings, the guest's memory card, the session BIOS settled among the members.
#include <cstdio>
#include <cstring>
#include <string>

#include "lobby_services_internal.h"
#include "np_launch_internal.h"

// Starts the host's room: a LAN room goes to its own start, while an online one passes through
// offers, match options and BIOS settlement before the lobby client is asked. The offers are
// refreshed before ready is sent, and the settled BIOS is written into the same caps that the
// request carries, so these steps cannot trade places. For the guest's card, the first
// non-spectating member found in seat 1 decides alone.
bool ae_np_guest_card_offered(void) {
    const int members = psx_lobby_member_count();
    for (int i = 0; i < members; ++i) {
        PsxLobbyMember m{};
        if (psx_lobby_member_get(i, &m) && m.slot == 1 && !m.spectator) return m.has_card && m.share;
    }
    return false;
}

int ae_np_request_start(void *, const ZorvekLauncherCSettings *settings) {
    if (!ae_np_online()) return ae_np_request_lan_start(settings);
    if (!ae_np_online() || !psx_lobby_in_lobby() || !psx_lobby_is_host()) return -1;
    // The length is bounded by the field, so a path that fills it without a terminator is still
    // read correctly.
    const std::string bios_path =
        settings ? std::string(settings->bios_path, strnlen(settings->bios_path, sizeof settings->bios_path)) : "";
    ae_np_refresh_bios_offer(bios_path.empty() ? nullptr : bios_path.c_str());
    ae_np_refresh_mod_offer();
    psx_lobby_set_ready(1);
    PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    caps.guest_memcard_active = ae_np_state().lnch_guest_memcard && ae_np_guest_card_offered() ? 1 : 0;
    std::printf("psxzorvek: lobby guest memcard (P2 card as slot 2) = %s\n", caps.guest_memcard_active ? "on" : "off");
    char refusal[192] = "";
    if (psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &caps.session_bios_crc, refusal,
                                      sizeof refusal) != 0) {
        std::printf("psxzorvek: lobby start refused: %s\n", refusal);
        std::fflush(stdout);
        psx_lobby_set_last_error(refusal);
        // A failed settlement also forgets the token of an earlier one, so it cannot reach a later
        // launch.
        ae_np_set_session_bios_token(nullptr, 0);
        return -1;
    }
    if (!ae_np_state().lnch_mod_plan_error.empty()) return -1;
    // An empty settlement is remembered as openbios, while caps itself keeps the empty text.
    ae_np_set_session_bios_token(caps.session_bios[0] ? caps.session_bios : "openbios", caps.session_bios_crc);
    ae_np_log_settled_bios("lobby");
    return psx_lobby_request_start(&caps);
}
