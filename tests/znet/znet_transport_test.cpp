// The tick rings, the LAN transports on 127.0.0.1 (a fixed or learned peer, the hub and its seat
// bindings) and the link simulator with its environment.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "znet_fake_clock.h"
#include "znet_netsim.h"
#include "znet_rings.h"
#include "znet_session_harness.h"
#include "znet_transport.h"

namespace {

constexpr uint32_t kSid = 77;

// Sets ZNET_SIM_* for one test and clears them after.
struct SimEnv {
    explicit SimEnv(std::initializer_list<std::pair<const char *, const char *>> vars) {
        clear();
        for (auto &v : vars) setenv(v.first, v.second, 1);
    }
    ~SimEnv() { clear(); }
    static void clear() {
        for (const char *n : {"ZNET_SIM_LATENCY_MS", "ZNET_SIM_LOSS_PCT", "ZNET_SIM_JITTER_MS", "ZNET_SIM_SEED"})
            unsetenv(n);
    }
};

int ready_from(uint8_t *buf, uint8_t slot, uint32_t sid = kSid) {
    return znet_proto_encode_ready(buf, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, sid, slot);
}

int hello_from(uint8_t *buf, uint8_t slot) {
    return znet_proto_encode_hello(buf, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, slot, 3, 2);
}

int bye_from(uint8_t *buf, uint8_t slot) {
    return znet_proto_encode_bye(buf, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, slot);
}

int confirm_from(uint8_t *buf, uint8_t slot) {
    return znet_proto_encode_input_confirm(buf, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, slot, 0, 0, 0);
}

TEST(ZNetRing, CellsHoldOneTickEach) {
    ZNetTickRing ring;
    znet_ring_clear(&ring);
    EXPECT_EQ(znet_ring_highest_valid(&ring), 0u);
    ZNetInputFrame f{};
    f.tick = 5;
    znet_ring_store(&ring, &f);   // not valid: ignored
    EXPECT_FALSE(znet_ring_get(&ring, 5, nullptr));
    f.valid = 1;
    f.payload_len = 1;
    f.payload[0] = 9;
    znet_ring_store(&ring, &f);
    ZNetInputFrame out{};
    ASSERT_TRUE(znet_ring_get(&ring, 5, &out));
    EXPECT_EQ(out.payload[0], 9);
    EXPECT_FALSE(znet_ring_get(&ring, 133, nullptr));   // same cell, another tick
    f.tick = 300;
    znet_ring_store(&ring, &f);
    EXPECT_EQ(znet_ring_highest_valid(&ring), 300u);
    f.tick = 172;   // an older tick in the cell of the highest one
    znet_ring_store(&ring, &f);
    EXPECT_EQ(znet_ring_highest_valid(&ring), 172u);
    f.tick = 299;
    znet_ring_store(&ring, &f);
    f.tick = 170;   // the cell of a lower tick: the highest stays
    znet_ring_store(&ring, &f);
    EXPECT_EQ(znet_ring_highest_valid(&ring), 299u);
    znet_ring_clear(&ring);
    EXPECT_EQ(znet_ring_highest_valid(&ring), 0u);
}

class LanTransport : public ::testing::Test {
protected:
    ZNetFakeClock clock;
    ZNetTransport t;
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    void SetUp() override {
        SimEnv::clear();
        znet_transport_init(&t);
    }
    void TearDown() override { znet_transport_shutdown(&t); }
    uint16_t port() const { return znet_transport_local_port(&t); }
};

TEST_F(LanTransport, AnyPortIsTheSocketsOwn) {
    // Address reuse on an ephemeral bind lets the system give two sockets one port.
    for (const char *bind : {"127.0.0.1:0", "0.0.0.0:0"}) {
        ASSERT_EQ(znet_transport_start_lan(&t, bind, ""), 0) << bind;
        int reuse = -1;
        socklen_t len = sizeof reuse;
        ASSERT_EQ(getsockopt(static_cast<int>(t.sock), SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
        EXPECT_EQ(reuse, 0) << bind;
        EXPECT_NE(port(), 0) << bind;
        znet_transport_shutdown(&t);
    }
}

TEST_F(LanTransport, FixedPeerDiscardsOtherSources) {
    ZNetTestUdp peer, stranger;
    ASSERT_EQ(znet_transport_start_lan(&t, "127.0.0.1:0", znet_test_endpoint(peer.port).c_str()), 0);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    const int n = ready_from(d, 1);
    stranger.send(port(), d, n);
    peer.send(port(), d, n);
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), n);
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(t.rejected, 1u);
    EXPECT_EQ(znet_transport_send(&t, d, n), n);
    EXPECT_EQ(peer.drain().size(), 1u);
    EXPECT_EQ(znet_transport_start_lan(&t, "127.0.0.1:0", "127.0.0.1:0"), -1);   // port 0
    EXPECT_EQ(t.kind, ZNET_TRANSPORT_NONE);
    EXPECT_EQ(znet_transport_start_lan(&t, "no-such-host.invalid:1", nullptr), -1);
}

// Seats a, b bound on a hub by their HELLOs; c forges a's seat, free seats and the observer.
TEST_F(LanTransport, HubRelaysBetweenBoundSeatsAndDropsForgeries) {
    ZNetTestUdp a, b, c;
    ASSERT_EQ(znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid), 0);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    EXPECT_EQ(znet_transport_send(&t, d, ready_from(d, 0)), 0);   // nobody yet
    a.send(port(), d, hello_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    b.send(port(), d, hello_from(d, 3));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_TRUE(a.drain().size() == 1 && a.drain().empty());   // b's, relayed; not its own
    a.send(port(), d, ready_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(b.drain().size(), 1u);
    EXPECT_TRUE(a.drain().empty());

    struct Case {
        const char *what;
        int (*make)(uint8_t *);
    } cases[] = {
        {"a's seat from c", [](uint8_t *o) { return ready_from(o, 2); }},
        {"a's seat from c, a HELLO", [](uint8_t *o) { return hello_from(o, 2); }},
        {"the host's seat", [](uint8_t *o) { return ready_from(o, 0); }},
        {"another session", [](uint8_t *o) { return ready_from(o, 4, kSid + 1); }},
        {"a guest's START",
         [](uint8_t *o) { return znet_proto_encode_start(o, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, 0); }},
        {"DELAY_SYNC from nobody",
         [](uint8_t *o) {
             return znet_proto_encode_delay_sync(o, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, 4, 10);
         }},
        {"BYE for a free seat", [](uint8_t *o) { return bye_from(o, 5); }},
        {"BYE for an observer", [](uint8_t *o) { return bye_from(o, 9); }},
        {"READY for a free seat", [](uint8_t *o) { return ready_from(o, 4); }},
        {"a confirmation for an observer", [](uint8_t *o) { return confirm_from(o, 200); }},
    };
    uint64_t rejected = t.rejected;
    for (const Case &k : cases) {
        c.send(port(), d, k.make(d));
        EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0) << k.what;
        EXPECT_EQ(t.rejected, ++rejected) << k.what;
        EXPECT_TRUE(a.drain().empty() && b.drain().empty()) << k.what;
    }
    // a's START is no better than c's; a's DELAY_SYNC is relayed once a has linked.
    a.send(port(), d, znet_proto_encode_start(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 0));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    a.send(port(), d, znet_proto_encode_delay_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 4, 10));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_TRUE(b.drain().empty());
    a.send(port(), d, confirm_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(b.drain().size(), 1u);
    a.send(port(), d, znet_proto_encode_delay_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 4, 10));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(b.drain().size(), 1u);
    // c learned nothing: the hub still sends to a and b alone.
    EXPECT_GT(znet_transport_send(&t, d, ready_from(d, 0)), 0);
    EXPECT_TRUE(c.drain().empty());
    EXPECT_TRUE(a.drain().size() == 1 && b.drain().size() == 1);
    // With a HELLO for a free seat of its own, c joins: each datagram reaches the two others only.
    c.send(port(), d, hello_from(d, 4));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_TRUE(a.drain().size() == 1 && b.drain().size() == 1);
    a.send(port(), d, ready_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_TRUE(b.drain().size() == 1 && c.drain().size() == 1 && a.drain().empty());
    // Bindings end with the next start.
    ASSERT_EQ(znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid), 0);
    c.send(port(), d, hello_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
}

// An observer joins a hub by its HELLO for its own wire slot, then hears the seats; a second
// observer slot, or the same slot from elsewhere, is refused.
TEST_F(LanTransport, HubAdmitsTheObserverByItsHello) {
    ZNetTestUdp seat, observer, stranger;
    ASSERT_EQ(znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid), 0);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    seat.send(port(), d, hello_from(d, 1));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    observer.send(port(), d, hello_from(d, 9));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(seat.drain().size(), 1u);
    observer.send(port(), d, confirm_from(d, 9));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(seat.drain().size(), 1u);
    seat.send(port(), d, ready_from(d, 1));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(observer.drain().size(), 1u);
    EXPECT_GT(znet_transport_send(&t, d, ready_from(d, 0)), 0);
    EXPECT_TRUE(observer.drain().size() == 1 && seat.drain().size() == 1);
    const uint64_t rejected = t.rejected;
    observer.send(port(), d, hello_from(d, 10));
    stranger.send(port(), d, hello_from(d, 9));
    stranger.send(port(), d, bye_from(d, 9));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(t.rejected, rejected + 3);
    EXPECT_TRUE(seat.drain().empty() && observer.drain().empty() && stranger.drain().empty());
}

// A stranger's HELLO binds a free seat, but without linking it holds the seat only for the link
// window: then the expected guest's HELLO takes it. A seat that linked keeps its place.
TEST_F(LanTransport, HubSeatOfAStrangerGivesWayAfterTheLinkWindow) {
    ZNetFakeClock clock;
    ZNetTestUdp stranger, guest, late;
    ASSERT_EQ(znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid), 0);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    stranger.send(port(), d, hello_from(d, 1));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    clock.advance_ms(ZNET_TRANSPORT_LINK_WINDOW_MS - 1);
    guest.send(port(), d, hello_from(d, 1));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);   // still the stranger's
    clock.advance_ms(1);
    guest.send(port(), d, hello_from(d, 1));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    const uint64_t rejected = t.rejected;
    stranger.send(port(), d, ready_from(d, 1));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(t.rejected, rejected + 1);
    EXPECT_GT(znet_transport_send(&t, d, ready_from(d, 0)), 0);
    EXPECT_TRUE(guest.drain().size() == 1 && stranger.drain().empty());
    // Linked by its confirmation, the guest keeps the seat however long it stays.
    guest.send(port(), d, confirm_from(d, 1));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    clock.advance_ms(10 * ZNET_TRANSPORT_LINK_WINDOW_MS);
    late.send(port(), d, hello_from(d, 1));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(t.rejected, rejected + 2);
}

// A learning transport binds the first source; one that never links gives way after the window,
// one that linked keeps its place.
TEST_F(LanTransport, LearnedPeerThatNeverLinksGivesWay) {
    ZNetFakeClock clock;
    ZNetTestUdp stranger, host, late;
    ASSERT_EQ(znet_transport_start_lan(&t, "127.0.0.1:0", nullptr), 0);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    stranger.send(port(), d, hello_from(d, 0));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    znet_transport_accept_pending_peer(&t);
    host.send(port(), d, hello_from(d, 0));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    clock.advance_ms(ZNET_TRANSPORT_LINK_WINDOW_MS);
    host.send(port(), d, hello_from(d, 0));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    znet_transport_accept_pending_peer(&t);
    EXPECT_GT(znet_transport_send(&t, d, ready_from(d, 1)), 0);
    EXPECT_TRUE(host.drain().size() == 1 && stranger.drain().empty());
    znet_transport_peer_linked(&t);
    clock.advance_ms(10 * ZNET_TRANSPORT_LINK_WINDOW_MS);
    late.send(port(), d, hello_from(d, 0));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
}

// Empty datagrams and ones longer than 1200 bytes are counted as their own cause, and a flood of
// them does not hide the valid datagram behind them.
TEST_F(LanTransport, EmptyAndOversizedDatagramsAreCounted) {
    for (bool hub : {false, true}) {
        ZNetTestUdp peer;
        ASSERT_EQ(hub ? znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid)
                      : znet_transport_start_lan(&t, "127.0.0.1:0", znet_test_endpoint(peer.port).c_str()),
                  0);
        const uint64_t before = t.size_refused;
        uint8_t big[1300] = {};
        for (int i = 0; i < 50; i++) {
            peer.send(port(), big, 0);
            peer.send(port(), big, sizeof big);
        }
        uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
        const int n = hello_from(d, 1);
        peer.send(port(), d, n);
        EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), n) << hub;
        EXPECT_EQ(t.size_refused, before + 100) << hub;
    }
}

TEST(ZNetNetsim, EnvironmentLimits) {
    ZNetFakeClock clock;
    struct Case {
        const char *latency, *loss, *jitter;
        bool engaged;
        const char *line;
    } cases[] = {
        {"2500", nullptr, nullptr, false, "ZNET_SIM_LATENCY_MS=2500 exceeds the 2000 ms ceiling"},
        {nullptr, "95", nullptr, true, "ZNET_SIM_LOSS_PCT=95 clamped to 90"},
        {nullptr, "95", nullptr, true, "+0ms recv delay, +/-0ms jitter, 90% loss"},
        {"100", nullptr, "300", true, "ZNET_SIM_JITTER_MS=300 clamped to the 100 ms latency"},
        {"100", nullptr, "300", true, "+100ms recv delay, +/-100ms jitter, 0% loss"},
        {nullptr, nullptr, "50", false, ""},
        {"abc", "", nullptr, false, ""},
    };
    for (const Case &k : cases) {
        SimEnv env({});
        if (k.latency) setenv("ZNET_SIM_LATENCY_MS", k.latency, 1);
        if (k.loss) setenv("ZNET_SIM_LOSS_PCT", k.loss, 1);
        if (k.jitter) setenv("ZNET_SIM_JITTER_MS", k.jitter, 1);
        testing::internal::CaptureStderr();
        ZNetNetsim *sim = znet_netsim_create();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sim != nullptr, k.engaged) << k.line;
        EXPECT_NE(err.find(k.line), std::string::npos) << err;
        testing::internal::CaptureStderr();
        znet_netsim_destroy(sim);
        testing::internal::GetCapturedStderr();
    }
}

TEST(ZNetNetsim, HoldsReleasesGrowsAndOverflows) {
    ZNetFakeClock clock;
    SimEnv env({{"ZNET_SIM_LATENCY_MS", "1000"}});
    testing::internal::CaptureStderr();
    ZNetNetsim *sim = znet_netsim_create();
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(znet_netsim_capacity(sim), (uint32_t)ZNET_NETSIM_SLOTS);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM + 1] = {1, 2, 3};
    EXPECT_EQ(znet_netsim_hold(sim, d, 0, nullptr), 0);   // lengths outside 1..1200 go at once
    EXPECT_EQ(znet_netsim_hold(sim, d, ZNET_PROTO_MAX_DATAGRAM + 1, nullptr), 0);
    // Held in this order: every 1 ms up to 256, then the rest at one time, in that order too.
    for (int i = 0; i < ZNET_NETSIM_MAX_SLOTS; i++) {
        d[0] = (uint8_t)i;
        d[1] = (uint8_t)(i >> 8);
        ASSERT_EQ(znet_netsim_hold(sim, d, 3, nullptr), 1) << i;
        if (i < ZNET_NETSIM_SLOTS) clock.advance_ms(1);
    }
    EXPECT_EQ(znet_netsim_capacity(sim), (uint32_t)ZNET_NETSIM_MAX_SLOTS);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("OVERFLOW"), std::string::npos) << err.substr(0, 400);
    testing::internal::CaptureStderr();
    EXPECT_EQ(znet_netsim_hold(sim, d, 3, nullptr), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("znet: LINK SIMULATOR OVERFLOW — hold queue full at 32768, delivering undelayed (total 1)"),
              std::string::npos)
        << err;
    uint8_t out[ZNET_PROTO_MAX_DATAGRAM];
    EXPECT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 0);   // first release at 1000 ms
    clock.advance_ms(1000 - ZNET_NETSIM_SLOTS);
    ASSERT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 3);
    EXPECT_EQ(out[0] | out[1] << 8, 0);   // earliest first
    EXPECT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 0);
    clock.advance_ms(ZNET_NETSIM_SLOTS);
    for (int i = 1; i < ZNET_NETSIM_MAX_SLOTS - 1; i++) {
        ASSERT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 3) << i;
        ASSERT_EQ(out[0] | out[1] << 8, i);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(znet_netsim_due(sim, out, 2, nullptr), 0);   // too small: dropped with its line
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dropping a 3-byte datagram into a 2-byte buffer"), std::string::npos) << err;
    EXPECT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 0);
    testing::internal::CaptureStderr();
    znet_netsim_destroy(sim);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("znet: link simulator released — held=32768 dropped=0 overflow=1 peak queue=32768"),
              std::string::npos)
        << err;
}

// A due datagram comes out before the socket is read again: datagrams that keep arriving wait
// in the socket, not in the hold store, while held ones are released.
TEST_F(LanTransport, DueDatagramsComeOutBeforeTheSocketIsRead) {
    ZNetFakeClock clock;
    SimEnv env({{"ZNET_SIM_LATENCY_MS", "10"}});
    ZNetTestUdp peer;
    ASSERT_EQ(znet_transport_start_lan(&t, "127.0.0.1:0", znet_test_endpoint(peer.port).c_str()), 0);
    testing::internal::CaptureStderr();
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    const int n = ready_from(d, 1);
    peer.send(port(), d, n);
    ASSERT_EQ(znet_os_poll_recv(t.sock, 60000), 1);
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);   // held
    clock.advance_ms(10);
    for (int i = 0; i < 100; i++) peer.send(port(), d, n);
    ASSERT_EQ(znet_os_poll_recv(t.sock, 60000), 1);
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), n);
    znet_transport_shutdown(&t);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("held=1 dropped=0 overflow=0 peak queue=1"), std::string::npos) << err;
}

// Ten per cent loss through a transport: about one datagram in ten never arrives; the rest
// arrive once the socket is empty.
TEST_F(LanTransport, SimulatedLossDropsAboutOneInTen) {
    SimEnv env({{"ZNET_SIM_LOSS_PCT", "10"}, {"ZNET_SIM_SEED", "99"}});
    ZNetTestUdp peer;
    ASSERT_EQ(znet_transport_start_lan(&t, "127.0.0.1:0", znet_test_endpoint(peer.port).c_str()), 0);
    testing::internal::CaptureStderr();
    int received = 0;
    for (int round = 0; round < 10; round++) {
        uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
        for (int i = 0; i < 100; i++) peer.send(port(), d, ready_from(d, 1));
        while (znet_transport_recv(&t, buf, sizeof buf) > 0) received++;
    }
    znet_transport_shutdown(&t);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(received, 850);
    EXPECT_LT(received, 950);
    EXPECT_NE(err.find("dropped=" + std::to_string(1000 - received)), std::string::npos) << err;
}

}  // namespace
