// The lobby client's message reader: any bytes as one message from the server, dispatched, and
// (as text) through the template escaping at the capacity the first byte gives. Checked on the
// way: the texts the messages set stay terminated within their fields, the room keeps at most its
// twelve members, its caps at most twelve packages and within their clamps, a message is either taken
// or counted as not understood, and an escaped ASCII text reads back as JSON to a prefix of the
// text without its control characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "lobby_client_internal.h"
#include "lobby_room.h"
#include "psx_lobby.h"

namespace {

void check_escape(const uint8_t *data, size_t size) {
    const std::string text((const char *)data + 1, strnlen((const char *)data + 1, size - 1));
    const size_t capacity = 1 + data[0] * 3u;
    std::string out(capacity, '\x7f');
    json_escape(text.c_str(), out.data(), capacity);
    const size_t n = strlen(out.c_str());
    if (n >= capacity) std::abort();
    bool ascii = true;
    std::string plain;
    for (unsigned char c : text) {
        ascii = ascii && c < 0x80;
        if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') plain += (char)c;
    }
    if (!ascii) return;
    const nlohmann::json back = nlohmann::json::parse("\"" + out.substr(0, n) + "\"", nullptr, false);
    if (!back.is_string() || plain.rfind(back.get<std::string>(), 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    psx_lobby_disconnect();
    const uint32_t rejected = psx_lobby_rejected_count();
    handle_server_json((const char *)data, size);
    if (strnlen(lc_rec().player_id, sizeof lc_rec().player_id) == sizeof lc_rec().player_id) std::abort();
    if (strnlen(lc_rec().join.last_error, sizeof lc_rec().join.last_error) == sizeof lc_rec().join.last_error) std::abort();
    if (psx_lobby_rejected_count() != rejected && psx_lobby_rejected_count() != rejected + 1) std::abort();
    if (lc_rec().outbox_count > (int)LC_OUTBOX_SLOTS) std::abort();
    const LobbyRoom &room = lc_room();
    if (room.member_count < 0 || room.member_count > LC_MEMBERS_MAX) std::abort();
    for (int i = 0; i < room.member_count; ++i)
        if (strnlen(room.members[i].display_name, 64) == 64 || strnlen(room.members[i].player_id, 40) == 40) std::abort();
    const PsxLobbyMatchCaps &caps = room.caps;
    if (caps.mod_pkg_count < 0 || caps.mod_pkg_count > PSX_LOBBY_MAX_MOD_PKGS) std::abort();
    if (caps.present && (caps.input_delay < 0 || caps.input_delay > 20)) std::abort();
    if (room.need_mods_count < 0 || room.need_mods_count > PSX_LOBBY_MAX_MOD_PKGS) std::abort();
    if (strnlen(lc_rec().join.session_peer, 64) == 64 || strnlen(lc_rec().join.session_bind, 64) == 64) std::abort();
    check_escape(data, size);
    return 0;
}
