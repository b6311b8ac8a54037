#include "launcher_udp_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kGuestFirstPort = 7778, kGuestPorts = 32, kDefaultSpan = 32;
constexpr size_t kMaxHost = 63;

// 1 bound, 0 taken, -1 no socket.
int try_bind(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons((uint16_t)port);
    const int ok = bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

bool valid_port(int port) { return port >= 1 && port <= 65535; }

}  // namespace

extern "C" {

int zez_net_startup(void) { return 0; }

// Kept for the netplay pages' host and guest ports.
int launcher_udp_port_available(int port) {
    zez_net_startup();
    return valid_port(port) && try_bind(port) == 1;
}

// Kept for the netplay pages' host and guest ports.
int launcher_udp_find_free_port(int base, int span) {
    zez_net_startup();
    if (!valid_port(base)) base = kLauncherDefaultHostPort;
    if (span <= 0) span = kDefaultSpan;
    for (int port = base; port - base < span && port <= 65535; ++port)
        if (try_bind(port) == 1) return port;
    return -1;
}

// Kept for the netplay pages' host and guest ports.
int launcher_udp_prepare_guest_bind(char *out, size_t size) {
    zez_net_startup();
    for (int port = kGuestFirstPort; port < kGuestFirstPort + kGuestPorts; ++port) {
        if (try_bind(port) != 1) continue;
        if (!out || size < 16) return -1;
        const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
        return n > 0 && (size_t)n < size ? 0 : -1;
    }
    return -1;
}

// Kept for the netplay pages' host and guest ports.
int launcher_endpoint_port(const char *endpoint) {
    const char *colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || !colon[1]) return kLauncherDefaultHostPort;
    const long v = std::strtol(colon + 1, nullptr, 10);
    return v >= 1 && v <= 65535 ? (int)v : kLauncherDefaultHostPort;
}

// Kept for the netplay pages' host and guest ports.
int launcher_endpoint_set_port(char *endpoint, size_t size, int port) {
    if (!endpoint || size < 4 || !valid_port(port)) return -1;
    const char *colon = std::strrchr(endpoint, ':');
    std::string host(endpoint, colon ? (size_t)(colon - endpoint) : std::strlen(endpoint));
    if (host.size() > kMaxHost) host.resize(kMaxHost);
    if (host.empty()) host = "0.0.0.0";
    const int n = std::snprintf(endpoint, size, "%s:%d", host.c_str(), port);
    return n > 0 && (size_t)n < size ? 0 : -1;
}

}  // extern "C"
