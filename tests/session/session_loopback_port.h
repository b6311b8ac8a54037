// A UDP socket on a loopback port the system chose: held, a bind of that port is refused;
// released, the port is free for a program to bind.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

class LoopbackPort {
public:
    LoopbackPort() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, (const sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, (sockaddr *)&a, &len);
        m_text = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ~LoopbackPort() { release(); }
    LoopbackPort(const LoopbackPort &) = delete;
    LoopbackPort &operator=(const LoopbackPort &) = delete;
    void release() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    const char *text() const { return m_text.c_str(); }

private:
    int m_fd;
    std::string m_text;
};
