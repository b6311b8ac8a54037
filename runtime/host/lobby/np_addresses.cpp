// The addresses other players can reach this machine at: the up interfaces' IPv4 addresses
// (loopback left out), and the external address a what-is-my-address service answers one plain
// HTTP GET with. Blocks the launcher's thread for at most 3 s per socket operation.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lobby_services_internal.h"
#include "znet_address.h"

namespace {

constexpr const char *kServiceHost = "api.ipify.org";
constexpr int kServicePort = 80;
// Split into seconds and microseconds by set_timeouts: 3000 ms becomes tv_sec 3 and tv_usec 0.
constexpr int kSocketTimeoutMs = 3000;
// Bounds both the receive buffer and the part of a reply that is parsed, so the two must stay in
// step.
constexpr size_t kReplyMax = 1023;

// The member defaults are the built-in service, so assigning a fresh ExternalService restores host
// and port together.
struct ExternalService {
    std::string host = kServiceHost;
    int port = kServicePort;
};
ExternalService g_service;

// Enumerates twice: the first call, without a buffer, only gives the count that sizes the second.
// Interfaces can come up or go down in between, which is why the loop is bounded by both n and
// count.
std::vector<ZorvekLauncherCNetplayLocalAddress> collect_local_addresses(void) {
    std::vector<ZorvekLauncherCNetplayLocalAddress> list;
    const int count = znet_ipv4_enumerate(nullptr, 0);
    if (count <= 0) return list;
    std::vector<ZNetIpv4Candidate> found((size_t)count);
    const int n = znet_ipv4_enumerate(found.data(), count);
    for (int i = 0; i < n && i < count; ++i) {
        const ZNetIpv4Candidate &c = found[(size_t)i];
        // The "127." prefix drops the whole loopback block, not just its first address; an empty
        // or all-zero address is no use to another player either.
        if (!c.ip[0] || std::strcmp(c.ip, "0.0.0.0") == 0 || std::strncmp(c.ip, "127.", 4) == 0) continue;
        ZorvekLauncherCNetplayLocalAddress entry{};
        std::snprintf(entry.address, sizeof entry.address, "%s", c.ip);
        std::snprintf(entry.interface_name, sizeof entry.interface_name, "%s", c.interface_name);
        list.push_back(entry);
    }
    return list;
}

void set_timeouts(int fd) {
    timeval tv{};
    tv.tv_sec = kSocketTimeoutMs / 1000;
    tv.tv_usec = (kSocketTimeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The reply's text as received (at most kReplyMax bytes); empty when nothing came.
std::string ask_service(void) {
    addrinfo hints{};
    // IPv4 only, which suits the digits-and-dots scan that reads the answer.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(g_service.port);
    if (getaddrinfo(g_service.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        if (found) freeaddrinfo(found);
        return {};
    }
    std::string reply;
    const int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd >= 0) {
        // Set before connect, because on Linux the send timeout also limits how long connect may
        // block.
        set_timeouts(fd);
        if (connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            const std::string request = "GET / HTTP/1.1\r\nHost: " + g_service.host +
                                        "\r\nUser-Agent: psxzorvek-netplay/1.0\r\nConnection: close\r\n\r\n";
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
            // SIGPIPE could end the launcher. A partial send counts as failure and leaves the
            // reply empty.
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
                char buf[kReplyMax];
                const ssize_t got = recv(fd, buf, sizeof buf, 0);
                if (got > 0) reply.assign(buf, (size_t)got);
            }
        }
        close(fd);
    }
    freeaddrinfo(found);
    return reply;
}

}  // namespace

int ae_np_external_address_from_reply(const char *reply, size_t length, char *buf, int size) {
    if (!reply || !buf || size <= 0) return 0;
    const std::string text(reply, length < kReplyMax ? length : kReplyMax);
    const size_t head = text.find("\r\n\r\n");
    // Starting after the blank line keeps digits in the status line and headers, such as the 1.1
    // of HTTP/1.1, from being taken for the address. Text without a blank line is searched from
    // its start.
    const size_t body = head == std::string::npos ? 0 : head + 4;
    const size_t at = text.find_first_of("0123456789.", body);
    if (at == std::string::npos) return 0;
    const size_t end = text.find_first_not_of("0123456789.", at);
    size_t n = (end == std::string::npos ? text.size() : end) - at;
    if (n > 63) n = 63;
    // Leaves room for the terminator: a size of 16 keeps at most 15 characters.
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    std::memcpy(buf, text.data() + at, n);
    buf[n] = 0;
    return 1;
}

void ae_np_set_external_service_for_test(const char *host, int port) {
    // Reset first, so a null host or a zero port goes back to the built-in value even after an
    // earlier override.
    g_service = ExternalService{};
    if (host && host[0]) g_service.host = host;
    if (port > 0) g_service.port = port;
}

// Reports the first address in enumeration order. With none, buf still gets "Unavailable" to show,
// although the result is 0.
int ae_np_local_ip(void *, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const std::vector<ZorvekLauncherCNetplayLocalAddress> list = collect_local_addresses();
    std::snprintf(buf, (size_t)size, "%s", list.empty() ? "Unavailable" : list[0].address);
    return list.empty() ? 0 : 1;
}

// Enumerates afresh on each call, so an index refers to the interfaces as they are now. An index
// past the end returns 0 with out zeroed.
int ae_np_local_address_get(void *, int index, ZorvekLauncherCNetplayLocalAddress *out) {
    if (!out || index < 0) return 0;
    std::memset(out, 0, sizeof *out);
    const std::vector<ZorvekLauncherCNetplayLocalAddress> list = collect_local_addresses();
    if ((size_t)index < list.size()) *out = list[(size_t)index];
    return out->address[0] ? 1 : 0;
}

// On failure buf is left as it was, unlike in ae_np_local_ip.
int ae_np_external_ip(void *, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const std::string reply = ask_service();
    return reply.empty() ? 0 : ae_np_external_address_from_reply(reply.data(), reply.size(), buf, size);
}
