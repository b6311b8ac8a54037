// The LAN beacon's table and texts through injected beacons on the test clock, the round-trip
// probe on 127.0.0.1, and the broadcast and held-port cases inside namespaces.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "psx_test_netns.h"
#include "znet_fake_clock.h"
#include "znet_lan_beacon.h"
#include "znet_reach_fakes.h"
#include "znet_rtt_probe.h"

namespace {

std::string beacon(const std::string &name, const std::string &endpoint, const std::string &tail = "\nd1\nd2\nd3\npw=1 players=2 max=4 started=0\n") {
    return "ZNETBC1\nANNOUNCE\n" + name + "\n" + endpoint + tail;
}

// A port free on 127.0.0.1 a moment ago.
uint16_t free_port() {
    FakeUdp s;
    return s.port;
}

struct Listener {
    ZNetLanBeacon *b = nullptr;
    Listener() { EXPECT_EQ(znet_lan_beacon_listen_open(&b, free_port()), 0); }   // fed by injection
    ~Listener() { znet_lan_beacon_close(&b); }
    int inject(const std::string &text) { return znet_lan_beacon_listen_inject(b, text.data(), text.size()); }
};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

TEST(LanBeacon, BeaconsAreCheckedAndRead) {
    ZNetFakeClock clock;
    Listener l;
    ASSERT_EQ(l.inject(beacon("room", "192.168.1.20:7777")), 1);
    ZNetLanRoom r{};
    ASSERT_EQ(znet_lan_beacon_get(l.b, 0, &r), 1);
    EXPECT_STREQ(r.name, "room");
    EXPECT_STREQ(r.endpoint, "192.168.1.20:7777");
    EXPECT_STREQ(r.detail1, "d1");
    EXPECT_STREQ(r.detail3, "d3");
    EXPECT_EQ(r.password, 1);
    EXPECT_EQ(r.players, 2);
    EXPECT_EQ(r.max, 4);
    ASSERT_EQ(l.inject("ZNETBC1\r\nANNOUNCE\r\nbare\r\n10.0.0.5:7777\r\n"), 1);
    ASSERT_EQ(znet_lan_beacon_get(l.b, 1, &r), 1);
    EXPECT_STREQ(r.name, "bare");
    EXPECT_STREQ(r.detail1, "");
    EXPECT_EQ(r.password + r.players + r.max + r.started, 0);
    ASSERT_EQ(l.inject(beacon("odd", "172.16.0.1:1", "\na\nb\nc\npw=x players=2 max=4 started=1\n")), 1);
    ASSERT_EQ(znet_lan_beacon_get(l.b, 2, &r), 1);
    EXPECT_EQ(r.players, 0);

    const std::string refused[] = {
        beacon("pub", "203.0.113.5:7777"),
        beacon("lo", "127.0.0.1:7777"),
        beacon("link", "169.254.7.1:7777"),
        beacon("tail", "192.168.1.20:7777x"),
        beacon("tail2", "192.168.1.20:7777 "),
        beacon("port0", "192.168.1.20:0"),
        beacon("bigport", "192.168.1.20:65536"),
        beacon("octet", "192.168.1.256:7777"),
        beacon("short", "192.168.1:7777"),
        beacon("name", "192.168.1.20"),
        beacon("", "192.168.1.20:7777"),
        beacon("172", "172.32.0.1:7777"),
        "ZNETBC2\nANNOUNCE\nn\n10.0.0.1:1\n",
        "ZNETBC1\nLEAVE\nn\n10.0.0.1:1\n",
        "ZNETBC1\nANNOUNCE\nn\n",
        "",
    };
    for (const std::string &t : refused) EXPECT_EQ(l.inject(t), 0) << t;
    EXPECT_EQ(znet_lan_beacon_dropped(l.b), sizeof refused / sizeof refused[0]);
    EXPECT_EQ(znet_lan_beacon_listen_inject(l.b, nullptr, 40), 0);
    EXPECT_EQ(znet_lan_beacon_count(l.b), 3);
}

TEST(LanBeacon, TableKeepsTheLatestOf32Rooms) {
    ZNetFakeClock clock;
    Listener l;
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(l.inject(beacon("room" + std::to_string(i), "10.0.0." + std::to_string(i + 1) + ":7777")), 1);
        clock.advance_ms(10);
    }
    EXPECT_EQ(znet_lan_beacon_count(l.b), 32);
    ASSERT_EQ(l.inject(beacon("room0", "10.0.1.1:7777")), 1);   // heard again: now the newest
    clock.advance_ms(10);
    ASSERT_EQ(l.inject(beacon("room32", "10.0.0.99:7777")), 1);
    EXPECT_EQ(znet_lan_beacon_count(l.b), 32);
    char out[64];
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room1", out, sizeof out), 0);   // the oldest went
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room32", out, sizeof out), 1);
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room0", out, sizeof out), 1);
    EXPECT_STREQ(out, "10.0.1.1:7777");   // the later beacon of one name wins, from any source
    char small[6];
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room0", small, sizeof small), 1);
    EXPECT_STREQ(small, "10.0.");
}

TEST(LanBeacon, RoomsCountForFiveSeconds) {
    ZNetFakeClock clock;
    Listener l;
    ASSERT_EQ(l.inject(beacon("room", "192.168.1.20:7777")), 1);
    char out[64];
    clock.advance_ms(5000);
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room", out, sizeof out), 1);
    EXPECT_EQ(znet_lan_beacon_count(l.b), 1);
    clock.advance_ms(1);
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(znet_lan_beacon_count(l.b), 0);
    ZNetLanRoom r{};
    EXPECT_EQ(znet_lan_beacon_get(l.b, 0, &r), 0);
    ASSERT_EQ(l.inject(beacon("room", "192.168.1.21:7777")), 1);
    EXPECT_EQ(znet_lan_beacon_lookup(l.b, "room", out, sizeof out), 1);
    EXPECT_STREQ(out, "192.168.1.21:7777");
}

TEST(LanBeacon, PublisherFormatsAndRefuses) {
    ZNetFakeClock clock;
    ZNetLanBeacon *pub = nullptr;
    ASSERT_EQ(znet_lan_beacon_publish_open(&pub, 1), 0);
    EXPECT_EQ(znet_lan_beacon_publish_set(pub, "room", "203.0.113.5:7777", "x"), -1);
    EXPECT_EQ(znet_lan_beacon_publish_set(pub, "room", "127.0.0.1:7777", "x"), -1);
    EXPECT_EQ(znet_lan_beacon_publish_set(pub, "room", "10.0.0.2:7777 ", "x"), -1);
    EXPECT_EQ(znet_lan_beacon_publish_set(pub, "", "10.0.0.2:7777", "x"), -1);
    EXPECT_EQ(znet_lan_beacon_publish_tick(pub), 0);   // nothing to announce
    EXPECT_EQ(znet_lan_beacon_publish_set(pub, "room", "10.0.0.2:7777", "x"), 0);
    ZNetLanRoom room{};
    strcpy(room.name, "a\nb");
    strcpy(room.endpoint, "10.0.0.2:7777");
    strcpy(room.detail2, "c\rd");
    room.password = 5;
    room.players = 3;
    room.max = 8;
    room.started = 1;
    char text[512];
    const int n = znet_lan_beacon_format_announce(&room, text, sizeof text);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(text, (size_t)n), "ZNETBC1\nANNOUNCE\na b\n10.0.0.2:7777\n\nc d\n\npw=1 players=3 max=8 started=1\n");
    EXPECT_EQ(znet_lan_beacon_format_announce(&room, text, 31), -1);
    EXPECT_EQ(znet_lan_beacon_format_announce(&room, text, 40), -1);
    ZNetLanBeacon *listener = nullptr;
    EXPECT_EQ(znet_lan_beacon_publish_set(listener, "room", "10.0.0.2:7777", "x"), -1);
    znet_lan_beacon_close(&pub);
    EXPECT_EQ(pub, nullptr);
}

TEST(RttProbe, MeasuresOnLoopbackAndIgnoresFutureEchoes) {
    const std::string bind = "127.0.0.1:" + std::to_string(free_port());
    ZNetRttProbe *server = nullptr, *client = nullptr;
    ASSERT_EQ(znet_rtt_probe_open(&server, bind.c_str()), 0);
    ASSERT_EQ(znet_rtt_probe_open(&client, nullptr), 0);
    ASSERT_EQ(znet_rtt_probe_set_peer(client, bind.c_str()), 0);
    uint64_t sent = 0;
    ASSERT_EQ(znet_rtt_probe_ping_ts(client, &sent), 0);
    int32_t rtt = -1;
    uint64_t echoed = 0;
    int got = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got != 1 && std::chrono::steady_clock::now() < until) {
        znet_rtt_probe_pump(server, nullptr);
        got = znet_rtt_probe_pump_ex(client, &rtt, &echoed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(echoed, sent);
    EXPECT_GE(rtt, 0);
    EXPECT_LT(rtt, 5000);
    EXPECT_EQ(znet_rtt_probe_peer_known(server), 1u);   // the first complete PING named it

    // A PONG stamped in the future gives no measurement.
    FakeUdp raw;
    ZNetRttProbe *lone = nullptr;
    ASSERT_EQ(znet_rtt_probe_open(&lone, nullptr), 0);
    ASSERT_EQ(znet_rtt_probe_set_peer(lone, ("127.0.0.1:" + std::to_string(raw.port)).c_str()), 0);
    ASSERT_EQ(znet_rtt_probe_ping(lone), 0);
    char buf[256];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ASSERT_GT(recvfrom(raw.fd, buf, sizeof buf, 0, (sockaddr *)&from, &len), 0);
    const std::string future = "ZNETDJ1\nPONG\n18446744073709551000\n";
    sendto(raw.fd, future.data(), future.size(), 0, (sockaddr *)&from, len);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rtt = -1;
    EXPECT_EQ(znet_rtt_probe_pump(lone, &rtt), 0);
    EXPECT_EQ(rtt, -1);
    EXPECT_EQ(znet_rtt_probe_dropped(lone), 1u);
    znet_rtt_probe_close(&lone);
    znet_rtt_probe_close(&server);
    znet_rtt_probe_close(&client);
    EXPECT_EQ(server, nullptr);
}

// PINGs are answered from anyone; only a complete PING names the peer, only while none is known.
TEST(RttProbe, StrangersDoNotBecomeThePeer) {
    ZNetRttProbe *probe = nullptr;
    const uint16_t port = free_port();
    ASSERT_EQ(znet_rtt_probe_open(&probe, ("127.0.0.1:" + std::to_string(port)).c_str()), 0);
    const sockaddr_in to = loopback(port);
    FakeUdp first, second;
    auto exchange = [&](FakeUdp &from, const std::string &ping) {
        sendto(from.fd, ping.data(), ping.size(), 0, (const sockaddr *)&to, sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(znet_rtt_probe_pump(probe, nullptr), 0);
        char buf[300];
        const ssize_t n = recv(from.fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, (size_t)n) : std::string();
    };
    EXPECT_EQ(exchange(first, "ZNETDJ1\nPING\n"), "ZNETDJ1\nPONG\n0\n");
    EXPECT_EQ(exchange(first, "ZNETDJ1\nPING\n12x\n"), "ZNETDJ1\nPONG\n12x\n");
    EXPECT_EQ(znet_rtt_probe_peer_known(probe), 0u);
    EXPECT_EQ(exchange(first, "ZNETDJ1\r\nPING\r\n42\r\n"), "ZNETDJ1\nPONG\n42\n");
    EXPECT_EQ(znet_rtt_probe_peer_known(probe), 1u);
    EXPECT_EQ(exchange(second, "ZNETDJ1\nPING\n43\n"), "ZNETDJ1\nPONG\n43\n");
    EXPECT_EQ(exchange(second, "ZNETDJ1\nPING\n" + std::string(245, '9') + "\n"), "");   // the PONG would pass 255
    EXPECT_EQ(exchange(second, "ZNETDJ2\nPING\n1\n"), "");
    // Pings go to the first sender still.
    ASSERT_EQ(znet_rtt_probe_ping(probe), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buf[64];
    EXPECT_GT(recv(first.fd, buf, sizeof buf, MSG_DONTWAIT), 0);
    EXPECT_LT(recv(second.fd, buf, sizeof buf, MSG_DONTWAIT), 0);
    EXPECT_EQ(znet_rtt_probe_set_peer(probe, ""), 0);
    EXPECT_EQ(znet_rtt_probe_peer_known(probe), 0u);
    EXPECT_EQ(znet_rtt_probe_set_peer(probe, "127.0.0.1:0"), -1);
    EXPECT_EQ(znet_rtt_probe_set_peer(probe, ":7777"), -1);
    EXPECT_EQ(znet_rtt_probe_ping(probe), -1);
    znet_rtt_probe_close(&probe);
}

TEST(RttProbe, OnceWaitsItsTimeOut) {
    FakeUdp silent;
    const std::string target = "127.0.0.1:" + std::to_string(silent.port);
    int32_t rtt = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(znet_rtt_probe_once(target.c_str(), 0, &rtt), 0);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(10));
    EXPECT_GE(spent, std::chrono::microseconds(900));
    char buf[64];
    EXPECT_GT(recv(silent.fd, buf, sizeof buf, MSG_DONTWAIT), 0);   // one PING went out
    EXPECT_EQ(znet_rtt_probe_once("", 10, &rtt), 0);
    EXPECT_EQ(znet_rtt_probe_once(target.c_str(), 10, nullptr), 0);

    // Against a probe answering on its own thread.
    ZNetRttProbe *server = nullptr;
    const uint16_t port = free_port();
    ASSERT_EQ(znet_rtt_probe_open(&server, ("127.0.0.1:" + std::to_string(port)).c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        while (!stop) {
            znet_rtt_probe_pump(server, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(znet_rtt_probe_once(("127.0.0.1:" + std::to_string(port)).c_str(), 2000, &rtt), 1);
    EXPECT_GE(rtt, 0);
    stop = true;
    answering.join();
    znet_rtt_probe_close(&server);
}

TEST(LanNamespaces, BroadcastReachesAListener) {
    PsxNetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << pair.why();
    const PsxRunOutput out = pair.run(PsxNetnsPair::A, {ZNET_REACH_CHILD, "broadcast", PsxNetnsPair::kAddressA});
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_NE(out.out.find("found 10.77.0.2:7777"), std::string::npos) << out.out << out.err;
}

TEST(LanNamespaces, HeldGamePortsAreReported) {
    PsxNetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << pair.why();
    const PsxRunOutput out = pair.run(PsxNetnsPair::A, {ZNET_REACH_CHILD, "ports"});
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_NE(out.out.find("message: UDP port 0 is in use; retrying."), std::string::npos) << out.out << out.err;
    EXPECT_NE(out.out.find("retried after 5000 ms"), std::string::npos) << out.out << out.err;
}
