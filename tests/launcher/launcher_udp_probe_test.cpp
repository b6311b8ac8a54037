// The UDP port probe against ports this test holds, and the endpoint texts.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "launcher_udp_probe.h"

namespace {

// A UDP socket holding a port on 0.0.0.0 for the test's length (-1 when it could not bind).
struct HeldPort {
    // Either an open, bound socket or -1. The implicit copy would share the descriptor and close
    // it twice, so the tests keep the object in place or behind a unique_ptr.
    int fd = -1;
    explicit HeldPort(int port) {
        // No address reuse option is set, so a second bind to the port conflicts for as long as
        // this socket is open.
        fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons((uint16_t)port);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            // Back to -1, so that the destructor does not close the descriptor a second time and
            // the tests can see the failure.
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) close(fd);
    }
};

TEST(LauncherUdpProbe, TakenPortsAreSkipped) {
    const int base = 29310;   // below the ephemeral range, where no other test's socket lands
    HeldPort held(base);
    ASSERT_GE(held.fd, 0);
    EXPECT_EQ(launcher_udp_port_available(base), 0);
    // The span counts from the base: 4 covers 29310 to 29313, while 1 covers the held port alone
    // and so finds nothing.
    EXPECT_EQ(launcher_udp_find_free_port(base, 4), base + 1);
    EXPECT_EQ(launcher_udp_port_available(base + 1), 1);  // the probe reserved nothing
    EXPECT_EQ(launcher_udp_find_free_port(base, 1), -1);
    // Binding port 0 makes the system choose a port, so it must not count as an available one.
    for (int port : {0, -1, 65536}) EXPECT_EQ(launcher_udp_port_available(port), 0) << port;
}

TEST(LauncherUdpProbe, NeverPastTheLastPort) {
    std::vector<std::unique_ptr<HeldPort>> held;
    for (int port = 65530; port <= 65535; ++port) {
        held.push_back(std::make_unique<HeldPort>(port));
        if (held.back()->fd < 0) GTEST_SKIP() << "port " << port << " is in use on this machine";
    }
    // Only six ports lie from 65530 up and all are held, so a span of 32 has nothing more to try.
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
    // Drops the socket pushed last, the one on 65535.
    held.pop_back();
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65535);
    EXPECT_EQ(launcher_udp_find_free_port(65530, INT_MAX), 65535) << "a span reaching past the int range";
}

TEST(LauncherUdpProbe, DefaultsAndGuestBind) {
    const int free_default = launcher_udp_find_free_port(7777, 32);
    EXPECT_EQ(launcher_udp_find_free_port(0, 32), free_default);
    // An invalid start and an invalid span fall back together: the search is the same as from 7777
    // over 32 ports.
    EXPECT_EQ(launcher_udp_find_free_port(70000, -5), free_default);
    char small[15] = "untouched";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_STREQ(small, "untouched");
    char bind_text[64] = {};
    ASSERT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), 0);
    ASSERT_EQ(std::strncmp(bind_text, "0.0.0.0:", 8), 0) << bind_text;
    const int port = launcher_endpoint_port(bind_text);
    // The guest's search starts one above the default 7777 and spans 32 ports, so 7778 + 31 = 7809
    // is the last.
    EXPECT_TRUE(port >= 7778 && port <= 7809) << bind_text;
}

TEST(LauncherEndpoint, PortTexts) {
    // The port follows the last colon, as "::1:9000" shows, and its digits end at the first other
    // character. No digits, 0 or a value above 65535 gives 7777.
    struct Case { const char *text; int port; };
    const Case cases[] = {{nullptr, 7777}, {"", 7777},       {"host", 7777},          {"host:", 7777},
                          {"h:0", 7777},   {"h:65536", 7777}, {"h:abc", 7777},        {"h:8000x", 8000},
                          {"h:1", 1},      {"::1:9000", 9000}, {"h:99999999999999999", 7777}};
    for (const Case &c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");

    struct Edit { const char *before; int port; const char *after; int result; };
    const std::string long_host(70, 'h');
    const std::string long_after = std::string(63, 'h') + ":7780";
    const Edit edits[] = {{"192.168.1.5:7777", 7780, "192.168.1.5:7780", 0},
                          {":7777", 7780, "0.0.0.0:7780", 0},
                          {"", 7780, "0.0.0.0:7780", 0},
                          {"lanhost", 7780, "lanhost:7780", 0},
                          {long_host.c_str(), 7780, long_after.c_str(), 0},
                          {"keep:1", 0, "keep:1", -1},
                          {"keep:1", 65536, "keep:1", -1}};
    for (const Edit &e : edits) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s", e.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, e.port), e.result) << e.before;
        EXPECT_STREQ(buf, e.after);
    }
    char tiny[8] = "a:1";
    EXPECT_EQ(launcher_endpoint_set_port(tiny, 3, 7780), -1);
    EXPECT_STREQ(tiny, "a:1");
    std::snprintf(tiny, sizeof tiny, "abcd:1");
    // "abcd:7780" needs 10 bytes and tiny has 8, so 7 characters remain. Unlike the refusal above,
    // this -1 leaves a changed text behind, which a caller must not go on using.
    EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 7780), -1);  // cut
    EXPECT_STREQ(tiny, "abcd:77");
}

}  // namespace
