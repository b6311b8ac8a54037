// The launcher's social services online: the account client forwarded (with a line for each
// change of its state), the room chat and the server chat with their texts cleaned, the players
// online, chat reports and the block list. A LAN room chats over its host's ring and has no
// server chat, reports or blocks.
#include <cstdio>
#include <cstring>

#include "lan_lobby.h"
#include "lobby_services_internal.h"
#include "znet_auth.h"

namespace {

// The account state last logged, so that ae_np_account_state writes a line per change and not per
// call; -1 before the first.
int g_account_state_seen = -1;

// Clears the whole record first, so fields not set here read as zero. The system mark is a
// parameter because room chat passes the message's own while server chat passes 0.
void copy_message(const PsxLobbyChatMessage &m, int system, ZorvekLauncherCNetplayChatMessage *out) {
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->sender, sizeof out->sender, "%s", m.sender_name);
    std::snprintf(out->account_id, sizeof out->account_id, "%s", m.sender_account);
    std::snprintf(out->extra, sizeof out->extra, "%s", m.message_id);
    std::snprintf(out->text, sizeof out->text, "%s", m.text);
    out->is_local = m.is_local;
    out->word = system;
    out->sequence = m.sequence;
}

// The ring emptied whenever this process enters or leaves a room, so that one room's chat never
// shows in the next.
void follow_room(void) {
    // Compares being seated now with the last call. It runs when chat is sent or counted, so a
    // move from one room straight to another between two calls looks like no change here;
    // ae_np_chat_enter_room covers entering a room explicitly.
    const bool seated = ae_np_lan_role() != AE_LAN_NONE || psx_lobby_in_lobby();
    AeNpState &np = ae_np_state();
    if (seated == np.lnch_chat_was_seated) return;
    np.lnch_chat_was_seated = seated;
    ae_np_lan_chat_empty();
}

// The index must already be in range: ae_np_chat_get tests it. A line is the player's own when its
// sender id equals the local LAN id, so two players with the same name are still told apart.
void copy_lan_line(int index, ZorvekLauncherCNetplayChatMessage *out) {
    const AeLanChatEntry &e = ae_np_lan_chat_line(index);
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->sender, sizeof out->sender, "%s", e.sender_name);
    std::snprintf(out->text, sizeof out->text, "%s", e.text);
    out->is_local = std::strcmp(e.sender_id, ae_np_lan_local_player_id()) == 0;
    out->word = e.system;
    out->sequence = (int32_t)ae_np_lan_chat_number(index);
}

}  // namespace

// Marks the player seated as it empties the ring. Without the mark, the next follow_room would see
// a change and empty the ring again, losing lines that had arrived in between.
void ae_np_chat_enter_room(void) {
    ae_np_state().lnch_chat_was_seated = true;
    ae_np_lan_chat_empty();
}

// Line breaks become spaces, other control characters are dropped, and the text ends after 255
// bytes to leave room for the NUL. "Hi\r\nyou" comes out with two spaces between the words.
// Returns false when nothing is left, as for null or a lone tab, and the senders then refuse.
bool ae_np_clean_chat(const char *text, char out[256]) {
    size_t n = 0;
    for (const char *p = text ? text : ""; *p && n < 255; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c == '\r' || c == '\n') out[n++] = ' ';
        else if (c >= 0x20) out[n++] = (char)c;
    }
    out[n] = 0;
    return n > 0;
}

void ae_np_forget_account_state_for_test(void) { g_account_state_seen = -1; }

int ae_np_account_available(void *) { return znet_account_available(); }

int ae_np_account_login_begin(void *) {
    const int accepted = znet_account_login_begin();
    std::fprintf(stderr, "netplay.account: sign-in request accepted=%d\n", accepted);
    std::fflush(stderr);
    return accepted;
}

// Passes the client's state through unchanged and logs it only when it differs from the last one
// seen; a failure adds its reason. Reading the same state a hundred times gives one line.
int ae_np_account_state(void *) {
    const int state = znet_account_state();
    if (state != g_account_state_seen) {
        g_account_state_seen = state;
        std::fprintf(stderr, "netplay.account: state=%d\n", state);
        if (state == ZNET_ACCOUNT_FAILED) {
            const char *why = znet_account_error();
            std::fprintf(stderr, "netplay.account: failure=%s\n", why ? why : "");
        }
        std::fflush(stderr);
    }
    return state;
}

const char *ae_np_account_handle(void *) { return znet_account_handle(); }
const char *ae_np_account_username(void *) { return znet_account_username(); }
const char *ae_np_account_error(void *) { return znet_account_error(); }
int ae_np_account_sign_out(void *) { return znet_account_sign_out(); }
int ae_np_account_set_handle(void *, const char *handle) { return znet_account_set_handle(handle); }

int ae_np_chat_send(void *, const char *text) {
    // Must come before the sending: on the first call after entering a room it empties the ring,
    // which would otherwise happen at the next count and take the new line with it.
    follow_room();
    char clean[256];
    if (!ae_np_clean_chat(text, clean)) return -1;
    if (ae_np_online()) return psx_lobby_send_chat(clean);
    // A guest of a room on this machine has no host address to send to.
    if (ae_np_lan_role() == AE_LAN_SAME_MACHINE_GUEST) return -1;
    // The LAN side answers true or false; the launcher expects 0 for sent and -1 for refused.
    return ae_np_lan_chat_send(clean) ? 0 : -1;
}

int ae_np_chat_count(void *) {
    // Counting also notices a change of room, so the count is taken from a ring that is already
    // emptied. ae_np_chat_get does not check this itself.
    follow_room();
    return ae_np_online() ? psx_lobby_chat_count() : ae_np_lan_chat_count();
}

int ae_np_chat_get(void *, int index, ZorvekLauncherCNetplayChatMessage *out) {
    if (!out) return 0;
    if (!ae_np_online()) {
        // Tested here because copy_lan_line reads the ring without a check; online, the lobby
        // client refuses a bad index itself.
        if (index < 0 || index >= ae_np_lan_chat_count()) return 0;
        copy_lan_line(index, out);
        return 1;
    }
    PsxLobbyChatMessage m{};
    if (!psx_lobby_chat_get(index, &m)) return 0;
    copy_message(m, m.is_system, out);
    return 1;
}

int ae_np_server_chat_send(void *, const char *text) {
    char clean[256];
    // Needs the online mode and a live connection but no room, as this chat belongs to the server.
    if (!ae_np_online() || !psx_lobby_connected() || !ae_np_clean_chat(text, clean)) return -1;
    return psx_lobby_send_server_chat(clean);
}

int ae_np_server_chat_count(void *) { return ae_np_online() ? psx_lobby_server_chat_count() : 0; }

int ae_np_server_chat_get(void *, int index, ZorvekLauncherCNetplayChatMessage *out) {
    PsxLobbyChatMessage m{};
    if (!out || !psx_lobby_server_chat_get(index, &m)) return 0;
    copy_message(m, 0, out);
    return 1;
}

int ae_np_online_count(void *) { return psx_lobby_connected() ? psx_lobby_online_count() : 0; }

// The own row is the one whose tag begins this client's player id.
int ae_np_online_get(void *, int index, ZorvekLauncherCNetplayOnlinePlayer *out) {
    // Starts zeroed, so fields the lobby client leaves unset read as empty.
    PsxLobbyOnlinePlayer p{};
    if (!out || !psx_lobby_online_get(index, &p)) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->name, sizeof out->name, "%s", p.display_name);
    std::snprintf(out->account_id, sizeof out->account_id, "%s", p.account);
    std::snprintf(out->country, sizeof out->country, "%s", p.country);
    std::snprintf(out->status, sizeof out->status, "%s", p.lobby_name);
    // Being in a room follows from the room's id, not from its name, which goes to the launcher as
    // the status text.
    out->in_lobby = p.lobby_id[0] != 0;
    out->word = p.hosting;
    const char *self = psx_lobby_player_id();
    // The tag is a leading part of the id: tag "a1b2" matches id "a1b2c3d4". The test for an empty
    // tag is needed, since comparing zero characters always succeeds and would mark such a row as
    // this player.
    out->is_self = self && self[0] && p.tag[0] && std::strncmp(self, p.tag, std::strlen(p.tag)) == 0;
    return 1;
}

// Refused with -1 when not online, before the lines are looked at; online, the lobby client's
// result is passed back as it is.
int ae_np_chat_report(void *, const char *const *lines, int count, const char *reason, const char *note) {
    return ae_np_online() ? psx_lobby_report_chat(lines, count, reason, note) : -1;
}

int ae_np_set_blocks(void *, const char *blocked) { return ae_np_online() ? psx_lobby_set_blocks(blocked) : -1; }
