// The local player's BIOS, memory-card and mod offers, the need-mods list the server sends, and
// the session BIOS settled over the room's offers.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "psx_netplay.h"

namespace {

// The three offers belong to the player, not to a room: lc_room_reset leaves them alone, and they
// last until the next set call.
PsxLobbyBiosOffer g_bios_offer;
PsxLobbyMemcardOffer g_memcard_offer;
PsxLobbyModOffer g_mod_offer;

// The fields are given by position, so this and local_entry must both follow the member order of
// NetplayBiosOffer.
NetplayBiosOffer entry(const PsxLobbyMember &m, bool host) {
    return NetplayBiosOffer{m.bios_present, m.can_openbios, m.can_scph1001, m.prefer_openbios, m.retail_crc, host};
}

NetplayBiosOffer local_entry(void) {
    return NetplayBiosOffer{g_bios_offer.present,         g_bios_offer.can_openbios, g_bios_offer.can_scph1001,
                            g_bios_offer.prefer_openbios, g_bios_offer.retail_crc,   lc_room().is_host};
}

// The settlement's entries: the members' offers, the local one in place of the local member's.
int gather(NetplayBiosOffer *out) {
    const LobbyRoom &r = lc_room();
    const char *self = lc_rec().player_id;
    int n = 0;
    // Without a member list, the local offer alone is settled.
    if (r.member_count == 0) {
        if (g_bios_offer.present) out[n++] = local_entry();
        return n;
    }
    for (int i = 0; i < r.member_count && n < LC_MEMBERS_MAX; ++i) {
        const PsxLobbyMember &m = r.members[i];
        // A row with neither id nor name is an empty seat and must not count as a player without a
        // BIOS.
        if (!m.player_id[0] && !m.display_name[0]) continue;
        // The own row is skipped because the current local offer is added after the loop; keeping
        // both would count this player twice.
        if (g_bios_offer.present && self[0] && std::strcmp(m.player_id, self) == 0) continue;
        const bool host = r.host_player_id[0] && std::strcmp(r.host_player_id, m.player_id) == 0;
        out[n++] = entry(m, host);
    }
    if (g_bios_offer.present && n < LC_MEMBERS_MAX) out[n++] = local_entry();
    return n;
}

}  // namespace

void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *offer) {
    // Null withdraws the offer. The same holds for the memory-card and mod offers.
    g_bios_offer = offer ? *offer : PsxLobbyBiosOffer{};
    // A present offer that names neither BIOS is taken as able to use OpenBIOS, so a present offer
    // always has at least one choice.
    if (g_bios_offer.present && !g_bios_offer.can_openbios && !g_bios_offer.can_scph1001) g_bios_offer.can_openbios = 1;
}
// Points at the live record, whose contents change with the next set call.
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void) { return &g_bios_offer; }

void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *offer) {
    g_memcard_offer = offer ? *offer : PsxLobbyMemcardOffer{};
}
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void) { return &g_memcard_offer; }

// Returns 0 with a token, 1 when the offers cannot be settled, with the reason in refusal, and -1
// when the token buffer is under 9 bytes. Past that size check the outputs are cleared first, so a
// refusal leaves an empty token and a CRC of 0.
int psx_lobby_settle_session_bios(char *token, size_t token_size, uint32_t *crc_out, char *refusal,
                                  size_t refusal_size) {
    if (!token || token_size <= 8) return -1;
    token[0] = 0;
    if (crc_out) *crc_out = 0;
    if (refusal && refusal_size) refusal[0] = 0;
    NetplayBiosOffer offers[LC_MEMBERS_MAX + 1];
    const int n = gather(offers);
    NetplayBiosSettlement s{};
    netplay_bios_settle(&s, offers, n);
    if (s.kind == 2) {
        if (refusal && refusal_size) netplay_bios_describe_refusal(&s, offers, n, refusal, refusal_size);
        return 1;
    }
    std::snprintf(token, token_size, "%s", netplay_bios_token(s.kind));
    if (crc_out) *crc_out = s.retail_crc;
    return 0;
}

void psx_lobby_set_mod_offer(const PsxLobbyModOffer *offer) {
    g_mod_offer = offer ? *offer : PsxLobbyModOffer{};
    // The count is clamped to the array, so that readers may loop up to it without checking.
    if (g_mod_offer.count < 0) g_mod_offer.count = 0;
    if (g_mod_offer.count > PSX_LOBBY_MAX_MOD_PKGS) g_mod_offer.count = PSX_LOBBY_MAX_MOD_PKGS;
}
const PsxLobbyModOffer *psx_lobby_mod_offer(void) { return &g_mod_offer; }

void lc_on_error_mods(const nlohmann::json &msg, const char *code) {
    LobbyRoom &r = lc_room();
    // Cleared for any error code, so that a list from an earlier refusal does not linger beside a
    // different error.
    r.need_mods_count = 0;
    r.need_mods_can_transfer = 0;
    if (std::strcmp(code, "need_mods") != 0) return;
    const auto it = msg.find("need_mods");
    if (it != msg.end()) {
        // A negative result, like a missing array, counts as an empty list.
        const int n = lc_pkg_array_read(*it, r.need_mods);
        r.need_mods_count = n > 0 ? n : 0;
    }
    r.need_mods_can_transfer = lc_json_true(msg, "can_transfer");
}

int psx_lobby_need_mods_count(void) { return lc_room().need_mods_count; }

int psx_lobby_need_mods_get(int index, PsxLobbyModPkg *out) {
    if (!out || index < 0 || index >= lc_room().need_mods_count) return 0;
    *out = lc_room().need_mods[index];
    return 1;
}

int psx_lobby_need_mods_can_transfer(void) { return 0; }
