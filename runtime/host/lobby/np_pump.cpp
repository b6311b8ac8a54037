// The launcher's pump: the account client, the online lobby, a LAN room's datagrams, and in an
// online room the offers the player's ready message carries, sent again when they change and once a second while the
// lobby does not report the player ready. The account client follows the chosen lobby server.
#include <cstdio>
#include <cstring>

#include "host_settings.h"
#include "host_time.h"
#include "lan_lobby.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "znet_auth.h"

namespace {

constexpr uint64_t kResendMs = 1000;
// The offers read the file system and the mod catalogue: computed again at this period.
constexpr uint64_t kOfferRefreshMs = 1000;

// What the last ready message carried and when it went; kept across rooms.
struct PumpMemory {
    bool bios_known = false, card_known = false;
    PsxLobbyBiosOffer bios{};
    PsxLobbyMemcardOffer card{};
    PsxLobbyModOffer mods{};
    uint64_t sent_ms = 0;
    bool refreshed = false;
    uint64_t refreshed_ms = 0;
};
PumpMemory g_pump;

struct AccountSync {
    char url[256] = "";
};
AccountSync g_account;

void adopt_account_handle(void) {
    if (znet_account_state() != ZNET_ACCOUNT_SIGNED_IN) return;
    const char *handle = znet_account_handle();
    if (!handle || !handle[0]) return;
    const char *name = psx_lobby_display_name();
    if (!name || std::strcmp(name, handle) != 0) psx_lobby_set_display_name(handle);
}

void refresh_offers(uint64_t now) {
    if (g_pump.refreshed && now - g_pump.refreshed_ms < kOfferRefreshMs) return;
    g_pump.refreshed = true;
    g_pump.refreshed_ms = now;
    ae_np_refresh_bios_offer(nullptr);
    ae_np_refresh_mod_offer();
}

bool offers_changed(const PsxLobbyBiosOffer &bios, const PsxLobbyMemcardOffer &card, const PsxLobbyModOffer &mods) {
    const PumpMemory &m = g_pump;
    if (!m.bios_known || bios.can_openbios != m.bios.can_openbios || bios.can_scph1001 != m.bios.can_scph1001 ||
        bios.prefer_openbios != m.bios.prefer_openbios)
        return true;
    if (card.present && (!m.card_known || card.has_card != m.card.has_card || card.share != m.card.share))
        return true;
    return host_settings().netplay_content_negotiation && mods.enabled &&
           (!m.mods.enabled || std::memcmp(&mods, &m.mods, sizeof mods) != 0);
}

}  // namespace

void zorvek_netplay_account_sync(const char *url) {
    if (!url || !url[0] || std::strncmp(url, g_account.url, sizeof g_account.url - 1) == 0) return;
    // The credentials stay in the user's own config folder (mode 0600), never beside the program.
    if (!g_account.url[0]) znet_account_set_secret_path("");
    std::snprintf(g_account.url, sizeof g_account.url, "%s", url);
    znet_account_init(url);
}

int ae_np_pump(void *) {
    zorvek_netplay_account_sync(ae_np_default_url(nullptr));
    znet_account_pump();
    adopt_account_handle();
    psx_lobby_pump();
    ae_np_lan_browse_pump();
    if (ae_np_lan_role() != AE_LAN_NONE) {
        // A pending launch has given the LAN socket's port to the match.
        if (!ae_np_holds_lan_launch()) ae_np_lan_udp_pump();
        ae_np_sync_lan_flags();
        return 0;
    }
    if (!ae_np_online() || !psx_lobby_in_lobby()) return 0;
    const uint64_t now = psx_host_mono_ms();
    refresh_offers(now);
    const PsxLobbyBiosOffer &bios = *psx_lobby_bios_offer();
    const PsxLobbyMemcardOffer &card = *psx_lobby_memcard_offer();
    const PsxLobbyModOffer &mods = *psx_lobby_mod_offer();
    if (!offers_changed(bios, card, mods) && (psx_lobby_local_ready() || now - g_pump.sent_ms < kResendMs)) return 0;
    psx_lobby_set_ready(1);
    g_pump.sent_ms = now;
    g_pump.bios_known = true;
    g_pump.bios = bios;
    g_pump.card_known = card.present != 0;
    g_pump.card = card;
    g_pump.mods = mods;
    return 0;
}

void ae_np_reset_for_test(void) {
    g_pump = PumpMemory{};
    g_account = AccountSync{};
    ae_np_state() = AeNpState{};
}
