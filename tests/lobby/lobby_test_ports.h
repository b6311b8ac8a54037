// A UDP port the kernel picked for the lobby tests' peers: a fixed port is one that other test
// programs on this machine may bind at the same time.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A UDP port no socket holds right now, other than `other` (0 when none could be had).
inline int lobby_test_udp_port(int other = 0) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0) close(fd);
        if (port != other) return port;
    }
    return 0;
}
