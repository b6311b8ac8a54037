// The room's record and the ops that make and end a room: create, join, leave, readiness and
// the host's start, with the identity they carry.
#include "lobby_room.h"

#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "psx_lobby_automatch.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"
#include "znet_host_ice.h"

namespace {

constexpr size_t kReadyMax = 511;
// Checked in start_text on top of the caller's buffer size, so a larger buffer does not allow a
// longer start op.
constexpr size_t kStartMax = 9646;
constexpr size_t kModOfferMax = 8910;
constexpr const char *kSecureNeeded = "a room password needs a secure lobby connection (wss://)";

LobbyRoom g_room;

// Null and empty are treated alike. Calls can be nested for a chain of fallbacks, as
// psx_lobby_create does.
const char *or_default(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

// A password leaves only over TLS or to a server on this machine.
bool secret_refused(const char *password) {
    // No password means nothing to protect, so such a room can be made or joined over any
    // connection.
    if (!password || !password[0] || lc_rec().session_allowed) return false;
    psx_lobby_set_last_error(kSecureNeeded);
    std::fprintf(stderr, "psx_lobby: %s\n", kSecureNeeded);
    return true;
}

// The caps fragment of a present record into out (empty for none): false when it cannot be written.
bool caps_text(const PsxLobbyMatchCaps *caps, char *out, size_t size) {
    out[0] = 0;
    // True with an empty fragment is the normal result for absent caps; callers append it
    // unchanged.
    return !caps || !caps->present || lc_caps_fragment(out, size, caps) > 0;
}

// snprintf returns the full length wanted, so a start op that does not fit is refused and never
// used cut. The comma before the caps has to come with the fragment, as the format has none.
int start_text(const PsxLobbyMatchCaps *caps, char *out, size_t size) {
    char fragment[LC_CAPS_FRAGMENT_SIZE];
    if (!caps_text(caps, fragment, sizeof fragment)) return -1;
    const int n = std::snprintf(out, size, "{\"op\":\"start\"%s}", fragment);
    return n < 0 || (size_t)n >= size || (size_t)n > kStartMax ? -1 : 0;
}

}  // namespace

LobbyRoom &lc_room(void) { return g_room; }

void lc_caps_defaults(PsxLobbyMatchCaps *caps) {
    *caps = PsxLobbyMatchCaps{};
    // The settings a room record starts with; psx_lobby_set_local_match_caps returns to them when
    // given null.
    caps->aspect_num = 4;
    caps->aspect_den = 3;
    caps->input_delay = 6;
    caps->input_prediction = 10;
    caps->guest_memcard = 1;
}

// The defaults come after the clearing, which would wipe them. Slot and latencies become -1
// because 0 is a real slot and a possible time.
void lc_room_reset(void) {
    lc_conn_room_changed();
    g_room = LobbyRoom{};
    lc_caps_defaults(&g_room.caps);
    g_room.swap_from_slot = -1;
    for (int &l : g_room.latency) l = -1;
}

// Goes further than the reset: automatch is told, the room chat is emptied and the join record is
// cleared.
void lc_room_end(void) {
    lc_room_reset();
    psx_lobby_automatch_on_room_end();
    psx_lobby_chat_clear();
    lc_rec().join = PsxLobbyJoinInfo{};
}

// 0 means the op was queued and a flush tried; it does not mean that the server accepted it.
int lc_send_room_op(const char *text) {
    if (!lc_connected() || !queue_send(text)) return -1;
    flush_pending();
    return 0;
}

// Settles name, version and bind, escapes each text for JSON, then queues one op. The room is not
// entered here: in_room stays as it was.
int psx_lobby_create(const char *room_name, const char *game_name, const char *game_version, const char *password,
                     const char *host_bind, const PsxLobbyMatchCaps *caps) {
    // The password is checked before the last error is cleared below, so the reason for a refusal
    // stays readable.
    if (!lc_connected() || secret_refused(password)) return -1;
    PsxLobbyClient &c = lc_rec();
    // The caller's name comes first, then the client's own, then "Game".
    const char *game = or_default(game_name, or_default(c.game_name, "Game"));
    char version[64];
    // Kept in a local buffer, so that the text does not depend on the client's record while the
    // identity is being set below.
    std::snprintf(version, sizeof version, "%s",
                  psx_mod_netplay_version(or_default(game_version, or_default(c.game_version, "0.0.10"))));
    if (game_name && game_name[0]) psx_lobby_set_game_identity(game_name, version);
    // Host and guest have different default ports, 7777 here and 7778 in psx_lobby_join, so the
    // defaults do not collide on one machine.
    std::snprintf(g_room.local_bind, sizeof g_room.local_bind, "%s", or_default(host_bind, "0.0.0.0:7777"));
    psx_lobby_set_last_error(nullptr);
    // Left over from an earlier refusal; it would otherwise be shown against the new attempt.
    g_room.need_mods_count = 0;
    g_room.need_mods_can_transfer = 0;
    char fragment[LC_CAPS_FRAGMENT_SIZE];
    if (!caps_text(caps, fragment, sizeof fragment)) return -1;
    char name[264], g[136], v[136], pw[264], bind[136], display[136], fp[152];
    json_escape(or_default(room_name, "Lobby"), name, sizeof name);
    json_escape(version, v, sizeof v);
    json_escape(game, g, sizeof g);
    json_escape(password ? password : "", pw, sizeof pw);
    json_escape(g_room.local_bind, bind, sizeof bind);
    json_escape(or_default(c.display_name, "Host"), display, sizeof display);
    json_escape(psx_lobby_disc_fp().c_str(), fp, sizeof fp);
    char text[LC_TEXT_MAX + 2];
    const int n = std::snprintf(text, sizeof text,
                                "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\","
                                "\"password\":\"%s\",\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\","
                                "\"display_name\":\"%s\",\"disc_fp\":\"%s\"%s}",
                                name, g, v, pw, psx_lobby_max_slots_pref(),
                                psx_lobby_allow_spectators_pref() ? "true" : "false", bind, display, fp, fragment);
    // An op that is too long is refused whole, since cut JSON could not be parsed.
    if (n < 0 || (size_t)n > LC_TEXT_MAX || !queue_send(text)) return -1;
    // Stored once the op is queued, so a failed create leaves the previous caps in place.
    if (caps && caps->present) g_room.caps = *caps;
    flush_pending();
    return 0;
}

// Builds its op like psx_lobby_create, with the mod offer as an optional last part.
int psx_lobby_join(const char *lobby_id, const char *password, const char *guest_bind) {
    if (!lc_connected() || !lobby_id || !lobby_id[0] || secret_refused(password)) return -1;
    PsxLobbyClient &c = lc_rec();
    std::snprintf(g_room.local_bind, sizeof g_room.local_bind, "%s", or_default(guest_bind, "0.0.0.0:7778"));
    psx_lobby_set_last_error(nullptr);
    g_room.need_mods_count = 0;
    g_room.need_mods_can_transfer = 0;
    char offer[kModOfferMax + 1] = "";
    const PsxLobbyModOffer *mods = psx_lobby_mod_offer();
    // An enabled offer without packages sends no mod_offer at all.
    if (mods->enabled) {
        if (mods->count < 0 || mods->count > PSX_LOBBY_MAX_MOD_PKGS) return -1;
        if (mods->count > 0) {
            char array[8847];
            if (!lc_pkg_array(array, sizeof array, mods->pkgs, mods->count)) return -1;
            const int n = std::snprintf(offer, sizeof offer, ",\"mod_offer\":{\"pkgs\":%s}", array);
            if (n < 0 || (size_t)n >= sizeof offer) return -1;
        }
    }
    char id[88], pw[264], bind[136], display[136], game[136], version[136], fp[152];
    json_escape(lobby_id, id, sizeof id);
    json_escape(password ? password : "", pw, sizeof pw);
    json_escape(g_room.local_bind, bind, sizeof bind);
    json_escape(or_default(c.display_name, "Guest"), display, sizeof display);
    json_escape(c.game_name, game, sizeof game);
    json_escape(psx_lobby_game_version(), version, sizeof version);
    json_escape(psx_lobby_disc_fp().c_str(), fp, sizeof fp);
    char text[LC_TEXT_MAX + 2];
    const int n = std::snprintf(text, sizeof text,
                                "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\","
                                "\"display_name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":\"%s\"%s}",
                                id, pw, bind, display, game, version, fp, offer);
    if (n < 0 || (size_t)n > LC_TEXT_MAX) return -1;
    return lc_send_room_op(text);
}

void psx_lobby_leave(void) {
    // The op goes out before the record is cleared. Without a connection the room is still left
    // locally.
    if (lc_connected()) lc_send_room_op("{\"op\":\"leave\"}");
    // The join record is carried over the reset, so it can still be read after leaving;
    // lc_room_end is the call that clears it.
    const PsxLobbyJoinInfo join = lc_rec().join;
    lc_room_reset();
    lc_rec().join = join;
}

// Carries the BIOS and memory-card offers along with the ready state; an offer not present is left
// out of the text.
int psx_lobby_ready_message(int ready, char *out, size_t size) {
    if (!out || !size) return -1;
    const PsxLobbyBiosOffer *bios = psx_lobby_bios_offer();
    const PsxLobbyMemcardOffer *card = psx_lobby_memcard_offer();
    char card_text[96] = "";
    if (card->present)
        std::snprintf(card_text, sizeof card_text, ",\"memcard_offer\":{\"v\":1,\"has_card\":%s,\"share\":%s}",
                      card->has_card ? "true" : "false", card->share ? "true" : "false");
    int n;
    if (bios->present) {
        char crc[16];
        // The CRC is sent as 0 when the player cannot use scph1001, whatever the offer holds.
        netplay_bios_format_crc(bios->can_scph1001 ? bios->retail_crc : 0, crc, sizeof crc);
        n = std::snprintf(out, size,
                          "{\"op\":\"set_ready\",\"ready\":%s,\"bios_offer\":{\"v\":1,\"prefer\":\"%s\","
                          "\"can_openbios\":%s,\"can_scph1001\":%s,\"retail_crc\":\"%s\"}%s}",
                          ready ? "true" : "false", bios->prefer_openbios ? "openbios" : "scph1001",
                          bios->can_openbios ? "true" : "false", bios->can_scph1001 ? "true" : "false", crc, card_text);
    } else {
        n = std::snprintf(out, size, "{\"op\":\"set_ready\",\"ready\":%s%s}", ready ? "true" : "false", card_text);
    }
    // On failure out is emptied, so that a cut message cannot be sent by mistake.
    if (n < 0 || (size_t)n >= size || (size_t)n > kReadyMax) return (out[0] = 0, -1);
    return 0;
}

// Sends the state but does not change g_room.local_ready.
int psx_lobby_set_ready(int ready) {
    if (!lc_connected() || !g_room.in_room) return -1;
    char text[kReadyMax + 1];
    if (psx_lobby_ready_message(ready, text, sizeof text) != 0) return -1;
    lc_send_room_op(text);
    return 0;
}

int psx_lobby_start_message(const PsxLobbyMatchCaps *caps, char *out, size_t size) {
    if (!out || !size) return -1;
    if (start_text(caps, out, size) == 0) return 0;
    out[0] = 0;
    return -1;
}

int psx_lobby_request_start(const PsxLobbyMatchCaps *caps) {
    if (!lc_connected() || !g_room.in_room || !g_room.is_host) return -1;
    // The caller's caps are const, so the settled BIOS and the relay choice go into a copy.
    PsxLobbyMatchCaps copy;
    if (caps && caps->present) {
        copy = *caps;
        // A BIOS the caller has already chosen is kept. Otherwise the members' offers decide, and
        // a refusal stops the start with its reason as the last error.
        if (!copy.session_bios[0]) {
            char refusal[192];
            if (psx_lobby_settle_session_bios(copy.session_bios, sizeof copy.session_bios, &copy.session_bios_crc,
                                              refusal, sizeof refusal) != 0) {
                psx_lobby_set_last_error(refusal);
                return -1;
            }
        }
        // Needs all three: a relaying host, the player's preference and ICE being available. The
        // caller's own value is overwritten.
        copy.relay_via_ice = copy.relay_host && psx_lobby_relay_via_ice_pref() && znet_host_ice_available();
        caps = &copy;
    }
    char text[kStartMax + 2];
    if (start_text(caps, text, sizeof text) != 0 || !queue_send(text)) return -1;
    // caps points at the copy by now, so the room remembers the settled values. A start without
    // caps leaves the stored ones alone.
    if (caps && caps->present) g_room.caps = *caps;
    flush_pending();
    return 0;
}

// For the host inside a room. The local record changes after the op is queued, so a refused op
// leaves it as it was.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *caps) {
    if (!lc_connected() || !g_room.in_room || !g_room.is_host || !caps || !caps->present) return -1;
    char fragment[LC_CAPS_FRAGMENT_SIZE];
    if (!lc_caps_fragment(fragment, sizeof fragment, caps)) return -1;
    char text[LC_TEXT_MAX + 2];
    const int n = std::snprintf(text, sizeof text, "{\"op\":\"set_match_caps\"%s}", fragment);
    if (n < 0 || (size_t)n > LC_TEXT_MAX || !queue_send(text)) return -1;
    g_room.caps = *caps;
    flush_pending();
    return 0;
}

// Changes the local record without sending anything and without asking for a room or host.
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *caps) {
    if (caps) g_room.caps = *caps;
    else lc_caps_defaults(&g_room.caps);
}

const PsxLobbyMatchCaps *psx_lobby_match_caps(void) { return &g_room.caps; }
const char *psx_lobby_host_player_id(void) { return g_room.host_player_id; }
int psx_lobby_local_ready(void) { return g_room.local_ready; }
void psx_lobby_clear_launch_pending(void) { g_room.launch_pending = 0; }

// A player alone in the room is never all ready, even with the flag set.
int psx_lobby_all_ready(void) { return g_room.all_ready && g_room.in_room && lc_rec().join.player_count > 1; }

int psx_lobby_member_count(void) { return g_room.member_count; }

int psx_lobby_member_get(int index, PsxLobbyMember *out) {
    if (!out || index < 0 || index >= g_room.member_count) return 0;
    *out = g_room.members[index];
    return 1;
}

int psx_lobby_member_is_host(const PsxLobbyMember *member) {
    // The member must have an id, or an unnamed one would match a host id that is still empty.
    return member && member->player_id[0] && std::strcmp(member->player_id, g_room.host_player_id) == 0;
}

// Seats 0 to 7 use entries 0 to 7 and the four spectator slots use 8 to 11: slot base + 2 reads
// entry 10. Any other seat, and the player's own, gives -1.
int psx_lobby_member_latency_ms(int seat) {
    const int base = psx_lobby_spectator_slot_base();
    int entry = -1;
    if (seat >= 0 && seat <= 7) entry = seat;
    else if (seat >= base && seat <= base + 3) entry = 8 + seat - base;
    if (entry < 0 || seat == lc_rec().join.local_slot) return -1;
    return g_room.latency[entry];
}
