// The tick rings, the LAN transports on 127.0.0.1 (a fixed or learned peer, the hub and its seat
// bindings) and the link simulator with its environment.
#include <gtest/gtest.h>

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

// Seats a, b bound on a hub; c forges a's seat.
TEST_F(LanTransport, HubRelaysBetweenBoundSeatsAndDropsForgeries) {
    ZNetTestUdp a, b, c;
    ASSERT_EQ(znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid), 0);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    EXPECT_EQ(znet_transport_send(&t, d, ready_from(d, 0)), 0);   // nobody yet
    a.send(port(), d, ready_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    b.send(port(), d, ready_from(d, 3));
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
        {"the host's seat", [](uint8_t *o) { return ready_from(o, 0); }},
        {"another session", [](uint8_t *o) { return ready_from(o, 4, kSid + 1); }},
        {"a guest's START",
         [](uint8_t *o) { return znet_proto_encode_start(o, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, 0); }},
        {"DELAY_SYNC from nobody",
         [](uint8_t *o) {
             return znet_proto_encode_delay_sync(o, ZNET_PROTO_MAX_DATAGRAM, ZNET_PROTO_MAGIC, kSid, 4, 10);
         }},
    };
    uint64_t rejected = t.rejected;
    for (const Case &k : cases) {
        c.send(port(), d, k.make(d));
        EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0) << k.what;
        EXPECT_EQ(t.rejected, ++rejected) << k.what;
        EXPECT_TRUE(a.drain().empty() && b.drain().empty()) << k.what;
    }
    // a's START is no better than c's; a's DELAY_SYNC is relayed.
    a.send(port(), d, znet_proto_encode_start(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 0));
    EXPECT_EQ(znet_transport_recv(&t, buf, sizeof buf), 0);
    a.send(port(), d, znet_proto_encode_delay_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 4, 10));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_EQ(b.drain().size(), 1u);
    // c learned nothing: the hub still sends to a and b alone.
    EXPECT_GT(znet_transport_send(&t, d, ready_from(d, 0)), 0);
    EXPECT_TRUE(c.drain().empty());
    EXPECT_TRUE(a.drain().size() == 1 && b.drain().size() == 1);
    // Speaking for a free seat of its own, c joins: each datagram reaches the two others only.
    c.send(port(), d, ready_from(d, 4));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_TRUE(a.drain().size() == 1 && b.drain().size() == 1);
    a.send(port(), d, ready_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
    EXPECT_TRUE(b.drain().size() == 1 && c.drain().size() == 1 && a.drain().empty());
    // Bindings end with the next start.
    ASSERT_EQ(znet_transport_start_lan_hub(&t, "127.0.0.1:0", ZNET_PROTO_MAGIC, kSid), 0);
    c.send(port(), d, ready_from(d, 2));
    EXPECT_GT(znet_transport_recv(&t, buf, sizeof buf), 0);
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

TEST(ZNetNetsim, HoldsReleasesAndOverflows) {
    ZNetFakeClock clock;
    SimEnv env({{"ZNET_SIM_LATENCY_MS", "1000"}});
    testing::internal::CaptureStderr();
    ZNetNetsim *sim = znet_netsim_create();
    ASSERT_NE(sim, nullptr);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM + 1] = {1, 2, 3};
    EXPECT_EQ(znet_netsim_hold(sim, d, 0, nullptr), 0);   // lengths outside 1..1200 go at once
    EXPECT_EQ(znet_netsim_hold(sim, d, ZNET_PROTO_MAX_DATAGRAM + 1, nullptr), 0);
    for (int i = 0; i < ZNET_NETSIM_SLOTS; i++) {
        d[0] = (uint8_t)i;
        ASSERT_EQ(znet_netsim_hold(sim, d, 3, nullptr), 1);
        clock.advance_ms(1);
    }
    EXPECT_EQ(znet_netsim_hold(sim, d, 3, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("znet: LINK SIMULATOR OVERFLOW — hold queue full at 256, delivering undelayed (total 1)"),
              std::string::npos)
        << err;
    uint8_t out[ZNET_PROTO_MAX_DATAGRAM];
    EXPECT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 0);   // first release at 1000 ms
    clock.advance_ms(1000 - ZNET_NETSIM_SLOTS);
    ASSERT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 3);
    EXPECT_EQ(out[0], 0);   // earliest first
    EXPECT_EQ(znet_netsim_due(sim, out, sizeof out, nullptr), 0);
    clock.advance_ms(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(znet_netsim_due(sim, out, 2, nullptr), 0);   // too small: dropped with its line
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dropping a 3-byte datagram into a 2-byte buffer"), std::string::npos) << err;
    testing::internal::CaptureStderr();
    znet_netsim_destroy(sim);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("znet: link simulator released — held=256 dropped=0 overflow=1 peak queue=256"),
              std::string::npos)
        << err;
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
