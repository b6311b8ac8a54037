// The KVEL datagrams: endpoint texts, player ids, and the writers and readers of every message
// the host and its guests exchange. Readers keep to the receivers' buffers, read every number
// whole and refuse a datagram that lacks a line they need.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lan_lobby.h"
#include "psx_lobby.h"
#include "psx_netplay.h"
#include "znet_platform.h"
#include "znet_sha256.h"

namespace {

// The chosen id, empty until ae_np_lan_local_player_id() first runs. Seats are found by comparing
// ids, so once filled it stays fixed; an online id that turns up later does not replace it.
std::string g_lnch_lan_player_id;

// Lines of a NUL-free text: next() takes the text up to "\n" (need_nl) or up to "\n" or the end.
struct Lines {
    // Only p moves. A copy of the struct is an independent cursor, which ae_np_lan_parse_start
    // uses to look ahead without losing its place.
    const char *p;
    const char *end;
    // With need_nl false this returns true even at the end of the text and yields an empty line,
    // so optional trailing lines read as blank. With need_nl true and no "\n" left, it returns
    // false and leaves both p and line untouched.
    bool next(std::string *line, bool need_nl) {
        const char *nl = (const char *)std::memchr(p, '\n', (size_t)(end - p));
        if (!nl) {
            if (need_nl) return false;
            line->assign(p, (size_t)(end - p));
            p = end;
            return true;
        }
        line->assign(p, (size_t)(nl - p));
        p = nl + 1;
        return true;
    }
    bool at_end() const { return p >= end; }
    std::string rest() const { return std::string(p, (size_t)(end - p)); }
};

// A whole line as a signed decimal, saturating far outside any field's range; false for an empty
// line or a stray character.
bool whole_number(const std::string &s, long long *out) {
    size_t i = 0;
    bool negative = false;
    // A lone sign moves i to the end, so the next test refuses it just as it refuses an empty
    // line.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        // From 2^40 on, further digits are checked but no longer added. A line of any length
        // therefore cannot overflow v, yet the result stays far above 0xFFFFFFFF and still fails
        // the range tests of the callers.
        if (v < (1ll << 40)) v = v * 10 + (s[i] - '0');
    }
    *out = negative ? -v : v;
    return true;
}

// An unsigned 32-bit decimal line.
bool whole_u32(const std::string &s, uint32_t *out) {
    long long v = 0;
    // Out of range is a refusal here, not a clamp: 4294967295 passes, 4294967296 and -1 fail, and
    // out keeps its old value.
    if (!whole_number(s, &v) || v < 0 || v > 0xFFFFFFFFll) return false;
    *out = (uint32_t)v;
    return true;
}

// The comparison runs on the wide value before the cast, so 5000000000 gives hi and not a wrapped
// int.
int clampi(long long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }

// Appends like snprintf into a fixed buffer: the text stays shorter than size.
void append(char *buf, size_t size, int *len, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void append(char *buf, size_t size, int *len, const char *fmt, ...) {
    // A full buffer turns every later append into a no-op, so callers chain appends without
    // checking each one.
    if (*len < 0 || (size_t)*len >= size - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *len, size - (size_t)*len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not the length it wrote, hence the cap. With size
    // 448 and len 440, a piece of 20 characters stores seven and len becomes 447, the place of the
    // terminating zero.
    if (n > 0) *len = (int)std::min<size_t>((size_t)*len + (size_t)n, size - 1);
}

// Leaves one byte of the receiver's buffer for the terminating zero; buffer must be at least 1.
std::string cut(std::string text, size_t buffer) {
    if (text.size() > buffer - 1) text.resize(buffer - 1);
    return text;
}

// Names decide, not ids: a seat that holds an id but a blank name is not counted.
int occupied_seats(const AeLanLobbyState &room) {
    int n = 0;
    const int seats = clampi(room.seat_count, 0, AE_LAN_MAX_SEATS);
    for (int i = 0; i < seats; ++i) n += !room.seat_names[i].empty();
    return n;
}

// The header of the room lines every UPDATE version begins with; then the seats.
void update_header(std::string &t, const AeLanLobbyState &room) {
    t += std::to_string(room.seat_count) + "\n" + std::to_string(room.host_seat) + "\n";
    t += room.started ? "1\n" : "0\n";
    // Session 0 goes out as 1, and parse_update_header makes the same substitution on reading, so
    // both ends hold the same number.
    t += std::to_string(room.session_id ? room.session_id : 1u) + "\n";
}

// The four header lines of an UPDATE body applied to a record.
bool parse_update_header(Lines &lines, AeLanLobbyState *s) {
    std::string l[4];
    for (auto &line : l)
        if (!lines.next(&line, true)) return false;
    long long count = 0, host = 0, started = 0;
    uint32_t session = 0;
    if (!whole_number(l[0], &count) || !whole_number(l[1], &host) || !whole_number(l[2], &started) ||
        !whole_u32(l[3], &session))
        return false;
    // Out-of-range values are corrected instead of refused: a count of 1 becomes 2, and a host
    // seat outside the count becomes 0. The count has to be settled first because the host seat is
    // tested against it. Nothing in s changes until all four lines have parsed.
    s->seat_count = clampi(count, 2, AE_LAN_MAX_SEATS);
    s->host_seat = host >= 0 && host < s->seat_count ? (int)host : 0;
    s->started = started != 0;
    s->session_id = session ? session : 1u;
    return true;
}

// Covers every seat and not just seat_count of them, so names from an earlier, larger room cannot
// linger behind a smaller count.
void clear_seats(AeLanLobbyState *s) {
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) {
        s->seat_names[i].clear();
        s->seat_ids[i].clear();
    }
}

// What is assumed of a seat that has offered nothing: not present, openbios preferred and
// possible, scph1001 not possible, checksum 0.
constexpr AeLanSeatBios kClearedBios = {0, 1, 1, 0, 0};

// Seat lines of versions 4 and 5: id, name and count flags.
bool parse_seat_flags(Lines &lines, std::string *id, std::string *name, long long *flags, int count) {
    if (!lines.next(id, true) || !lines.next(name, true)) return false;
    for (int k = 0; k < count; ++k) {
        std::string line;
        if (!lines.next(&line, true) || !whole_number(line, &flags[k])) return false;
    }
    return true;
}

}  // namespace

bool ae_np_lan_endpoint_host(const std::string &endpoint, char out[64]) {
    const size_t colon = endpoint.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : endpoint.substr(0, colon);
    // 63 characters plus the zero copied below fill out exactly. An endpoint without a colon
    // counts as having no host and is refused too.
    if (host.empty() || host.size() > 63) return false;
    std::memcpy(out, host.c_str(), host.size() + 1);
    return true;
}

int ae_np_lan_endpoint_port(const std::string &endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return 7777;
    long long port = 0;
    if (!whole_number(endpoint.substr(colon + 1), &port) || port < 1 || port > 65535) return 7777;
    return (int)port;
}

bool ae_np_lan_endpoint_addr(const std::string &endpoint, sockaddr_in *out) {
    char host[64];
    if (!ae_np_lan_endpoint_host(endpoint, host)) return false;
    in_addr a{};
    // Takes dotted IPv4 only; a host name fails here, unlike in netplay_hostport_addr, which asks
    // the resolver.
    if (inet_pton(AF_INET, host, &a) != 1) return false;
    // A room hosted on every address of this machine (its file says 0.0.0.0) is reached on
    // loopback: the wildcard is no address to send to, and answers come from 127.0.0.1.
    if (a.s_addr == htonl(INADDR_ANY)) a.s_addr = htonl(INADDR_LOOPBACK);
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_addr = a;
    out->sin_port = htons((uint16_t)ae_np_lan_endpoint_port(endpoint));
    return true;
}

// Kept for the runtime's netplay start-failure report, which tests the bind and peer endpoints.
int netplay_hostport_addr(const char *text, sockaddr_in *out) {
    if (!text || !out) return -1;
    const char *colon = std::strrchr(text, ':');
    // Refuses a host longer than 127 characters and a colon with nothing after it.
    if (!colon || colon - text > 127 || !colon[1]) return -1;
    long long port = 0;
    // whole_number accepts a leading sign, which has no place in a port, so the digits are checked
    // here first.
    for (const char *p = colon + 1; *p; ++p)
        if (*p < '0' || *p > '9') return -1;
    if (!whole_number(colon + 1, &port) || port > 65535) return -1;
    const std::string host(text, (size_t)(colon - text));
    sockaddr_in a{};
    if (znet_os_resolve_sockaddr(host.c_str(), (uint16_t)port, &a) != 0) return -1;
    *out = a;
    return 0;
}

// Returns the cached id, else the online id, else a fresh random one, and caches whichever it
// took. The pointer refers to the cached string and holds until that string changes.
const char *ae_np_lan_local_player_id(void) {
    if (!g_lnch_lan_player_id.empty()) return g_lnch_lan_player_id.c_str();
    const char *online = psx_lobby_player_id();
    if (online && *online) {
        g_lnch_lan_player_id = online;
        return g_lnch_lan_player_id.c_str();
    }
    uint64_t state = 0;
    // Without system randomness the state is mixed from an address and two clocks, so an id is
    // still produced.
    if (znet_os_random_bytes(&state, sizeof state) != 0)
        state = ((uint64_t)(uintptr_t)&g_lnch_lan_player_id << 32) ^ znet_os_monotonic_ms() ^
                (znet_os_wall_ms() << 17);
    uint8_t bytes[16];
    for (uint8_t &b : bytes) {
        state = state * 6364136223846793005ull + 1;   // Knuth's MMIX step
        // The top byte is taken because the high bits of such a generator vary best; its lowest
        // bits repeat in short cycles.
        b = (uint8_t)(state >> 56);
    }
    char text[37];
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        // Dashes go in before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits: 32 digits
        // and 4 dashes, the 36 characters assigned below.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = '-';
        std::snprintf(text + n, sizeof text - (size_t)n, "%02x", bytes[i]);
        n += 2;
    }
    g_lnch_lan_player_id.assign(text, 36);
    return g_lnch_lan_player_id.c_str();
}

void ae_np_lan_forget_player_id_for_test(void) { g_lnch_lan_player_id.clear(); }

std::string ae_np_lan_legacy_id(const sockaddr_in &from) {
    char text[32];
    std::snprintf(text, sizeof text, "kvel1-%08x-%04x", (unsigned)ntohl(from.sin_addr.s_addr),
                  (unsigned)ntohs(from.sin_port));
    return text;
}

// The password itself is never announced, only a 1 or 0 for whether the room has one. Blank names
// get defaults, and delay and prediction are clamped to the ranges ae_np_lan_parse_start also
// applies. Returns the length written.
int ae_np_lan_format_beacon(char out[768], const AeLanLobbyState &room, const AeLanMatchSettings &settings) {
    int len = 0;
    out[0] = 0;
    append(out, 768, &len, "KVEL1 BEACON\n%s\n%s\n%s\n%d\n%d\n%d\n%u\n%d\n%d\n%d\n",
           room.room_name.empty() ? "LAN Lobby" : room.room_name.c_str(),
           room.game_name.empty() ? "PSX" : room.game_name.c_str(), room.endpoint.c_str(), occupied_seats(room),
           room.seat_count < 2 ? 2 : room.seat_count, room.password.empty() ? 0 : 1,
           room.session_id ? room.session_id : 1u, clampi(settings.input_delay, 2, 20),
           clampi(settings.input_prediction, 2, 16), settings.rollback ? 1 : 0);
    return len;
}

// The first lines of a JOIN. ae_np_lan_append_bios_join continues at the same len, so this must
// run first.
void ae_np_lan_format_join(char buf[448], int *len, const char *id, const char *name, const char *password_line) {
    *len = 0;
    buf[0] = 0;
    append(buf, 448, len, "KVEL3 JOIN\n%s\n%s\n%s\n", id, name && *name ? name : "Player", password_line);
}

// Writes six lines in the order ae_np_lan_parse_join numbers them: preferred BIOS, can openbios,
// can scph1001, has card, shares card, checksum. Without a BIOS offer they say openbios only.
void ae_np_lan_append_bios_join(char buf[448], int *len, const AeLanLocalOffer &offer) {
    const bool present = offer.bios_present != 0;
    const char *prefer = !present || offer.prefer_openbios ? "openbios" : "scph1001";
    char crc[16];
    netplay_bios_format_crc(present && offer.can_scph1001 ? offer.retail_crc : 0, crc, sizeof crc);
    append(buf, 448, len, "%s\n", prefer);
    append(buf, 448, len, "%d\n", present ? (offer.can_openbios ? 1 : 0) : 1);
    append(buf, 448, len, "%d\n", present ? (offer.can_scph1001 ? 1 : 0) : 0);
    append(buf, 448, len, "%d\n", offer.card_present && offer.has_card ? 1 : 0);
    append(buf, 448, len, "%d\n", offer.card_present && offer.share ? 1 : 0);
    append(buf, 448, len, "%s\n", crc);
}

// One writer for versions 3, 4 and 5. Version 4 adds four BIOS flags to each seat; version 5 adds
// three card flags as well, plus the guest-card line after the header. Works on a copy, so the
// name sync does not reach the caller's room.
std::string ae_np_lan_format_update(int version, const AeLanLobbyState &in, const AeLanSeatBios bios[8],
                                    const AeLanSeatMemcard cards[8], bool guest_memcard) {
    AeLanLobbyState room = in;
    ae_np_lan_sync_legacy_names(room);
    size_t buffer = 1536, seat_limit = 1408;
    if (version == 4) buffer = 2048, seat_limit = 1888;
    if (version == 5) buffer = 2304, seat_limit = 2128;
    std::string t = "KVEL" + std::to_string(version) + " UPDATE\n";
    update_header(t, room);
    if (version == 5) t += guest_memcard ? "1\n" : "0\n";
    for (int i = 0; i < room.seat_count; ++i) {
        // Tested before a seat and not within it, so seats stop being added near the buffer's end;
        // the cut at the return is the hard limit.
        if (t.size() >= seat_limit) break;
        t += room.seat_ids[i] + "\n" + room.seat_names[i] + "\n";
        if (version < 4) continue;
        const AeLanSeatBios &b = bios[i];
        char flags[64];
        std::snprintf(flags, sizeof flags, "%d\n%d\n%d\n%d\n", b.present ? 1 : 0, b.prefer_openbios ? 1 : 0,
                      b.can_openbios ? 1 : 0, b.can_scph1001 ? 1 : 0);
        t += flags;
        if (version < 5) continue;
        const AeLanSeatMemcard &c = cards[i];
        std::snprintf(flags, sizeof flags, "%d\n%d\n%d\n", c.present ? 1 : 0, c.has_card ? 1 : 0, c.share ? 1 : 0);
        t += flags;
    }
    return cut(std::move(t), buffer);
}

std::string ae_np_lan_format_mods(const AeLanLobbyState &room) {
    return "KVEL6 MODS\n" + std::to_string(room.session_id) + "\n" + room.match_caps_json;
}

std::string ae_np_lan_format_start(const AeLanStartOrder &o, bool content_negotiation) {
    char head[160];
    // Both versions share the verb and six lines. Then version 6 carries the match options as the
    // rest of the text, and version 1 a checksum line.
    std::snprintf(head, sizeof head, "KVEL%c START\n%u\n%d\n%d\n%d\n%s\n%d\n", content_negotiation ? '6' : '1',
                  o.session_id, clampi(o.settings.input_delay, 2, 20), clampi(o.settings.input_prediction, 2, 16),
                  o.settings.rollback ? 1 : 0, o.bios_token.empty() ? "openbios" : o.bios_token.c_str(),
                  o.memcard_active ? 1 : 0);
    std::string t = head;
    if (content_negotiation) {
        t += o.options_json;
    } else {
        char crc[16];
        netplay_bios_format_crc(o.bios_crc, crc, sizeof crc);
        t += std::string(crc) + "\n";
    }
    return cut(std::move(t), 8448);
}

int ae_np_lan_parse_kvel3_update(char *body, AeLanLobbyState *out) {
    Lines lines{body, body + std::strlen(body)};
    // Parsing works on a copy of the caller's record. What an UPDATE does not carry, such as the
    // endpoint and password, is kept, and a failure leaves the record unchanged.
    AeLanLobbyState s = *out;
    if (!parse_update_header(lines, &s)) return -1;
    clear_seats(&s);
    for (int i = 0; i < s.seat_count; ++i) {
        if (!lines.next(&s.seat_ids[i], true)) return -1;
        // The last name may end the text without a "\n"; an id must always have its line.
        lines.next(&s.seat_names[i], false);
    }
    ae_np_lan_sync_legacy_names(s);
    *out = std::move(s);
    return 0;
}

int ae_np_lan_parse_kvel2_update(char *body, AeLanLobbyState *out) {
    Lines lines{body, body + std::strlen(body)};
    AeLanLobbyState s = *out;
    if (!parse_update_header(lines, &s)) return -1;
    clear_seats(&s);
    // Version 2 carries names only, so the ids stay blank and missing names read as empty seats.
    for (int i = 0; i < s.seat_count; ++i) lines.next(&s.seat_names[i], false);
    ae_np_lan_sync_legacy_names(s);
    *out = std::move(s);
    return 0;
}

int ae_np_lan_parse_kvel4_update(const char *body, AeLanLobbyState *room, AeLanSeatBios bios[8]) {
    Lines lines{body, body + std::strlen(body)};
    AeLanLobbyState s = *room;
    if (!parse_update_header(lines, &s)) return -1;
    clear_seats(&s);
    AeLanSeatBios b[8];
    for (auto &x : b) x = kClearedBios;
    for (int i = 0; i < s.seat_count; ++i) {
        long long f[4];
        if (!parse_seat_flags(lines, &s.seat_ids[i], &s.seat_names[i], f, 4)) return -1;
        // A seat that claims neither BIOS is taken as able to use openbios. The checksum is not
        // part of an UPDATE and becomes 0.
        if (f[0]) b[i] = {1, f[1] != 0, f[2] != 0 || f[3] == 0, f[3] != 0, 0};
    }
    ae_np_lan_sync_legacy_names(s);
    *room = std::move(s);
    std::memcpy(bios, b, sizeof b);
    return 0;
}

int ae_np_lan_parse_kvel5_update(const char *body, AeLanLobbyState *room, AeLanSeatBios bios[8],
                                 AeLanSeatMemcard cards[8], int32_t *card_allow) {
    Lines lines{body, body + std::strlen(body)};
    AeLanLobbyState s = *room;
    if (!parse_update_header(lines, &s)) return -1;
    std::string allow_line;
    long long allow = 0;
    // The guest-card line sits between the header and the first seat, so it must be read before
    // the seat loop.
    if (!lines.next(&allow_line, true) || !whole_number(allow_line, &allow)) return -1;
    clear_seats(&s);
    AeLanSeatBios b[8];
    AeLanSeatMemcard c[8] = {};
    for (auto &x : b) x = kClearedBios;
    for (int i = 0; i < s.seat_count; ++i) {
        long long f[7];
        if (!parse_seat_flags(lines, &s.seat_ids[i], &s.seat_names[i], f, 7)) return -1;
        if (f[0]) b[i] = {1, f[1] != 0, f[2] != 0 || f[3] == 0, f[3] != 0, 0};
        // The three numbers after the BIOS flags. A seat without a card offer keeps the zeroed
        // entry.
        if (f[4]) c[i] = {1, f[5] != 0, f[6] != 0};
    }
    ae_np_lan_sync_legacy_names(s);
    *room = std::move(s);
    std::memcpy(bios, b, sizeof b);
    std::memcpy(cards, c, sizeof c);
    *card_allow = allow != 0;
    return 0;
}

int ae_np_lan_parse_join(const char *datagram, size_t length, AeLanJoin *out) {
    AeLanJoin j{};
    Lines lines{datagram, datagram + length};
    std::string verb;
    // A JOIN without a complete first line is refused. Version 1 brings a name and a password
    // line; version 3 puts the id before them and may add the appendix.
    if (!lines.next(&verb, true)) return -1;
    if (verb == "KVEL3 JOIN") {
        j.version = 3;
        if (!lines.next(&j.id, true) || !lines.next(&j.name, true)) return -1;
        lines.next(&j.password_line, false);
    } else if (verb == "KVEL1 JOIN") {
        j.version = 1;
        if (!lines.next(&j.name, true)) return -1;
        lines.next(&j.password_line, false);
    } else {
        return -1;
    }
    j.has_appendix = j.version == 3 && !lines.at_end();
    if (j.has_appendix) {
        // Up to six lines of the appendix, then the lines this launcher adds.
        std::string a[6];
        int present = 0;
        bool ended_nl[6] = {};
        // present counts the lines found. An older sender may stop early, so each group below
        // checks that its own lines came: BIOS needs three, the card five, the checksum six.
        for (int k = 0; k < 6 && !lines.at_end(); ++k, ++present) {
            const char *before = lines.p;
            lines.next(&a[k], false);
            ended_nl[k] = lines.p > before && lines.p[-1] == '\n';
        }
        long long v0 = 0, v1 = 0;
        // Card and BIOS are judged apart, so a malformed card number leaves a good BIOS offer
        // usable, and the other way round.
        j.card_ok = present >= 5 && ended_nl[3] && whole_number(a[3], &v0) && !a[4].empty() &&
                    whole_number(a[4], &v1);
        if (j.card_ok) j.has_card = v0 != 0, j.share = v1 != 0;
        j.crc = present >= 6 ? netplay_bios_parse_crc(a[5].substr(0, 16).c_str()) : 0;
        long long can_open = 0, can_retail = 0;
        j.bios_ok = present >= 3 && (a[0] == "openbios" || a[0] == "scph1001") && whole_number(a[1], &can_open) &&
                    whole_number(a[2], &can_retail);
        if (j.bios_ok) {
            j.prefer_openbios = a[0] == "openbios";
            j.can_openbios = can_open != 0;
            j.can_scph1001 = can_retail != 0;
        }
        std::string extra;
        // Read only past the sixth appendix line, so a token placed earlier is not seen. Unknown
        // lines are skipped, and of several token lines the last wins.
        while (!lines.at_end() && lines.next(&extra, false))
            if (extra.compare(0, 6, "token:") == 0) j.token = extra.substr(6);
    }
    *out = std::move(j);
    return 0;
}

// HMAC-SHA256 keyed with the password digest, over nonce, "\n" and id. Binding the id means a
// proof made for one player does not match another. mac holds 64 hex digits and a zero.
std::string ae_np_lan_join_proof(const std::string &digest, const std::string &nonce, const std::string &id) {
    const std::string message = nonce + "\n" + id;
    char mac[65];
    znet_hmac_sha256_hex(digest.data(), digest.size(), message.data(), message.size(), mac);
    return std::string("hmac:") + mac;
}

// Fills out only on success, starting from its earlier content, so fields the datagram leaves
// blank keep their last value. session_only has meaning only when 0 is returned.
int ae_np_lan_parse_start(const char *datagram, size_t length, bool content_negotiation, AeLanStartOrder *out,
                          bool *session_only) {
    Lines lines{datagram, datagram + length};
    std::string verb;
    if (!lines.next(&verb, true)) return -1;
    const bool v6 = verb == "KVEL6 START";
    if (!v6 && verb != "KVEL1 START") return -1;
    if (v6 && !content_negotiation) return -1;
    AeLanStartOrder o = *out;
    std::string l[6];
    if (v6) {
        // Looks ahead on a copied cursor: all six lines must be complete and the options after
        // them must decode before any field is read.
        Lines skip = lines;
        for (auto &line : l)
            if (!skip.next(&line, true)) return -1;
        o.options_json = skip.rest();
        PsxLobbyMatchCaps caps{};
        if (!psx_lobby_decode_match_caps(o.options_json.c_str(), &caps)) return -1;
    }
    std::string first;
    *session_only = !lines.next(&first, true);
    // Without a "\n" after the session number the text is a short order: session only, or nothing
    // at all.
    if (*session_only) lines.next(&first, false);
    uint32_t session = 0;
    if (!first.empty() && !whole_u32(first, &session)) return -1;
    // A blank or zero session keeps the number already in the record.
    if (session) o.session_id = session;
    // Not carried over from an earlier order: cards stay off unless this one turns them on.
    o.memcard_active = 0;
    if (*session_only) {
        *out = std::move(o);
        return 0;
    }
    std::string f[6];
    int present = 0;
    for (; present < 6 && !lines.at_end(); ++present) lines.next(&f[present], false);
    long long v = 0;
    // The numbers are checked before any is applied. f[3] is the BIOS token and f[5] the checksum,
    // so neither is tested as a decimal.
    for (int k : {0, 1, 2, 4})
        if (!f[k].empty() && !whole_number(f[k], &v)) return -1;
    if (!f[4].empty()) whole_number(f[4], &v), o.memcard_active = v != 0;
    if (!f[0].empty()) whole_number(f[0], &v), o.settings.input_delay = clampi(v, 2, 20);
    if (!f[1].empty()) whole_number(f[1], &v), o.settings.input_prediction = clampi(v, 2, 16);
    if (!f[2].empty()) whole_number(f[2], &v), o.settings.rollback = v != 0;
    if (!f[3].empty()) {
        o.bios_token = f[3];
        // In version 6 the sixth line is already the start of the options, not a checksum.
        o.bios_crc = v6 ? 0 : netplay_bios_parse_crc(f[5].substr(0, 16).c_str());
    } else {
        o.bios_token = "openbios";
        o.bios_crc = 0;
    }
    *out = std::move(o);
    return 0;
}
