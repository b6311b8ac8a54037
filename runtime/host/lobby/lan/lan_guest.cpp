// The LAN guest: the join (probe, JOIN, first answer) and, once seated, JOIN pulses that keep
// its seat; a remote guest applies what its host sends to its copy of the room, a guest of a
// room on this machine keeps the room in the file and takes from its host what the file lacks.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lan_link.h"
#include "psx_lobby.h"

namespace {

// Shorter than the 600 ms of quiet after which the host gives up on a started guest, so one that
// still pulses is heard in time.
constexpr uint32_t kPulsePeriodMs = 400;
constexpr uint32_t kProbeWaitMs = 750;
// One budget for the whole wait: answers that arrive but cannot be read use it up too.
constexpr uint32_t kAnswerWaitMs = 1000;

// Time of the last pulse. Code that wants a JOIN at once sets it a full period into the past.
uint32_t g_lnch_lan_join_pulse_ms = 0;
// The card-allow flag, the last START, the session the match options belong to, the nonce of
// the host's PONG and the seat token.
int32_t g_lnch_lan_guest_memcard_allow = 1;
AeLanStartOrder s_guest_start;
uint32_t g_lnch_lan_start_plan_session = 0;
std::string s_host_nonce;
std::string s_seat_token;
// A same-machine guest's typed password, for the proof of its pulses (a remote guest keeps it
// in its copy of the room).
std::string s_typed_password;

AeLanLink &lk() { return ae_np_lan_link(); }

// The display name a seat is looked for by: "Player" for none.
const char *own_name() { return lk().display_name.empty() ? "Player" : lk().display_name.c_str(); }

// Builds the JOIN for the first request and for each later pulse. The password must already be in
// its place, the room copy or s_typed_password, when this runs.
std::string guest_join_datagram() {
    const bool same_machine = lk().joined && !ae_np_lan_remote();
    const std::string &password = same_machine ? s_typed_password : ae_np_lan_remote_state().password;
    const char *id = ae_np_lan_local_player_id();
    // Without the host's nonce (a host that knows only the plain form) the text itself goes.
    std::string line3 = password;
    // The proof ties the password's digest to the host's nonce and this player's id, so the text
    // itself does not travel. An empty password stays an empty line, nonce or not.
    if (!password.empty() && !s_host_nonce.empty())
        line3 = ae_np_lan_join_proof(ae_np_lan_password_digest(password), s_host_nonce, id);
    char buf[448];
    int len = 0;
    ae_np_lan_format_join(buf, &len, id, lk().display_name.c_str(), line3.c_str());
    ae_np_lan_append_bios_join(buf, &len, lk().offer);
    std::string text(buf, (size_t)len);
    // "token:" and the newline add 7 bytes, so a 32-digit token needs 39: a JOIN of 408 bytes
    // still takes it (447), one of 409 goes without.
    if (!s_seat_token.empty() && text.size() + 7 + s_seat_token.size() < 448) text += "token:" + s_seat_token + "\n";
    return text;
}

// Ends the role without telling the host. After a drop the copy of the room stays readable, with
// no seat of one's own; after a kick or refusal the copy is reset. The last start order is kept
// either way.
void guest_leave_role(bool dropped) {
    lk().joined = false;
    s_typed_password.clear();
    ae_np_lan_set_remote(false);
    lk().endpoint.clear();
    if (dropped) lk().my_slot = -1;
    else ae_np_lan_remote_state() = AeLanLobbyState();
    s_seat_token.clear();
    s_host_nonce.clear();
    ae_np_lan_udp_close();
}

// The host accepts this only from the address it has recorded for the seat, so it goes out through
// the socket that sends the JOIN pulses. Without a socket or a usable host address nothing is
// sent.
void guest_send_memcard_offer() {
    sockaddr_in host{};
    if (!znet_os_socket_valid(lk().udp) || !ae_np_lan_endpoint_addr(lk().endpoint, &host)) return;
    char text[192];
    // Both flags go as digits, because the host drops the message when either line holds anything
    // else.
    std::snprintf(text, sizeof text, "KVEL5 MEMCARD\n%s\n%d\n%d\n", ae_np_lan_local_player_id(),
                  lk().offer.has_card ? 1 : 0, lk().offer.share ? 1 : 0);
    ae_np_lan_udp_sendto(host, text);
}

// Version 1 UPDATE body: host name, guest name, host-seat flag, started (the last line may end
// the text), for a two-seat room; false for a missing line.
bool parse_kvel1_update(const std::string &body, AeLanLobbyState *s, std::string *guest_name) {
    // The lines Ann, Bob, 1, 0 put Ann in seat 1 as host and Bob in seat 1 - 1 = 0, not started.
    std::string l[4];
    size_t p = 0;
    for (int k = 0; k < 4; ++k) {
        const size_t nl = body.find('\n', p);
        if (nl == std::string::npos && k < 3) return false;
        l[k] = body.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        p = nl == std::string::npos ? body.size() : nl + 1;
    }
    // Nothing is written to s before all the lines are found, so a caller may pass the live room
    // and keep it whole on failure.
    s->host_name = l[0];
    s->peer_name = l[1];
    s->host_seat = l[2] == "1" ? 1 : 0;
    s->seat_count = 2;
    // Any character other than '0' counts as started: "1" and "01" do, "0", "00" and an empty line
    // do not.
    s->started = !l[3].empty() && l[3].find_first_not_of('0') != std::string::npos;
    s->seat_names[s->host_seat] = l[0];
    s->seat_names[1 - s->host_seat] = l[1];
    *guest_name = l[1];
    return true;
}

// False when the update dropped the guest.
bool guest_take_room(AeLanLobbyState &room) {
    // The address the guest joined by replaces the one in the update, since a host may have opened
    // on a wildcard address that a guest cannot send to.
    room.endpoint = lk().endpoint;
    // Stored before the seat is looked up, so a dropped guest is left with the room as it is
    // without it.
    ae_np_lan_remote_state() = room;
    const int seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
    if (seat < 0) return false;
    lk().my_slot = seat;
    return true;
}

// A body that does not parse returns true and leaves seat and room as they were, so one bad
// datagram does not end the role. False means that the update shows no seat for this guest.
bool guest_update(const char *text, size_t len) {
    const int version = text[4] - '0';
    // The header is 13 bytes in each version; only the digit at index 4 differs.
    std::string body(text + std::strlen("KVEL5 UPDATE\n"), len - std::strlen("KVEL5 UPDATE\n"));
    // Starts as a copy of the current room, so whatever a version's parser does not fill in keeps
    // its value.
    AeLanLobbyState room = ae_np_lan_remote_state();
    if (version == 5 || version == 4) {
        AeLanSeatBios bios[8];
        AeLanSeatMemcard cards[8];
        int32_t allow = 0;
        if (version == 5 ? ae_np_lan_parse_kvel5_update(body.c_str(), &room, bios, cards, &allow) != 0
                         : ae_np_lan_parse_kvel4_update(body.c_str(), &room, bios) != 0)
            return true;
        // The offers reach the link only after the whole body has parsed; until then they sit in
        // local arrays.
        std::memcpy(lk().slot_bios, bios, sizeof bios);
        if (version == 5) {
            std::memcpy(lk().slot_memcard, cards, sizeof cards);
            g_lnch_lan_guest_memcard_allow = allow;
        }
        // Has to come before the two syncs: it sets my_slot, the seat they work on.
        if (!guest_take_room(room)) return false;
        const int seat = lk().my_slot;
        // Copied before the memcard sync, so the test below compares what the host sent for this
        // seat with the current offer.
        const AeLanSeatMemcard host_view = lk().slot_memcard[seat];
        ae_np_lan_sync_local_slot_bios(seat);
        if (version == 5) {
            ae_np_lan_sync_local_slot_memcard(seat);
            // Makes up for a lost MEMCARD. If share was turned on here and the host still shows 0,
            // the offer goes again; the host records it and sends an UPDATE with 1, which matches
            // and ends the exchange.
            if (lk().offer.card_present && (!host_view.present || host_view.has_card != (lk().offer.has_card ? 1 : 0) ||
                                         host_view.share != (lk().offer.share ? 1 : 0)))
                guest_send_memcard_offer();
        }
        return true;
    }
    if (version == 3) {
        if (ae_np_lan_parse_kvel3_update(body.data(), &room) != 0) return true;
        return guest_take_room(room);
    }
    if (version == 2) {
        if (ae_np_lan_parse_kvel2_update(body.data(), &room) != 0) return true;
        room.endpoint = lk().endpoint;
        ae_np_lan_remote_state() = room;
        // Here the seat is tracked by number: the known one is kept while it is in range and has a
        // name, and the search by name runs only otherwise.
        const int mine = lk().my_slot;
        if (mine >= 0 && mine < room.seat_count && !room.seat_names[mine].empty()) return true;
        const char *name = own_name();
        lk().my_slot = ae_np_lan_find_guest_slot_by_name(room, name);
        return lk().my_slot >= 0;
    }
    std::string guest_name;
    if (!parse_kvel1_update(body, &ae_np_lan_remote_state(), &guest_name)) return true;
    const AeLanLobbyState &s = ae_np_lan_remote_state();
    // A two-seat room has one guest seat, so another name in it means that this guest was dropped.
    if (guest_name != own_name()) return false;
    lk().my_slot = 1 - s.host_seat;
    return true;
}

// room: the remote guest's copy, or a same-machine guest's reading of the file (which the host
// has written as started).
void guest_start(const char *text, size_t len, AeLanLobbyState &room) {
    // Works on a copy of the last order: a START that does not parse changes nothing, and values
    // the parser leaves alone carry over.
    AeLanStartOrder order = s_guest_start;
    bool session_only = false;
    const bool negotiate = lk().settings.content_negotiation != 0;
    if (ae_np_lan_parse_start(text, len, negotiate, &order, &session_only) != 0) return;
    // This form carries the match options. They are kept in the room as text and, when they
    // decode, become the local ones; the session id noted here ties them to this START.
    if (ae_np_lan_starts(text, len, "KVEL6 START\n")) {
        room.match_caps_json = order.options_json;
        PsxLobbyMatchCaps caps{};
        if (psx_lobby_decode_match_caps(order.options_json.c_str(), &caps)) psx_lobby_set_local_match_caps(&caps);
        g_lnch_lan_start_plan_session = order.session_id;
    }
    room.started = true;
    // Id 0 means none was given and keeps the room's. The host never issues 0, as it goes from the
    // highest value to 1.
    room.session_id = order.session_id ? order.session_id : room.session_id;
    if (!session_only) {
        lk().settings.input_delay = order.settings.input_delay;
        lk().settings.input_prediction = order.settings.input_prediction;
        lk().settings.rollback = order.settings.rollback;
        PsxLobbyMatchCaps caps{};
        // Options of an earlier session must not choose the BIOS: if those kept came with session
        // 7 and this START names 8, the ids differ and the order's own BIOS values stand.
        if (g_lnch_lan_start_plan_session == room.session_id && !room.match_caps_json.empty() &&
            psx_lobby_decode_match_caps(room.match_caps_json.c_str(), &caps) && caps.session_bios[0]) {
            order.bios_token = caps.session_bios;
            order.bios_crc = caps.session_bios_crc;
        }
    }
    s_guest_start = order;
}

// Expects an id line and a token line, both ended by a newline. Another player's id, or a token
// that is not 32 lowercase hex digits, is ignored and the present token stays. Later JOINs carry
// the token back to the host.
void guest_seat_token(const char *text, size_t len) {
    const std::string body(text + 11, len - 11);
    const size_t nl = body.find('\n');
    if (nl == std::string::npos || body.compare(0, nl, ae_np_lan_local_player_id()) != 0) return;
    const size_t end = body.find('\n', nl + 1);
    if (end == std::string::npos) return;
    const std::string token = body.substr(nl + 1, end - nl - 1);
    if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos) return;
    s_seat_token = token;
}

// A guest of a room on this machine empties its seat in the room file itself (by_id_only: only
// a seat holding its id, for a refusal, where a seat found by number or name is another's).
void same_machine_leave(bool by_id_only) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    // The id decides. The remembered number and then the name are tried only for a voluntary
    // leave, and a match on the host's seat is turned away before the file is touched.
    int seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
    if (seat < 0 && !by_id_only && lk().my_slot >= 0 && lk().my_slot < room.seat_count &&
        lk().my_slot != room.host_seat)
        seat = lk().my_slot;
    if (seat < 0 && !by_id_only)
        seat = ae_np_lan_find_guest_slot_by_name(room, own_name());
    if (seat < 0 || seat == room.host_seat) return;
    // Name and id both have to go: the host's pass forgets a seat's address only when neither is
    // left.
    room.seat_names[seat].clear();
    room.seat_ids[seat].clear();
    room.started = false;
    ae_np_lan_sync_legacy_names(room);
    ae_np_lan_write_state(room);
}

// The prefix has no newline, so a PONG passes with or without anything after it.
bool is_pong(const char *t, size_t n) { return ae_np_lan_starts(t, n, "KVEL1 PONG"); }
// Versions 4 and 5 are left out because the join reads only 3, 2 and 1. The host sends 3 first,
// and the later two are handled as ordinary updates once the guest is seated.
bool is_answer(const char *t, size_t n) {
    return ae_np_lan_starts(t, n, "KVEL1 ERR\n") || ae_np_lan_starts(t, n, "KVEL3 UPDATE\n") ||
           ae_np_lan_starts(t, n, "KVEL2 UPDATE\n") ||
           ae_np_lan_starts(t, n, "KVEL1 UPDATE\n");
}

// The room's chat and a swap's question and result: true when the datagram was one of them.
bool guest_chat_or_swap(const char *text, size_t len) {
    if (ae_np_lan_starts(text, len, "KVEL5 CHAT\n")) ae_np_lan_chat_guest_line(text, len);
    else if (ae_np_lan_starts(text, len, "KVEL5 SWAPASK\n")) ae_np_lan_swap_guest_question(text, len);
    else if (ae_np_lan_starts(text, len, "KVEL5 SWAPRES\n")) ae_np_lan_swap_guest_result(text, len);
    else return false;
    return true;
}

}  // namespace

// False when the guest left its role (its socket is closed).
bool ae_np_lan_guest_datagram(const char *text, size_t len) {
    // With negotiation off, a MODS datagram matches no branch further down and has no effect.
    if (lk().settings.content_negotiation && ae_np_lan_starts(text, len, "KVEL6 MODS\n")) {
        const char *body = text + 11;
        // The body's first line is skipped and the rest is the options text. The search is bounded
        // by the datagram's length, and a body without a newline is ignored.
        const char *nl = (const char *)std::memchr(body, '\n', (size_t)(text + len - body));
        if (!nl) return true;
        const std::string json(nl + 1, (size_t)(text + len - nl - 1));
        PsxLobbyMatchCaps caps{};
        // Text that does not decode replaces nothing, so the room keeps its last options.
        if (psx_lobby_decode_match_caps(json.c_str(), &caps)) {
            ae_np_lan_remote_state().match_caps_json = json;
            psx_lobby_set_local_match_caps(&caps);
        }
        return true;
    }
    if (guest_chat_or_swap(text, len)) return true;
    if (ae_np_lan_starts(text, len, "KVEL7 SEAT\n")) guest_seat_token(text, len);
    else if (ae_np_lan_starts(text, len, "KVEL5 UPDATE\n") || ae_np_lan_starts(text, len, "KVEL4 UPDATE\n") ||
             ae_np_lan_starts(text, len, "KVEL3 UPDATE\n") || ae_np_lan_starts(text, len, "KVEL2 UPDATE\n") ||
             ae_np_lan_starts(text, len, "KVEL1 UPDATE\n")) {
        if (!guest_update(text, len)) {
            guest_leave_role(true);
            return false;
        }
    } else if (ae_np_lan_starts(text, len, "KVEL6 START\n") || ae_np_lan_starts(text, len, "KVEL1 START\n")) {
        guest_start(text, len, ae_np_lan_remote_state());
    } else if (ae_np_lan_starts(text, len, "KVEL1 KICK\n") || ae_np_lan_starts(text, len, "KVEL1 ERR\n")) {
        guest_leave_role(false);
        return false;
    }
    return true;
}

// A same-machine guest keeps its room in the file and hears its host only for what the file
// does not carry: the start order, its seat token, the seats' offers, and a kick or refusal.
// False when the guest left its role.
bool ae_np_lan_same_machine_datagram(const char *text, size_t len) {
    if (guest_chat_or_swap(text, len)) return true;
    if (ae_np_lan_starts(text, len, "KVEL7 SEAT\n")) {
        guest_seat_token(text, len);
    } else if (ae_np_lan_starts(text, len, "KVEL5 UPDATE\n") || ae_np_lan_starts(text, len, "KVEL4 UPDATE\n")) {
        const std::string body(text + 13, len - 13);
        // The room is parsed only to get at the offers and then thrown away: the file holds the
        // seats and names, and an UPDATE must not compete with it.
        AeLanLobbyState scratch;
        AeLanSeatBios bios[8];
        AeLanSeatMemcard cards[8];
        int32_t allow = 0;
        if (text[4] == '5' ? ae_np_lan_parse_kvel5_update(body.c_str(), &scratch, bios, cards, &allow) != 0
                           : ae_np_lan_parse_kvel4_update(body.c_str(), &scratch, bios) != 0)
            return true;
        std::memcpy(lk().slot_bios, bios, sizeof bios);
        if (text[4] == '5') std::memcpy(lk().slot_memcard, cards, sizeof cards);
    } else if (ae_np_lan_starts(text, len, "KVEL6 START\n") || ae_np_lan_starts(text, len, "KVEL1 START\n")) {
        // guest_start changes this reading, which is then discarded; what lasts is the order and
        // the settings it stores outside the room.
        AeLanLobbyState room;
        ae_np_lan_read_state(&room);
        guest_start(text, len, room);
    } else if (ae_np_lan_starts(text, len, "KVEL1 KICK\n") || ae_np_lan_starts(text, len, "KVEL1 ERR\n")) {
        // A kicked seat is already empty in the file; a refused guest empties the seat it took.
        if (text[6] == 'E') same_machine_leave(true);
        guest_leave_role(false);
        return false;
    }
    return true;
}

// One turn of a guest's upkeep, for both kinds of guest. False only when there is no socket and
// none can be opened.
bool ae_np_lan_guest_pass(void) {
    if (!znet_os_socket_valid(lk().udp) && !ae_np_lan_udp_ensure(false, 0)) return false;
    const uint32_t now = ae_np_lan_now_ms();
    // Unsigned subtraction stays right when the clock wraps: last pulse at 0xFFFFFF9C and now at
    // 300 give 400, which is above 399 and so due.
    if (now - g_lnch_lan_join_pulse_ms > kPulsePeriodMs - 1) {
        // Stamped even when the host's address is unusable, so a bad address is tried again a
        // period later, not on every pass.
        g_lnch_lan_join_pulse_ms = now;
        sockaddr_in host{};
        if (ae_np_lan_endpoint_addr(lk().endpoint, &host)) ae_np_lan_udp_sendto(host, guest_join_datagram());
    }
    return true;
}

// Asks on a socket of its own whether a host answers at the address, and stores the nonce of the
// reply for the next JOIN. 0 when it answered, -3 for every failure.
int ae_np_lan_probe(const std::string &endpoint) {
    sockaddr_in host{};
    if (!ae_np_lan_endpoint_addr(endpoint, &host)) return -3;
    ZNetSocket probe = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(probe) || znet_os_set_nonblocking(probe) != 0) {
        znet_os_socket_destroy(&probe);
        return -3;
    }
    static const char kPing[] = "KVEL1 PING\n";
    ae_np_lan_trace("send", kPing, sizeof kPing - 1, host);
    znet_os_sendto(probe, kPing, (int32_t)(sizeof kPing - 1), &host);
    char pong[AE_LAN_PONG_MAX + 1];
    const int pong_len = ae_np_lan_wait_datagram(probe, pong, sizeof pong, host, kProbeWaitMs, is_pong);
    znet_os_socket_destroy(&probe);
    if (pong_len < 0) return -3;
    // Without this a plain PONG would leave an older nonce in use. With none, the JOIN carries the
    // password as text.
    s_host_nonce.clear();
    const char *nonce = std::strstr(pong, "\nnonce:");
    if (nonce) {
        // Reads at most 32 characters and stops at the end of the text; a shorter or non-hex value
        // counts as no nonce.
        const std::string hex(nonce + 7, strnlen(nonce + 7, 32));
        if (hex.size() == 32 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) s_host_nonce = hex;
    }
    return 0;
}

// Joins a room over the network and blocks until it is answered. 0 when seated, -1 when refused or
// not found in the answer, -2 for a wrong password, -3 when no host was reached or none answered
// in time. The copy of an earlier room is dropped first, even if this join then fails.
int ae_np_lan_guest_join(const std::string &endpoint, const std::string &password, const std::string &display_name) {
    ae_np_lan_udp_close();
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    lk().display_name = display_name;
    ae_np_lan_swap_reset();
    s_seat_token.clear();
    s_host_nonce.clear();
    sockaddr_in host{};
    // The probe comes before the JOIN because it fetches the nonce for the password proof.
    if (!ae_np_lan_endpoint_addr(endpoint, &host) || ae_np_lan_probe(endpoint) != 0) return -3;
    AeLanLobbyState &room = ae_np_lan_remote_state();
    // These names hold until an answer brings others. The password has to be in place before the
    // JOIN is built, as guest_join_datagram reads it from this copy.
    room.room_name = "Direct";
    room.game_name = "PSX";
    room.endpoint = endpoint;
    room.password = password;
    // Undoes what the attempt set up; each unsuccessful exit from here on goes through it.
    const auto fail = [](int code) {
        ae_np_lan_udp_close();
        lk().joined = false;
        ae_np_lan_remote_state() = AeLanLobbyState();
        lk().endpoint.clear();
        s_host_nonce.clear();
        return code;
    };
    if (!ae_np_lan_udp_ensure(false, 0)) return fail(-3);
    ae_np_lan_udp_sendto(host, guest_join_datagram());
    const uint32_t t0 = ae_np_lan_now_ms();
    char answer[AE_LAN_ANSWER_MAX + 1];
    for (;;) {
        // The deadline spans all answers: after an unreadable one at 300 ms the next wait gets
        // 700.
        const uint32_t spent = ae_np_lan_now_ms() - t0;
        if (spent > kAnswerWaitMs) return fail(-3);
        const int n = ae_np_lan_wait_datagram(lk().udp, answer, sizeof answer, host, kAnswerWaitMs - spent, is_answer);
        if (n < 0) return fail(-3);
        if (ae_np_lan_starts(answer, (size_t)n, "KVEL1 ERR\n"))
            return fail(std::strncmp(answer + 10, "bad_password", 12) == 0 ? -2 : -1);
        // A fresh copy for each answer, so a failed parse leaves nothing behind in the room.
        AeLanLobbyState parsed = room;
        int seat = -1;
        if (ae_np_lan_starts(answer, (size_t)n, "KVEL3 UPDATE\n")) {
            if (ae_np_lan_parse_kvel3_update(answer + 13, &parsed) != 0) continue;
            seat = ae_np_lan_find_slot_by_id(parsed, ae_np_lan_local_player_id());
        } else if (ae_np_lan_starts(answer, (size_t)n, "KVEL2 UPDATE\n")) {
            if (ae_np_lan_parse_kvel2_update(answer + 13, &parsed) != 0) continue;
            const char *name = display_name.empty() ? "Player" : display_name.c_str();
            seat = ae_np_lan_find_guest_slot_by_name(parsed, name);
            // When the search by name fails, the first guest seat whose name begins with this one
            // is taken: Ann also finds Ann2.
            for (int i = 0; i < parsed.seat_count && seat < 0; ++i)
                if (i != parsed.host_seat && !parsed.seat_names[i].empty() &&
                    parsed.seat_names[i].compare(0, std::strlen(name), name) == 0)
                    seat = i;
        } else {
            std::string guest_name;
            if (!parse_kvel1_update(std::string(answer + 13, (size_t)n - 13), &parsed, &guest_name)) continue;
            seat = guest_name == (display_name.empty() ? "Player" : display_name) ? 1 - parsed.host_seat : -1;
        }
        if (seat < 0) return fail(-1);
        parsed.endpoint = endpoint;
        ae_np_lan_sync_legacy_names(parsed);
        room = parsed;
        lk().my_slot = seat;
        break;
    }
    // The role is taken on only once a seat is known. With joined and remote both set, pulses go
    // on reading the password from the room copy.
    ae_np_lan_set_remote(true);
    ae_np_lan_set_hosting(false);
    lk().joined = true;
    lk().endpoint = endpoint;
    // Counts the JOIN just answered as a pulse, so the next one is due a full period later.
    g_lnch_lan_join_pulse_ms = ae_np_lan_now_ms();
    // An order from an earlier room must not be taken for one of this room.
    s_guest_start = AeLanStartOrder{};
    g_lnch_lan_start_plan_session = 0;
    return 0;
}

// Takes a seat by writing the room file; no datagram goes out here. 1 means that the file does not
// apply (unreadable, hosted by this process, or another endpoint), -2 a wrong password, -1 no seat
// or a failed write, 0 seated.
int ae_np_lan_same_machine_join(const std::string &endpoint, const std::string &password,
                                const std::string &display_name) {
    ae_np_lan_swap_reset();
    AeLanLobbyState room;
    const bool remote = ae_np_lan_remote();
    // The file is read with the remote flag off, and the flag is put back at once, so the refusals
    // just below leave it as it was.
    ae_np_lan_set_remote(false);
    const bool read = ae_np_lan_read_state(&room);
    ae_np_lan_set_remote(remote);
    if (!read || ae_np_lan_hosting() || room.endpoint != endpoint) return 1;
    // The file holds a digest, so the typed password is digested before the comparison.
    if (ae_np_lan_password_digest(password) != room.password) return -2;
    const int seat = ae_np_lan_seat_guest(room, ae_np_lan_local_player_id(),
                                          display_name.empty() ? "Player" : display_name.c_str());
    if (seat < 0) return -1;
    room.started = false;
    ae_np_lan_sync_legacy_names(room);
    ae_np_lan_udp_close();
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    // The seat number and the joined flag are set only after the write, so the link never claims a
    // seat that the file was not given.
    if (!ae_np_lan_write_state(room)) return -1;
    lk().display_name = display_name;
    lk().joined = true;
    lk().my_slot = seat;
    lk().endpoint = room.endpoint;
    // The host sends its start order, the one thing the file does not carry, only to guests whose
    // address it knows: this guest pulses like a remote one, from the first pass on.
    s_typed_password = password;
    s_seat_token.clear();
    s_guest_start = AeLanStartOrder{};
    g_lnch_lan_start_plan_session = 0;
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) ae_np_lan_clear_slot(i);
    // 400 ms back is just above the 399 the pass compares with, so the first pass pulses.
    g_lnch_lan_join_pulse_ms = ae_np_lan_now_ms() - kPulsePeriodMs;
    return 0;
}

// For the other roles it only reports whether there is one. A same-machine guest looks for its
// seat by id, then by its known number if that seat has a name, then by name. An unreadable file
// counts as dropped, as when the host has closed the room and removed it.
bool ae_np_lan_same_machine_check(void) {
    if (ae_np_lan_role() != AE_LAN_SAME_MACHINE_GUEST) return ae_np_lan_role() != AE_LAN_NONE;
    AeLanLobbyState room;
    int seat = -1;
    if (ae_np_lan_read_state(&room)) {
        seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
        if (seat == room.host_seat) seat = -1;
        if (seat < 0 && lk().my_slot >= 0 && lk().my_slot < room.seat_count &&
            lk().my_slot != room.host_seat && !room.seat_names[lk().my_slot].empty())
            seat = lk().my_slot;
        if (seat < 0)
            seat = ae_np_lan_find_guest_slot_by_name(room, own_name());
    }
    if (seat >= 0) {
        // The seat may have been found under another number, so my_slot is refreshed on each
        // check.
        lk().my_slot = seat;
        return true;
    }
    // Dropped from the room: the file is another player's now, left as it is.
    lk().joined = false;
    lk().endpoint.clear();
    lk().my_slot = -1;
    s_typed_password.clear();
    s_seat_token.clear();
    ae_np_lan_udp_close();
    return false;
}

// Refers to the stored order itself, so the next START, join or full forget changes what a holder
// sees.
const AeLanStartOrder &ae_np_lan_guest_start_order(void) { return s_guest_start; }

// A same-machine guest edits the file; a remote one sends a single LEAVE that is not repeated. The
// role itself is left alone, and this has to run before it ends, while socket and endpoint are
// still there.
void ae_np_lan_guest_leave_room(void) {
    if (!ae_np_lan_remote()) return same_machine_leave(false);
    sockaddr_in host{};
    if (znet_os_socket_valid(lk().udp) && ae_np_lan_endpoint_addr(lk().endpoint, &host))
        ae_np_lan_udp_sendto(host, std::string("KVEL3 LEAVE\n") + ae_np_lan_local_player_id() + "\n");
}

// Without all, only the token, nonce and password go and the last start order stays readable; with
// it, the rest of the guest's state returns to its initial values too.
void ae_np_lan_guest_forget(bool all) {
    s_seat_token.clear();
    s_host_nonce.clear();
    s_typed_password.clear();
    if (!all) return;
    s_guest_start = AeLanStartOrder{};
    g_lnch_lan_start_plan_session = 0;
    g_lnch_lan_guest_memcard_allow = 1;
    g_lnch_lan_join_pulse_ms = 0;
}

void ae_np_lan_guest_pulse_due(void) { g_lnch_lan_join_pulse_ms = ae_np_lan_now_ms() - kPulsePeriodMs; }

// True means that the text was handed to the socket, not that it arrived.
bool ae_np_lan_send_to_host(const std::string &text) {
    sockaddr_in host{};
    if (!lk().joined || !znet_os_socket_valid(lk().udp) || !ae_np_lan_endpoint_addr(lk().endpoint, &host)) return false;
    ae_np_lan_udp_sendto(host, text);
    return true;
}

// Stays 1 until a version 5 UPDATE taken by a remote guest says otherwise.
int32_t ae_np_lan_guest_memcard_allow(void) { return g_lnch_lan_guest_memcard_allow; }

// For use after the offer in the link has changed. The host syncs its own seat and sends everyone
// an UPDATE; a guest syncs its seat locally and sends a MEMCARD, which the host passes on in its
// next UPDATE.
void ae_np_lan_memcard_offer_changed(void) {
    if (ae_np_lan_hosting()) {
        AeLanLobbyState room;
        if (!ae_np_lan_read_state(&room)) return;
        ae_np_lan_sync_local_slot_memcard(room.host_seat);
        ae_np_lan_send_update_to_peers(room);
    } else if (lk().joined) {
        ae_np_lan_sync_local_slot_memcard(lk().my_slot);
        guest_send_memcard_offer();
    }
}
