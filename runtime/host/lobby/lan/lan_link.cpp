// What the LAN lobby's host, guest and pump share: the lobby socket, the clock, the trace, the
// seats' BIOS and card records and the local offers.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_time.h"
#include "lan_link.h"

namespace {

// The pause between two drains of the socket, and the divisor that turns a wait into a number of
// polls.
constexpr uint32_t kPollMs = 5;

AeLanLink s_link;
ZNetSocket s_adopted = ZNET_INVALID_SOCKET;   // the host's next lobby socket, bound already

AeLanLink &lk() { return s_link; }

// A variable that is set but empty counts as off.
bool tracing() {
    const char *v = std::getenv("PSX_NET_LOBBY_TRACE");
    return v && *v;
}

}  // namespace

AeLanLink &ae_np_lan_link(void) { return s_link; }

// The cast wraps after about 49.7 days, so times are compared by unsigned difference: from
// 0xFFFFFFF0 to 0x10 is still 32 ms.
uint32_t ae_np_lan_now_ms(void) { return (uint32_t)(lk().clock ? lk().clock() : psx_host_mono_ms()); }

// Both sides stay in network byte order. The port counts, since two launchers on one machine
// differ only there.
bool ae_np_lan_same_addr(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The length is tested first, so memcmp stays inside a text that need not end with a zero.
bool ae_np_lan_starts(const char *text, size_t len, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(text, prefix, n) == 0;
}

// Only the first line is traced: no password, proof, token or chat text reaches the trace.
void ae_np_lan_trace(const char *what, const char *text, size_t len, const sockaddr_in &peer) {
    if (!tracing()) return;
    const char *nl = (const char *)std::memchr(text, '\n', len);
    const int first = (int)(nl ? (size_t)(nl - text) : len);
    // The precision stops the print at the first line's end, so the text needs no terminator. The
    // direction comes from the first letter of what: "send" gives "to", the rest "from".
    std::fprintf(stderr, "LAN trace: %s %.*s %s %08x:%u\n", what, first, text, what[0] == 's' ? "to" : "from",
                 (unsigned)ntohl(peer.sin_addr.s_addr), (unsigned)ntohs(peer.sin_port));
}

// At most 32 bytes, thus 64 characters; 16 bytes give 32.
std::string ae_np_lan_random_hex(size_t bytes) {
    uint8_t raw[32] = {};
    if (bytes > sizeof raw) bytes = sizeof raw;
    if (znet_os_random_bytes(raw, bytes) != 0) {
        uint64_t x = (uint64_t)ae_np_lan_now_ms() ^ ((uint64_t)(uintptr_t)&s_link << 20);
        for (size_t i = 0; i < bytes; ++i) raw[i] = (uint8_t)((x = x * 6364136223846793005ull + 1) >> 56);
    }
    std::string hex;
    char two[3];
    for (size_t i = 0; i < bytes; ++i) std::snprintf(two, sizeof two, "%02x", raw[i]), hex += two;
    return hex;
}

// A socket already open is kept whatever host and port say, so a new role or port takes effect
// only after ae_np_lan_udp_close.
bool ae_np_lan_udp_ensure(bool host, int port) {
    znet_os_startup();
    if (znet_os_socket_valid(lk().udp)) return true;
    const bool adopted = host && znet_os_socket_valid(s_adopted);
    ZNetSocket s = adopted ? s_adopted : znet_os_socket_create_dgram();
    // The adopted socket is handed over once. Were it kept here, the next adoption would destroy
    // the socket the lobby is using.
    s_adopted = ZNET_INVALID_SOCKET;
    if (!znet_os_socket_valid(s)) return false;
    // Readers drain until the socket would block; on a blocking one ae_np_lan_wait_datagram could
    // overrun its time limit.
    bool ok = znet_os_set_nonblocking(s) == 0;
    // A guest needs no fixed port, as the system assigns one at its first send, and an adopted
    // socket is bound already.
    if (ok && host && !adopted) {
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
    lk().udp = s;
    return true;
}

void ae_np_lan_udp_sendto(const sockaddr_in &to, const std::string &text) {
    ae_np_lan_trace("send", text.data(), text.size(), to);
    if (znet_os_socket_valid(lk().udp)) znet_os_sendto(lk().udp, text.data(), (int32_t)text.size(), &to);
}

void ae_np_lan_udp_close(void) {
    if (tracing())
        std::fprintf(stderr, "LAN trace: close socket (host=%d guest=%d)\n", ae_np_lan_hosting() ? 1 : 0,
                     lk().joined ? 1 : 0);
    znet_os_socket_destroy(&lk().udp);
    ae_np_lan_host_forget_peers();
}

// The seat indexes both arrays unchecked, so callers pass 0..7.
void ae_np_lan_clear_slot(int seat) {
    lk().slot_bios[seat] = kAeLanClearedBios;
    lk().slot_memcard[seat] = AeLanSeatMemcard{};
}

void ae_np_lan_store_slot_bios(int seat, bool prefer_openbios, bool can_openbios, bool can_scph1001, uint32_t crc) {
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS) return;
    AeLanSeatBios &b = lk().slot_bios[seat];
    b.present = 1;
    b.prefer_openbios = prefer_openbios;
    // A seat without scph1001 is recorded as able to run openbios whatever it reported, and with
    // no checksum: false, false and crc 0x1234 are stored as 1, 0 and 0.
    b.can_openbios = can_scph1001 ? can_openbios : 1;
    b.can_scph1001 = can_scph1001;
    b.retail_crc = can_scph1001 ? crc : 0;
}

void ae_np_lan_sync_local_slot_bios(int seat) {
    // Without a local offer the seat keeps its earlier record; it is not cleared.
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || !lk().offer.bios_present) return;
    AeLanSeatBios &b = lk().slot_bios[seat];
    b.present = 1;
    b.prefer_openbios = lk().offer.prefer_openbios ? 1 : 0;
    b.can_openbios = lk().offer.can_openbios ? 1 : 0;
    b.can_scph1001 = lk().offer.can_scph1001 ? 1 : 0;
    b.retail_crc = lk().offer.can_scph1001 ? lk().offer.retail_crc : 0;
    // Keeps at least one usable image in the record, as ae_np_lan_store_slot_bios does.
    if (!b.can_openbios && !b.can_scph1001) b.can_openbios = 1;
}

void ae_np_lan_sync_local_slot_memcard(int seat) {
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || !lk().offer.card_present) return;
    lk().slot_memcard[seat] = {1, lk().offer.has_card ? 1 : 0, lk().offer.share ? 1 : 0};
}

// Waits for a datagram from `from` on s into buf (size bytes, text ends with a zero): its length,
// or -1 when none came within wait_ms. The count of polls bounds the wait also on a frozen clock.
int ae_np_lan_wait_datagram(ZNetSocket s, char *buf, int size, const sockaddr_in &from, uint32_t wait_ms,
                  bool (*wanted)(const char *, size_t)) {
    const uint32_t t0 = ae_np_lan_now_ms();
    // For 750 ms the count allows 151 passes (0..150). With a moving clock the unsigned elapsed
    // time usually ends the wait first.
    for (uint32_t polls = 0; polls <= wait_ms / kPollMs && ae_np_lan_now_ms() - t0 <= wait_ms; ++polls) {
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
            // A zero byte inside the datagram ends the text, so the length returned can be shorter
            // than what was received.
            const size_t len = std::strlen(buf);
            ae_np_lan_trace("receive", buf, len, src);
            // A datagram from another sender, or one wanted() refuses, is consumed and lost to
            // later readers of this socket.
            if (ae_np_lan_same_addr(src, from) && wanted(buf, len)) return (int)len;
        }
        psx_host_sleep_ms(kPollMs);
    }
    return -1;
}

void ae_np_lan_set_match_settings(const AeLanMatchSettings &settings) { lk().settings = settings; }
const AeLanMatchSettings &ae_np_lan_match_settings(void) { return lk().settings; }
void ae_np_lan_set_local_offer(const AeLanLocalOffer &offer) { lk().offer = offer; }
// The mask keeps the index within the eight seats but does not report a bad one: 8 reads seat 0
// and -1 reads seat 7. The reference shows later changes to the record.
const AeLanSeatBios &ae_np_lan_slot_bios(int seat) { return lk().slot_bios[seat & 7]; }
const AeLanSeatMemcard &ae_np_lan_slot_memcard(int seat) { return lk().slot_memcard[seat & 7]; }
int ae_np_lan_udp_local_port(void) {
    return znet_os_socket_valid(lk().udp) ? znet_os_socket_local_port(lk().udp) : 0;
}
void ae_np_lan_set_clock_for_test(uint64_t (*now)(void)) { lk().clock = now; }
void ae_np_lan_adopt_socket_for_test(int fd) {
    // An adopted socket not yet taken by ae_np_lan_udp_ensure is owned here and closed before its
    // replacement; a negative fd only withdraws it.
    znet_os_socket_destroy(&s_adopted);
    s_adopted = fd < 0 ? ZNET_INVALID_SOCKET : (ZNetSocket)fd;
}

std::string ae_np_lan_seat_name(const AeLanLobbyState &room, int seat) {
    // A seat outside the room also gives "Player", so callers may pass -1.
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || room.seat_names[seat].empty()) return "Player";
    return room.seat_names[seat];
}
