// A launch record from an outside front end that ran the lobby session itself: its identity,
// then its seat, room and launch dispatched as if the server had sent them.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"

namespace {

int g_handoff_active;

void say(char *err, size_t size, const char *fmt, ...) {
    if (!err || !size) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, size, fmt, ap);
    va_end(ap);
}

bool handoff_identity(const nlohmann::json &record, char *err, size_t size) {
    PsxLobbyClient &c = lc_rec();
    char id[40];
    if (!lc_json_str(record, "handoff_player_id", id, sizeof id) || !id[0]) {
        say(err, size, "the launch record names no player");
        return false;
    }
    std::memcpy(c.player_id, id, sizeof id);
    char url[256];
    if (lc_json_str(record, "handoff_lobby_url", url, sizeof url)) {
        char path[sizeof c.path];
        std::memcpy(path, c.path, sizeof path);
        parse_ws_url(url);
        std::memcpy(c.path, path, sizeof path);
    }
    char ip[64];
    if (lc_json_str(record, "handoff_server_ip", ip, sizeof ip)) std::memcpy(c.peer_address, ip, sizeof ip);
    return true;
}

// The object under key as the text the dispatcher takes, within one op's length; empty when none.
std::string handoff_object(const nlohmann::json &record, const char *key) {
    const nlohmann::json *object = lc_json_object(record, key);
    if (!object) return {};
    std::string text = object->dump();
    return text.size() <= LC_TEXT_MAX ? text : std::string();
}

void dispatch(const std::string &text) { handle_server_json(text.data(), text.size()); }

// This process never sent the room its bind: the session binds the port the room knows this
// player by, on loopback when the room saw it there, else on every address.
void bind_own_endpoint(void) {
    LobbyRoom &r = lc_room();
    const PsxLobbyJoinInfo &j = lc_rec().join;
    const char *own = r.is_host ? j.host_endpoint : j.guest_endpoint;
    if (r.local_bind[0] || endpoint_port_is_zero(own)) return;
    const char *colon = std::strrchr(own, ':');
    if (std::strncmp(own, "127.", 4) == 0) std::snprintf(r.local_bind, sizeof r.local_bind, "%s", own);
    else std::snprintf(r.local_bind, sizeof r.local_bind, "0.0.0.0%s", colon);
}

bool replay(const nlohmann::json &record, char *err, size_t size) {
    if (!record.is_object()) {
        say(err, size, "the launch record is not a JSON object");
        return false;
    }
    if (!handoff_identity(record, err, size)) return false;
    const std::string seat = handoff_object(record, "handoff_seat");
    const std::string room = handoff_object(record, "handoff_room");
    if (seat.empty()) {
        say(err, size, "the launch record has no seat");
        return false;
    }
    dispatch(seat);
    bind_own_endpoint();
    if (!room.empty()) dispatch(room);
    return true;
}

nlohmann::json parse(const char *record) { return lc_json_parse(record, std::strlen(record)); }

}  // namespace

int psx_lobby_replay_room(const char *record, char *err, size_t err_size) {
    say(err, err_size, "%s", "");
    if (!record) return -1;
    return replay(parse(record), err, err_size) ? 0 : -1;
}

int psx_lobby_ingest_record(const char *record, char *err, size_t err_size) {
    say(err, err_size, "%s", "");
    if (!record) return -1;
    const nlohmann::json j = parse(record);
    if (!replay(j, err, err_size)) return -1;
    const std::string launch = handoff_object(j, "handoff_launch");
    if (launch.empty()) {
        say(err, err_size, "the launch record has no launch");
        return -1;
    }
    dispatch(launch);
    if (psx_lobby_launch_pending()) {
        g_handoff_active = 1;
        return 0;
    }
    const char *why = psx_lobby_join_info()->last_error;
    if (why[0]) say(err, err_size, "the match could not be joined: %s", why);
    else say(err, err_size, "the launch was refused");
    return -1;
}

int psx_lobby_handoff_active(void) { return g_handoff_active; }
