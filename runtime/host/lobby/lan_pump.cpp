// The LAN lobby's engine: the host announces its room, answers probes, admits and seats guests
// and keeps every guest's copy of the room current; a remote guest keeps its seat alive with
// JOIN pulses and applies what its host sends. Also the roles' entry and exit, and the start.
//
// Call flow: ae_np_lan_udp_pump -> host_pass | guest_pass -> receive loop -> host_* / guest_*
// handlers; the host's changes end in send_updates (MODS, UPDATE 3, 4, 5 to every known guest).
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_time.h"
#include "lan_lobby.h"
#include "psx_lobby.h"
#include "znet_platform.h"

namespace {

// All periods are in milliseconds of now_ms().
constexpr uint32_t kBeaconPeriodMs = 2000;
constexpr uint32_t kPulsePeriodMs = 400;
constexpr uint32_t kNonceLifeMs = 10000;
constexpr uint32_t kStartWindowMs = 2000;   // a started host still answers pulses this long
constexpr uint32_t kStartSilenceMs = 600;   // ... unless every guest has been quiet this long
constexpr uint32_t kProbeWaitMs = 750;
constexpr uint32_t kAnswerWaitMs = 1000;
constexpr uint32_t kPollMs = 5;
// Size of the ring of PONG nonces; one more PING than this overwrites the oldest.
constexpr int kNonces = 32;

// One challenge handed out in a PONG. host_ping fills it and proof_matches marks it as used.
struct Nonce {
    std::string hex;       // empty: free
    uint32_t issued_ms;
    std::string used_by;   // the id whose proof took it
};

// What the host knows of a guest beyond the room file. While peer_ok is false the peer address
// means nothing and nothing is sent to the seat.
struct HostSeat {
    sockaddr_in peer;
    bool peer_ok;
    std::string token;     // sent to the guest at admission
    bool token_shown;      // the guest has sent it back
    uint32_t heard_ms;
};

// The one lobby socket, shared by whichever role is active.
ZNetSocket g_lnch_lan_udp = ZNET_INVALID_SOCKET;
bool g_lnch_joined_lan = false;
std::string g_lnch_lan_endpoint;
// The local player's seat, -1 when it has none.
int g_lnch_lan_my_slot = -1;
bool s_beacon_sent = false;
uint32_t g_lnch_lan_beacon_announce_ms = 0;
uint32_t g_lnch_lan_join_pulse_ms = 0;
HostSeat s_seats[AE_LAN_MAX_SEATS];
// Offers by seat. The host fills them from JOIN and MEMCARD datagrams, a guest from the host's
// UPDATE, with its own seat taken from s_offer.
AeLanSeatBios g_lnch_lan_slot_bios[AE_LAN_MAX_SEATS];
AeLanSeatMemcard g_lnch_lan_slot_memcard[AE_LAN_MAX_SEATS];
AeLanMatchSettings s_settings;
AeLanLocalOffer s_offer;
std::string s_display_name;
// Guest: the card-allow flag, the last START, the session the match options belong to, the
// nonce of the host's PONG and the seat token.
int32_t g_lnch_lan_guest_memcard_allow = 0;
AeLanStartOrder s_guest_start;
// Compared with the room's session in guest_start, so match options left from an earlier start do
// not decide the BIOS of a new one.
uint32_t g_lnch_lan_start_plan_session = 0;
std::string s_host_nonce;
std::string s_seat_token;
// A same-machine guest's typed password, for the proof of its pulses (a remote guest keeps it
// in its copy of the room).
std::string s_typed_password;
// Host: the nonces of its PONGs, and the START it repeats while the window is open.
Nonce s_nonces[kNonces];
int s_nonce_next = 0;
bool s_start_window = false;
uint32_t s_start_ms = 0;
uint32_t s_start_seats = 0;   // the guests' seats when the order went, one bit each
std::string s_start_text;
uint64_t s_dropped_seat_joins = 0;
uint64_t s_refused_joins = 0;
uint64_t (*s_clock)(void) = nullptr;
bool s_beacon_override = false;
sockaddr_in s_beacon_to{};
bool s_atexit_registered = false;

constexpr AeLanSeatBios kClearedBios = {0, 1, 1, 0, 0};

// Cut to 32 bits, so it wraps after about 49.7 days. Times are therefore compared by unsigned
// subtraction, which stays right across the wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
uint32_t now_ms() { return (uint32_t)(s_clock ? s_clock() : psx_host_mono_ms()); }

bool same_addr(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The length test comes first, so a datagram shorter than the prefix is never read past its end.
bool starts(const char *text, size_t len, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(text, prefix, n) == 0;
}

bool tracing() {
    const char *v = std::getenv("PSX_NET_LOBBY_TRACE");
    return v && *v;
}

// Only the first line is traced: no password, proof, token or chat text reaches the trace.
void trace(const char *what, const char *text, size_t len, const sockaddr_in &peer) {
    if (!tracing()) return;
    const char *nl = (const char *)std::memchr(text, '\n', len);
    const int first = (int)(nl ? (size_t)(nl - text) : len);
    std::fprintf(stderr, "LAN trace: %s %.*s %s %08x:%u\n", what, first, text, what[0] == 's' ? "to" : "from",
                 (unsigned)ntohl(peer.sin_addr.s_addr), (unsigned)ntohs(peer.sin_port));
}

// Two characters per byte, at most 32 bytes. Nonces and tokens use 16 bytes, and the 32 lowercase
// digits are exactly what guests check for.
std::string random_hex(size_t bytes) {
    uint8_t raw[32] = {};
    if (bytes > sizeof raw) bytes = sizeof raw;
    if (znet_os_random_bytes(raw, bytes) != 0) {
        uint64_t x = (uint64_t)now_ms() ^ ((uint64_t)(uintptr_t)&s_nonces << 20);
        for (size_t i = 0; i < bytes; ++i) raw[i] = (uint8_t)((x = x * 6364136223846793005ull + 1) >> 56);
    }
    std::string hex;
    char two[3];
    for (size_t i = 0; i < bytes; ++i) std::snprintf(two, sizeof two, "%02x", raw[i]), hex += two;
    return hex;
}

// An open socket is kept whatever its role or port, so a change of role has to call udp_close()
// first. The host binds the room's port; a guest stays unbound and the system picks a port at the
// first send.
bool udp_ensure(bool host, int port) {
    znet_os_startup();
    if (znet_os_socket_valid(g_lnch_lan_udp)) return true;
    ZNetSocket s = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(s)) return false;
    // Needed by receive_loop, which reads until the socket reports that it would block.
    bool ok = znet_os_set_nonblocking(s) == 0;
    if (ok && host) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons((uint16_t)port);
        ok = znet_os_bind(s, &any) == 0;
    }
    if (!ok) {
        znet_os_socket_destroy(&s);
        return false;
    }
    g_lnch_lan_udp = s;
    return true;
}

// Without an open socket the text is dropped silently; datagrams may be lost anyway, and the
// protocol repeats what matters.
void udp_sendto(const sockaddr_in &to, const std::string &text) {
    trace("send", text.data(), text.size(), to);
    if (znet_os_socket_valid(g_lnch_lan_udp)) znet_os_sendto(g_lnch_lan_udp, text.data(), (int32_t)text.size(), &to);
}

void udp_close() {
    if (tracing())
        std::fprintf(stderr, "LAN trace: close socket (host=%d guest=%d)\n", ae_np_lan_hosting() ? 1 : 0,
                     g_lnch_joined_lan ? 1 : 0);
    znet_os_socket_destroy(&g_lnch_lan_udp);
    // Seats lose their address but keep their token; forget_seat drops both.
    for (HostSeat &s : s_seats) s.peer_ok = false;
}

// Resets a seat's offers only. Address and token are forget_seat's part, and a seat that empties
// needs both calls.
void clear_slot(int seat) {
    g_lnch_lan_slot_bios[seat] = kClearedBios;
    g_lnch_lan_slot_memcard[seat] = AeLanSeatMemcard{};
}

// Stores a guest's offer. Without scph1001 the seat counts as able to use openbios whatever it
// claimed, and a checksum is kept only along with scph1001.
void store_slot_bios(int seat, bool prefer_openbios, bool can_openbios, bool can_scph1001, uint32_t crc) {
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS) return;
    AeLanSeatBios &b = g_lnch_lan_slot_bios[seat];
    b.present = 1;
    b.prefer_openbios = prefer_openbios;
    b.can_openbios = can_scph1001 ? can_openbios : 1;
    b.can_scph1001 = can_scph1001;
    b.retail_crc = can_scph1001 ? crc : 0;
}

// The same for the local player from s_offer. Until a BIOS offer has been set the entry stays as
// it is.
void sync_local_slot_bios(int seat) {
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || !s_offer.bios_present) return;
    AeLanSeatBios &b = g_lnch_lan_slot_bios[seat];
    b.present = 1;
    b.prefer_openbios = s_offer.prefer_openbios ? 1 : 0;
    b.can_openbios = s_offer.can_openbios ? 1 : 0;
    b.can_scph1001 = s_offer.can_scph1001 ? 1 : 0;
    b.retail_crc = s_offer.can_scph1001 ? s_offer.retail_crc : 0;
    if (!b.can_openbios && !b.can_scph1001) b.can_openbios = 1;
}

void sync_local_slot_memcard(int seat) {
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || !s_offer.card_present) return;
    g_lnch_lan_slot_memcard[seat] = {1, s_offer.has_card ? 1 : 0, s_offer.share ? 1 : 0};
}

// Brings every guest with a known address up to date. Each text is built once and sent to all. The
// match options go first, then the room in three versions, so a guest can use whichever it reads.
void send_updates(const AeLanLobbyState &in) {
    AeLanLobbyState room = in;
    ae_np_lan_sync_legacy_names(room);
    // The host sends itself no JOIN, so its own BIOS entry is refreshed here before it is written
    // out.
    if (ae_np_lan_hosting()) sync_local_slot_bios(room.host_seat);
    const bool allow = s_settings.guest_memcard != 0;
    const std::string v3 = ae_np_lan_format_update(3, room, g_lnch_lan_slot_bios, g_lnch_lan_slot_memcard, allow);
    const std::string v4 = ae_np_lan_format_update(4, room, g_lnch_lan_slot_bios, g_lnch_lan_slot_memcard, allow);
    const std::string v5 = ae_np_lan_format_update(5, room, g_lnch_lan_slot_bios, g_lnch_lan_slot_memcard, allow);
    const std::string mods = room.match_caps_json.empty() ? std::string() : ae_np_lan_format_mods(room);
    for (const HostSeat &s : s_seats) {
        if (!s.peer_ok) continue;
        if (!mods.empty()) udp_sendto(s.peer, mods);
        udp_sendto(s.peer, v3);
        udp_sendto(s.peer, v4);
        udp_sendto(s.peer, v5);
    }
}

void announce(const std::string &name, const char *what) {
    std::string text = name + " " + what;
    // Limits name and phrase together to 223 bytes, which may cut a long name's phrase short.
    if (text.size() > 223) text.resize(223);
    const std::string chat = "KVEL5 CHAT\n\n\n" + text + "\n";
    for (const HostSeat &s : s_seats)
        if (s.peer_ok) udp_sendto(s.peer, chat);
}

// Needed before another player gets the seat: host_join would otherwise hold the newcomer to the
// old guest's token and drop its datagrams.
void forget_seat(int seat) {
    s_seats[seat].peer_ok = false;
    s_seats[seat].token.clear();
    s_seats[seat].token_shown = false;
}

// ---- Host ----

void host_ping(const sockaddr_in &from) {
    // Slots are taken in turn, so the 33rd PING replaces the first nonce even if that one is
    // younger than ten seconds.
    Nonce &n = s_nonces[s_nonce_next];
    s_nonce_next = (s_nonce_next + 1) % kNonces;
    n.hex = random_hex(16);
    n.issued_ms = now_ms();
    n.used_by.clear();
    // Probers that know only "KVEL1 PONG" compare nothing after it.
    udp_sendto(from, "KVEL1 PONG\nnonce:" + n.hex + "\n");
}

void host_browse(const sockaddr_in &from) {
    AeLanLobbyState room;
    // A started room does not answer, so it drops out of other players' searches.
    if (!ae_np_read_lan_state(&room) || room.started) return;
    char beacon[768];
    const int len = ae_np_lan_format_beacon(beacon, room, s_settings);
    udp_sendto(from, std::string(beacon, (size_t)len));
}

// A proof over a nonce this host issued in the last 10 s, taken once; the same seat may show it
// again from its own address until its token comes back.
bool proof_matches(const std::string &digest, const AeLanJoin &j, const std::string &id, int seat,
                   const sockaddr_in &from) {
    const uint32_t now = now_ms();
    for (Nonce &n : s_nonces) {
        // Age is tested again on every use. A guest repeats the same proof with each pulse, so its
        // token must have come back before the nonce expires.
        if (n.hex.empty() || now - n.issued_ms > kNonceLifeMs) continue;
        if (ae_np_lan_join_proof(digest, n.hex, id) != j.password_line) continue;
        // First use binds the nonce to this id. A repeat has to pass the address test below.
        if (n.used_by.empty()) {
            n.used_by = id;
            return true;
        }
        return n.used_by == id && seat >= 0 && s_seats[seat].peer_ok && same_addr(s_seats[seat].peer, from);
    }
    return false;
}

bool password_ok(const AeLanLobbyState &room, const AeLanJoin &j, const std::string &id, int seat,
                 const sockaddr_in &from) {
    if (!room.password.empty() && j.version == 3 && j.password_line.compare(0, 5, "hmac:") == 0 &&
        proof_matches(room.password, j, id, seat, from))
        return true;
    // The plain form: the line is digested and compared with the stored digest. A proof that did
    // not match also ends here and is treated like typed text.
    return ae_np_lan_password_digest(j.password_line) == room.password;
}

// Creates the token once and sends the same one again until it comes back, so a lost datagram does
// no harm. The seat's peer must be recorded first.
void send_seat_token(int seat, const std::string &id) {
    HostSeat &s = s_seats[seat];
    if (s.token.empty()) s.token = random_hex(16);
    udp_sendto(s.peer, "KVEL7 SEAT\n" + id + "\n" + s.token + "\n");
}

// Serves both a first JOIN and every later pulse. The order is: find the seat by id, let the
// seat's address or token stand for the password, repeat a running START, and otherwise seat the
// guest, write the file and send the room to all.
void host_join(const char *text, size_t len, const sockaddr_in &from) {
    AeLanJoin j;
    if (ae_np_lan_parse_join(text, len, &j) != 0) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const std::string id = j.version == 3 ? j.id : ae_np_lan_legacy_id(from);
    const int seated = ae_np_lan_find_slot_by_id(room, id.c_str());
    // The host's own seat is left out, so a JOIN that names the host's id does not count as a
    // seated guest.
    const bool guest_seat = seated >= 0 && seated != room.host_seat;
    bool admitted = false;   // a seat's own address or token stands in for the password
    // Once the token has come back, the seat answers only to its recorded address or to that
    // token. Other datagrams naming the id are counted and dropped without an answer.
    if (guest_seat && s_seats[seated].token_shown) {
        const bool bound = s_seats[seated].peer_ok && same_addr(s_seats[seated].peer, from);
        if (!bound && j.token != s_seats[seated].token) {
            ++s_dropped_seat_joins;
            return;
        }
        admitted = true;
    } else if (guest_seat && !j.token.empty() && j.token == s_seats[seated].token) {
        // First return of the token. From now on pulses need no password, and send_seat_token is
        // not called for this seat again.
        s_seats[seated].token_shown = true;
        admitted = true;
    }
    if (!admitted && !password_ok(room, j, id, seated, from)) {
        ++s_refused_joins;
        udp_sendto(from, "KVEL1 ERR\nbad_password\n");
        return;
    }
    // This has to come before the seating below, which sets started to false: a guest's ordinary
    // pulse arriving just after the START would otherwise reopen the room.
    if (guest_seat && room.started && s_start_window) {
        // A seated guest that missed the START: the order again, the room left as started.
        s_seats[seated].peer = from;
        s_seats[seated].peer_ok = true;
        s_seats[seated].heard_ms = now_ms();
        const bool allow = s_settings.guest_memcard != 0;
        udp_sendto(from, ae_np_lan_format_update(3, room, g_lnch_lan_slot_bios, g_lnch_lan_slot_memcard, allow));
        udp_sendto(from, ae_np_lan_format_update(4, room, g_lnch_lan_slot_bios, g_lnch_lan_slot_memcard, allow));
        udp_sendto(from, ae_np_lan_format_update(5, room, g_lnch_lan_slot_bios, g_lnch_lan_slot_memcard, allow));
        udp_sendto(from, s_start_text);
        return;
    }
    // Changes only the local room; the file follows further down. A negative seat means there was
    // no place.
    const int seat = ae_np_lan_seat_guest(room, id.c_str(), j.name.c_str());
    if (seat < 0) {
        udp_sendto(from, "KVEL1 ERR\nfull\n");
        return;
    }
    // A newly given seat may still carry the previous guest's address and token.
    if (seated < 0) forget_seat(seat);
    // The offers are replaced on every pulse, so a changed card or BIOS choice reaches the host
    // without a separate message.
    g_lnch_lan_slot_memcard[seat] =
        j.version == 3 && j.card_ok ? AeLanSeatMemcard{1, j.has_card, j.share} : AeLanSeatMemcard{};
    if (j.version == 3 && j.has_appendix && j.bios_ok)
        store_slot_bios(seat, j.prefer_openbios, j.can_openbios, j.can_scph1001, j.crc);
    else
        g_lnch_lan_slot_bios[seat] = kClearedBios;
    // Outside the start window a valid JOIN puts the room back into its waiting state.
    room.started = false;
    s_start_window = false;
    ae_np_lan_sync_legacy_names(room);
    // The file comes first: if it cannot be written, no address is recorded and no guest is told
    // of a change.
    if (!ae_np_write_lan_state(room)) return;
    s_seats[seat].peer = from;
    s_seats[seat].peer_ok = true;
    s_seats[seat].heard_ms = now_ms();
    send_updates(room);
    // Sent with each pulse until the guest has shown it. Version 1 guests cannot return a token
    // and get none.
    if (j.version == 3 && !s_seats[seat].token_shown) send_seat_token(seat, id);
    // seated was taken before the guest got its seat, so only a new arrival is announced and not
    // each pulse.
    if (seated < 0 && !room.seat_names[seat].empty()) announce(room.seat_names[seat], "has joined.");
}

// The seat a datagram names may be acted on only from its recorded address.
bool from_seat(int seat, const sockaddr_in &from) {
    return seat >= 0 && seat < AE_LAN_MAX_SEATS && s_seats[seat].peer_ok && same_addr(s_seats[seat].peer, from);
}

// Body lines are id, has card and shares card; the last may end the text without a "\n". Accepted
// only for a guest seat and from that seat's address, then passed on to all guests.
void host_memcard(const char *text, size_t len, const sockaddr_in &from) {
    // The caller matched a prefix that ends in "\n", so memchr finds one here.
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
    if (!ae_np_read_lan_state(&room) || l[0].empty()) return;
    const int seat = ae_np_lan_find_slot_by_id(room, l[0].c_str());
    if (seat < 0 || seat == room.host_seat || !from_seat(seat, from)) return;
    // True if any digit is not 0, without converting: "00" is false, "10" is true, and length does
    // not matter.
    const auto flag = [](const std::string &s) { return !s.empty() && s.find_first_not_of('0') != std::string::npos; };
    for (const std::string *s : {&l[1], &l[2]})
        if (s->empty() || s->find_first_not_of("0123456789") != std::string::npos) return;
    g_lnch_lan_slot_memcard[seat] = {1, flag(l[1]) ? 1 : 0, flag(l[2]) ? 1 : 0};
    send_updates(room);
}

// Version 3 names the leaver by id, version 1 by player name.
void host_leave(const char *text, size_t len, const sockaddr_in &from, bool by_id) {
    const char *body = (const char *)std::memchr(text, '\n', len) + 1;
    const char *nl = (const char *)std::memchr(body, '\n', (size_t)(text + len - body));
    const std::string who(body, nl ? (size_t)(nl - body) : (size_t)(text + len - body));
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    int seat = -1;
    if (by_id && !who.empty()) {
        seat = ae_np_lan_find_slot_by_id(room, who.c_str());
        if (seat == room.host_seat) seat = -1;
    } else if (!who.empty()) {
        seat = ae_np_lan_find_guest_slot_by_name(room, who.c_str());
    } else {
        // A blank line names nobody, so the first occupied guest seat is tried; the address test
        // below then decides whether the sender holds it.
        for (int i = 0; i < room.seat_count && seat < 0; ++i)
            if (i != room.host_seat && !room.seat_names[i].empty()) seat = i;
    }
    // Only the address recorded for the seat may empty it.
    if (seat >= 0 && !from_seat(seat, from)) return;
    std::string name;
    if (seat >= 0) {
        name = room.seat_names[seat];
        room.seat_names[seat].clear();
        room.seat_ids[seat].clear();
        clear_slot(seat);
    }
    room.started = false;
    s_start_window = false;
    ae_np_lan_sync_legacy_names(room);
    if (!ae_np_write_lan_state(room)) return;
    // Done before send_updates, so the leaver gets neither the new room nor the announcement.
    if (seat >= 0) forget_seat(seat);
    send_updates(room);
    if (!name.empty()) announce(name, "has left.");
}

// Dispatch on the first line; unknown texts are ignored. PING and BROWSE are matched without their
// "\n", the others with it, because their handlers read the lines that follow.
void host_datagram(const char *text, size_t len, const sockaddr_in &from) {
    // Any datagram from a seat's address counts as a sign of life, whatever it says.
    // host_start_window_tick measures silence from this.
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i)
        if (s_seats[i].peer_ok && same_addr(s_seats[i].peer, from)) s_seats[i].heard_ms = now_ms();
    if (starts(text, len, "KVEL1 PING")) host_ping(from);
    else if (starts(text, len, "KVEL1 BROWSE")) host_browse(from);
    else if (starts(text, len, "KVEL3 JOIN\n") || starts(text, len, "KVEL1 JOIN\n")) host_join(text, len, from);
    else if (starts(text, len, "KVEL5 MEMCARD\n")) host_memcard(text, len, from);
    else if (starts(text, len, "KVEL3 LEAVE\n")) host_leave(text, len, from, true);
    else if (starts(text, len, "KVEL1 LEAVE\n")) host_leave(text, len, from, false);
}

// Closes the window after 2000 ms, or earlier once every guest present at the start has been quiet
// for 600 ms. An open window makes host_join repeat the START.
void host_start_window_tick() {
    if (!s_start_window) return;
    const uint32_t now = now_ms();
    if (now - s_start_ms >= kStartWindowMs) {
        s_start_window = false;
        return;
    }
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) {
        const HostSeat &s = s_seats[i];
        // Only seats whose bit was set at the start matter; the host and later arrivals do not
        // hold the window open.
        if (!(s_start_seats >> i & 1u)) continue;
        // A guest seated through the room file whose pulse has not come yet still may.
        if (!s.peer_ok) return;
        // Silence counts from the START or the last datagram, whichever is later. Started 700 ms
        // ago and heard 200 ms ago gives 200, so the window stays open; heard 5000 ms ago gives
        // 700 and the seat counts as quiet.
        const uint32_t since = now - s.heard_ms < now - s_start_ms ? now - s.heard_ms : now - s_start_ms;
        if (since < kStartSilenceMs) return;
    }
    s_start_window = false;
}

// The file is read anew on each pass because guests on this machine change it directly. False
// stops the pump before it receives.
bool host_pass() {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return false;
    const int port = ae_np_lan_endpoint_port(room.endpoint);
    if (!znet_os_socket_valid(g_lnch_lan_udp) && !udp_ensure(true, port)) return false;
    // A seat emptied in the file (a same-machine guest that left) keeps no address here.
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i)
        if (s_seats[i].peer_ok && (i >= room.seat_count || (room.seat_names[i].empty() && room.seat_ids[i].empty()))) {
            forget_seat(i);
            clear_slot(i);
        }
    // Runs before this pass's datagrams are read, so a pulse still waiting in the socket is not
    // yet counted.
    host_start_window_tick();
    const uint32_t now = now_ms();
    // The flag makes the first announcement immediate; after that one goes out every 2000 ms, and
    // none while the room is started.
    if (!room.started && (!s_beacon_sent || now - g_lnch_lan_beacon_announce_ms > kBeaconPeriodMs - 1)) {
        s_beacon_sent = true;
        g_lnch_lan_beacon_announce_ms = now;
        // The system refuses to send to a broadcast address unless the socket has this option.
        znet_os_setsockopt_broadcast(g_lnch_lan_udp, 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        // Beacons go to the room's own port number, so a listener has to use the same one to hear
        // them.
        to.sin_port = htons((uint16_t)port);
        if (s_beacon_override) to = s_beacon_to;
        char beacon[768];
        const int len = ae_np_lan_format_beacon(beacon, room, s_settings);
        udp_sendto(to, std::string(beacon, (size_t)len));
    }
    return true;
}

// ---- Guest ----

std::string guest_join_datagram() {
    // A same-machine guest's copy of the room is empty, because its room lives in the file, so the
    // typed password is kept apart.
    const bool same_machine = g_lnch_joined_lan && !ae_np_lan_remote();
    const std::string &password = same_machine ? s_typed_password : ae_np_lan_remote_state().password;
    const char *id = ae_np_lan_local_player_id();
    // Without the host's nonce (a host that knows only the plain form) the text itself goes.
    std::string line3 = password;
    // The key is the digest of the password, the same value the host keeps in its room, so both
    // sides compute the same proof.
    if (!password.empty() && !s_host_nonce.empty())
        line3 = ae_np_lan_join_proof(ae_np_lan_password_digest(password), s_host_nonce, id);
    char buf[448];
    int len = 0;
    ae_np_lan_format_join(buf, &len, id, s_display_name.c_str(), line3.c_str());
    ae_np_append_lan_bios_join(buf, &len, s_offer);
    std::string text(buf, (size_t)len);
    // 7 is the length of "token:" plus the "\n". The token goes last because the reader looks for
    // it only after the appendix, and it is left out if the datagram would reach 448 bytes.
    if (!s_seat_token.empty() && text.size() + 7 + s_seat_token.size() < 448) text += "token:" + s_seat_token + "\n";
    return text;
}

// Ends the guest role without telling the host. When an UPDATE dropped the player, the last room
// stays readable and the seat becomes -1; after a KICK or ERR the room is cleared instead.
void guest_leave_role(bool dropped) {
    g_lnch_joined_lan = false;
    s_typed_password.clear();
    ae_np_lan_set_remote(false);
    g_lnch_lan_endpoint.clear();
    if (dropped) g_lnch_lan_my_slot = -1;
    else ae_np_lan_remote_state() = AeLanLobbyState();
    s_seat_token.clear();
    s_host_nonce.clear();
    udp_close();
}

// Tells the host of a changed card between pulses; host_memcard reads it and answers with an
// UPDATE to all.
void guest_send_memcard_offer() {
    sockaddr_in host{};
    if (!znet_os_socket_valid(g_lnch_lan_udp) || !ae_np_lan_endpoint_addr(g_lnch_lan_endpoint, &host)) return;
    char text[192];
    std::snprintf(text, sizeof text, "KVEL5 MEMCARD\n%s\n%d\n%d\n", ae_np_lan_local_player_id(),
                  s_offer.has_card ? 1 : 0, s_offer.share ? 1 : 0);
    udp_sendto(host, text);
}

// Version 1 UPDATE body: host name, guest name, host-seat flag, started (the last line may end
// the text), for a two-seat room; false for a missing line.
bool parse_kvel1_update(const std::string &body, AeLanLobbyState *s, std::string *guest_name) {
    std::string l[4];
    size_t p = 0;
    // The record is untouched until all four lines are found. "A\nB\n1\n0" puts the host A in seat
    // 1 and the guest B in seat 0, not started.
    for (int k = 0; k < 4; ++k) {
        const size_t nl = body.find('\n', p);
        if (nl == std::string::npos && k < 3) return false;
        l[k] = body.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        p = nl == std::string::npos ? body.size() : nl + 1;
    }
    s->host_name = l[0];
    s->peer_name = l[1];
    s->host_seat = l[2] == "1" ? 1 : 0;
    s->seat_count = 2;
    s->started = !l[3].empty() && l[3].find_first_not_of('0') != std::string::npos;
    s->seat_names[s->host_seat] = l[0];
    s->seat_names[1 - s->host_seat] = l[1];
    *guest_name = l[1];
    return true;
}

// False when the update dropped the guest.
bool guest_take_room(AeLanLobbyState &room) {
    room.endpoint = g_lnch_lan_endpoint;
    // Stored before the seat is looked up, so a dropped guest still holds the room as the host
    // last described it.
    ae_np_lan_remote_state() = room;
    const int seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
    if (seat < 0) return false;
    g_lnch_lan_my_slot = seat;
    return true;
}

// Applies one UPDATE to the guest's copy. A text that does not parse is ignored and returns true;
// false is kept for a readable room in which this player has no seat.
bool guest_update(const char *text, size_t len) {
    const int version = text[4] - '0';
    // The verb line has the same length in every version, so one offset serves all of them.
    std::string body(text + std::strlen("KVEL5 UPDATE\n"), len - std::strlen("KVEL5 UPDATE\n"));
    // Starts from the current copy because the parsers keep what an UPDATE does not carry.
    AeLanLobbyState room = ae_np_lan_remote_state();
    if (version == 5 || version == 4) {
        AeLanSeatBios bios[8];
        AeLanSeatMemcard cards[8];
        int32_t allow = 0;
        if (version == 5 ? ae_np_lan_parse_kvel5_update(body.c_str(), &room, bios, cards, &allow) != 0
                         : ae_np_lan_parse_kvel4_update(body.c_str(), &room, bios) != 0)
            return true;
        std::memcpy(g_lnch_lan_slot_bios, bios, sizeof bios);
        if (version == 5) {
            std::memcpy(g_lnch_lan_slot_memcard, cards, sizeof cards);
            g_lnch_lan_guest_memcard_allow = allow;
        }
        if (!guest_take_room(room)) return false;
        const int seat = g_lnch_lan_my_slot;
        // Copied by value before the next lines overwrite the entry with the local offer; it shows
        // what the host believed.
        const AeLanSeatMemcard host_view = g_lnch_lan_slot_memcard[seat];
        // The local player's own offer wins over the host's echo of it, which may be older.
        sync_local_slot_bios(seat);
        if (version == 5) {
            sync_local_slot_memcard(seat);
            // Host and guest disagree about the card, so the offer is sent again. Once the host
            // echoes it correctly the repeats end.
            if (s_offer.card_present && (!host_view.present || host_view.has_card != (s_offer.has_card ? 1 : 0) ||
                                         host_view.share != (s_offer.share ? 1 : 0)))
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
        room.endpoint = g_lnch_lan_endpoint;
        ae_np_lan_remote_state() = room;
        const int mine = g_lnch_lan_my_slot;
        // Version 2 has no ids. The known seat is kept as long as somebody's name is in it; only
        // an empty one leads to a search by name.
        if (mine >= 0 && mine < room.seat_count && !room.seat_names[mine].empty()) return true;
        const char *name = s_display_name.empty() ? "Player" : s_display_name.c_str();
        g_lnch_lan_my_slot = ae_np_lan_find_guest_slot_by_name(room, name);
        return g_lnch_lan_my_slot >= 0;
    }
    std::string guest_name;
    // Written straight into the guest's copy; the parser changes nothing unless it succeeds.
    if (!parse_kvel1_update(body, &ae_np_lan_remote_state(), &guest_name)) return true;
    const AeLanLobbyState &s = ae_np_lan_remote_state();
    // With two seats and no ids, the guest name is the only sign that the seat is still this
    // player's.
    if (guest_name != (s_display_name.empty() ? "Player" : s_display_name)) return false;
    g_lnch_lan_my_slot = 1 - s.host_seat;
    return true;
}

// room: the remote guest's copy, or a same-machine guest's reading of the file (which the host
// has written as started).
void guest_start(const char *text, size_t len, AeLanLobbyState &room) {
    // Begins with the previous order, so a START that carries only a session keeps the earlier
    // settings.
    AeLanStartOrder order = s_guest_start;
    bool session_only = false;
    const bool negotiate = s_settings.content_negotiation != 0;
    if (ae_np_lan_parse_start(text, len, negotiate, &order, &session_only) != 0) return;
    if (starts(text, len, "KVEL6 START\n")) {
        // A version 6 START brings the match options with it and so does not depend on an earlier
        // MODS datagram having arrived.
        room.match_caps_json = order.options_json;
        PsxLobbyMatchCaps caps{};
        if (psx_lobby_decode_match_caps(order.options_json.c_str(), &caps)) psx_lobby_set_local_match_caps(&caps);
        g_lnch_lan_start_plan_session = order.session_id;
    }
    room.started = true;
    // Session 0 means the order named none, and the room keeps its own.
    room.session_id = order.session_id ? order.session_id : room.session_id;
    if (!session_only) {
        s_settings.input_delay = order.settings.input_delay;
        s_settings.input_prediction = order.settings.input_prediction;
        s_settings.rollback = order.settings.rollback;
        PsxLobbyMatchCaps caps{};
        // When options came with a START of this same session and name a BIOS, that BIOS and its
        // checksum replace the ones from the order's own lines.
        if (g_lnch_lan_start_plan_session == room.session_id && !room.match_caps_json.empty() &&
            psx_lobby_decode_match_caps(room.match_caps_json.c_str(), &caps) && caps.session_bios[0]) {
            order.bios_token = caps.session_bios;
            order.bios_crc = caps.session_bios_crc;
        }
    }
    // Published last, once complete; ae_np_lan_guest_start_order hands it to the caller.
    s_guest_start = order;
}

// Takes the token only if the datagram names this player's id, both lines are complete, and the
// token is 32 lowercase hex digits. The next pulse carries it, which proves to the host that it
// arrived.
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

// False when the guest left its role (its socket is closed).
bool guest_datagram(const char *text, size_t len) {
    // Options are taken only when content negotiation is on. The session line is skipped, and
    // options that do not decode leave the old ones in place.
    if (s_settings.content_negotiation && starts(text, len, "KVEL6 MODS\n")) {
        const char *body = text + 11;
        const char *nl = (const char *)std::memchr(body, '\n', (size_t)(text + len - body));
        if (!nl) return true;
        const std::string json(nl + 1, (size_t)(text + len - nl - 1));
        PsxLobbyMatchCaps caps{};
        if (psx_lobby_decode_match_caps(json.c_str(), &caps)) {
            ae_np_lan_remote_state().match_caps_json = json;
            psx_lobby_set_local_match_caps(&caps);
        }
        return true;
    }
    if (starts(text, len, "KVEL7 SEAT\n")) guest_seat_token(text, len);
    else if (starts(text, len, "KVEL5 UPDATE\n") || starts(text, len, "KVEL4 UPDATE\n") ||
             starts(text, len, "KVEL3 UPDATE\n") || starts(text, len, "KVEL2 UPDATE\n") ||
             starts(text, len, "KVEL1 UPDATE\n")) {
        if (!guest_update(text, len)) {
            // The host's room no longer holds this player, so the role ends. The false tells
            // receive_loop to stop reading.
            guest_leave_role(true);
            return false;
        }
    } else if (starts(text, len, "KVEL6 START\n") || starts(text, len, "KVEL1 START\n")) {
        guest_start(text, len, ae_np_lan_remote_state());
    } else if (starts(text, len, "KVEL1 KICK\n") || starts(text, len, "KVEL1 ERR\n")) {
        // Kicked or refused: the role ends and the room copy is cleared.
        guest_leave_role(false);
        return false;
    }
    return true;
}

// A guest of a room on this machine empties its seat in the room file itself (by_id_only: only
// a seat holding its id, for a refusal, where a seat found by number or name is another's).
void same_machine_leave(bool by_id_only) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    // Searches by id, then by the remembered seat number, then by name. The host's seat is never
    // emptied here.
    int seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
    if (seat < 0 && !by_id_only && g_lnch_lan_my_slot >= 0 && g_lnch_lan_my_slot < room.seat_count &&
        g_lnch_lan_my_slot != room.host_seat)
        seat = g_lnch_lan_my_slot;
    if (seat < 0 && !by_id_only)
        seat = ae_np_lan_find_guest_slot_by_name(room, s_display_name.empty() ? "Player" : s_display_name.c_str());
    if (seat < 0 || seat == room.host_seat) return;
    room.seat_names[seat].clear();
    room.seat_ids[seat].clear();
    room.started = false;
    ae_np_lan_sync_legacy_names(room);
    // The host sees the empty seat when host_pass next reads the file, and forgets its address
    // then.
    ae_np_write_lan_state(room);
}

// A same-machine guest keeps its room in the file and hears its host only for what the file
// does not carry: the start order, its seat token, the seats' offers, and a kick or refusal.
// False when the guest left its role.
bool same_machine_datagram(const char *text, size_t len) {
    if (starts(text, len, "KVEL7 SEAT\n")) {
        guest_seat_token(text, len);
    } else if (starts(text, len, "KVEL5 UPDATE\n") || starts(text, len, "KVEL4 UPDATE\n")) {
        const std::string body(text + 13, len - 13);
        // Only the offers are wanted. The room parsed along with them is thrown away, because the
        // file is what counts for this guest.
        AeLanLobbyState scratch;
        AeLanSeatBios bios[8];
        AeLanSeatMemcard cards[8];
        int32_t allow = 0;
        if (text[4] == '5' ? ae_np_lan_parse_kvel5_update(body.c_str(), &scratch, bios, cards, &allow) != 0
                           : ae_np_lan_parse_kvel4_update(body.c_str(), &scratch, bios) != 0)
            return true;
        std::memcpy(g_lnch_lan_slot_bios, bios, sizeof bios);
        if (text[4] == '5') std::memcpy(g_lnch_lan_slot_memcard, cards, sizeof cards);
    } else if (starts(text, len, "KVEL6 START\n") || starts(text, len, "KVEL1 START\n")) {
        // A local reading that is not written back; what lasts from guest_start is the order and
        // the settings.
        AeLanLobbyState room;
        ae_np_read_lan_state(&room);
        guest_start(text, len, room);
    } else if (starts(text, len, "KVEL1 KICK\n") || starts(text, len, "KVEL1 ERR\n")) {
        // A kicked seat is already empty in the file; a refused guest empties the seat it took.
        if (text[6] == 'E') same_machine_leave(true);
        // Runs after the file has been changed, because leaving the role clears what the seat
        // search needs.
        guest_leave_role(false);
        return false;
    }
    return true;
}

// Opens the socket if needed and sends a JOIN every 400 ms. The pulses keep the host's record of
// this address current, bring back the seat token, and fetch a START that was lost.
bool guest_pass() {
    if (!znet_os_socket_valid(g_lnch_lan_udp) && !udp_ensure(false, 0)) return false;
    const uint32_t now = now_ms();
    if (now - g_lnch_lan_join_pulse_ms > kPulsePeriodMs - 1) {
        g_lnch_lan_join_pulse_ms = now;
        sockaddr_in host{};
        if (ae_np_lan_endpoint_addr(g_lnch_lan_endpoint, &host)) udp_sendto(host, guest_join_datagram());
    }
    return true;
}

// Hands over datagrams until none is left or a handler ends the role.
void receive_loop() {
    static char buf[AE_LAN_RECV_MAX + 1];
    sockaddr_in from{};
    for (;;) {
        // Checked on every turn because a handler may have closed the socket during the last one.
        if (!znet_os_socket_valid(g_lnch_lan_udp)) return;
        int would_block = 0;
        const int n = znet_os_recvfrom(g_lnch_lan_udp, buf, AE_LAN_RECV_MAX, &from, &would_block);
        if (n < 0) {
            if (would_block) return;
            continue;
        }
        if (!ae_np_lan_receive(buf, (size_t)n, from)) return;
    }
}

// Waits for a datagram from `from` on s into buf (size bytes, text ends with a zero): its length,
// or -1 when none came within wait_ms. The count of polls bounds the wait also on a frozen clock.
int wait_datagram(ZNetSocket s, char *buf, int size, const sockaddr_in &from, uint32_t wait_ms,
                  bool (*wanted)(const char *, size_t)) {
    const uint32_t t0 = now_ms();
    for (uint32_t polls = 0; polls <= wait_ms / kPollMs && now_ms() - t0 <= wait_ms; ++polls) {
        for (;;) {
            sockaddr_in src{};
            int would_block = 0;
            // One byte is held back for the terminating zero written below.
            const int n = znet_os_recvfrom(s, buf, size - 1, &src, &would_block);
            if (n < 0) {
                if (would_block) break;
                continue;
            }
            buf[n] = 0;
            const size_t len = std::strlen(buf);
            trace("receive", buf, len, src);
            if (same_addr(src, from) && wanted(buf, len)) return (int)len;
        }
        psx_host_sleep_ms(kPollMs);
    }
    return -1;
}

bool is_pong(const char *t, size_t n) { return starts(t, n, "KVEL1 PONG"); }
// MODS and versions 4 and 5 are not answers to a first JOIN; any that arrive before the answer are
// skipped, and later ones stay queued for the pump.
bool is_answer(const char *t, size_t n) {
    return starts(t, n, "KVEL1 ERR\n") || starts(t, n, "KVEL3 UPDATE\n") || starts(t, n, "KVEL2 UPDATE\n") ||
           starts(t, n, "KVEL1 UPDATE\n");
}

// Forgets guests, offers, nonces and a running start window, so nothing from one room is valid in
// the next. The cleared beacon flag makes a new room announce itself at once.
void reset_host_tables() {
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) {
        s_seats[i] = HostSeat{};
        clear_slot(i);
    }
    for (Nonce &n : s_nonces) n = Nonce{};
    s_start_window = false;
    s_beacon_sent = false;
}

}  // namespace

// Meant to be called regularly, since beacons, pulses and time limits advance only here. Without a
// role it does nothing.
void ae_np_lan_udp_pump(void) {
    if (ae_np_lan_hosting() ? host_pass() : g_lnch_joined_lan && guest_pass()) receive_loop();
}

// Entry for one datagram. False tells receive_loop to stop: there is no role, or this datagram
// ended it. Oversized texts and strangers' datagrams return true, so reading goes on.
bool ae_np_lan_receive(const char *data, size_t size, const sockaddr_in &from) {
    static char text[AE_LAN_RECV_MAX + 1];
    if (size > AE_LAN_RECV_MAX) return true;
    std::memcpy(text, data, size);
    text[size] = 0;
    const size_t len = std::strlen(text);   // the text ends at its first zero byte
    trace("receive", text, len, from);
    if (ae_np_lan_hosting()) {
        host_datagram(text, len, from);
        return true;
    }
    if (!g_lnch_joined_lan) return false;
    sockaddr_in expected{};
    if (!ae_np_lan_endpoint_addr(g_lnch_lan_endpoint, &expected) || !same_addr(expected, from)) return true;
    return ae_np_lan_remote() ? guest_datagram(text, len) : same_machine_datagram(text, len);
}

int ae_np_lan_host_open(const AeLanHostOpen &open) {
    // Any earlier socket must go first, because udp_ensure would keep it instead of binding the
    // room's port.
    udp_close();
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    g_lnch_joined_lan = false;
    s_display_name = open.display_name;
    AeLanLobbyState room;
    g_lnch_lan_my_slot = 0;
    room.room_name = open.room_name.empty() ? "LAN Lobby" : open.room_name;
    room.game_name = open.game_name.empty() ? "PSX" : open.game_name;
    room.endpoint = open.endpoint.empty() ? "0.0.0.0:7777" : open.endpoint;
    room.host_name = open.display_name.empty() ? "Host" : open.display_name;
    // The room holds the digest and not the typed text; join proofs are keyed with it.
    room.password = ae_np_lan_password_digest(open.password);
    room.seat_names[0] = room.host_name;
    room.seat_ids[0] = ae_np_lan_local_player_id();
    const int port = ae_np_lan_endpoint_port(room.endpoint);
    // Port and file must both succeed before the host role begins. On failure the socket is
    // closed, -4 is returned and the hosting flag is not set here.
    if (!udp_ensure(true, port) || !ae_np_write_lan_state(room)) {
        udp_close();
        return -4;
    }
    reset_host_tables();
    ae_np_lan_set_hosting(true);
    g_lnch_lan_endpoint = room.endpoint;
    sync_local_slot_bios(room.host_seat);
    // The exit handler is registered once per process, however many rooms are opened.
    if (!s_atexit_registered) {
        s_atexit_registered = true;
        std::atexit(ae_np_lan_atexit_cleanup);
    }
    return 0;
}

// Asks whether a host answers at the endpoint, blocking for up to 750 ms: 0 if so, -3 otherwise.
// Uses a socket of its own, so the lobby socket is untouched. A nonce in the answer is kept for
// the JOIN proof.
int ae_np_lan_probe(const std::string &endpoint) {
    sockaddr_in host{};
    if (!ae_np_lan_endpoint_addr(endpoint, &host)) return -3;
    ZNetSocket probe = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(probe) || znet_os_set_nonblocking(probe) != 0) {
        znet_os_socket_destroy(&probe);
        return -3;
    }
    static const char kPing[] = "KVEL1 PING\n";
    trace("send", kPing, sizeof kPing - 1, host);
    znet_os_sendto(probe, kPing, (int32_t)(sizeof kPing - 1), &host);
    char pong[AE_LAN_PONG_MAX + 1];
    const int pong_len = wait_datagram(probe, pong, sizeof pong, host, kProbeWaitMs, is_pong);
    znet_os_socket_destroy(&probe);
    if (pong_len < 0) return -3;
    // A host that sends no nonce must not be answered with one from an earlier host.
    s_host_nonce.clear();
    const char *nonce = std::strstr(pong, "\nnonce:");
    if (nonce) {
        // At most 32 characters are taken; anything shorter or not lowercase hex counts as no
        // nonce.
        const std::string hex(nonce + 7, strnlen(nonce + 7, 32));
        if (hex.size() == 32 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) s_host_nonce = hex;
    }
    return 0;
}

// Joins a room over the network, blocking for the probe and then up to 1000 ms for the answer.
// Returns 0 when seated, -2 for a wrong password, -1 for another refusal or no seat found, and -3
// for a bad endpoint or silence.
int ae_np_lan_guest_join(const std::string &endpoint, const std::string &password, const std::string &display_name) {
    udp_close();
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    s_display_name = display_name;
    s_seat_token.clear();
    s_host_nonce.clear();
    sockaddr_in host{};
    // The probe must come before the JOIN, which needs the nonce from its PONG for the password
    // proof.
    if (!ae_np_lan_endpoint_addr(endpoint, &host) || ae_np_lan_probe(endpoint) != 0) return -3;
    AeLanLobbyState &room = ae_np_lan_remote_state();
    room.room_name = "Direct";
    room.game_name = "PSX";
    room.endpoint = endpoint;
    room.password = password;
    // Shared way out of every failure after the probe, so no half-joined state remains.
    const auto fail = [](int code) {
        udp_close();
        g_lnch_joined_lan = false;
        ae_np_lan_remote_state() = AeLanLobbyState();
        g_lnch_lan_endpoint.clear();
        s_host_nonce.clear();
        return code;
    };
    if (!udp_ensure(false, 0)) return fail(-3);
    udp_sendto(host, guest_join_datagram());
    const uint32_t t0 = now_ms();
    char answer[AE_LAN_ANSWER_MAX + 1];
    for (;;) {
        const uint32_t spent = now_ms() - t0;
        if (spent > kAnswerWaitMs) return fail(-3);
        // Each wait gets only what is left of the 1000 ms, so unreadable answers cannot stretch
        // the total.
        const int n = wait_datagram(g_lnch_lan_udp, answer, sizeof answer, host, kAnswerWaitMs - spent, is_answer);
        if (n < 0) return fail(-3);
        if (starts(answer, (size_t)n, "KVEL1 ERR\n"))
            return fail(std::strncmp(answer + 10, "bad_password", 12) == 0 ? -2 : -1);
        // Parsed beside the real copy, so a text that fails halfway leaves room as it was for the
        // next answer.
        AeLanLobbyState parsed = room;
        int seat = -1;
        if (starts(answer, (size_t)n, "KVEL3 UPDATE\n")) {
            if (ae_np_lan_parse_kvel3_update(answer + 13, &parsed) != 0) continue;
            seat = ae_np_lan_find_slot_by_id(parsed, ae_np_lan_local_player_id());
        } else if (starts(answer, (size_t)n, "KVEL2 UPDATE\n")) {
            if (ae_np_lan_parse_kvel2_update(answer + 13, &parsed) != 0) continue;
            const char *name = display_name.empty() ? "Player" : display_name.c_str();
            seat = ae_np_lan_find_guest_slot_by_name(parsed, name);
            // When the exact name is not found, a guest seat whose name starts with it is taken:
            // "Bo" finds "Bo 2".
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
        g_lnch_lan_my_slot = seat;
        break;
    }
    // The role is set only now, with a seat in hand. The JOIN above counts as the first pulse, so
    // the next follows 400 ms later.
    ae_np_lan_set_remote(true);
    ae_np_lan_set_hosting(false);
    g_lnch_joined_lan = true;
    g_lnch_lan_endpoint = endpoint;
    g_lnch_lan_join_pulse_ms = now_ms();
    s_guest_start = AeLanStartOrder{};
    g_lnch_lan_start_plan_session = 0;
    return 0;
}

// Joins through the room file when the endpoint is this machine's own room. Returns 1 if it is
// not, so nothing was changed; 0 when seated, -2 for a wrong password, -1 if there is no seat or
// the file cannot be written.
int ae_np_lan_same_machine_join(const std::string &endpoint, const std::string &password,
                                const std::string &display_name) {
    AeLanLobbyState room;
    const bool remote = ae_np_lan_remote();
    // Switched off just for the read, so that the file is consulted, and then restored, so the
    // early returns leave the role as it was.
    ae_np_lan_set_remote(false);
    const bool read = ae_np_read_lan_state(&room);
    ae_np_lan_set_remote(remote);
    if (!read || ae_np_lan_hosting() || room.endpoint != endpoint) return 1;
    if (ae_np_lan_password_digest(password) != room.password) return -2;
    const int seat = ae_np_lan_seat_guest(room, ae_np_lan_local_player_id(),
                                          display_name.empty() ? "Player" : display_name.c_str());
    if (seat < 0) return -1;
    room.started = false;
    ae_np_lan_sync_legacy_names(room);
    // Only after the seat is certain is the earlier connection given up.
    udp_close();
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    if (!ae_np_write_lan_state(room)) return -1;
    s_display_name = display_name;
    g_lnch_joined_lan = true;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = room.endpoint;
    // The host sends its start order, the one thing the file does not carry, only to guests whose
    // address it knows: this guest pulses like a remote one, from the first pass on.
    s_typed_password = password;
    s_seat_token.clear();
    s_guest_start = AeLanStartOrder{};
    g_lnch_lan_start_plan_session = 0;
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) clear_slot(i);
    // Backdated by one full period, so the first guest_pass sends a pulse at once and the host
    // learns the address.
    g_lnch_lan_join_pulse_ms = now_ms() - kPulsePeriodMs;
    return 0;
}

// Starts the match for the room and fills order with session and settings; the caller supplies the
// BIOS, card and option fields. Returns -1 when not hosting, when fewer than two seats are
// occupied, or when the file fails.
int ae_np_lan_host_start(AeLanStartOrder *order) {
    if (!ae_np_lan_hosting()) return -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return -1;
    int occupied = 0;
    for (int i = 0; i < room.seat_count; ++i) occupied += !room.seat_names[i].empty();
    if (occupied < 2) return -1;
    room.started = true;
    // Each start gets a new session number. After 0xFFFFFFFF comes 1, because 0 is read as "no
    // session" elsewhere.
    room.session_id = room.session_id == 0xFFFFFFFFu ? 1u : room.session_id + 1;
    // Written before any datagram goes out: a guest on this machine takes its room from the file
    // when the order arrives.
    if (!ae_np_write_lan_state(room)) return -1;
    order->session_id = room.session_id;
    order->settings = s_settings;
    send_updates(room);
    // Kept after sending, so host_join can repeat exactly this order to a guest that missed it.
    s_start_text = ae_np_lan_format_start(*order, s_settings.content_negotiation != 0);
    for (const HostSeat &s : s_seats)
        if (s.peer_ok) udp_sendto(s.peer, s_start_text);
    s_start_seats = 0;
    // Taken from the room and not from the known addresses, so a same-machine guest that has not
    // pulsed yet also keeps the window open.
    for (int i = 0; i < room.seat_count && i < AE_LAN_MAX_SEATS; ++i)
        if (i != room.host_seat && !room.seat_names[i].empty()) s_start_seats |= 1u << i;
    s_start_window = true;
    s_start_ms = now_ms();
    return 0;
}

// Advances the timers itself, so the answer is current without a pump. Late pulses are still
// answered only by the pump, which has to keep running while this is true.
bool ae_np_lan_host_start_window_open(void) {
    host_start_window_tick();
    return s_start_window;
}

// Ends whichever role is active and may be called with none. The farewell goes out before
// udp_close(), and the same-machine seat is emptied before the seat number and endpoint are
// cleared.
void ae_np_lan_leave(void) {
    if (ae_np_lan_hosting()) {
        // Guests are told first, then the room file is removed, so no one on this machine finds
        // the closed room.
        for (const HostSeat &s : s_seats)
            if (s.peer_ok) udp_sendto(s.peer, "KVEL1 KICK\n");
        ::remove(ae_np_lan_file().c_str());
        ae_np_lan_set_hosting(false);
    } else if (g_lnch_joined_lan && ae_np_lan_remote()) {
        sockaddr_in host{};
        if (znet_os_socket_valid(g_lnch_lan_udp) && ae_np_lan_endpoint_addr(g_lnch_lan_endpoint, &host))
            udp_sendto(host, std::string("KVEL3 LEAVE\n") + ae_np_lan_local_player_id() + "\n");
    } else if (g_lnch_joined_lan) {
        same_machine_leave(false);
    }
    udp_close();
    g_lnch_joined_lan = false;
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    g_lnch_lan_my_slot = -1;
    g_lnch_lan_endpoint.clear();
    s_seat_token.clear();
    s_host_nonce.clear();
    s_typed_password.clear();
    reset_host_tables();
}

void ae_np_lan_udp_close(void) { udp_close(); }

// Tells whether the player still has a role, and for a same-machine guest first confirms its seat
// in the file. An unreadable file counts as having lost the seat.
bool ae_np_lan_same_machine_check(void) {
    if (ae_np_lan_role() != AE_LAN_SAME_MACHINE_GUEST) return ae_np_lan_role() != AE_LAN_NONE;
    AeLanLobbyState room;
    int seat = -1;
    if (ae_np_read_lan_state(&room)) {
        seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
        if (seat == room.host_seat) seat = -1;
        // The remembered seat counts only while it has a name and is not the host's; the player's
        // name is the last resort.
        if (seat < 0 && g_lnch_lan_my_slot >= 0 && g_lnch_lan_my_slot < room.seat_count &&
            g_lnch_lan_my_slot != room.host_seat && !room.seat_names[g_lnch_lan_my_slot].empty())
            seat = g_lnch_lan_my_slot;
        if (seat < 0)
            seat = ae_np_lan_find_guest_slot_by_name(room, s_display_name.empty() ? "Player" : s_display_name.c_str());
    }
    if (seat >= 0) {
        g_lnch_lan_my_slot = seat;
        return true;
    }
    // Dropped from the room: the file is another player's now, left as it is.
    g_lnch_joined_lan = false;
    g_lnch_lan_endpoint.clear();
    g_lnch_lan_my_slot = -1;
    s_typed_password.clear();
    s_seat_token.clear();
    udp_close();
    return false;
}

// Derived from the flags on each call, so there is no separate role value to keep in step. Hosting
// takes precedence.
AeLanRole ae_np_lan_role(void) {
    if (ae_np_lan_hosting()) return AE_LAN_HOST;
    if (!g_lnch_joined_lan) return AE_LAN_NONE;
    return ae_np_lan_remote() ? AE_LAN_REMOTE_GUEST : AE_LAN_SAME_MACHINE_GUEST;
}

int ae_np_lan_my_slot(void) { return g_lnch_lan_my_slot; }
const AeLanStartOrder &ae_np_lan_guest_start_order(void) { return s_guest_start; }
// Used from the next beacon, UPDATE or START on. For a guest, a START overwrites delay, prediction
// and rollback here with the host's values.
void ae_np_lan_set_match_settings(const AeLanMatchSettings &settings) { s_settings = settings; }
const AeLanMatchSettings &ae_np_lan_match_settings(void) { return s_settings; }
// The next JOIN carries the new offer, so a guest needs no further call to tell its host.
void ae_np_lan_set_local_offer(const AeLanLocalOffer &offer) { s_offer = offer; }
// The mask keeps the index within 0 to 7 instead of refusing: 8 reads seat 0 and -1 reads seat 7.
const AeLanSeatBios &ae_np_lan_slot_bios(int seat) { return g_lnch_lan_slot_bios[seat & 7]; }
const AeLanSeatMemcard &ae_np_lan_slot_memcard(int seat) { return g_lnch_lan_slot_memcard[seat & 7]; }
// 0 means that no socket is open.
int ae_np_lan_udp_local_port(void) {
    return znet_os_socket_valid(g_lnch_lan_udp) ? znet_os_socket_local_port(g_lnch_lan_udp) : 0;
}
uint64_t ae_np_lan_dropped_seat_joins(void) { return s_dropped_seat_joins; }
uint64_t ae_np_lan_refused_joins(void) { return s_refused_joins; }

uint32_t ae_np_lan_now_ms(void) { return now_ms(); }
// A null pointer brings back the real clock.
void ae_np_lan_set_clock_for_test(uint64_t (*now)(void)) { s_clock = now; }
void ae_np_lan_set_beacon_addr_for_test(const sockaddr_in *to) {
    s_beacon_override = to != nullptr;
    if (to) s_beacon_to = *to;
}
// Puts the player into the remote role without any datagram; the socket opens at the first pump.
void ae_np_lan_set_remote_guest_for_test(const std::string &endpoint, int seat) {
    ae_np_lan_leave();
    ae_np_lan_remote_state().endpoint = endpoint;
    ae_np_lan_set_remote(true);
    g_lnch_joined_lan = true;
    g_lnch_lan_endpoint = endpoint;
    g_lnch_lan_my_slot = seat;
}

void ae_np_lan_reset_for_test(void) {
    // Leaving comes first, while role, socket and endpoint are still there for the farewell. The
    // test clock and beacon address stay as set.
    ae_np_lan_leave();
    ae_np_lan_rooms_reset_for_test();
    s_settings = AeLanMatchSettings{};
    s_offer = AeLanLocalOffer{};
    s_display_name.clear();
    s_guest_start = AeLanStartOrder{};
    g_lnch_lan_start_plan_session = 0;
    g_lnch_lan_guest_memcard_allow = 0;
    s_dropped_seat_joins = 0;
    s_refused_joins = 0;
    g_lnch_lan_join_pulse_ms = 0;
}
