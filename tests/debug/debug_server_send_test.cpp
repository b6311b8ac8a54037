// The reply sender's limits over a loopback connection: pieces of at most 1 MiB, a send that waits
// 2 s without progress ends the reply, and no new send starts once the reply's time is up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "debug_server.h"
#include "debug_server_send.h"

namespace {

// A loopback TCP connection, as the server's clients use: fd[0] the server's side, fd[1] the
// client's (a small receive buffer, so that a slow reader holds the sender back soon).
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() {
        int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(lfd, (sockaddr *)&a, sizeof a), 0);
        EXPECT_EQ(listen(lfd, 1), 0);
        EXPECT_EQ(getsockname(lfd, (sockaddr *)&a, &len), 0);
        fd[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 16384;
        setsockopt(fd[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(connect(fd[1], (sockaddr *)&a, sizeof a), 0);
        fd[0] = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        close(lfd);
    }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

// Reads from fd until it closes or stop is set, chunk bytes every pause; the byte count.
void reader(int fd, size_t chunk, std::chrono::milliseconds pause, std::atomic<bool> *stop, std::atomic<uint64_t> *got) {
    std::vector<char> buf(chunk);
    while (!*stop) {
        ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n == 0) return;
        if (n > 0) *got += (uint64_t)n;
        std::this_thread::sleep_for(pause);
    }
}

TEST(DebugServerSend, LargeReplyGoesOutWholeInPiecesOfOneMiB) {
    SocketPair p;
    std::vector<char> data((7u << 20) / 2, 'x');   // 3.5 MiB
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> got{0};
    std::thread t(reader, p.fd[1], 1u << 16, std::chrono::milliseconds(0), &stop, &got);
    const DebugSendResult r = debug_server_send_all(p.fd[0], data.data(), data.size(), DEBUG_SEND_LIMITS);
    close(p.fd[0]);
    p.fd[0] = -1;
    t.join();
    EXPECT_EQ(r.sent, data.size());
    EXPECT_EQ(got.load(), data.size());
    EXPECT_EQ(r.largest, 1u << 20);
    EXPECT_GE(r.calls, 4u);
}

TEST(DebugServerSend, SendWithoutProgressEndsTheReplyAfterTwoSeconds) {
    SocketPair p;
    // Fill the connection first (a fixed send buffer, refilled until it takes nothing more once
    // the acknowledgements have settled): the sender's first send can take nothing.
    int small = 16384;
    setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(p.fd[0], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    for (bool took = true; took;) {
        took = false;
        while (send(p.fd[0], block, sizeof block, MSG_NOSIGNAL | MSG_DONTWAIT) > 0) took = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const uint64_t stall0 = debug_server_get_tcp_stall_ms();
    std::vector<char> data(1u << 20, 'y');
    const DebugSendResult r = debug_server_send_all(p.fd[0], data.data(), data.size(), DEBUG_SEND_LIMITS);
    EXPECT_EQ(r.sent, 0u);
    EXPECT_EQ(r.calls, 1u) << "the one send that took nothing ended the reply";
    EXPECT_GE(r.elapsed_ms, 1900u);
    EXPECT_GE(debug_server_get_tcp_stall_ms() - stall0, r.elapsed_ms);
}

// The reply's time limit, scaled down (the server's is 15 s): a reader slow enough that every
// send makes some progress still ends the reply once the limit has passed.
TEST(DebugServerSend, SlowReaderIsCutOffAtTheReplyTimeLimit) {
    SocketPair p;
    std::vector<char> data(16u << 20, 'z');
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> got{0};
    std::thread t(reader, p.fd[1], 4096, std::chrono::milliseconds(5), &stop, &got);
    const DebugSendLimits limits = {1u << 20, 100, 300};
    const DebugSendResult r = debug_server_send_all(p.fd[0], data.data(), data.size(), limits);
    stop = true;
    t.join();
    // Without the limit the reader would take the whole reply, in about 15 s.
    EXPECT_LT(r.sent, data.size());
    EXPECT_GT(r.sent, 0u);
    EXPECT_GE(r.elapsed_ms, 300u);
}

}  // namespace
