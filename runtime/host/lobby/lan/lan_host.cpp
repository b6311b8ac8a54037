// The LAN host: announces its room, answers probes and browses, admits and seats guests, keeps
// every guest's copy of the room current (MODS, UPDATE 3, 4, 5 after each change), and sends
// its start order, again to a guest whose pulse shows it missed it.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lan_link.h"

namespace {

constexpr uint32_t kBeaconPeriodMs = 2000;
// Covers the guest's 750 ms probe and 1000 ms answer wait with time to spare; later on the seat
// token takes the proof's place.
constexpr uint32_t kNonceLifeMs = 10000;
constexpr uint32_t kStartWindowMs = 2000;   // a started host still answers pulses this long
constexpr uint32_t kStartSilenceMs = 600;   // ... unless every guest has been quiet this long
// Used as a ring: the 33rd PING takes the slot of the first, even if that nonce is younger than 10
// s.
constexpr int kNonces = 32;

struct Nonce {
    std::string hex;       // empty: free
    uint32_t issued_ms;
    std::string used_by;   // the id whose proof took it
};

// What the host knows of a seat beyond the room file, under the same seat number: the file has
// names and ids, this has address and token. When a seat changes hands or place, both have to
// follow.
struct HostSeat {
    sockaddr_in peer;
    bool peer_ok;
    std::string token;     // sent to the guest at admission
    bool token_shown;      // the guest has sent it back
    // Set by whatever datagram comes from the seat's address, not just by a JOIN.
    uint32_t heard_ms;
};

bool s_beacon_sent = false;
uint32_t g_lnch_lan_beacon_announce_ms = 0;
HostSeat s_seats[AE_LAN_MAX_SEATS];
// The nonces of its PONGs, and the START it repeats while the window is open.
Nonce s_nonces[kNonces];
int s_nonce_next = 0;
// While it is open, a seated guest's JOIN is answered with the stored START; an accepted JOIN at
// other times puts the room back to not started.
bool s_start_window = false;
uint32_t s_start_ms = 0;
// Guests in seats 1 and 3 give 2 + 8 = 10.
uint32_t s_start_seats = 0;   // the guests' seats when the order went, one bit each
std::string s_start_text;
// JOINs for a seat whose token was already shown, with neither its address nor its token; they get
// no answer.
uint64_t s_dropped_seat_joins = 0;
uint64_t s_refused_joins = 0;
bool s_beacon_override = false;
sockaddr_in s_beacon_to{};
bool s_atexit_registered = false;

AeLanLink &lk() { return ae_np_lan_link(); }

// Formats each message once and sends it to every seat with a known address, the UPDATE with BIOS
// and memcard offers last. It works on a copy and does not write the file, so callers that change
// the room write it first.
void send_updates(const AeLanLobbyState &in) {
    AeLanLobbyState room = in;
    ae_np_lan_sync_legacy_names(room);
    // The host's own seat is synced before the texts are built, so that all of them carry its
    // present BIOS offer.
    if (ae_np_lan_hosting()) ae_np_lan_sync_local_slot_bios(room.host_seat);
    const bool allow = lk().settings.guest_memcard != 0;
    const std::string v3 = ae_np_lan_format_update(3, room, lk().slot_bios, lk().slot_memcard, allow);
    const std::string v4 = ae_np_lan_format_update(4, room, lk().slot_bios, lk().slot_memcard, allow);
    const std::string v5 = ae_np_lan_format_update(5, room, lk().slot_bios, lk().slot_memcard, allow);
    const std::string mods = room.match_caps_json.empty() ? std::string() : ae_np_lan_format_mods(room);
    for (const HostSeat &s : s_seats) {
        if (!s.peer_ok) continue;
        if (!mods.empty()) ae_np_lan_udp_sendto(s.peer, mods);
        ae_np_lan_udp_sendto(s.peer, v3);
        ae_np_lan_udp_sendto(s.peer, v4);
        ae_np_lan_udp_sendto(s.peer, v5);
    }
}

void announce(const std::string &name, const char *what) { ae_np_lan_chat_announce(name.c_str(), what); }

// A later guest of the seat must not inherit these: it would be held to the former guest's address
// and token.
void forget_seat(int seat) {
    s_seats[seat].peer_ok = false;
    s_seats[seat].token.clear();
    s_seats[seat].token_shown = false;
}

void host_ping(const sockaddr_in &from) {
    Nonce &n = s_nonces[s_nonce_next];
    s_nonce_next = (s_nonce_next + 1) % kNonces;
    n.hex = ae_np_lan_random_hex(16);
    n.issued_ms = ae_np_lan_now_ms();
    // The slot may have held a nonce that was already taken; left in place, that id would make the
    // new nonce count as used.
    n.used_by.clear();
    // Probers that know only "KVEL1 PONG" compare nothing after it.
    ae_np_lan_udp_sendto(from, "KVEL1 PONG\nnonce:" + n.hex + "\n");
}

// Sends the beacon's text to the asker alone. A started room stays silent, just as it sends no
// beacons.
void host_browse(const sockaddr_in &from) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room) || room.started) return;
    char beacon[768];
    const int len = ae_np_lan_format_beacon(beacon, room, lk().settings);
    ae_np_lan_udp_sendto(from, std::string(beacon, (size_t)len));
}

// A proof over a nonce this host issued in the last 10 s, taken once; the same seat may show it
// again from its own address until its token comes back.
bool proof_matches(const std::string &digest, const AeLanJoin &j, const std::string &id, int seat,
                   const sockaddr_in &from) {
    const uint32_t now = ae_np_lan_now_ms();
    for (Nonce &n : s_nonces) {
        if (n.hex.empty() || now - n.issued_ms > kNonceLifeMs) continue;
        // The proof is worked out again from the stored digest and the id of this JOIN, so one
        // made for another id does not match.
        if (ae_np_lan_join_proof(digest, n.hex, id) != j.password_line) continue;
        // Pulses repeat the same proof every 400 ms, so without the reuse case below the second
        // one would be refused.
        if (n.used_by.empty()) {
            n.used_by = id;
            return true;
        }
        return n.used_by == id && seat >= 0 && s_seats[seat].peer_ok && ae_np_lan_same_addr(s_seats[seat].peer, from);
    }
    return false;
}

// A proof is tried only for a version 3 JOIN to a room with a password. Anything else, a proof
// that fails included, is digested as typed text and compared.
bool password_ok(const AeLanLobbyState &room, const AeLanJoin &j, const std::string &id, int seat,
                 const sockaddr_in &from) {
    if (!room.password.empty() && j.version == 3 && j.password_line.compare(0, 5, "hmac:") == 0 &&
        proof_matches(room.password, j, id, seat, from))
        return true;
    return ae_np_lan_password_digest(j.password_line) == room.password;
}

// The token is made once and sent again on later JOINs until the guest returns it, so a lost
// datagram costs only a pulse. The seat's peer must be recorded before the call.
void send_seat_token(int seat, const std::string &id) {
    HostSeat &s = s_seats[seat];
    if (s.token.empty()) s.token = ae_np_lan_random_hex(16);
    ae_np_lan_udp_sendto(s.peer, "KVEL7 SEAT\n" + id + "\n" + s.token + "\n");
}

// Handles first joins and pulses alike: finds the seat by id, admits by address, token or
// password, then either repeats the START or seats the guest, writes the file and updates
// everyone. An unreadable JOIN or room file gets no answer.
void host_join(const char *text, size_t len, const sockaddr_in &from) {
    AeLanJoin j;
    if (ae_np_lan_parse_join(text, len, &j) != 0) return;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    // Only version 3 brings an id; for the older form one is derived from the sender's address.
    const std::string id = j.version == 3 ? j.id : ae_np_lan_legacy_id(from);
    const int seated = ae_np_lan_find_slot_by_id(room, id.c_str());
    const bool guest_seat = seated >= 0 && seated != room.host_seat;
    bool admitted = false;   // a seat's own address or token stands in for the password
    // Once the token has been shown, the password no longer counts for this seat. A guest whose
    // port changed gets in by its token, and the new address is recorded further down.
    if (guest_seat && s_seats[seated].token_shown) {
        const bool bound = s_seats[seated].peer_ok && ae_np_lan_same_addr(s_seats[seated].peer, from);
        if (!bound && j.token != s_seats[seated].token) {
            ++s_dropped_seat_joins;
            return;
        }
        admitted = true;
    } else if (guest_seat && !j.token.empty() && j.token == s_seats[seated].token) {
        // The token's return proves that it arrived, so SEAT is not sent any more and the stricter
        // branch above applies from the next JOIN.
        s_seats[seated].token_shown = true;
        admitted = true;
    }
    if (!admitted && !password_ok(room, j, id, seated, from)) {
        ++s_refused_joins;
        ae_np_lan_udp_sendto(from, "KVEL1 ERR\nbad_password\n");
        return;
    }
    // Without this branch the pulse would reach the seating below, which clears started and closes
    // the window for all guests.
    if (guest_seat && room.started && s_start_window) {
        // A seated guest that missed the START: the order again, the room left as started.
        s_seats[seated].peer = from;
        s_seats[seated].peer_ok = true;
        s_seats[seated].heard_ms = ae_np_lan_now_ms();
        const bool allow = lk().settings.guest_memcard != 0;
        ae_np_lan_udp_sendto(from, ae_np_lan_format_update(3, room, lk().slot_bios, lk().slot_memcard, allow));
        ae_np_lan_udp_sendto(from, ae_np_lan_format_update(4, room, lk().slot_bios, lk().slot_memcard, allow));
        ae_np_lan_udp_sendto(from, ae_np_lan_format_update(5, room, lk().slot_bios, lk().slot_memcard, allow));
        ae_np_lan_udp_sendto(from, s_start_text);
        return;
    }
    const int seat = ae_np_lan_seat_guest(room, id.c_str(), j.name.c_str());
    if (seat < 0) {
        ae_np_lan_udp_sendto(from, "KVEL1 ERR\nfull\n");
        return;
    }
    // A seat new to this id may still have the record of whoever sat there before; it goes before
    // the new address is stored.
    if (seated < 0) forget_seat(seat);
    // A JOIN without a readable card offer clears the seat's old one instead of leaving it to
    // stand.
    lk().slot_memcard[seat] =
        j.version == 3 && j.card_ok ? AeLanSeatMemcard{1, j.has_card, j.share} : AeLanSeatMemcard{};
    if (j.version == 3 && j.has_appendix && j.bios_ok)
        ae_np_lan_store_slot_bios(seat, j.prefer_openbios, j.can_openbios, j.can_scph1001, j.crc);
    else
        lk().slot_bios[seat] = kAeLanClearedBios;
    // An accepted JOIN that gets here takes the room out of its started state, so the earlier
    // order must not be repeated either.
    room.started = false;
    s_start_window = false;
    ae_np_lan_sync_legacy_names(room);
    // On a failed write the sender gets no answer and its address is not recorded; a later JOIN
    // goes through the same steps again.
    if (!ae_np_lan_write_state(room)) return;
    // Recorded before send_updates, which reaches only seats with an address: those updates are
    // the joiner's answer.
    s_seats[seat].peer = from;
    s_seats[seat].peer_ok = true;
    s_seats[seat].heard_ms = ae_np_lan_now_ms();
    send_updates(room);
    if (j.version == 3 && !s_seats[seat].token_shown) send_seat_token(seat, id);
    // Pulses of seated guests pass here too; a seated value below zero marks the newcomer, so each
    // arrival is announced once.
    if (seated < 0 && !room.seat_names[seat].empty()) announce(room.seat_names[seat], "has joined.");
}

// The seat a datagram names may be acted on only from its recorded address.
bool from_seat(int seat, const sockaddr_in &from) {
    // The range test comes before the index, so the -1 of a failed lookup can be passed in.
    return seat >= 0 && seat < AE_LAN_MAX_SEATS && s_seats[seat].peer_ok &&
           ae_np_lan_same_addr(s_seats[seat].peer, from);
}

// Reads id, card flag and share flag. Offers live in the link and not in the room file, so nothing
// is written; the UPDATE that follows also shows the sender that its offer got through.
void host_memcard(const char *text, size_t len, const sockaddr_in &from) {
    // The caller has matched the header with its newline, so memchr finds one and the + 1 is
    // valid.
    const char *body = (const char *)std::memchr(text, '\n', len) + 1;
    const char *end = text + len;
    std::string l[3];
    for (int k = 0; k < 3; ++k) {
        const char *nl = (const char *)std::memchr(body, '\n', (size_t)(end - body));
        if (!nl && k < 2) return;
        l[k].assign(body, nl ? (size_t)(nl - body) : (size_t)(end - body));
        body = nl ? nl + 1 : end;
    }
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room) || l[0].empty()) return;
    const int seat = ae_np_lan_find_slot_by_id(room, l[0].c_str());
    if (seat < 0 || seat == room.host_seat || !from_seat(seat, from)) return;
    // "1" and "10" are true, "0" and "00" false. It is applied only after both lines have passed
    // the digit test below.
    const auto flag = [](const std::string &s) { return !s.empty() && s.find_first_not_of('0') != std::string::npos; };
    for (const std::string *s : {&l[1], &l[2]})
        if (s->empty() || s->find_first_not_of("0123456789") != std::string::npos) return;
    lk().slot_memcard[seat] = {1, flag(l[1]) ? 1 : 0, flag(l[2]) ? 1 : 0};
    send_updates(room);
}

// The newer LEAVE names an id, the older a player name. An empty line picks the first occupied
// guest seat, whose address then still has to match the sender's.
void host_leave(const char *text, size_t len, const sockaddr_in &from, bool by_id) {
    const char *body = (const char *)std::memchr(text, '\n', len) + 1;
    const char *nl = (const char *)std::memchr(body, '\n', (size_t)(text + len - body));
    const std::string who(body, nl ? (size_t)(nl - body) : (size_t)(text + len - body));
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    int seat = -1;
    if (by_id && !who.empty()) {
        seat = ae_np_lan_find_slot_by_id(room, who.c_str());
        if (seat == room.host_seat) seat = -1;
    } else if (!who.empty()) {
        seat = ae_np_lan_find_guest_slot_by_name(room, who.c_str());
    } else {
        for (int i = 0; i < room.seat_count && seat < 0; ++i)
            if (i != room.host_seat && !room.seat_names[i].empty()) seat = i;
    }
    // Names and ids reach every guest in the UPDATEs, so knowing one is not enough to empty a
    // seat.
    if (seat >= 0 && !from_seat(seat, from)) return;
    std::string name;
    if (seat >= 0) {
        name = room.seat_names[seat];
        room.seat_names[seat].clear();
        room.seat_ids[seat].clear();
        ae_np_lan_clear_slot(seat);
    }
    room.started = false;
    s_start_window = false;
    ae_np_lan_sync_legacy_names(room);
    if (!ae_np_lan_write_state(room)) return;
    // After the write, so that a failure keeps the address, and before the updates, so that the
    // leaver gets none.
    if (seat >= 0) forget_seat(seat);
    send_updates(room);
    if (!name.empty()) announce(name, "has left.");
}

// Closes the window after 2000 ms, or sooner when each seat in s_start_seats has been quiet for
// 600 ms. One seat that still pulses, or has no address yet, keeps it open.
void host_start_window_tick() {
    if (!s_start_window) return;
    const uint32_t now = ae_np_lan_now_ms();
    if (now - s_start_ms >= kStartWindowMs) {
        s_start_window = false;
        return;
    }
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) {
        const HostSeat &s = s_seats[i];
        if (!(s_start_seats >> i & 1u)) continue;
        // A guest seated through the room file whose pulse has not come yet still may.
        if (!s.peer_ok) return;
        // The shorter of the times since the guest was heard and since the START, so silence
        // before the order does not count: heard 900 ms ago with the order 200 ms old gives 200,
        // and the window stays open.
        const uint32_t since = now - s.heard_ms < now - s_start_ms ? now - s.heard_ms : now - s_start_ms;
        if (since < kStartSilenceMs) return;
    }
    s_start_window = false;
}

}  // namespace

// The sender's seat is marked as heard before its message is looked at, whatever that holds. The
// prefix alone then picks the handler, and text that matches none is ignored.
void ae_np_lan_host_datagram(const char *text, size_t len, const sockaddr_in &from) {
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i)
        if (s_seats[i].peer_ok && ae_np_lan_same_addr(s_seats[i].peer, from)) s_seats[i].heard_ms = ae_np_lan_now_ms();
    if (ae_np_lan_starts(text, len, "KVEL1 PING")) host_ping(from);
    else if (ae_np_lan_starts(text, len, "KVEL1 BROWSE")) host_browse(from);
    else if (ae_np_lan_starts(text, len, "KVEL3 JOIN\n") || ae_np_lan_starts(text, len, "KVEL1 JOIN\n"))
        host_join(text, len, from);
    else if (ae_np_lan_starts(text, len, "KVEL5 MEMCARD\n")) host_memcard(text, len, from);
    else if (ae_np_lan_starts(text, len, "KVEL5 CHATREQ\n")) ae_np_lan_chat_host_request(text, len, from);
    else if (ae_np_lan_starts(text, len, "KVEL5 SEATMOVE\n")) ae_np_lan_swap_host_seatmove(text, len, from);
    else if (ae_np_lan_starts(text, len, "KVEL5 SWAPANS\n")) ae_np_lan_swap_host_answer(text, len, from);
    else if (ae_np_lan_starts(text, len, "KVEL3 LEAVE\n")) host_leave(text, len, from, true);
    else if (ae_np_lan_starts(text, len, "KVEL1 LEAVE\n")) host_leave(text, len, from, false);
}

// One turn of the host's upkeep, led by the room file: port, seats and started flag are read from
// it each time. False when it cannot be read or no socket can be opened.
bool ae_np_lan_host_pass(void) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return false;
    const int port = ae_np_lan_endpoint_port(room.endpoint);
    if (!znet_os_socket_valid(lk().udp) && !ae_np_lan_udp_ensure(true, port)) return false;
    // A seat emptied in the file (a same-machine guest that left) keeps no address here.
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i)
        if (s_seats[i].peer_ok && (i >= room.seat_count || (room.seat_names[i].empty() && room.seat_ids[i].empty()))) {
            // Otherwise updates would go on to the old address, and the seat's next guest could be
            // held to the old token.
            forget_seat(i);
            ae_np_lan_clear_slot(i);
        }
    host_start_window_tick();
    const uint32_t now = ae_np_lan_now_ms();
    // The flag lets the first beacon out at once, whatever the clock reads. Later ones are 2000 ms
    // or more apart, and a started room sends none.
    if (!room.started && (!s_beacon_sent || now - g_lnch_lan_beacon_announce_ms > kBeaconPeriodMs - 1)) {
        s_beacon_sent = true;
        g_lnch_lan_beacon_announce_ms = now;
        // Without this option the system refuses a send to the broadcast address.
        znet_os_setsockopt_broadcast(lk().udp, 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        to.sin_port = htons((uint16_t)port);
        if (s_beacon_override) to = s_beacon_to;
        char beacon[768];
        const int len = ae_np_lan_format_beacon(beacon, room, lk().settings);
        ae_np_lan_udp_sendto(to, std::string(beacon, (size_t)len));
    }
    return true;
}

// Opens a room with this player in seat 0, ending an earlier guest role first. -4 when the socket
// cannot be had or the file cannot be written, with the socket closed again.
int ae_np_lan_host_open(const AeLanHostOpen &open) {
    ae_np_lan_udp_close();
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    lk().joined = false;
    lk().display_name = open.display_name;
    AeLanLobbyState room;
    lk().my_slot = 0;
    room.room_name = open.room_name.empty() ? "LAN Lobby" : open.room_name;
    room.game_name = open.game_name.empty() ? "PSX" : open.game_name;
    room.endpoint = open.endpoint.empty() ? "0.0.0.0:7777" : open.endpoint;
    room.host_name = open.display_name.empty() ? "Host" : open.display_name;
    // Only the digest goes into the file; network joins and same-machine joins are both checked
    // against it.
    room.password = ae_np_lan_password_digest(open.password);
    room.seat_names[0] = room.host_name;
    room.seat_ids[0] = ae_np_lan_local_player_id();
    const int port = ae_np_lan_endpoint_port(room.endpoint);
    // The socket comes first, so a port that cannot be had leaves no new room file behind.
    if (!ae_np_lan_udp_ensure(true, port) || !ae_np_lan_write_state(room)) {
        ae_np_lan_udp_close();
        return -4;
    }
    // Drops the addresses, tokens and nonces of an earlier room but keeps the counters. It clears
    // the seats' offers as well, so the host's own BIOS offer has to be synced after it.
    ae_np_lan_host_forget(false);
    ae_np_lan_swap_reset();
    ae_np_lan_set_hosting(true);
    lk().endpoint = room.endpoint;
    ae_np_lan_sync_local_slot_bios(room.host_seat);
    // Each atexit registration adds another call at exit, so a second room must not register
    // again.
    if (!s_atexit_registered) {
        s_atexit_registered = true;
        std::atexit(ae_np_lan_atexit_cleanup);
    }
    return 0;
}

// Needs a hosted room with two occupied seats, the host's included. Fills in the order's session
// id and settings before sending it; -1 means that no START went out.
int ae_np_lan_host_start(AeLanStartOrder *order) {
    if (!ae_np_lan_hosting()) return -1;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return -1;
    int occupied = 0;
    for (int i = 0; i < room.seat_count; ++i) occupied += !room.seat_names[i].empty();
    if (occupied < 2) return -1;
    room.started = true;
    // Skips 0, which a guest reads as no id given: after 0xFFFFFFFF comes 1.
    room.session_id = room.session_id == 0xFFFFFFFFu ? 1u : room.session_id + 1;
    // Written before anything is sent, because a same-machine guest reads the room from the file
    // when the START arrives.
    if (!ae_np_lan_write_state(room)) return -1;
    order->session_id = room.session_id;
    order->settings = lk().settings;
    send_updates(room);
    // Kept as text, so a repeat in the window is the same order byte for byte.
    s_start_text = ae_np_lan_format_start(*order, lk().settings.content_negotiation != 0);
    for (const HostSeat &s : s_seats)
        if (s.peer_ok) ae_np_lan_udp_sendto(s.peer, s_start_text);
    // Taken from the room's seats and not from the known addresses, so a guest that has not pulsed
    // yet is waited for too.
    s_start_seats = 0;
    for (int i = 0; i < room.seat_count && i < AE_LAN_MAX_SEATS; ++i)
        if (i != room.host_seat && !room.seat_names[i].empty()) s_start_seats |= 1u << i;
    s_start_window = true;
    s_start_ms = ae_np_lan_now_ms();
    return 0;
}

// Runs the tick first, so a window whose time ran out since the last pass is not reported as open.
bool ae_np_lan_host_start_window_open(void) {
    host_start_window_tick();
    return s_start_window;
}

// A same-machine guest that misses its KICK still finds the file gone at its next check.
void ae_np_lan_host_close_room(void) {
    for (const HostSeat &s : s_seats)
        if (s.peer_ok) ae_np_lan_udp_sendto(s.peer, "KVEL1 KICK\n");
    ::remove(ae_np_lan_file().c_str());
}

// Tokens stay: a guest that has shown its own is let in by it from a new address, which is then
// recorded.
void ae_np_lan_host_forget_peers(void) {
    for (HostSeat &s : s_seats) s.peer_ok = false;
}

// Clearing the beacon flag makes the next room announce itself on its first pass. The counters go
// only on request, so they can add up over several rooms.
void ae_np_lan_host_forget(bool counters) {
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) {
        s_seats[i] = HostSeat{};
        ae_np_lan_clear_slot(i);
    }
    for (Nonce &n : s_nonces) n = Nonce{};
    s_start_window = false;
    s_beacon_sent = false;
    if (!counters) return;
    s_dropped_seat_joins = 0;
    s_refused_joins = 0;
}

uint64_t ae_np_lan_dropped_seat_joins(void) { return s_dropped_seat_joins; }
uint64_t ae_np_lan_refused_joins(void) { return s_refused_joins; }

// Null goes back to the broadcast address.
void ae_np_lan_set_beacon_addr_for_test(const sockaddr_in *to) {
    s_beacon_override = to != nullptr;
    if (to) s_beacon_to = *to;
}

bool ae_np_lan_host_from_seat(int seat, const sockaddr_in &from) { return from_seat(seat, from); }

// False when the seat has no recorded address, as with a same-machine guest before its first
// pulse.
bool ae_np_lan_host_send_seat(int seat, const std::string &text) {
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || !s_seats[seat].peer_ok) return false;
    ae_np_lan_udp_sendto(s_seats[seat].peer, text);
    return true;
}

void ae_np_lan_host_send_all(const std::string &text) {
    for (const HostSeat &s : s_seats)
        if (s.peer_ok) ae_np_lan_udp_sendto(s.peer, text);
}

// Address, token and last-heard time move with the guest. The same seats have to change places in
// the room file, or a JOIN is checked against the other guest's token.
void ae_np_lan_host_swap_seat_records(int a, int b) { std::swap(s_seats[a], s_seats[b]); }

void ae_np_lan_send_update_to_peers(const AeLanLobbyState &room) { send_updates(room); }

// -1 for the host's own seat, an empty or missing one, or a failed write. The guest is told only
// after the file has let go of its seat.
int ae_np_lan_host_kick(int seat) {
    AeLanLobbyState room;
    if (!ae_np_lan_hosting() || !ae_np_lan_read_state(&room) || seat < 0 || seat >= room.seat_count ||
        seat == room.host_seat || room.seat_names[seat].empty())
        return -1;
    const std::string name = room.seat_names[seat];
    room.seat_names[seat].clear();
    room.seat_ids[seat].clear();
    if (seat < AE_LAN_MAX_SEATS) ae_np_lan_clear_slot(seat);
    room.started = false;
    s_start_window = false;
    ae_np_lan_sync_legacy_names(room);
    if (!ae_np_lan_write_state(room)) return -1;
    if (seat < AE_LAN_MAX_SEATS) {
        // Needs the address that forget_seat drops next; once that is gone, the updates below pass
        // the kicked guest by.
        if (s_seats[seat].peer_ok) ae_np_lan_udp_sendto(s_seats[seat].peer, "KVEL1 KICK\n");
        forget_seat(seat);
    }
    send_updates(room);
    announce(name, "was kicked.");
    return 0;
}
