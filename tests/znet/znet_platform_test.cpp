// The platform layer on 127.0.0.1: datagrams through a socket pair of the test's own ports,
// too-long datagrams discarded and counted, waits, held ports, random bytes, the clocks with
// the test clock, and endpoint texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "rbe_snap_ring.h"
#include "znet_address.h"
#include "znet_fake_clock.h"
#include "znet_platform.h"

namespace {

// Both fields are stored in network byte order, as the socket calls expect. Port 0 is allowed and
// leaves the choice of a port to bind.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A non-blocking socket bound to 127.0.0.1 on a port the system picks for this test alone.
struct LoopbackSocket {
    // Member initialisers run before the constructor body, so the socket already exists when the
    // body checks and binds it. The struct owns it, so pass it by reference: a copy would destroy
    // the same handle a second time.
    ZNetSocket s = znet_os_socket_create_dgram();
    sockaddr_in addr{};
    LoopbackSocket() {
        sockaddr_in any = loopback(0);
        EXPECT_TRUE(znet_os_socket_valid(s));
        EXPECT_EQ(znet_os_bind(s, &any), 0);
        // The bind asked for port 0, so the port actually given has to be read back. Without this
        // addr would stay zero and the other socket would have nowhere to send.
        socklen_t len = sizeof addr;
        getsockname((int)s, (sockaddr *)&addr, &len);
        EXPECT_EQ(znet_os_set_nonblocking(s), 0);
    }
    ~LoopbackSocket() { znet_os_socket_destroy(&s); }
};

// Waits for the socket with a generous limit, then reads one datagram.
int receive(LoopbackSocket &at, std::vector<uint8_t> &buf, sockaddr_in *from = nullptr) {
    // EXPECT is used because an ASSERT needs a function that returns void. The wait comes first
    // since the socket is non-blocking, and a read before the datagram arrives would fail.
    EXPECT_EQ(znet_os_poll_recv(at.s, 10000), 1);
    // Starts at -1, so the check for 0 below also proves that the call wrote the flag.
    int would_block = -1;
    const int n = znet_os_recvfrom(at.s, buf.data(), (int32_t)buf.size(), from, &would_block);
    EXPECT_EQ(would_block, 0);
    return n;
}

TEST(Platform, DatagramsThroughLoopback) {
    LoopbackSocket a, b;
    std::vector<uint8_t> out(1200), in(1200);
    // 13 is odd, so the pattern takes 256 different values before it repeats: 1, 14, 27 and so on.
    // Shifted or swapped bytes therefore show up in the comparison.
    for (size_t i = 0; i < out.size(); i++) out[i] = (uint8_t)(i * 13 + 1);
    ASSERT_EQ(znet_os_sendto(a.s, out.data(), 1200, &b.addr), 1200);
    sockaddr_in from{};
    ASSERT_EQ(receive(b, in, &from), 1200);
    EXPECT_EQ(in, out);
    EXPECT_EQ(from.sin_port, a.addr.sin_port);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST(Platform, TooLongDatagramsAreDiscardedAndCounted) {
    LoopbackSocket a, b;
    // The first datagram is 300 bytes longer than the 1200-byte buffer it is read into, and the
    // second fits easily. One read has to pass over the first and return the 5 bytes of the
    // second.
    const std::vector<uint8_t> big(1500, 0xEE), small = {1, 2, 3, 4, 5};
    // The count is kept outside the sockets and may already be above zero from earlier work, so
    // only the difference is checked.
    const uint64_t before = znet_os_discarded_datagrams();
    ASSERT_EQ(znet_os_sendto(a.s, big.data(), 1500, &b.addr), 1500);
    ASSERT_EQ(znet_os_sendto(a.s, small.data(), 5, &b.addr), 5);
    std::vector<uint8_t> in(1200, 0);
    ASSERT_EQ(receive(b, in), 5);
    // Only the first five bytes are compared, as the rest of the buffer may hold anything after
    // the discarded datagram.
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 5), small);
    EXPECT_EQ(znet_os_discarded_datagrams(), before + 1);
}

TEST(Platform, EmptySocketsAndBadHandles) {
    LoopbackSocket a;
    EXPECT_EQ(znet_os_poll_recv(a.s, 0), 0);
    // A negative timeout means no wait here, unlike in poll(), where it waits without limit. On
    // this empty socket an endless wait would hang the test.
    EXPECT_EQ(znet_os_poll_recv(a.s, -5), 0);
    uint8_t buf[16];
    int would_block = -1;
    // An empty socket and a failed read both return -1. Only would_block tells them apart: 1 here,
    // 0 for the invalid handle below, where the flag still holds 1 before the call.
    EXPECT_EQ(znet_os_recvfrom(a.s, buf, sizeof buf, nullptr, &would_block), -1);
    EXPECT_EQ(would_block, 1);

    ZNetSocket bad = ZNET_INVALID_SOCKET;
    EXPECT_FALSE(znet_os_socket_valid(bad));
    EXPECT_EQ(znet_os_poll_recv(bad, 0), -1);
    EXPECT_EQ(znet_os_recvfrom(bad, buf, sizeof buf, nullptr, &would_block), -1);
    EXPECT_EQ(would_block, 0);
    EXPECT_EQ(znet_os_sendto(bad, buf, 4, &a.addr), -1);
    // Neither call has a result to check. The test shows that an invalid handle and a null pointer
    // are tolerated.
    znet_os_socket_destroy(&bad);
    znet_os_socket_destroy(nullptr);
    ZNetSocket s = znet_os_socket_create_dgram();
    znet_os_socket_destroy(&s);
    // Destroying writes the invalid value back through the pointer, so a repeated destroy finds
    // nothing to close.
    EXPECT_EQ(s, ZNET_INVALID_SOCKET);
    EXPECT_EQ(znet_os_startup(), 0);
}

TEST(Platform, FreePortSearchStopsAt65535) {
    std::vector<ZNetSocket> held;
    // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would never
    // end.
    for (int port = 65530; port <= 65535; port++) {
        ZNetSocket s = znet_os_socket_create_dgram();
        sockaddr_in a = loopback((uint16_t)port);
        znet_os_bind(s, &a);   // a port someone else holds is just as taken
        held.push_back(s);
    }
    // Thirty-two ports from 65530 would run to 65561. With the last six taken, the search has to
    // give up at 65535 and not wrap round to low ports.
    EXPECT_EQ(znet_udp_find_free_port(65530, 32), -1);
    EXPECT_EQ(znet_udp_port_available(65535), 0);
    for (ZNetSocket &s : held) znet_os_socket_destroy(&s);
    EXPECT_EQ(znet_udp_port_available(0), 0);
    EXPECT_EQ(znet_udp_port_available(65536), 0);

    LoopbackSocket taken;
    const int port = ntohs(taken.addr.sin_port);
    // Port 65535 has no neighbour to find. Otherwise the search tries two ports, the held one and
    // the next, and -1 is acceptable because another process may hold the next one.
    if (port < 65535) {
        const int found = znet_udp_find_free_port(port, 2);
        EXPECT_TRUE(found == -1 || found == port + 1) << found;   // never the held one
    }
}

TEST(Platform, RandomBytes) {
    EXPECT_EQ(znet_os_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(znet_os_random_bytes(nullptr, 1), -1);
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(znet_os_random_bytes(a, sizeof a), 0);
    ASSERT_EQ(znet_os_random_bytes(b, sizeof b), 0);
    // Two equal 64-byte draws are practically impossible. As both arrays start as zeros, a call
    // that reports success but writes nothing fails here too.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(Platform, TestClockDrivesMonotonicTimeAndSleeps) {
    {
        // The test clock is in force only while this object lives, which is why the block has its
        // own braces.
        ZNetFakeClock clock;
        const uint64_t t0 = znet_os_monotonic_ms();
        const int64_t r0 = rbe_mono_ms();
        EXPECT_EQ(t0, 1000u);
        // 2500 microseconds plus 10 milliseconds make 12.5, and the millisecond clocks read that
        // as 12. The sleep of zero neither moves the time nor enters the list of sleeps.
        znet_os_sleep_micros(2500);
        znet_os_sleep_micros(0);
        clock.advance_ms(10);
        EXPECT_EQ(znet_os_monotonic_ms(), t0 + 12);
        EXPECT_EQ(rbe_mono_ms(), r0 + 12);
        EXPECT_EQ(clock.sleeps_us, std::vector<uint32_t>({2500}));
    }
    const uint64_t a = znet_os_monotonic_ms();
    znet_os_sleep_micros(1000);
    EXPECT_GE(znet_os_monotonic_ms(), a + 1);   // the system's clock again
    // The system's wall clock in milliseconds: between two readings of it (time() would not do, as
    // it reads the coarse clock, which may still show the second before).
    const auto epoch_ms = [] {
        using namespace std::chrono;
        return (uint64_t)duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    const uint64_t before = epoch_ms();
    const uint64_t wall = znet_os_wall_ms();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, epoch_ms());
}

struct HostPortCase {
    const char *text;
    int want;
    const char *host;
    uint16_t port;
};

TEST(Endpoint, ParseHostPort) {
    const HostPortCase cases[] = {
        {":7777", 0, "0.0.0.0", 7777},
        {"10.0.0.5:7777", 0, "10.0.0.5", 7777},
        {"host.example:0", 0, "host.example", 0},
        {"a:b:65535", 0, "a:b", 65535},
        {"host:", -1, "", 0},
        {"host", -1, "", 0},
        {"host:65536", -1, "", 0},
        {"host:77x", -1, "", 0},
        {"host:-1", -1, "", 0},
        {"", -1, "", 0},
    };
    for (const HostPortCase &c : cases) {
        // These starting values differ from what the valid cases expect, so a success that writes
        // nothing is caught.
        char host[64] = "untouched";
        uint16_t port = 1234;
        ASSERT_EQ(znet_os_parse_hostport(c.text, host, sizeof host, &port), c.want) << c.text;
        if (c.want == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    uint16_t port = 0;
    // Eight bytes hold seven characters and the closing NUL, so the eight-character host is
    // refused and the seven-character one fits.
    char small[8];
    EXPECT_EQ(znet_os_parse_hostport("12345678:1", small, sizeof small, &port), -1);   // host too long
    EXPECT_EQ(znet_os_parse_hostport("1234567:1", small, sizeof small, &port), 0);
    EXPECT_EQ(znet_os_parse_hostport("anything:80", nullptr, 0, &port), 0);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(znet_os_parse_hostport("a:1", small, sizeof small, nullptr), -1);
    EXPECT_EQ(znet_os_parse_hostport(nullptr, small, sizeof small, &port), -1);
}

struct SetPortCase {
    const char *text;
    size_t size;
    int port;
    int want;
    const char *result;
};

TEST(Endpoint, SetPort) {
    const SetPortCase cases[] = {
        {"10.0.0.5:7777", 64, 7778, 0, "10.0.0.5:7778"},
        {":7777", 64, 7778, 0, "0.0.0.0:7778"},
        {"", 64, 7778, 0, "0.0.0.0:7778"},
        {"lobby.example", 64, 9000, 0, "lobby.example:9000"},
        {"10.0.0.5:7777", 64, 0, -1, "10.0.0.5:7777"},
        {"10.0.0.5:7777", 64, 65536, -1, "10.0.0.5:7777"},
        {"10.0.0.5:7777", 3, 7778, -1, "10.0.0.5:7777"},
        {"10.0.0.5:7777", 12, 7778, -1, "10.0.0.5:77"},
    };
    for (const SetPortCase &c : cases) {
        // The function edits its text in place, so it works on a writable copy. The size passed on
        // comes from the case and may be smaller than this array.
        char text[64];
        snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(znet_endpoint_set_port(text, c.size, c.port), c.want) << c.text << " " << c.port;
        EXPECT_STREQ(text, c.result) << c.text << " " << c.port;
    }
    // The host part is held to 63 characters even in a larger buffer: 100 become 63, and the call
    // still succeeds.
    char long_host[128];
    snprintf(long_host, sizeof long_host, "%s:1", std::string(100, 'h').c_str());
    ASSERT_EQ(znet_endpoint_set_port(long_host, sizeof long_host, 2), 0);
    EXPECT_EQ(std::string(long_host), std::string(63, 'h') + ":2");
    EXPECT_EQ(znet_endpoint_set_port(nullptr, 64, 2), -1);
}

TEST(Endpoint, Resolve) {
    sockaddr_in a{};
    // The wanted addresses are in host byte order: 0x0A4D0002 is 10, 77, 0, 2. A null host and an
    // empty one both mean any address.
    struct { const char *host; uint32_t want; } cases[] = {
        {nullptr, INADDR_ANY}, {"", INADDR_ANY}, {"0.0.0.0", INADDR_ANY},
        {"127.0.0.1", INADDR_LOOPBACK}, {"10.77.0.2", 0x0A4D0002u},
        {"127.1", INADDR_LOOPBACK},   // not a dotted quad: resolved, numerically, without a query
    };
    for (auto c : cases) {
        ASSERT_EQ(znet_os_resolve_sockaddr(c.host, 7777, &a), 0) << (c.host ? c.host : "null");
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_EQ(ntohs(a.sin_port), 7777);
        EXPECT_EQ(ntohl(a.sin_addr.s_addr), c.want) << (c.host ? c.host : "null");
    }
    EXPECT_EQ(znet_os_resolve_sockaddr("127.0.0.1", 1, nullptr), -1);
}

}  // namespace
