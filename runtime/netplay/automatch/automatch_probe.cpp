// The latency probe: one 14-byte datagram to the endpoint the server names, which echoes it; the
// echo's round trip (at most 2000 ms) goes with the queue request. Only answers from the address
// and port probed count. The socket is non-blocking and read only by the pump.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "automatch_internal.h"
#include "lobby_json.h"

namespace {

constexpr int kDefaultType = 200;
constexpr size_t kEndpointMax = 159;
constexpr size_t kAnswerMax = 64;
// The nonce ends at byte 10 (4 of magic, 2 of type, 4 of nonce), so a shorter answer cannot be
// compared.
constexpr size_t kAnswerMin = 10;
// The nonce: a multiplicative hash of the send time with a fixed mask; the server only echoes it.
constexpr uint32_t kNonceFactor = 0x9E3779B1u;
constexpr uint32_t kNonceMask = 0x5A3C96E1u;

// Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

bool resolve(const char *host, int port, sockaddr_in *out) {
    addrinfo hints{};
    // Asking for IPv4 only is what makes the copy of a sockaddr_in from the result below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found) {
        if (found) freeaddrinfo(found);
        return false;
    }
    std::memcpy(out, found->ai_addr, sizeof *out);
    freeaddrinfo(found);
    return true;
}

// Ends the probe when an answer matches: the round trip taken, reported while queued.
bool take_answer(AutomatchProbe &p, const uint8_t *data, size_t length, uint64_t now) {
    if (length < kAnswerMin) return false;
    uint8_t nonce[4];
    put_le32(nonce, p.nonce);
    // The echo of an earlier probe carries another nonce and is passed over, so its age cannot be
    // taken for this one's round trip.
    if (std::memcmp(data + 6, nonce, 4) != 0) return false;
    // Computed before am_probe_end, which zeroes sent_ms. An echo read after 2350 ms is recorded
    // as 2000.
    const uint64_t rtt = now - p.sent_ms;
    p.rtt_ms = rtt > (uint64_t)AM_PROBE_TIMEOUT_MS ? AM_PROBE_TIMEOUT_MS : (int)rtt;
    std::fprintf(stderr, "psx_lobby: automatch probe %s:%d rtt=%d ms\n", p.host, p.port, p.rtt_ms);
    am_probe_end();
    // An answer that comes before queueing is only kept; on_queued reports it later.
    if (am_rec().state == PSX_AUTOMATCH_QUEUED) am_report_rtt();
    return true;
}

}  // namespace

void am_probe_read(const nlohmann::json &probe) {
    AutomatchProbe &p = am_rec().probe;
    char endpoint[kEndpointMax + 1] = "";
    lc_json_str(probe, "endpoint", endpoint, sizeof endpoint);
    // Magic and type are taken even when the endpoint turns out unusable, while host and port
    // change only together.
    p.magic = lc_json_int(probe, "magic", 0);
    p.type = lc_json_int(probe, "type", kDefaultType);
    // Split at the last colon: "host:7001" gives "host" and 7001. A missing port, trailing
    // characters as in "7001x", or a number outside 1 to 65535 keeps the old endpoint.
    const char *colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return;
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    if (*end || port <= 0 || port > 65535) return;
    std::snprintf(p.host, sizeof p.host, "%.*s", (int)(colon - endpoint), endpoint);
    p.port = (int)port;
}

// Every failure returns with the record unchanged, so a later call can simply try again.
void am_probe_send(void) {
    AutomatchProbe &p = am_rec().probe;
    if (!p.host[0] || p.port <= 0 || p.in_flight) return;
    sockaddr_in to{};
    if (!resolve(p.host, p.port, &to)) return;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    // The pump reads until recvfrom fails, so an empty socket has to fail at once instead of
    // blocking.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return;
    }
    // Taken after the name lookup, so the time that needs is not counted in the round trip.
    const uint64_t now = am_now_ms();
    const uint32_t nonce = (uint32_t)now * kNonceFactor ^ kNonceMask;
    const uint32_t type = p.type ? (uint32_t)p.type : kDefaultType;
    // Magic fills bytes 0 to 3, type 4 and 5, nonce 6 to 9; the last four stay zero. Type 200 is
    // sent as 200, 0.
    uint8_t datagram[14] = {};
    put_le32(datagram, (uint32_t)p.magic);
    datagram[4] = (uint8_t)type;
    datagram[5] = (uint8_t)(type >> 8);
    put_le32(datagram + 6, nonce);
    if (sendto(fd, datagram, sizeof datagram, 0, (const sockaddr *)&to, sizeof to) != (ssize_t)sizeof datagram) {
        close(fd);
        return;
    }
    if (p.socket >= 0) close(p.socket);
    p.socket = fd;
    p.to = to;
    p.nonce = nonce;
    p.sent_ms = now;
    p.in_flight = 1;
}

// May be called with no probe open. The round trip is left as it is, so a measured value outlives
// its socket.
void am_probe_end(void) {
    AutomatchProbe &p = am_rec().probe;
    if (p.socket >= 0) close(p.socket);
    p.socket = -1;
    p.sent_ms = 0;
    p.in_flight = 0;
}

void psx_lobby_automatch_pump(void) {
    AutomatchProbe &p = am_rec().probe;
    if (p.socket < 0 || !p.in_flight) return;
    const uint64_t now = am_now_ms();
    for (;;) {
        uint8_t data[kAnswerMax];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(p.socket, data, sizeof data, 0, (sockaddr *)&from, &from_len);
        // Also the normal way out: an empty non-blocking socket answers with an error.
        if (n < 0) break;
        if (from.sin_addr.s_addr != p.to.sin_addr.s_addr || from.sin_port != p.to.sin_port) {
            // A stray neither ends the probe nor extends its wait; reading goes on with the next
            // datagram.
            p.strays++;
            continue;
        }
        if (take_answer(p, data, (size_t)n, now)) return;
    }
    // Checked after the waiting answers are read, so an echo already there wins over the timeout.
    // At exactly 2000 ms the probe still waits.
    if (now - p.sent_ms <= (uint64_t)AM_PROBE_TIMEOUT_MS) return;
    std::fprintf(stderr, "psx_lobby: automatch probe timed out (%s:%d) -- queueing without a latency estimate\n",
                 p.host, p.port);
    am_probe_end();
}
