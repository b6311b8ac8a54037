// The LAN rooms this launcher has discovered: a browse broadcast to the hosts' ports collects
// their beacons for a short window, a room of another launcher on this machine is found through
// the room file, and each room is kept (at most 16) until it has not been heard for 8 s.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lan_lobby.h"
#include "znet_platform.h"

namespace {

// Must stay a power of two, because ae_np_lan_rooms_get masks its index with kMaxRooms - 1: index
// 17 reads entry 1. With 20 the mask would be 19, and index 4 would read entry 0.
constexpr int kMaxRooms = 16;
constexpr uint32_t kExpireMs = 8000;
constexpr int kBrowseFirstPort = 7777, kBrowsePorts = 32;
constexpr int kBrowseRecvMax = 1023;

AeLanRoom g_lnch_lan_discovered[kMaxRooms];
int g_lnch_lan_discovered_n = 0;
// A valid socket is also the sign that a browse is running.
ZNetSocket g_lan_browse_sock = ZNET_INVALID_SOCKET;
uint32_t g_lan_browse_t0 = 0, g_lan_browse_deadline = 0;
// Set by a rescan without a role: the room file is to be looked at once the browse window has
// closed.
bool g_lan_browse_file_pending = false;
bool s_browse_override = false;
sockaddr_in s_browse_to{};

void copy63(char (&out)[64], const std::string &text) { std::snprintf(out, sizeof out, "%s", text.c_str()); }

// A line of a datagram, not terminated.
struct Span {
    const char *p;
    size_t n;
};

void copy63(char (&out)[64], Span line) {
    const size_t n = line.n < 63 ? line.n : 63;
    std::memcpy(out, line.p, n);
    out[n] = 0;
}

// The decimal number a line begins with (after blanks, with a sign), held within +-2^62; the
// fallback when it begins with none.
long long number(Span line, long long fallback) {
    size_t i = 0;
    while (i < line.n && std::strchr(" \t\r\v\f", line.p[i]) && line.p[i]) ++i;
    const bool minus = i < line.n && line.p[i] == '-';
    if (i < line.n && (line.p[i] == '-' || line.p[i] == '+')) ++i;
    // A sign with no digit after it also gives the fallback.
    if (i >= line.n || line.p[i] < '0' || line.p[i] > '9') return fallback;
    long long v = 0;
    // A digit is added only while v is below 2^62 / 10, so v * 10 + 9 stays under 2^62. Later
    // digits are stepped over without effect, which keeps a very long number from overflowing.
    for (; i < line.n && line.p[i] >= '0' && line.p[i] <= '9'; ++i)
        if (v < (1ll << 62) / 10) v = v * 10 + (line.p[i] - '0');
    return minus ? -v : v;
}

// The endpoint's port: the number after the last ':', 7777 when there is none or it lies
// outside 1..65535.
int endpoint_port(Span endpoint) {
    // Searches from the end and stops just behind the colon, so 0 can mean none: "host:7780" gives
    // 5, and the digits are "7780".
    size_t colon = endpoint.n;
    while (colon > 0 && endpoint.p[colon - 1] != ':') --colon;
    if (colon == 0) return 7777;
    const Span digits{endpoint.p + colon, endpoint.n - colon};
    const size_t sign = digits.n && (digits.p[0] == '-' || digits.p[0] == '+') ? 1 : 0;
    if (digits.n == sign) return 7777;
    // The rest must be digits to its end, since number() would read "77x" as 77. A text such as
    // "-5" passes this test and falls to 7777 at the range check.
    for (size_t i = sign; i < digits.n; ++i)
        if (digits.p[i] < '0' || digits.p[i] > '9') return 7777;
    const long long port = number(digits, 0);
    return port >= 1 && port <= 65535 ? (int)port : 7777;
}

// Compares in the wide type before narrowing, so a huge number lands on a bound instead of
// wrapping.
int clamp(long long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }

int occupied(const AeLanLobbyState &room) {
    int n = 0;
    for (int i = 0; i < room.seat_count && i < AE_LAN_MAX_SEATS; ++i) n += !room.seat_names[i].empty();
    return n;
}

// The room of the file as a list record; its options are this launcher's own (the file has none).
AeLanRoom room_of_file(const AeLanLobbyState &s, int32_t latency_ms) {
    const AeLanMatchSettings &own = ae_np_lan_match_settings();
    AeLanRoom r{};
    copy63(r.key, s.endpoint);
    copy63(r.name, s.room_name.empty() ? "LAN Lobby" : s.room_name);
    copy63(r.game, s.game_name.empty() ? "PSX" : s.game_name);
    r.players = occupied(s);
    r.max_seats = s.seat_count < 2 ? 2 : s.seat_count;
    r.has_password = s.password.empty() ? 0 : 1;
    r.latency_ms = latency_ms;
    r.input_delay = own.input_delay;
    r.input_prediction = own.input_prediction;
    r.rollback = own.rollback ? 1 : 0;
    // A zero session becomes 1, the same stand-by value a beacon without a usable session gets.
    r.session_id = s.session_id ? s.session_id : 1;
    r.seen_ms = ae_np_lan_now_ms();
    return r;
}

// The room file read as a file, whatever this process's role.
bool read_file_room(AeLanLobbyState *room) {
    // The remote flag is lowered just for this read and put back whatever the result, so the role
    // looks unchanged to later callers.
    const bool remote = ae_np_lan_remote();
    ae_np_lan_set_remote(false);
    const bool read = ae_np_lan_read_state(room);
    ae_np_lan_set_remote(remote);
    return read;
}

void close_browse() {
    znet_os_socket_destroy(&g_lan_browse_sock);
    g_lan_browse_deadline = g_lan_browse_t0 = 0;
}

}  // namespace

// After the verb come six required lines (name, game, endpoint, players, seats, password flag) and
// up to four optional ones (session, input delay, prediction, rollback), which take defaults when
// absent. On false, *out is left untouched.
bool ae_np_lan_room_from_beacon(const char *text, size_t len, const sockaddr_in &from, AeLanRoom *out) {
    static const char kBeacon[] = "KVEL1 BEACON\n";
    if (len < sizeof kBeacon - 1 || std::memcmp(text, kBeacon, sizeof kBeacon - 1) != 0) return false;
    // The lines in place, without copies: the pump's pass over waiting beacons allocates nothing.
    Span l[10];
    const char *p = text + sizeof kBeacon - 1, *end = text + len;
    int lines = 0;
    while (lines < 10 && p < end) {
        const char *nl = (const char *)std::memchr(p, '\n', (size_t)(end - p));
        // Each of the six required lines must end in a newline, so a datagram cut inside them is
        // refused; a later line may end with the datagram.
        if (!nl && lines < 6) return false;
        l[lines++] = Span{p, nl ? (size_t)(nl - p) : (size_t)(end - p)};
        p = nl ? nl + 1 : end;
    }
    if (lines < 6) return false;
    AeLanRoom r{};
    // The key takes the address the beacon really came from and just the port from its endpoint
    // line. The host's own idea of its address is used only when the sender's cannot be formatted.
    if (inet_ntop(AF_INET, &from.sin_addr, r.key, INET_ADDRSTRLEN)) {
        // "address:port" by hand: formatting 16 keys a pass would cost more than their reads.
        char *at = r.key + std::strlen(r.key);
        char digits[8];
        int n = 0;
        // Digits come out lowest first and are written back in reverse: 7780 is stored as 0, 8, 7,
        // 7. endpoint_port returns 1..65535, so there are one to five digits.
        for (int port = endpoint_port(l[2]); port; port /= 10) digits[n++] = (char)('0' + port % 10);
        *at++ = ':';
        while (n) *at++ = digits[--n];
        *at = 0;
    } else {
        copy63(r.key, l[2]);
    }
    copy63(r.name, l[0]);
    copy63(r.game, l[1]);
    r.players = clamp(number(l[3], 0), -1000000, 1000000);
    r.max_seats = clamp(number(l[4], 2), 2, 8);
    r.has_password = number(l[5], 0) != 0;
    const long long session = lines > 6 ? number(l[6], 0) : 0;
    r.session_id = session > 0 && session <= 0xFFFFFFFFll ? (uint32_t)session : 1;
    // A missing or unreadable delay gives 6; a readable one is held to 2..20, so 50 becomes 20.
    r.input_delay = clamp(lines > 7 ? number(l[7], 6) : 6, 2, 20);
    r.input_prediction = clamp(lines > 8 ? number(l[8], 10) : 10, 2, 16);
    r.rollback = lines > 9 ? number(l[9], 1) != 0 : 1;
    // The beacon alone cannot tell the latency; ae_np_lan_browse_pump fills it in.
    r.latency_ms = -1;
    r.seen_ms = ae_np_lan_now_ms();
    *out = r;
    return true;
}

// A room with a known key is overwritten in place, so repeated beacons refresh its time without a
// second entry. A new one is appended, or replaces the room heard longest ago when the table is
// full.
void ae_np_lan_rooms_insert(const AeLanRoom &room) {
    if (!room.key[0]) return;
    int at = -1;
    for (int i = 0; i < g_lnch_lan_discovered_n && at < 0; ++i)
        if (std::strcmp(g_lnch_lan_discovered[i].key, room.key) == 0) at = i;
    if (at < 0 && g_lnch_lan_discovered_n < kMaxRooms) at = g_lnch_lan_discovered_n++;
    if (at < 0) {
        at = 0;
        for (int i = 1; i < kMaxRooms; ++i)
            if (g_lnch_lan_discovered[i].seen_ms < g_lnch_lan_discovered[at].seen_ms) at = i;
    }
    g_lnch_lan_discovered[at] = room;
}

// Packs the surviving rooms to the front in their order. The unsigned difference holds across the
// clock's wrap: seen at 4294966296 and now 1000 gives an age of 2000, so the room stays.
void ae_np_lan_rooms_expire(void) {
    const uint32_t now = ae_np_lan_now_ms();
    int kept = 0;
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (now - g_lnch_lan_discovered[i].seen_ms <= kExpireMs)
            g_lnch_lan_discovered[kept++] = g_lnch_lan_discovered[i];
    g_lnch_lan_discovered_n = kept;
}

int ae_np_lan_rooms_count(void) { return g_lnch_lan_discovered_n; }
const AeLanRoom &ae_np_lan_rooms_get(int index) { return g_lnch_lan_discovered[index & (kMaxRooms - 1)]; }

// The pointer leads into the table itself: a later insert or expiry can put another room there.
const AeLanRoom *ae_np_lan_rooms_find(const std::string &key) {
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (key == g_lnch_lan_discovered[i].key) return &g_lnch_lan_discovered[i];
    return nullptr;
}

// A room already listed under this endpoint is kept, as its beacon may have brought a measured
// latency. A file room without an endpoint gets an empty key, which the insert drops.
void ae_np_lan_file_promote_without_rtt(void) {
    AeLanLobbyState room;
    if (!read_file_room(&room) || room.started) return;
    if (!room.endpoint.empty() && ae_np_lan_rooms_find(room.endpoint)) return;
    ae_np_lan_rooms_insert(room_of_file(room, -1));
}

// Does nothing while a browse is running, so a second call does not lengthen the window. On
// failure no socket is kept, which callers can see through ae_np_lan_browsing.
void ae_np_lan_browse_start(uint32_t window_ms) {
    if (znet_os_socket_valid(g_lan_browse_sock)) return;
    znet_os_startup();
    ZNetSocket s = znet_os_socket_create_dgram();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!znet_os_socket_valid(s) || znet_os_set_nonblocking(s) != 0 || znet_os_setsockopt_broadcast(s, 1) != 0 ||
        znet_os_bind(s, &any) != 0) {
        znet_os_socket_destroy(&s);
        return;
    }
    static const char kBrowse[] = "KVEL1 BROWSE\n";
    // Asks ports 7777 to 7808, as a host may sit on any of them; with the test address set, one
    // datagram is enough.
    for (int i = 0; i < kBrowsePorts; ++i) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        to.sin_port = htons((uint16_t)(kBrowseFirstPort + i));
        if (s_browse_override) to = s_browse_to;
        znet_os_sendto(s, kBrowse, (int32_t)(sizeof kBrowse - 1), &to);
        if (s_browse_override) break;
    }
    g_lan_browse_sock = s;
    g_lan_browse_t0 = ae_np_lan_now_ms();
    g_lan_browse_deadline = g_lan_browse_t0 + window_ms;
}

// Reads what is waiting before looking at the deadline, so beacons already queued count even when
// this call comes late.
void ae_np_lan_browse_pump(void) {
    if (!znet_os_socket_valid(g_lan_browse_sock)) return;
    char buf[kBrowseRecvMax + 1];
    for (;;) {
        sockaddr_in from{};
        int would_block = 0;
        const int n = znet_os_recvfrom(g_lan_browse_sock, buf, kBrowseRecvMax, &from, &would_block);
        if (n < 0) {
            if (would_block) break;
            continue;
        }
        AeLanRoom room;
        if (!ae_np_lan_room_from_beacon(buf, (size_t)n, from, &room)) continue;
        // Counted from the end of the browse sends to this read, so it includes any time the
        // beacon waited for the pump.
        room.latency_ms = (int32_t)(room.seen_ms - g_lan_browse_t0);
        ae_np_lan_rooms_insert(room);
    }
    // The signed difference keeps the deadline right when the millisecond clock wraps.
    if ((int32_t)(g_lan_browse_deadline - ae_np_lan_now_ms()) > 0) return;
    close_browse();
    ae_np_lan_rooms_expire();
    if (g_lan_browse_file_pending) {
        g_lan_browse_file_pending = false;
        // The role is asked again because the player may have hosted or joined since the rescan.
        if (ae_np_lan_role() == AE_LAN_NONE) ae_np_lan_file_promote_without_rtt();
    }
}

bool ae_np_lan_browsing(void) { return znet_os_socket_valid(g_lan_browse_sock) != 0; }

// A host lists the file's room at once with latency 0. Without a role the file waits for the
// window to close, so that a beacon's entry comes first; guests do not scan.
void ae_np_lan_rescan(void) {
    const AeLanRole role = ae_np_lan_role();
    if (role == AE_LAN_HOST) {
        ae_np_lan_browse_start(200);
        AeLanLobbyState room;
        if (read_file_room(&room) && !room.started) ae_np_lan_rooms_insert(room_of_file(room, 0));
    } else if (role == AE_LAN_NONE) {
        g_lan_browse_file_pending = true;
        ae_np_lan_browse_start(300);
        if (ae_np_lan_browsing()) {
            ae_np_lan_browse_pump();
        } else {
            // No browse could be opened, so no window will close later: the file is looked at now.
            g_lan_browse_file_pending = false;
            ae_np_lan_file_promote_without_rtt();
        }
    }
}

void ae_np_lan_set_browse_addr_for_test(const sockaddr_in *to) {
    s_browse_override = to != nullptr;
    if (to) s_browse_to = *to;
}

void ae_np_lan_rooms_reset_for_test(void) {
    close_browse();
    g_lnch_lan_discovered_n = 0;
    g_lan_browse_file_pending = false;
    s_browse_override = false;
}

int ae_np_lan_browse_fd_for_test(void) {
    return znet_os_socket_valid(g_lan_browse_sock) ? (int)g_lan_browse_sock : -1;
}
