// The server's messages by their "op", and the connection-level ops this client sends.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "lobby_lists.h"
#include "lobby_room.h"
#include "psx_lobby_automatch.h"
#include "znet_auth.h"

namespace {

// Told the op's name after its handler has run; null when nobody listens.
void (*g_op_observer)(const char *op);

// The hello is queued ahead of the list request, and the outbox keeps that order on the wire.
void on_welcome(const nlohmann::json &msg) {
    lc_json_str(msg, "player_id", lc_rec().player_id, sizeof lc_rec().player_id);
    psx_lobby_automatch_on_welcome();
    lc_queue_hello();
    std::fprintf(stderr, "psx_lobby: hello as \"%s\" for game \"%s\"\n", lc_rec().display_name,
                 lc_rec().game_name[0] ? lc_rec().game_name : "(none)");
    lc_queue_list();
    lc_turn_request_after_welcome();
}

// The launcher's room list and the round trips to its rooms both read the list.
void on_lobby_list(const nlohmann::json &msg) {
    lc_on_lobby_list(msg);
    lc_list_rtt_on_list(msg);
}

// Codes that refuse a create or join even inside a room.
bool refuses_room(const char *code) {
    static const char *const codes[] = {"bad_password", "full",          "gone",          "already_in_lobby", "lobby_limit",
                                        "version_mismatch", "game_mismatch", "disc_mismatch", "need_mods"};
    for (const char *c : codes)
        if (std::strcmp(code, c) == 0) return true;
    return false;
}

// Automatch sees the code first, and one it claims leaves the join state alone. Otherwise the code
// is kept as last_error. Inside a room the join stays valid unless refuses_room lists the code:
// "full" clears it, an unlisted code does not.
void on_error(const nlohmann::json &msg) {
    char code[64];
    lc_json_str(msg, "code", code, sizeof code);
    if (psx_lobby_automatch_refusal(code, lc_json_int(msg, "retry_secs", 0))) return;
    std::snprintf(lc_rec().join.last_error, sizeof lc_rec().join.last_error, "%s", code);
    if (!psx_lobby_in_lobby() || refuses_room(code)) lc_rec().join.valid = 0;
    lc_on_error_mods(msg, code);
}

struct Op {
    const char *name;
    void (*handle)(const nlohmann::json &msg);   // null: taken, nothing to do yet
};
// In the order they are tried; the automatch ops (their names are distinct) go to automatch.
const Op kOps[] = {
    {"welcome", on_welcome},
    {"turn_credentials", lc_on_turn_credentials},
    {"lobby_list", on_lobby_list},
    {"created", lc_on_created},
    {"host_endpoint_ok", nullptr},
    {"joined", lc_on_joined},
    {"lobby_update", lc_on_lobby_update},
    {"launch", lc_on_launch},
    {"seat_swap_ask", lc_on_swap_ask},
    {"seat_swap_result", lc_on_swap_result},
    {"server_chat", lc_on_server_chat},
    {"chat", lc_on_chat},
    {"signal", lc_on_signal},
    {"error", on_error},
    {"lobby_closed", lc_on_room_end},
    {"left", lc_on_room_end},
    {"kicked", lc_on_room_end},
};

// Counts each bad message but logs just the first. Both fields live in the client record, so a
// reset lets the next connection log once again.
void reject(void) {
    lc_rec().rejected++;
    if (lc_rec().rejected_logged) return;
    lc_rec().rejected_logged = 1;
    std::fprintf(stderr, "psx_lobby: a message from the lobby server was not understood and is dropped\n");
}

}  // namespace

void lc_queue_hello(void) {
    // The longest values, 135 + 135 + 2047 characters, plus 60 of fixed JSON make 2377, which fits
    // in text.
    char name[136], game[136], session[2048], text[2432];
    json_escape(lc_rec().display_name, name, sizeof name);
    json_escape(lc_rec().game_name, game, sizeof game);
    // An empty string here, whether the connection may not carry the session or there is none,
    // drops the session key from the message altogether.
    json_escape(lc_rec().session_allowed ? znet_account_session() : "", session, sizeof session);
    if (session[0])
        std::snprintf(text, sizeof text,
                      "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}", name,
                      game, session);
    else
        std::snprintf(text, sizeof text, "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}", name,
                      game);
    queue_send(text);
}

// Entry point for text frames and for the records replayed by the handoff. The text is bounded by
// length. Anything but an object with a string "op" is counted by reject; an unknown op is offered
// to automatch and otherwise ignored.
void handle_server_json(const char *text, size_t length) {
    const nlohmann::json msg = lc_json_parse(text, length);
    const auto op = msg.is_object() ? msg.find("op") : msg.end();
    if (!msg.is_object() || op == msg.end() || !op->is_string()) return reject();
    // Refers into msg, which outlives every use below.
    const std::string &name = op->get_ref<const std::string &>();
    // Dropped without being counted as rejected.
    if (name.size() > 31) return;
    for (const Op &o : kOps) {
        if (name != o.name) continue;
        if (o.handle) o.handle(msg);
        if (g_op_observer) g_op_observer(o.name);
        return;
    }
    // Automatch gets the raw text, not the parsed message, and the observer hears of the op only
    // if automatch took it.
    if (psx_lobby_automatch_dispatch(name.c_str(), text, length) && g_op_observer) g_op_observer(name.c_str());
}

// Holds a single observer: a new one replaces the last, and null turns it off.
void psx_lobby_set_op_observer(void (*observer)(const char *op)) { g_op_observer = observer; }
