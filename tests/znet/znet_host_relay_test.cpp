// The host relay with a recording operation callback: advertising, probing and reporting,
// role switches, and a real probe between two relays on 127.0.0.1.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "znet_fake_clock.h"
#include "znet_host_relay.h"
#include "znet_host_relay_record.h"
#include "znet_reach_fakes.h"

namespace {

struct Recorder {
    std::vector<std::string> ops;
    int refuse = 0;   // refuse this many operations first
    static int send(const char *json, void *user) {
        Recorder *r = (Recorder *)user;
        r->ops.push_back(json);
        if (r->refuse > 0) {
            r->refuse--;
            return -1;
        }
        return 0;
    }
};

ZNetHostRelayConfig host_config(Recorder *r, uint16_t port = 0) {
    return ZNetHostRelayConfig{1, 1, port, nullptr, "127.0.0.1:9", Recorder::send, r};
}

ZNetHostRelayConfig guest_config(Recorder *r, const char *target) {
    return ZNetHostRelayConfig{1, 0, 0, target, nullptr, Recorder::send, r};
}

ZNetHostRelayStatus status_of(ZNetHostRelay *relay) {
    ZNetHostRelayStatus s;
    znet_host_relay_status(relay, &s);
    return s;
}

struct ScopedEnv {
    const char *name;
    ScopedEnv(const char *n, const char *value) : name(n) { setenv(n, value, 1); }
    ~ScopedEnv() { unsetenv(name); }
};

}  // namespace

TEST(HostRelay, RefusedEndpointIsOfferedAgainAtEveryUpdate) {
    ZNetFakeClock clock;
    ScopedEnv endpoint("ZNET_HOST_RELAY_ENDPOINT", "198.51.100.20:7777");
    Recorder rec;
    rec.refuse = 2;
    ZNetHostRelay *relay = znet_host_relay_create();
    const ZNetHostRelayConfig c = host_config(&rec);
    for (int i = 0; i < 5; i++) znet_host_relay_update(relay, &c);
    const std::string op = "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"198.51.100.20:7777\"}";
    EXPECT_EQ(rec.ops, std::vector<std::string>(3, op));
    const ZNetHostRelayStatus s = status_of(relay);
    EXPECT_EQ(s.role, 1);
    EXPECT_STREQ(s.advertised, "198.51.100.20:7777");
    EXPECT_STREQ(s.port_status.method, "env");
    znet_host_relay_destroy(&relay);
    EXPECT_EQ(relay, nullptr);
}

TEST(HostRelay, EndpointIsWrittenAsAJsonString) {
    ZNetFakeClock clock;
    ScopedEnv endpoint("ZNET_HOST_RELAY_ENDPOINT", "a\"b\\c\x01:1");
    Recorder rec;
    ZNetHostRelay *relay = znet_host_relay_create();
    const ZNetHostRelayConfig c = host_config(&rec);
    znet_host_relay_update(relay, &c);
    ASSERT_EQ(rec.ops.size(), 1u);
    EXPECT_EQ(rec.ops[0], "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"a\\\"b\\\\c\\u0001:1\"}");
    znet_host_relay_destroy(&relay);
}

TEST(HostRelay, SilentHostFailsAndIsProbedAgain) {
    ZNetFakeClock clock;
    FakeUdp silent;
    Recorder rec;
    ZNetHostRelay *relay = znet_host_relay_create();
    const std::string target = "127.0.0.1:" + std::to_string(silent.port);
    const ZNetHostRelayConfig c = guest_config(&rec, target.c_str());
    znet_host_relay_update(relay, &c);   // opens the probe
    EXPECT_EQ(status_of(relay).probing, 1);
    EXPECT_STREQ(status_of(relay).target, target.c_str());
    uint64_t waited = 0;
    while (status_of(relay).probing && waited < 10000) {
        znet_host_relay_update(relay, &c);
        if (!status_of(relay).probing) break;
        clock.advance_ms(100);
        waited += 100;
    }
    EXPECT_EQ(waited, 2400u);
    ASSERT_EQ(rec.ops, std::vector<std::string>{"{\"op\":\"path_report\",\"path\":\"fail\"}"});
    EXPECT_STREQ(status_of(relay).path, "fail");
    EXPECT_EQ(status_of(relay).path_reports, 1);
    clock.advance_ms(19999);
    znet_host_relay_update(relay, &c);
    EXPECT_EQ(status_of(relay).probing, 0);
    clock.advance_ms(1);
    znet_host_relay_update(relay, &c);
    EXPECT_EQ(status_of(relay).probing, 1);

    // A new target abandons the running probe at once.
    FakeUdp other;
    const std::string next = "127.0.0.1:" + std::to_string(other.port);
    const ZNetHostRelayConfig moved = guest_config(&rec, next.c_str());
    znet_host_relay_update(relay, &moved);
    EXPECT_EQ(status_of(relay).probing, 1);
    EXPECT_STREQ(status_of(relay).target, next.c_str());
    EXPECT_STREQ(status_of(relay).path, "");
    znet_host_relay_update(relay, &moved);
    char buf[64];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(recv(other.fd, buf, sizeof buf, MSG_DONTWAIT), 0);

    // A refused report is not stored; an unparsable target is retried 20 s later.
    const ZNetHostRelayConfig bad = guest_config(&rec, "no-port");
    znet_host_relay_update(relay, &bad);
    EXPECT_EQ(status_of(relay).probing, 0);
    clock.advance_ms(19999);
    znet_host_relay_update(relay, &bad);
    EXPECT_EQ(status_of(relay).probing, 0);
    znet_host_relay_destroy(&relay);
}

TEST(HostRelay, RoleSwitchesFreeTheOtherRole) {
    FakeIgd igd(FakeIgd::with("<root><device><serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1"
                 "</serviceType><controlURL>/ctl</controlURL></service></serviceList></device></root>"));
    const sockaddr_in to = igd.ssdp_address();
    znet_hr_set_test_ssdp_destination(&to);
    FakeUdp silent;
    Recorder rec;
    ZNetHostRelay *relay = znet_host_relay_create();
    const std::string target = "127.0.0.1:" + std::to_string(silent.port);
    const ZNetHostRelayConfig guest = guest_config(&rec, target.c_str());
    znet_host_relay_update(relay, &guest);
    ASSERT_EQ(status_of(relay).probing, 1);

    // Guest to host: the probe goes; the host maps its port through the IGD.
    const ZNetHostRelayConfig host = host_config(&rec);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!status_of(relay).port_status.done && std::chrono::steady_clock::now() < until) {
        znet_host_relay_update(relay, &host);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ZNetHostRelayStatus s = status_of(relay);
    EXPECT_EQ(s.role, 1);
    EXPECT_EQ(s.probing, 0);
    EXPECT_STREQ(s.target, "");
    EXPECT_STREQ(s.path, "");
    EXPECT_STREQ(s.port_status.method, "upnp");
    ASSERT_TRUE(igd.saw("POST /ctl urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping"));
    const uint16_t port = s.port_status.port;

    // Host to guest: the host port goes without a removal, and its port is free again.
    znet_host_relay_update(relay, &guest);
    s = status_of(relay);
    EXPECT_EQ(s.role, 2);
    EXPECT_EQ(znet_host_relay_port(relay), nullptr);
    EXPECT_EQ(s.port_status.port, 0);
    EXPECT_STREQ(s.advertised, "");
    EXPECT_EQ(s.probing, 1);
    ZNetHostRelay *again = znet_host_relay_create();
    EXPECT_EQ(znet_host_port_open(again, port, "127.0.0.1:9", 0), 0);
    znet_host_relay_destroy(&again);

    const ZNetHostRelayConfig off{};
    znet_host_relay_update(relay, &off);
    EXPECT_EQ(status_of(relay).role, 0);
    EXPECT_EQ(status_of(relay).probing, 0);
    znet_host_relay_destroy(&relay);
    EXPECT_FALSE(igd.saw("POST /ctl urn:schemas-upnp-org:service:WANIPConnection:1#DeletePortMapping"));
    znet_hr_set_test_ssdp_destination(nullptr);
}

TEST(HostRelay, RealProbeIsAnsweredDirect) {
    ScopedEnv endpoint("ZNET_HOST_RELAY_ENDPOINT", "198.51.100.20:7777");
    Recorder host_rec, guest_rec;
    ZNetHostRelay *host = znet_host_relay_create();
    ZNetHostRelay *guest = znet_host_relay_create();
    const ZNetHostRelayConfig hc = host_config(&host_rec);
    znet_host_relay_update(host, &hc);
    const uint16_t port = status_of(host).port_status.port;
    ASSERT_NE(port, 0);
    const std::string target = "127.0.0.1:" + std::to_string(port);
    const ZNetHostRelayConfig gc = guest_config(&guest_rec, target.c_str());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (guest_rec.ops.empty() && std::chrono::steady_clock::now() < until) {
        znet_host_relay_update(guest, &gc);
        znet_host_relay_update(host, &hc);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(guest_rec.ops, std::vector<std::string>{"{\"op\":\"path_report\",\"path\":\"direct\"}"});
    EXPECT_STREQ(status_of(guest).path, "direct");
    EXPECT_GE(status_of(host).port_status.probes_answered, 1);

    // A cleared path is probed again at the next update.
    znet_host_relay_path_cleared(guest);
    EXPECT_STREQ(status_of(guest).path, "");
    znet_host_relay_update(guest, &gc);
    EXPECT_EQ(status_of(guest).probing, 1);

    znet_host_relay_release_port(host);
    EXPECT_EQ(znet_host_relay_port(host), nullptr);
    EXPECT_STREQ(status_of(host).advertised, "198.51.100.20:7777");
    znet_host_relay_leave(host);
    EXPECT_EQ(status_of(host).role, 0);
    znet_host_relay_destroy(&host);
    znet_host_relay_destroy(&guest);
}
