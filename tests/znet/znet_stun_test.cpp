// STUN: the answer parser against RFC 5769's IPv4 response and a malformed-case table, and
// discoveries against the test's own responder and coturn's turnserver on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "znet_reach_fakes.h"
#include "znet_stun.h"
#include "znet_test_turnserver.h"

namespace {

const uint8_t kTxid[12] = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};

// RFC 5769, 2.2: SOFTWARE, XOR-MAPPED-ADDRESS 192.0.2.1:32853, MESSAGE-INTEGRITY, FINGERPRINT.
const uint8_t kRfc5769Ipv4[] = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91,
    0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7,
    0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};

std::vector<uint8_t> with_attributes(const std::vector<std::vector<uint8_t>> &attributes) {
    std::vector<uint8_t> v = stun_answer(kTxid, 0x0020, 0x01020304, 1);
    v.resize(20);
    for (const auto &a : attributes) v.insert(v.end(), a.begin(), a.end());
    v[2] = (uint8_t)((v.size() - 20) >> 8);
    v[3] = (uint8_t)(v.size() - 20);
    return v;
}

std::vector<uint8_t> attribute(uint16_t type, uint32_t address, uint16_t port, uint8_t family = 1) {
    std::vector<uint8_t> v = stun_answer(kTxid, type, address, port, family);
    return std::vector<uint8_t>(v.begin() + 20, v.end());
}

uint16_t free_loopback_port() {
    FakeUdp probe;
    return probe.port;
}

ZNetStunConfig config_for(uint16_t port, int32_t timeout_ms = 750) {
    ZNetStunConfig c{"127.0.0.1", port, timeout_ms};
    return c;
}

}  // namespace

TEST(Stun, Rfc5769ResponseGivesItsMappedAddress) {
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_EQ(znet_stun_parse_binding_response_ex(kRfc5769Ipv4, sizeof kRfc5769Ipv4, kTxid, &address, &port), 0);
    EXPECT_EQ(address, 0xC0000201u);   // 192.0.2.1
    EXPECT_EQ(port, 32853);
    uint32_t only = 0;
    EXPECT_EQ(znet_stun_parse_binding_response(kRfc5769Ipv4, sizeof kRfc5769Ipv4, kTxid, &only), 0);
    EXPECT_EQ(only, address);
}

TEST(Stun, XorMappedWinsInEitherOrder) {
    const auto plain = attribute(0x0001, 0x0A000001, 1111);
    const auto xored = attribute(0x0020, 0xCB007105, 2222);
    for (const auto &v : {with_attributes({plain, xored}), with_attributes({xored, plain})}) {
        uint32_t address = 0;
        uint16_t port = 0;
        ASSERT_EQ(znet_stun_parse_binding_response_ex(v.data(), v.size(), kTxid, &address, &port), 0);
        EXPECT_EQ(address, 0xCB007105u);
        EXPECT_EQ(port, 2222);
    }
    const auto alone = with_attributes({plain});
    uint32_t address = 0;
    EXPECT_EQ(znet_stun_parse_binding_response(alone.data(), alone.size(), kTxid, &address), 0);
    EXPECT_EQ(address, 0x0A000001u);
}

TEST(Stun, MalformedAnswersAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        int want;
    };
    std::vector<Case> cases = {
        {"IPv6 only", with_attributes({attribute(0x0020, 0x01020304, 5, 2)}), -1},
        {"0.0.0.0", with_attributes({attribute(0x0020, 0, 5)}), -1},
        {"224.0.0.1", with_attributes({attribute(0x0020, 0xE0000001, 5)}), -1},
        {"port 0", with_attributes({attribute(0x0001, 0x01020304, 0)}), -1},
        {"no address", with_attributes({{0x80, 0x22, 0x00, 0x04, 't', 'e', 's', 't'}}), -1},
        {"no attributes", with_attributes({}), -1},
        {"short", std::vector<uint8_t>(kRfc5769Ipv4, kRfc5769Ipv4 + 19), -1},
        {"cut attribute", std::vector<uint8_t>(kRfc5769Ipv4, kRfc5769Ipv4 + sizeof kRfc5769Ipv4 - 4), -1},
    };
    auto wrong_length = with_attributes({attribute(0x0020, 0x01020304, 5)});
    wrong_length[3] = 16;
    cases.push_back({"length past the end", wrong_length, -1});
    auto odd = with_attributes({{0x80, 0x22, 0x00, 0x05, 't', 'e', 's', 't', 'x', 0, 0, 0}});
    odd[3] = 11;
    cases.push_back({"length not a multiple of 4", odd, -1});
    auto bad_type = with_attributes({attribute(0x0020, 0x01020304, 5)});
    bad_type[1] = 0x11;
    cases.push_back({"error response", bad_type, -1});
    auto cookie = with_attributes({attribute(0x0020, 0x01020304, 5)});
    cookie[4] = 0;
    cases.push_back({"magic cookie", cookie, -1});
    auto long_value = with_attributes({attribute(0x0020, 0x01020304, 5)});
    long_value[23] = 12;
    cases.push_back({"attribute value runs past the end", long_value, -1});
    auto other = with_attributes({attribute(0x0020, 0x01020304, 5)});
    other[19] ^= 1;
    cases.push_back({"another request's answer", other, 1});
    for (const Case &c : cases) {
        uint32_t address = 7;
        EXPECT_EQ(znet_stun_parse_binding_response(c.data.data(), c.data.size(), kTxid, &address), c.want) << c.what;
    }
    uint32_t address = 0;
    EXPECT_EQ(znet_stun_parse_binding_response(nullptr, 20, kTxid, &address), -1);
}

TEST(StunDiscovery, AnswersFromTheServerOnly) {
    const uint16_t bind_port = free_loopback_port();
    const std::string bind = "127.0.0.1:" + std::to_string(bind_port);
    char out[64] = "x";
    {
        FakeStunServer server(FakeStunServer::kMirror);
        const ZNetStunConfig c = config_for(server.port());
        ASSERT_EQ(znet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), 0);
        EXPECT_EQ(std::string(out), bind);
        ASSERT_EQ(znet_external_ipv4_discover(&c, out, sizeof out), 0);
        EXPECT_STREQ(out, "127.0.0.1");
    }
    {
        FakeStunServer server(FakeStunServer::kOtherPort);
        const ZNetStunConfig c = config_for(server.port());
        EXPECT_EQ(znet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), ZNET_STUN_NO_ANSWER);
        EXPECT_STREQ(out, "");
        EXPECT_GE(server.requests(), 1);
    }
    {
        FakeStunServer server(FakeStunServer::kMalformed);
        const ZNetStunConfig c = config_for(server.port());
        EXPECT_EQ(znet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), ZNET_STUN_MALFORMED);
        EXPECT_STREQ(out, "");
    }
}

TEST(StunDiscovery, RetransmitsWithinTheTimeOut) {
    const struct {
        int32_t timeout_ms;
        int requests;
    } cases[] = {{750, 2}, {1000, 3}, {5000, 3}, {-20, 2}};
    for (const auto &c : cases) {
        FakeStunServer server(FakeStunServer::kSilent);
        const ZNetStunConfig config = config_for(server.port(), c.timeout_ms);
        char out[64];
        EXPECT_EQ(znet_external_ipv4_discover(&config, out, sizeof out), ZNET_STUN_NO_ANSWER);
        // The responder's thread counts the last request when it is next scheduled.
        for (int i = 0; i < 1000 && server.requests() < c.requests; i++) usleep(10000);
        EXPECT_EQ(server.requests(), c.requests) << "time-out " << c.timeout_ms;
    }
}

TEST(StunDiscovery, BadArgumentsAndSmallBuffers) {
    char out[64] = "x";
    const ZNetStunConfig c = config_for(9);
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, "0.0.0.0:0", out, sizeof out), ZNET_STUN_BAD_ARGUMENT);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, "", out, sizeof out), ZNET_STUN_BAD_ARGUMENT);
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, "127.0.0.1", out, sizeof out), ZNET_STUN_BAD_ARGUMENT);
    EXPECT_EQ(znet_external_ipv4_discover(&c, nullptr, 4), ZNET_STUN_BAD_ARGUMENT);
    EXPECT_EQ(znet_external_ipv4_discover(&c, out, 0), ZNET_STUN_BAD_ARGUMENT);

    FakeStunServer server(FakeStunServer::kFixed, 0xCB0071C8, 65000);   // 203.0.113.200:65000
    const ZNetStunConfig fixed = config_for(server.port());
    char small[12] = "x";
    EXPECT_EQ(znet_external_udp_endpoint_discover(&fixed, "127.0.0.1:0", small, sizeof small), ZNET_STUN_BAD_ARGUMENT);
    const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
    EXPECT_EQ(znet_external_udp_endpoint_discover(&fixed, bind.c_str(), small, sizeof small), ZNET_STUN_BAD_ARGUMENT);
    EXPECT_STREQ(small, "");
    ASSERT_EQ(znet_external_udp_endpoint_discover(&fixed, bind.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "203.0.113.200:65000");

    ZNetStunConfig defaults{};
    znet_external_ipv4_config_init(&defaults);
    EXPECT_EQ(defaults.server_port, 19302);
    EXPECT_EQ(defaults.timeout_ms, 750);
    EXPECT_TRUE(defaults.server_host && *defaults.server_host);
}

TEST(StunDiscovery, AgainstTurnserver) {
    ZNetTestTurnServer turn("127.0.0.1");
    if (!turn.ok()) GTEST_SKIP() << turn.why();
    const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
    ZNetStunConfig c{"127.0.0.1", turn.port(), 1000};
    char out[64];
    ASSERT_EQ(znet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), bind);
}
