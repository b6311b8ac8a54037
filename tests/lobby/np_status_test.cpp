// The address and status services: the external address against a stub service on 127.0.0.1
// (never the real one) and its reply search, the host-ICE and host-relay status lines, and the
// status service outside an online room.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "znet_host_ice.h"
#include "znet_host_relay.h"

namespace {

constexpr int kWaitMs = 60000;

// One TCP listener on 127.0.0.1 that answers one request with reply and closes; request holds
// what it was sent (up to the blank line).
class StubService {
public:
    explicit StubService(std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, (sockaddr *)&a, sizeof a) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, (sockaddr *)&a, &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StubService() {
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    const std::string &request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) != 1) return;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[512];
        while (request_.find("\r\n\r\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, kWaitMs) != 1) break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, (size_t)n);
        }
        send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(c);
    }
    std::string reply_, request_;
    int fd_ = -1, port_ = 0;
    std::thread thread_;
};

struct ServiceGuard {
    ~ServiceGuard() { ae_np_set_external_service_for_test(nullptr, 0); }
};

struct ReplyCase {
    const char *name;
    std::string reply;
    int result;
    const char *address;
};

class ExternalIp : public ::testing::TestWithParam<ReplyCase> {};

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Count: 42\r\n\r\n";

TEST_P(ExternalIp, AsksTheStubAndFindsTheAddress) {
    const ReplyCase &c = GetParam();
    StubService stub(c.reply);
    ASSERT_NE(stub.port(), 0);
    ServiceGuard guard;
    ae_np_set_external_service_for_test("127.0.0.1", stub.port());
    char buf[64] = "untouched";
    EXPECT_EQ(ae_np_external_ip(nullptr, buf, (int)sizeof buf), c.result);
    if (c.result) { EXPECT_STREQ(buf, c.address); }
    EXPECT_EQ(stub.request(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: psxzorvek-netplay/1.0\r\n"
                              "Connection: close\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ExternalIp,
    ::testing::Values(ReplyCase{"bare_address", kHead + "203.0.113.7\n", 1, "203.0.113.7"},
                      ReplyCase{"text_and_equals_before", kHead + "Your IP=203.0.113.7</b>", 1, "203.0.113.7"},
                      ReplyCase{"no_digit_in_body", kHead + "no address here", 0, ""},
                      ReplyCase{"no_head_end", "198.51.100.2", 1, "198.51.100.2"},
                      // 1100 bytes: the search sees only the first 1023, which cut the address.
                      ReplyCase{"cut_at_1023", kHead + std::string(1020 - kHead.size(), 'x') + "1.2.3.4" +
                                                   std::string(73, 'y'),
                                1, "1.2"},
                      ReplyCase{"address_past_1023", kHead + std::string(1023 - kHead.size(), 'x') + "1.2.3.4" +
                                                         std::string(70, 'y'),
                                0, ""},
                      ReplyCase{"nothing", "", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExternalIpService, NoServiceListeningGivesZero) {
    // A port bound and let go again: nothing listens there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(getsockname(fd, (sockaddr *)&a, &len), 0);
    close(fd);
    ServiceGuard guard;
    ae_np_set_external_service_for_test("127.0.0.1", ntohs(a.sin_port));
    char buf[64];
    EXPECT_EQ(ae_np_external_ip(nullptr, buf, (int)sizeof buf), 0);
    EXPECT_EQ(ae_np_external_ip(nullptr, nullptr, 64), 0);
    EXPECT_EQ(ae_np_external_ip(nullptr, buf, 0), 0);
}

TEST(ExternalIpReply, AnAddressLongerThan63IsCut) {
    const std::string reply = std::string(70, '1');
    char buf[128];
    ASSERT_EQ(ae_np_external_address_from_reply(reply.data(), reply.size(), buf, (int)sizeof buf), 1);
    EXPECT_EQ(std::string(buf), std::string(63, '1'));
    char small[4];
    ASSERT_EQ(ae_np_external_address_from_reply(reply.data(), reply.size(), small, (int)sizeof small), 1);
    EXPECT_STREQ(small, "111");
}

// ----- the status lines -----

ZNetHostIcePeerStatus peer(int seat, int state, const char *path = "") {
    ZNetHostIcePeerStatus p{};
    p.seat = seat;
    p.state = state;
    std::snprintf(p.path, sizeof p.path, "%s", path);
    return p;
}

struct IceCase {
    const char *name;
    int mode;
    std::vector<ZNetHostIcePeerStatus> peers;
    int completed;
    int result;
    std::string line;
};

class IceLine : public ::testing::TestWithParam<IceCase> {};

TEST_P(IceLine, Reads) {
    const IceCase &c = GetParam();
    ZNetHostIceStatus s{};
    s.mode = c.mode;
    s.peers = (int)c.peers.size();
    s.completed = c.completed;
    for (size_t i = 0; i < c.peers.size(); ++i) s.peer[i] = c.peers[i];
    char buf[512] = "";
    EXPECT_EQ(ae_np_ice_line_from(s, buf, (int)sizeof buf), c.result);
    EXPECT_EQ(buf, c.line);
}

const char kHint[] =
    "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; check its firewall.";

INSTANTIATE_TEST_SUITE_P(
    Records, IceLine,
    ::testing::Values(
        IceCase{"off", 0, {}, 0, 0, ""},
        IceCase{"guest_no_peer", 2, {}, 0, 1, "Connecting to the host..."},
        IceCase{"guest_failed", 2, {peer(0, 5)}, 0, 1,
                "Connection to the host failed. Check that your firewall allows the game, then rejoin."},
        IceCase{"guest_connected_path", 2, {peer(0, 4, "srflx")}, 1, 1, "Connection to the host: connected (srflx)."},
        IceCase{"guest_connecting", 2, {peer(0, 2)}, 0, 1, "Connection to the host: connecting."},
        IceCase{"host_no_peer", 1, {}, 0, 1, "Waiting for guests to connect through you..."},
        IceCase{"host_three_one_failed", 1, {peer(1, 4, "host"), peer(2, 4, "host"), peer(3, 5)}, 2, 1,
                std::string("Seat 2: connected (host)\nSeat 3: connected (host)\nSeat 4: failed") + kHint},
        IceCase{"host_all_connected", 1, {peer(1, 4), peer(2, 4, "relay")}, 2, 1,
                "Seat 2: connected\nSeat 3: connected (relay)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IceLineSize, StopsAtALineThatDoesNotFit) {
    ZNetHostIceStatus s{};
    s.mode = 1;
    s.peers = 2;
    s.peer[0] = peer(1, 4);
    s.peer[1] = peer(2, 5);
    char buf[24];
    EXPECT_EQ(ae_np_ice_line_from(s, buf, (int)sizeof buf), 1);
    EXPECT_STREQ(buf, "Seat 2: connected");
}

PsxLobbyMember member(const char *id, const char *path, int fresh, int spectator = 0) {
    PsxLobbyMember m{};
    std::snprintf(m.player_id, sizeof m.player_id, "%s", id);
    std::snprintf(m.path, sizeof m.path, "%s", path);
    m.path_fresh = fresh;
    m.spectator = spectator;
    return m;
}

struct RelayCase {
    const char *name;
    ZNetHostRelayStatus relay;
    int result;
    const char *line;
};

ZNetHostRelayStatus guest(int probing, const char *target, const char *path) {
    ZNetHostRelayStatus r{};
    r.role = 2;
    r.probing = probing;
    std::snprintf(r.target, sizeof r.target, "%s", target);
    std::snprintf(r.path, sizeof r.path, "%s", path);
    return r;
}

ZNetHostRelayStatus host(int done, const char *endpoint, const char *phase, const char *message = "") {
    ZNetHostRelayStatus r{};
    r.role = 1;
    r.port_status.done = done;
    r.port_status.port = 7777;
    std::snprintf(r.port_status.endpoint, sizeof r.port_status.endpoint, "%s", endpoint);
    std::snprintf(r.port_status.method, sizeof r.port_status.method, "upnp");
    std::snprintf(r.port_status.phase, sizeof r.port_status.phase, "%s", phase);
    std::snprintf(r.port_status.message, sizeof r.port_status.message, "%s", message);
    return r;
}

class RelayLine : public ::testing::TestWithParam<RelayCase> {};

// The host p1, a guest that reaches it directly, one whose report is stale, a spectator.
TEST_P(RelayLine, Reads) {
    const RelayCase &c = GetParam();
    const PsxLobbyMember members[] = {member("p1", "", 0), member("p2", "direct", 1), member("p3", "direct", 0),
                                      member("p4", "direct", 1, 1)};
    char buf[512] = "";
    EXPECT_EQ(ae_np_relay_line_from(c.relay, members, 4, "p1", buf, (int)sizeof buf), c.result);
    EXPECT_STREQ(buf, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RelayLine,
    ::testing::Values(
        RelayCase{"idle", ZNetHostRelayStatus{}, 0, ""},
        RelayCase{"guest_checking", guest(1, "203.0.113.9:7777", ""), 1,
                  "The host carries the match. Checking you can reach 203.0.113.9:7777..."},
        RelayCase{"guest_no_target", guest(0, "", ""), 1, "The host carries the match. Checking you can reach the host..."},
        RelayCase{"guest_direct", guest(0, "203.0.113.9:7777", "direct"), 1,
                  "The host carries the match; you reach it directly (203.0.113.9:7777)."},
        RelayCase{"guest_relayed", guest(0, "203.0.113.9:7777", "relayed"), 1,
                  "The host's port did not answer (203.0.113.9:7777): the lobby server will relay this match. "
                  "Retrying."},
        RelayCase{"host_opening", host(0, "", "nat-pmp"), 1, "You carry the match. Opening UDP port 7777 (nat-pmp)..."},
        RelayCase{"host_starting", host(0, "", ""), 1, "You carry the match. Opening UDP port 7777 (starting)..."},
        RelayCase{"host_open", host(1, "198.51.100.4:7777", "done"), 1,
                  "You carry the match at 198.51.100.4:7777 (upnp). Guests who can reach you: 1 of 2. Any guest who "
                  "cannot sends the match through the lobby server's relay."},
        RelayCase{"host_open_no_endpoint", host(1, "", "done", "No port could be opened."), 1,
                  "No port could be opened."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RelayLineGuests, AllDirectEndsWithAFullStop) {
    const PsxLobbyMember members[] = {member("p1", "", 0), member("p2", "direct", 1)};
    char buf[256];
    ASSERT_EQ(ae_np_relay_line_from(host(1, "198.51.100.4:7777", "done"), members, 2, "p1", buf, (int)sizeof buf), 1);
    EXPECT_STREQ(buf, "You carry the match at 198.51.100.4:7777 (upnp). Guests who can reach you: 1 of 1.");
}

// Outside an online room, and in a LAN room, there is no status line.
TEST(RelayStatus, NoLineOutsideAnOnlineRoom) {
    struct LanGuard {
        ~LanGuard() { ae_np_state().lnch_hosting_lan = false; }
    } lan;
    char buf[64] = "stale";
    EXPECT_EQ(ae_np_relay_status(nullptr, buf, (int)sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    ae_np_state().lnch_hosting_lan = true;
    std::snprintf(buf, sizeof buf, "stale");
    EXPECT_EQ(ae_np_relay_status(nullptr, buf, (int)sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ae_np_relay_status(nullptr, nullptr, 64), 0);
}

}  // namespace
