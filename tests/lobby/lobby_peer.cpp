// One online lobby client in a process of its own, for the lobby tests: connects to the URL as the
// display name given, prints "lobby_peer: welcome id=ID" and every other op the client dispatches
// ("lobby_peer: op NAME"), and ends with status 0 once the op of --until (default
// "turn_credentials") has been dispatched; 1 when the connection fails or ends first, or after
// --timeout seconds (default 60). With --sign-in it first signs the account in against that lobby
// URL (credentials in the --secret file), so that "hello" may carry the session.
// In a room (--create NAME or --join NAME after the welcome, with --password, --bind, --seats and
// the match caps text of --caps, as the game version of --version): the host asks to start once
// --seats players are in the room (--start-at N: once N are; with --leave it leaves instead); a
// launch prints "lobby_peer: launch slot=... players=... session=... bind=... peer=... relay=..."
// and ends with 0, a refusal prints "lobby_peer: refused: CODE" and ends with 2, and the room's
// end prints "lobby_peer: room ended valid=V lobby=ID".
// With --launcher 1 the room is driven as the launcher drives it, through the game's netplay
// callback table: its pump (which sends ready with the offers), create or join, and the host's
// start once the room is full and every member ready (--full-times N: the N-th time it is; a
// guest with --leave 1 leaves the first time instead). The launch is taken with the table's
// fill and written as an outside front end's launch record to --record PATH; a guest then
// leaves, the host once its guests have; --rollback and --delay set the match preferences.
// Connectivity: --reports "A,B" sends those round-trip reports (signal type 102) once in the
// room; --until-latency 1 ends with 0 once a room-mate's latency is known ("lobby_peer: latency
// seat=S ms=N"); --until-path P once a member's path is P ("lobby_peer: path P"); --linger S
// keeps pumping S seconds after the end condition, --linger-with-mates 1 as long as another
// member is in the room (within --timeout); --ice-bind A has the ICE probe gather on A;
// --until-beacon NAME ends once the LAN beacon of room NAME was heard ("lobby_peer: beacon NAME at
// ENDPOINT"); --until-members N once the room has N members; --stun HOST:PORT stands for the
// built-in public STUN server; --start-when-ice N has the host start only
// once N guests completed host-side ICE. A launch over the ICE hub takes the hand-over: the host
// prints "lobby_peer: hub n=N seats=S,..." and the guest "lobby_peer: guest agent state=S".
//   Usage: lobby_peer --url URL --name NAME [--timeout S] [--until OP] [--sign-in URL --secret PATH]
//          [--create NAME | --join NAME] [--password P] [--bind ADDR:PORT] [--seats N] [--caps FILE]
//          [--leave 1] [--start-at N] [--version V] [--reports A,B] [--until-latency 1]
//          [--until-path P] [--linger S] [--linger-with-mates 1] [--start-when-ice N] [--ice-bind A] [--until-beacon NAME]
//          [--until-members N] [--stun HOST:PORT]
//          [--launcher 1 --record PATH [--full-times N] [--rollback 0|1] [--delay D]]
// Automatch: --automatch RULESET asks for the rulesets after the welcome and queues for RULESET
// (empty: the first) with a disc fingerprint; an offer is accepted (--decline 1: declined, which
// prints "lobby_peer: automatch declined state=S" and ends with 0); the room the server then
// joins prints "lobby_peer: automatch joined room=FLAG lobby=ID" and ends with 0; a failure
// prints "lobby_peer: automatch failed: TEXT" and ends with 3.
//   or:    lobby_peer --name NAME (--lan-create NAME --bind A:P | --lan-join lan:A:P) [--password P]
//          --guest-session A:P --record PATH [--timeout S] [--delay D] [--rollback 0|1]
// A LAN room without a match (any of the flags below): the host (--seats N offers N seats) does
// not start; once two are seated each given action is taken once: --chat TEXT sends a line,
// --seat-move N moves to a free seat, --swap N asks for a seat; --answer 0|1 answers every swap
// question ("lobby_peer: asked by NAME seat S"). It prints "lobby_peer: seats A,B,-" whenever the
// seats change, "lobby_peer: chat NAME: TEXT" ("*" for the host's announcements) for each line
// and "lobby_peer: swap outgoing=N" for each change of its request, and ends with 0 (leaving the
// room) once every end condition holds: --until-seats A,B,- the seats, --until-chat "T1;T2" each
// text seen, --swap its request answered.
//   or:    lobby_peer --name NAME (--lan-create NAME --bind A:P [--seats N] | --lan-join lan:A:P)
//          [--chat TEXT] [--seat-move N] [--swap N] [--answer 0|1] [--until-seats S] [--until-chat T]
// A LAN host driven by the test (--commands 1, with --record and --guest-session): it hosts on the
// UDP socket the test bound and handed down as descriptor --lan-fd N, starts only when told, and
// its lobby clock stands still but for the test's orders. It prints the seats and chat lines as
// a room without a match does and takes one order a line on standard input: "advance MS" moves
// the clock ("lobby_peer: advanced MS"), "counts" prints "lobby_peer: counts dropped=D
// refused=R" (JOINs dropped for a seat's token, JOINs refused for their password), "start" asks
// to start ("lobby_peer: start rc=R"); the end of the input leaves the room and ends with 0.
//   or:    lobby_peer --name NAME --lan-create NAME --bind 127.0.0.1:P --lan-fd N --commands 1
//          --guest-session A:P --record PATH [--password P] [--seats N]
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_time.h"
#include "lan_lobby.h"
#include "launcher_game_info.h"
#include "launcher_netplay_launch.h"
#include "launcher_prepare.h"
#include "lobby_conn_internal.h"
#include "psx_lobby.h"
#include "psx_lobby_automatch.h"
#include "zorvek_launcher_netplay.h"
#include "znet_auth.h"
#include "znet_host_ice.h"
#include "znet_ice_agent.h"
#include "znet_open_url.h"

namespace {

std::string g_until = "turn_credentials";
bool g_done;
int g_status;
std::string g_create, g_join, g_password, g_bind;
int g_seats = 2;
int g_start_at;   // players in the room before the host starts; 0: the seat count
bool g_leave;
PsxLobbyMatchCaps g_caps;
bool g_launcher;
std::string g_record, g_url, g_launch_record;
int g_full_times = 1;
std::string g_reports, g_until_path, g_until_beacon;
int g_until_members;
bool g_until_latency, g_reports_sent, g_start_asked;
int g_start_when_ice = -1;
double g_linger;
bool g_linger_with_mates;
bool g_automatch, g_decline;
std::string g_ruleset;

// The first outcome stands: ops dispatched later in the same pump (the room closing after a
// launch) do not change it.
void finish(int status) {
    if (g_done) return;
    g_done = true;
    g_status = status;
}

void refused(void) {
    printf("lobby_peer: refused: %s\n", psx_lobby_join_info()->last_error);
    finish(2);
}

void enter_room_through_table(void) {
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s", g_bind.c_str());
    const int rc = !g_create.empty() ? t.create(t.user, g_create.c_str(), endpoint, g_password.c_str(), nullptr, 0, 0)
                                     : t.join(t.user, g_join.c_str(), g_password.c_str(), endpoint, 64);
    printf("lobby_peer: %s rc=%d endpoint=%s\n", g_create.empty() ? "join" : "create", rc, endpoint);
    if (rc != 0) refused();
}

void enter_room(void) {
    if (g_launcher) return enter_room_through_table();
    const PsxLobbyMatchCaps *caps = g_caps.present ? &g_caps : nullptr;
    const char *password = g_password.c_str();
    const int rc = !g_create.empty()
                       ? psx_lobby_create(g_create.c_str(), "Skarnwell", nullptr, password,
                                          g_bind.empty() ? nullptr : g_bind.c_str(), caps)
                       : psx_lobby_join(g_join.c_str(), password, g_bind.empty() ? nullptr : g_bind.c_str());
    if (rc != 0) refused();
}

std::string launch_record(void);
// The ICE hub's hand-over, taken as the session would and then let go.
void take_handover(void) {
    if (psx_lobby_is_host()) {
        PsxLobbyIceHubPeer hub[8];
        const int n = psx_lobby_ice_take_hub(hub, 8);
        printf("lobby_peer: hub n=%d seats=", n);
        for (int i = 0; i < n; ++i) printf("%s%d", i ? "," : "", hub[i].seat);
        printf("\n");
        for (int i = 0; i < n; ++i) psx_lobby_ice_destroy_agent(hub[i].agent);
    } else {
        ZNetIceAgent *agent = psx_lobby_ice_take_guest_agent();
        printf("lobby_peer: guest agent state=%u\n", agent ? znet_ice_agent_state(agent) : 0u);
        psx_lobby_ice_destroy_agent(agent);
    }
}

void send_reports(void) {
    g_reports_sent = true;
    size_t at = 0;
    while (at < g_reports.size()) {
        const size_t comma = g_reports.find(',', at);
        const std::string value = g_reports.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        psx_lobby_send_signal(102, 0, value.c_str());
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

// The end conditions and the host's start that are no op: checked after every pump.
void watch(void) {
    char heard[64];
    if (!g_until_beacon.empty() && lc_beacon_lookup(g_until_beacon.c_str(), heard, sizeof heard)) {
        printf("lobby_peer: beacon %s at %s\n", g_until_beacon.c_str(), heard);
        return finish(0);
    }
    if (!psx_lobby_in_lobby()) return;
    if (g_until_members && psx_lobby_member_count() >= g_until_members) {
        printf("lobby_peer: %d members\n", psx_lobby_member_count());
        return finish(0);
    }
    if (!g_reports.empty() && !g_reports_sent && psx_lobby_member_count() >= 2) send_reports();
    PsxLobbyMember m;
    for (int i = 0; i < psx_lobby_member_count() && psx_lobby_member_get(i, &m); ++i) {
        if (!strcmp(m.player_id, psx_lobby_player_id())) continue;
        const int ms = psx_lobby_member_latency_ms(m.slot);
        if (g_until_latency && ms >= 0) {
            printf("lobby_peer: latency seat=%d ms=%d\n", m.slot, ms);
            return finish(0);
        }
    }
    for (int i = 0; i < psx_lobby_member_count() && psx_lobby_member_get(i, &m); ++i)
        if (!g_until_path.empty() && g_until_path == m.path) {
            printf("lobby_peer: path %s\n", m.path);
            return finish(0);
        }
    if (g_start_when_ice >= 0 && !g_start_asked && psx_lobby_is_host() &&
        psx_lobby_join_info()->player_count >= (g_start_at ? g_start_at : g_seats)) {
        ZNetHostIceStatus s;
        psx_lobby_host_ice_status(&s);
        if (s.completed >= g_start_when_ice) {
            g_start_asked = true;
            printf("lobby_peer: starting with %d guests over ICE\n", s.completed);
            if (psx_lobby_request_start(g_caps.present ? &g_caps : nullptr) != 0) refused();
        }
    }
}

void room_op(const char *op) {
    // The room as it stood at the launch: what comes after (a guest that left) is no part of it.
    if (g_launcher && !strcmp(op, "launch")) g_launch_record = launch_record();
    if (g_launcher && (!strcmp(op, "launch") || !strcmp(op, "lobby_update"))) return;
    if (!strcmp(op, "welcome") && (!g_create.empty() || !g_join.empty())) return enter_room();
    if (!strcmp(op, "error")) return refused();
    if (!strcmp(op, "lobby_closed") || !strcmp(op, "left") || !strcmp(op, "kicked")) {
        printf("lobby_peer: room ended valid=%u lobby=%s\n", psx_lobby_join_info()->valid,
               psx_lobby_join_info()->lobby_id);
        return;
    }
    if (!strcmp(op, "launch")) {
        if (!psx_lobby_launch_pending()) return refused();
        const PsxLobbyJoinInfo *j = psx_lobby_join_info();
        if (j->ice_host_relay) take_handover();
        printf("lobby_peer: launch slot=%d players=%d session=%u bind=%s peer=%s relay=%d\n", j->local_slot,
               j->player_count, j->session_id, j->session_bind, j->session_peer,
               psx_lobby_match_caps()->force_input_relay);
        return finish(0);
    }
    const bool full = psx_lobby_is_host() && psx_lobby_join_info()->player_count >= (g_start_at ? g_start_at : g_seats);
    if (!strcmp(op, "lobby_update") && full && g_start_when_ice < 0) {
        if (g_leave) {
            psx_lobby_leave();
            printf("lobby_peer: left the room\n");
            return finish(0);
        }
        if (psx_lobby_request_start(g_caps.present ? &g_caps : nullptr) != 0) refused();
    }
}

// The automatch steps; true when the op was automatch's to handle.
bool automatch_op(const char *op) {
    if (!strcmp(op, "welcome")) return psx_lobby_automatch_request_rulesets() == 0;
    if (!strcmp(op, "automatch_rulesets_ok") && psx_lobby_automatch_queue(g_ruleset.c_str(), 0, nullptr) != 0) {
        printf("lobby_peer: automatch could not queue\n");
        finish(3);
    } else if (!strcmp(op, "automatch_found")) {
        psx_lobby_automatch_accept(g_decline ? 0 : 1);
        if (g_decline) {
            printf("lobby_peer: automatch declined state=%d\n", psx_lobby_automatch_state());
            finish(0);
        }
    } else if (!strcmp(op, "joined")) {
        printf("lobby_peer: automatch joined room=%d lobby=%s\n", psx_lobby_automatch_room(),
               psx_lobby_join_info()->lobby_id);
        finish(0);
    }
    if (psx_lobby_automatch_state() == PSX_AUTOMATCH_FAILED) {
        printf("lobby_peer: automatch failed: %s\n", psx_lobby_automatch_error());
        finish(3);
    }
    return true;
}

// The times the room was full with every member ready, counted at every op and every frame: a
// guest that readies and leaves between two frames still filled it once.
bool g_was_full;
int g_full_seen;
bool room_full_now(void) {
    const bool full = psx_lobby_join_info()->player_count >= g_seats && psx_lobby_all_ready();
    if (full && !g_was_full) ++g_full_seen;
    g_was_full = full;
    return full;
}

void on_op(const char *op) {
    if (g_launcher && g_lnch_netplay_callbacks.in_lobby(g_lnch_netplay_callbacks.user)) room_full_now();
    if (strcmp(op, "welcome") == 0) printf("lobby_peer: welcome id=%s\n", psx_lobby_player_id());
    else printf("lobby_peer: op %s\n", op);
    if (!g_automatch || !automatch_op(op)) room_op(op);
    fflush(stdout);
    if (g_until == op) finish(g_status);
}

// The room as the lobby sent it to this client, and its launch: an outside front end's launch
// record for the game to take the match over.
nlohmann::json room_message(const char *op) {
    const PsxLobbyJoinInfo &j = *psx_lobby_join_info();
    nlohmann::json m = {{"op", op},
                        {"lobby_id", j.lobby_id},
                        {"session_id", j.session_id},
                        {"local_slot", j.local_slot},
                        {"host_endpoint", j.host_endpoint},
                        {"guest_endpoint", j.guest_endpoint},
                        {"player_count", j.player_count},
                        {"max_slots", j.max_slots},
                        {"host_player_id", psx_lobby_host_player_id()}};
    nlohmann::json slots = nlohmann::json::array();
    for (int i = 0; i < psx_lobby_member_count(); ++i) {
        PsxLobbyMember member{};
        if (psx_lobby_member_get(i, &member) && !member.spectator)
            slots.push_back({{"slot", member.slot}, {"player_id", member.player_id},
                             {"display_name", member.display_name}, {"ready", member.ready != 0}});
    }
    m["slots"] = slots;
    return m;
}

std::string launch_record(void) {
    nlohmann::json launch = room_message("launch");
    char caps[16384];
    if (psx_lobby_encode_match_caps(caps, sizeof caps, psx_lobby_match_caps()))
        launch["match_caps"] = nlohmann::json::parse(caps)["match_caps"];
    const nlohmann::json record = {{"handoff_player_id", psx_lobby_player_id()},
                                   {"handoff_lobby_url", g_url},
                                   {"handoff_seat", room_message(psx_lobby_is_host() ? "created" : "joined")},
                                   {"handoff_room", room_message("lobby_update")},
                                   {"handoff_launch", launch}};
    return record.dump() + "\n";
}

bool write_record(void) {
    std::ofstream out(g_record);
    out << g_launch_record;
    return !g_launch_record.empty() && (bool)out;
}

// One launcher frame: the table's pump, the host's start, the guest's leave and the launch.
void launcher_frame(void) {
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    static bool started, taken;
    static int taken_status;
    t.pump(t.user);
    if (g_done) return;
    // The host stays in the room until its guest has taken the launch and left: a room that
    // closed first would take the guest's launch with it.
    if (taken) {
        if (!t.in_lobby(t.user) || psx_lobby_join_info()->player_count <= 1) finish(taken_status);
        return;
    }
    if (!t.in_lobby(t.user)) return;
    const bool full = room_full_now();
    if (full && !t.is_host(t.user) && g_leave) {
        t.leave(t.user);
        printf("lobby_peer: left the room\n");
        return finish(0);
    }
    if (full && t.is_host(t.user) && !started && g_full_seen >= g_full_times) {
        started = true;
        ZorvekLauncherCSettings settings{};
        if (t.request_start(t.user, &settings) != 0) return refused();
    }
    if (!t.launch_pending(t.user)) return;
    ZorvekLauncherCNetplayLaunch launch{};
    if (!t.fill_launch(t.user, &launch)) return refused();
    printf("lobby_peer: launch slot=%d players=%d session=%u bind=%s peer=%s relay=%d\n", launch.local_seat,
           launch.seated, (unsigned)launch.session_id, launch.host_endpoint, launch.guest_endpoint,
           launch.force_input_relay);
    const bool written = write_record();
    t.clear_launch_pending(t.user);
    if (!written) printf("lobby_peer: the launch record %s cannot be written\n", g_record.c_str());
    if (t.is_host(t.user)) {
        taken = true;
        taken_status = written ? 0 : 1;
        return;
    }
    t.leave(t.user);
    finish(written ? 0 : 1);
}

// A LAN room through the table, no lobby server: the host asks to start each frame until a
// guest is seated; a guest tries the join again while the host is not reachable yet. Each writes
// its launch to --record as the hand-off launch record an outside front end gives the game: the
// room's seats as the lobby's "created" or "joined", "lobby_update" and "launch" messages, with
// the launch's session, endpoints and match options. A LAN room has no server to tell the host
// where its guest plays: both sides name the guest's session endpoint, --guest-session A:P.
std::string g_lan_create, g_lan_join, g_guest_session;
// The LAN room's actions and end conditions (a room without a match).
std::string g_chat, g_until_seats, g_until_chat;
int g_seat_move = -1, g_swap = -1, g_answer = -1;
// The host driven by the test's orders, and the socket it was handed.
bool g_commands;
int g_lan_fd = -1;
uint64_t g_lan_clock_ms;
uint64_t lan_clock(void) { return g_lan_clock_ms; }

bool lan_room_mode(void) {
    return !g_chat.empty() || g_seat_move >= 0 || g_swap >= 0 || g_answer >= 0 || !g_until_seats.empty() ||
           !g_until_chat.empty();
}

// What one LAN room pass shows and does; true once every end condition holds.
struct LanRoomWatch {
    std::string seats;
    uint64_t chat_seen = 0;
    int outgoing = 0;
    bool acted = false;
    std::vector<std::string> chat_wanted;

    LanRoomWatch() {
        std::stringstream list(g_until_chat);
        for (std::string text; std::getline(list, text, ';');)
            if (!text.empty()) chat_wanted.push_back(text);
    }

    // The seats printed when they changed; the count of the occupied ones.
    int show_seats(void) {
        AeLanLobbyState room;
        int seated = 0;
        if (!ae_np_lan_read_state(&room)) return 0;
        std::string now;
        for (int i = 0; i < room.seat_count && i < 8; ++i) {
            now += (i ? "," : "") + (room.seat_names[i].empty() ? std::string("-") : room.seat_names[i]);
            seated += !room.seat_names[i].empty();
        }
        if (now != seats) printf("lobby_peer: seats %s\n", (seats = now).c_str());
        return seated;
    }

    // The seats and the chat lines that came since the last call; the count of occupied seats.
    int show(void) {
        const int seated = show_seats();
        for (; chat_seen < ae_np_lan_chat_seq(); ++chat_seen) {
            const int i = ae_np_lan_chat_count() - (int)(ae_np_lan_chat_seq() - chat_seen);
            if (i < 0) continue;
            const AeLanChatEntry &e = ae_np_lan_chat_line(i);
            printf("lobby_peer: chat %s: %s\n", e.system ? "*" : e.sender_name, e.text);
            const auto hit = std::find(chat_wanted.begin(), chat_wanted.end(), std::string(e.text));
            if (hit != chat_wanted.end()) chat_wanted.erase(hit);
        }
        fflush(stdout);
        return seated;
    }

    bool pass(const ZorvekLauncherCNetplayCallbacks &t) {
        const int seated = show();
        if (!acted && seated >= 2) {
            acted = true;
            if (!g_chat.empty()) printf("lobby_peer: chat sent=%d\n", ae_np_lan_chat_send(g_chat.c_str()) ? 1 : 0);
            if (g_seat_move >= 0) printf("lobby_peer: seat-move rc=%d\n", t.seat_move_self(t.user, g_seat_move));
            if (g_swap >= 0) printf("lobby_peer: swap rc=%d\n", t.seat_swap_request(t.user, g_swap));
        }
        char name[64];
        int from = -1;
        if (g_answer >= 0 && t.seat_swap_incoming(t.user, name, sizeof name, &from) == 1) {
            printf("lobby_peer: asked by %s seat %d\n", name, from);
            t.seat_swap_respond(t.user, g_answer);
        }
        show_seats();   // what this pass's own answer or move changed
        const int out = t.seat_swap_outgoing(t.user);
        if (out != outgoing) printf("lobby_peer: swap outgoing=%d\n", outgoing = out);
        fflush(stdout);
        return acted && (g_until_seats.empty() || g_until_seats == seats) && chat_wanted.empty() &&
               (g_swap < 0 || outgoing == 2 || outgoing == -1);
    }
};

nlohmann::json lan_room_message(const char *op, const AeLanLobbyState &room, const ZorvekLauncherCNetplayLaunch &l,
                                const std::string &host_endpoint) {
    nlohmann::json slots = nlohmann::json::array();
    for (int i = 0; i < room.seat_count && i < AE_LAN_MAX_SEATS; ++i)
        if (!room.seat_names[i].empty() || !room.seat_ids[i].empty())
            slots.push_back({{"slot", i}, {"player_id", room.seat_ids[i]}, {"display_name", room.seat_names[i]},
                             {"ready", true}});
    const bool host = ae_np_lan_role() == AE_LAN_HOST;
    return {{"op", op},
            {"lobby_id", "lan:" + room.endpoint},
            {"session_id", (uint32_t)l.session_id},
            {"local_slot", host ? room.host_seat : ae_np_lan_my_slot()},
            {"host_endpoint", host_endpoint},
            {"guest_endpoint", g_guest_session},
            {"player_count", l.seated},
            {"max_slots", room.seat_count},
            {"host_player_id", room.seat_ids[room.host_seat]},
            {"slots", slots}};
}

// The hand-off record of a LAN launch: the room as it stood at the launch.
std::string lan_launch_record(const ZorvekLauncherCNetplayLaunch &l) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return {};
    const bool host = ae_np_lan_role() == AE_LAN_HOST;
    // The host plays on the room's endpoint, where its guests found it.
    const std::string host_endpoint = host ? room.endpoint : std::string(l.guest_endpoint);
    PsxLobbyMatchCaps caps = *psx_lobby_match_caps();
    if (!room.match_caps_json.empty()) psx_lobby_decode_match_caps(room.match_caps_json.c_str(), &caps);
    caps.present = 1;
    caps.input_delay = l.input_delay;
    caps.input_prediction = l.prediction;
    caps.rollback = l.option_b;
    caps.guest_memcard_active = l.option_c;
    caps.force_input_relay = 0;
    std::snprintf(caps.session_bios, sizeof caps.session_bios, "%s", ae_np_session_bios());
    caps.session_bios_crc = ae_np_session_bios_crc();
    static char text[16384];
    if (!psx_lobby_encode_match_caps(text, sizeof text, &caps)) return {};
    nlohmann::json launch = lan_room_message("launch", room, l, host_endpoint);
    launch["match_caps"] = nlohmann::json::parse(text)["match_caps"];
    const nlohmann::json record = {{"handoff_player_id", ae_np_lan_local_player_id()},
                                   {"handoff_seat", lan_room_message(host ? "created" : "joined", room, l, host_endpoint)},
                                   {"handoff_room", lan_room_message("lobby_update", room, l, host_endpoint)},
                                   {"handoff_launch", launch}};
    return record.dump() + "\n";
}

// The test's orders that came on standard input: false once it has ended.
struct LanOrders {
    std::string pending;
    bool open = true;

    bool take(const ZorvekLauncherCNetplayCallbacks &t) {
        pollfd p{0, POLLIN, 0};
        while (open && poll(&p, 1, 0) > 0) {
            char buf[256];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) open = false;
            else pending.append(buf, (size_t)n);
        }
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string order = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (order.rfind("advance ", 0) == 0) {
                g_lan_clock_ms += strtoull(order.c_str() + 8, nullptr, 10);
                printf("lobby_peer: advanced %s\n", order.c_str() + 8);
            } else if (order == "counts") {
                printf("lobby_peer: counts dropped=%llu refused=%llu\n",
                       (unsigned long long)ae_np_lan_dropped_seat_joins(), (unsigned long long)ae_np_lan_refused_joins());
            } else if (order == "start") {
                printf("lobby_peer: start rc=%d\n", t.request_start(t.user, nullptr));
            } else {
                printf("lobby_peer: unknown order %s\n", order.c_str());
            }
            fflush(stdout);
        }
        return open;
    }
};

int run_lan(const char *name, double timeout, int delay, int rollback) {
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    if (delay >= 0) t.input_delay_set(t.user, delay);
    if (rollback >= 0) t.rollback_set(t.user, rollback);
    g_lnch_netplay_game_name = "Skarnwell";
    psx_lobby_set_display_name(name);
    const bool host = !g_lan_create.empty();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(timeout * 1000));
    char endpoint[96];
    int rc;
    if (g_commands) {
        g_lan_clock_ms = psx_host_mono_ms();
        ae_np_lan_set_clock_for_test(lan_clock);
    }
    if (g_lan_fd >= 0) ae_np_lan_adopt_socket_for_test(g_lan_fd);
    do {
        std::snprintf(endpoint, sizeof endpoint, "%s", g_bind.c_str());
        rc = host ? t.create(t.user, g_lan_create.c_str(), endpoint, g_password.c_str(), nullptr, 1, 0)
                  : t.join(t.user, g_lan_join.c_str(), g_password.c_str(), endpoint, 64);
    } while (!host && rc == -3 && std::chrono::steady_clock::now() < end);
    printf("lobby_peer: %s rc=%d\n", host ? "lan-create" : "lan-join", rc);
    fflush(stdout);
    if (rc != 0) return 2;
    if (host && g_seats > 2) {
        AeLanLobbyState room;
        if (ae_np_lan_read_state(&room)) room.seat_count = g_seats, ae_np_lan_write_state(room);
    }
    bool started = false;
    LanRoomWatch watch;
    LanOrders orders;
    while (std::chrono::steady_clock::now() < end) {
        t.pump(t.user);
        if (lan_room_mode() && t.in_lobby(t.user) && watch.pass(t)) {
            t.leave(t.user);
            return 0;
        }
        if (g_commands) {
            watch.show();
            if (!orders.take(t)) {
                t.leave(t.user);
                return 0;
            }
        }
        if (host && !started && !lan_room_mode() && !g_commands) started = t.request_start(t.user, nullptr) == 0;
        if (!t.in_lobby(t.user)) {
            printf("lobby_peer: out of the room\n");
            return 1;
        }
        if (t.launch_pending(t.user)) {
            ZorvekLauncherCNetplayLaunch l{};
            if (!t.fill_launch(t.user, &l)) return refused(), 2;
            const std::string record = lan_launch_record(l);
            t.clear_launch_pending(t.user);
            std::ofstream out(g_record);
            out << record;
            const bool written = !record.empty() && (bool)out;
            out.close();
            printf("lobby_peer: launch slot=%d players=%d session=%u\n", l.local_seat, l.seated, (unsigned)l.session_id);
            // A guest goes to its match as the launcher does, without leaving: a guest on this
            // machine that left would open its host's room again before the host launched.
            if (host) t.leave(t.user);
            return written ? 0 : 1;
        }
        poll(nullptr, 0, 2);
    }
    printf("lobby_peer: timed out\n");
    t.leave(t.user);
    return 1;
}

int no_browser(void *, const char *) { return 1; }

bool sign_in(const char *url, const char *secret) {
    znet_open_url_set_launcher_for_test(no_browser, nullptr);
    znet_account_set_secret_path(secret);
    znet_account_init(url);
    if (znet_account_login_begin() != 0 || !znet_account_wait_idle_for_test(60000)) return false;
    znet_account_pump();
    printf("lobby_peer: account state=%d session=%s\n", znet_account_state(), znet_account_session());
    return znet_account_state() == ZNET_ACCOUNT_SIGNED_IN;
}

bool read_caps(const char *path) {
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    return f && psx_lobby_decode_match_caps(text.str().c_str(), &g_caps);
}

}  // namespace

int main(int argc, char **argv) {
    const char *url = nullptr, *name = "", *account = nullptr, *secret = nullptr, *caps = nullptr, *version = nullptr;
    double timeout = 60;
    int rollback = -1, delay = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--url")) url = argv[i + 1];
        else if (!strcmp(argv[i], "--name")) name = argv[i + 1];
        else if (!strcmp(argv[i], "--timeout")) timeout = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--until")) g_until = argv[i + 1];
        else if (!strcmp(argv[i], "--sign-in")) account = argv[i + 1];
        else if (!strcmp(argv[i], "--secret")) secret = argv[i + 1];
        else if (!strcmp(argv[i], "--create")) g_create = argv[i + 1], g_until = "";
        else if (!strcmp(argv[i], "--join")) g_join = argv[i + 1], g_until = "";
        else if (!strcmp(argv[i], "--password")) g_password = argv[i + 1];
        else if (!strcmp(argv[i], "--bind")) g_bind = argv[i + 1];
        else if (!strcmp(argv[i], "--seats")) g_seats = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--caps")) caps = argv[i + 1];
        else if (!strcmp(argv[i], "--leave")) g_leave = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--start-at")) g_start_at = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--version")) version = argv[i + 1];
        else if (!strcmp(argv[i], "--launcher")) g_launcher = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--record")) g_record = argv[i + 1];
        else if (!strcmp(argv[i], "--full-times")) g_full_times = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--rollback")) rollback = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--delay")) delay = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--reports")) g_reports = argv[i + 1];
        else if (!strcmp(argv[i], "--until-latency")) g_until_latency = atoi(argv[i + 1]) != 0, g_until = "";
        else if (!strcmp(argv[i], "--until-path")) g_until_path = argv[i + 1], g_until = "";
        else if (!strcmp(argv[i], "--linger")) g_linger = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--linger-with-mates")) g_linger_with_mates = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--start-when-ice")) g_start_when_ice = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--ice-bind")) lc_set_ice_rtt_bind_for_test(argv[i + 1]);
        else if (!strcmp(argv[i], "--until-beacon")) g_until_beacon = argv[i + 1], g_until = "";
        else if (!strcmp(argv[i], "--until-members")) g_until_members = atoi(argv[i + 1]), g_until = "";
        else if (!strcmp(argv[i], "--automatch")) g_automatch = true, g_ruleset = argv[i + 1], g_until = "";
        else if (!strcmp(argv[i], "--decline")) g_decline = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--lan-create")) g_lan_create = argv[i + 1];
        else if (!strcmp(argv[i], "--lan-join")) g_lan_join = argv[i + 1];
        else if (!strcmp(argv[i], "--guest-session")) g_guest_session = argv[i + 1];
        else if (!strcmp(argv[i], "--chat")) g_chat = argv[i + 1];
        else if (!strcmp(argv[i], "--seat-move")) g_seat_move = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--swap")) g_swap = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--answer")) g_answer = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--until-seats")) g_until_seats = argv[i + 1];
        else if (!strcmp(argv[i], "--until-chat")) g_until_chat = argv[i + 1];
        else if (!strcmp(argv[i], "--commands")) g_commands = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--lan-fd")) g_lan_fd = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--stun")) {
            const std::string server = argv[i + 1];
            const size_t colon = server.rfind(':');
            lc_set_builtin_stun_for_test(server.substr(0, colon).c_str(),
                                         (uint16_t)atoi(server.substr(colon + 1).c_str()));
        }
    }
    if (g_lan_create.empty() != g_lan_join.empty() && (lan_room_mode() || (!g_record.empty() && !g_guest_session.empty())))
        return run_lan(name, timeout, delay, rollback);
    if (!url || (account && !secret) || (!g_create.empty() && !g_join.empty()) || (g_launcher && g_record.empty())) {
        fprintf(stderr, "usage: lobby_peer --url URL --name NAME [--timeout S] [--until OP] [--sign-in URL --secret PATH]\n"
                        "       [--create NAME | --join NAME] [--password P] [--bind ADDR:PORT] [--seats N] [--caps FILE]\n"
                        "       [--leave 1] [--start-at N] [--version V] [--reports A,B] [--until-latency 1]\n"
                        "       [--until-path P] [--linger S] [--linger-with-mates 1] [--start-when-ice N] [--ice-bind A]\n"
                        "       [--until-beacon NAME] [--until-members N] [--stun HOST:PORT]\n"
                        "       [--launcher 1 --record PATH [--full-times N] [--rollback 0|1] [--delay D]]\n"
                        "   or: lobby_peer --name NAME (--lan-create NAME --bind A:P | --lan-join lan:A:P) [--password P]\n"
                        "       --guest-session A:P --record PATH [--timeout S] [--delay D] [--rollback 0|1]\n"
                        "   or: lobby_peer --name NAME (--lan-create NAME --bind A:P [--seats N] | --lan-join lan:A:P)\n"
                        "       [--chat TEXT] [--seat-move N] [--swap N] [--answer 0|1] [--until-seats S] [--until-chat T]\n");
        return 2;
    }
    if (caps && !read_caps(caps)) {
        printf("lobby_peer: the match caps of %s cannot be read\n", caps);
        return 2;
    }
    if (account && !sign_in(account, secret)) {
        printf("lobby_peer: the account did not sign in: %s\n", znet_account_error());
        return 1;
    }
    psx_lobby_set_relay_via_ice_pref(g_caps.present && g_caps.relay_via_ice);
    g_url = url;
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    if (g_launcher) {
        g_lnch_netplay_game_name = "Skarnwell";
        g_lnch_game_players = g_seats;
        t.set_player_name(t.user, name);
        t.set_lobby_url(t.user, url);
        if (rollback >= 0) t.rollback_set(t.user, rollback);
        if (delay >= 0) t.input_delay_set(t.user, delay);
    } else {
        psx_lobby_set_display_name(name);
        psx_lobby_set_game_identity("Skarnwell", version);
        psx_lobby_set_max_slots(g_seats);
    }
    if (g_automatch) psx_lobby_set_disc_fp(std::string(64, 'a').c_str());
    psx_lobby_set_op_observer(on_op);
    if ((g_launcher ? t.connect(t.user) : psx_lobby_connect(url)) != 0) {
        printf("lobby_peer: the URL was refused\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(timeout * 1000));
    while (!g_done) {
        if (g_launcher) launcher_frame();
        else psx_lobby_pump();
        if (!psx_lobby_connected() && !psx_lobby_connecting()) break;
        watch();
        if (std::chrono::steady_clock::now() > end) {
            printf("lobby_peer: timed out\n");
            psx_lobby_disconnect();
            return 1;
        }
        poll(nullptr, 0, 2);
    }
    fflush(stdout);
    const auto linger = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(g_linger * 1000));
    auto lingers = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < linger || (g_linger_with_mates && psx_lobby_member_count() >= 2 && now < end);
    };
    while (g_done && lingers() && psx_lobby_connected()) {
        psx_lobby_pump();
        poll(nullptr, 0, 2);
    }
    if (!g_done) printf("lobby_peer: the connection ended\n");
    psx_lobby_disconnect();
    return g_done ? g_status : 1;
}
