// The ICE agent on the in-process fake network: roles and gathering, restarts and relay-only
// mode, the receive queue, the selected path, and the peer's texts it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "znet_fake_clock.h"
#include "znet_ice_agent.h"
#include "znet_ice_fake.h"
#include "znet_ice_fallback.h"
#include "znet_ice_pipe.h"
#include "znet_ice_state.h"

namespace {

ZNetIceConfig config(bool gather_first, bool turn = false, bool force_relay = false) {
    ZNetIceConfig c{};
    c.stun_host = "stun.invalid";
    c.gather_first = gather_first;
    if (turn) {
        c.turn_host = "turn.invalid";
        c.turn_user = "user";
        c.turn_password = "secret";
    }
    c.force_relay = force_relay;
    return c;
}

ZNetIceSignal signal_of(uint32_t kind, const std::string &text, unsigned char flag = 0) {
    ZNetIceSignal s{};
    s.kind = kind;
    s.flag = flag;
    snprintf(s.text, sizeof s.text, "%s", text.c_str());
    return s;
}

class IceAgent : public ::testing::Test {
protected:
    ZNetIceFake net;
    ZNetIcePipe pipe;

    // Signals and callbacks until nothing moves.
    void run() {
        for (int i = 0; i < 8; i++) {
            net.settle();
            pipe.pump();
        }
    }

    void connect(ZNetIceConfig a, ZNetIceConfig b) {
        ASSERT_NE(pipe.make(0, a), nullptr);
        ASSERT_NE(pipe.make(1, b), nullptr);
        ASSERT_EQ(znet_ice_agent_start_gathering(pipe.agents[1]), 0);
        ASSERT_EQ(znet_ice_agent_start_gathering(pipe.agents[0]), 0);
        run();
    }
};

TEST_F(IceAgent, AnswererWaitsForTheOfferAndOffererGathersOnce) {
    ZNetIceAgent *offer = pipe.make(0, config(true)), *answer = pipe.make(1, config(false));
    pipe.carry = false;
    ASSERT_EQ(znet_ice_agent_start_gathering(answer), 0);
    net.settle();
    znet_ice_agent_poll(answer);
    EXPECT_TRUE(pipe.emitted[1].empty());
    EXPECT_EQ(net.info(2).gathers, 0);

    ASSERT_EQ(znet_ice_agent_start_gathering(offer), 0);
    ASSERT_EQ(pipe.count(0, ZNET_ICE_SIG_LOCAL_DESCRIPTION), 1);
    EXPECT_EQ(pipe.emitted[0][0].marker, ZNET_ICE_MARKER);
    ZNetIceSignal offer_text = pipe.emitted[0][0];
    offer_text.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    znet_ice_agent_push_signal(answer, &offer_text);
    EXPECT_EQ(pipe.count(1, ZNET_ICE_SIG_LOCAL_DESCRIPTION), 1) << "the answer goes out at once";

    pipe.carry = true;
    ZNetIceSignal answer_text = pipe.emitted[1][0];
    answer_text.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    znet_ice_agent_push_signal(offer, &answer_text);
    run();
    EXPECT_EQ(net.info(1).gathers, 1);
    EXPECT_EQ(net.info(2).gathers, 1);
    EXPECT_EQ(net.info(1).controlling, 1);
    EXPECT_EQ(net.info(2).controlling, 0);
    EXPECT_EQ(znet_ice_agent_state(offer), 4u);
    EXPECT_EQ(znet_ice_agent_state(answer), 4u);
    EXPECT_EQ(pipe.count(0, ZNET_ICE_SIG_END_OF_CANDIDATES), 1);
    EXPECT_EQ(net.info(1).remote_done, 1);

    char type[16], local[64], remote[64];
    znet_ice_agent_selected_info(offer, type, sizeof type, local, sizeof local, remote, sizeof remote);
    EXPECT_STREQ(type, "host");
    EXPECT_STREQ(local, "10.1.0.1:5001");
    EXPECT_STREQ(remote, "10.1.0.2:5002");
}

TEST_F(IceAgent, RoleSignalStartsAPendingGathering) {
    ZNetIceAgent *a = pipe.make(0, config(false));
    pipe.carry = false;
    ASSERT_EQ(znet_ice_agent_start_gathering(a), 0);
    EXPECT_EQ(net.info(1).gathers, 0);
    const ZNetIceSignal role = signal_of(ZNET_ICE_SIG_ROLE, "", 1);
    znet_ice_agent_push_signal(a, &role);
    EXPECT_EQ(net.info(1).gathers, 1);
    EXPECT_EQ(pipe.count(0, ZNET_ICE_SIG_LOCAL_DESCRIPTION), 1);
}

TEST_F(IceAgent, SecondDescriptionRestartsAndWithTurnStaysRelayOnly) {
    connect(config(true, true), config(false, true));
    ASSERT_EQ(znet_ice_agent_state(pipe.agents[1]), 4u);
    ZNetIceSignal again = pipe.emitted[0][0];
    again.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    znet_ice_agent_push_signal(pipe.agents[1], &again);
    EXPECT_TRUE(znet_ice_agent_is_force_relay(pipe.agents[1]));
    EXPECT_TRUE(znet_ice_agent_relay_fallback_done(pipe.agents[1]));
    EXPECT_EQ(net.count(), 3) << "a fresh library agent";
    EXPECT_TRUE(net.info(2).destroyed);
    EXPECT_EQ(net.info(3).stun, "") << "no STUN in relay-only mode";
    EXPECT_EQ(znet_ice_agent_restart_force_relay(pipe.agents[1]), -1) << "never falls back again";
}

TEST_F(IceAgent, SecondDescriptionWithoutTurnRestartsDirect) {
    connect(config(true), config(false));
    ZNetIceSignal again = pipe.emitted[0][0];
    again.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    znet_ice_agent_push_signal(pipe.agents[1], &again);
    EXPECT_FALSE(znet_ice_agent_is_force_relay(pipe.agents[1]));
    EXPECT_EQ(net.info(3).remote_descriptions.size(), 1u);
    EXPECT_EQ(net.info(3).gathers, 1) << "the restarted answerer answers again";
}

// A second answer reaching the offerer (e.g. one delayed past the offerer's own restart): its
// fresh agent gathers and offers again, the answerer restarts on that offer, and both connect.
TEST_F(IceAgent, SecondDescriptionToTheOffererOffersAgain) {
    connect(config(true), config(false));
    ASSERT_EQ(pipe.count(0, ZNET_ICE_SIG_LOCAL_DESCRIPTION), 1);
    ZNetIceSignal again = pipe.emitted[1][0];
    again.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    znet_ice_agent_push_signal(pipe.agents[0], &again);
    EXPECT_TRUE(net.info(1).destroyed);
    EXPECT_EQ(net.info(3).gathers, 1) << "the fresh agent gathers";
    EXPECT_TRUE(net.info(3).remote_descriptions.empty()) << "the stale answer is not applied";
    EXPECT_EQ(pipe.count(0, ZNET_ICE_SIG_LOCAL_DESCRIPTION), 2);
    run();
    EXPECT_EQ(net.info(3).remote_descriptions.size(), 1u) << "the answer to the new offer";
    EXPECT_EQ(net.count(), 4) << "the answerer restarted once";
    EXPECT_EQ(znet_ice_agent_state(pipe.agents[0]), 4u);
    EXPECT_EQ(znet_ice_agent_state(pipe.agents[1]), 4u);
    EXPECT_EQ(pipe.count(0, ZNET_ICE_SIG_LOCAL_DESCRIPTION), 2) << "no offer ping-pong";
}

TEST_F(IceAgent, RelayRestartOfTheOffererEndsBothOnRelay) {
    connect(config(true, true), config(false, true));
    ASSERT_EQ(pipe.path(0), "host");
    const size_t before = pipe.emitted[0].size();
    ASSERT_EQ(znet_ice_agent_restart_force_relay(pipe.agents[0]), 0);
    run();
    EXPECT_TRUE(znet_ice_agent_is_force_relay(pipe.agents[1])) << "the peer adopted relay-only mode";
    EXPECT_EQ(znet_ice_agent_state(pipe.agents[0]), 4u);
    EXPECT_EQ(znet_ice_agent_state(pipe.agents[1]), 4u);
    EXPECT_EQ(pipe.path(0), "relay");
    EXPECT_EQ(pipe.path(1), "relay");
    for (size_t i = before; i < pipe.emitted[0].size(); i++) {
        if (pipe.emitted[0][i].kind != ZNET_ICE_SIG_LOCAL_CANDIDATE) continue;
        EXPECT_NE(strstr(pipe.emitted[0][i].text, " typ relay"), nullptr) << pipe.emitted[0][i].text;
    }
    EXPECT_EQ(znet_ice_agent_restart_force_relay(pipe.agents[0]), -1);
}

TEST_F(IceAgent, RelayOnlyModeTakesOnlyRelayCandidates) {
    ZNetIceAgent *a = pipe.make(0, config(false, true, true));
    const ZNetIceSignal host = signal_of(ZNET_ICE_SIG_REMOTE_CANDIDATE, "a=candidate:1 1 UDP 2130706431 192.168.1.20 5000 typ host");
    const ZNetIceSignal relay = signal_of(ZNET_ICE_SIG_REMOTE_CANDIDATE, "candidate:3 1 UDP 16777215 198.51.100.9 7000 typ relay");
    znet_ice_agent_push_signal(a, &host);
    znet_ice_agent_push_signal(a, &relay);
    ASSERT_EQ(net.info(1).remote_candidates.size(), 1u);
    EXPECT_NE(net.info(1).remote_candidates[0].find("typ relay"), std::string::npos);

    const ZNetIceSignal description = signal_of(
        ZNET_ICE_SIG_REMOTE_DESCRIPTION,
        "a=ice-ufrag:fake9\r\na=ice-pwd:fakepasswordfakepassword\r\n"
        "a=candidate:1 1 UDP 2130706431 192.168.1.20 5000 typ host\r\n"
        "  candidate:2 1 UDP 1694498815 203.0.113.9 6000 typ srflx raddr 192.168.1.20 rport 5000\r\n"
        "a=candidate:3 1 UDP 16777215 198.51.100.9 7000 typ relay");
    znet_ice_agent_push_signal(a, &description);
    ASSERT_EQ(net.info(1).remote_descriptions.size(), 1u);
    EXPECT_EQ(net.info(1).remote_descriptions[0],
              "a=ice-ufrag:fake9\na=ice-pwd:fakepasswordfakepassword\n"
              "a=candidate:3 1 UDP 16777215 198.51.100.9 7000 typ relay\n");

    // Its own trickled candidates: relay alone.
    net.settle();
    znet_ice_agent_poll(a);
    int candidates = 0;
    for (const ZNetIceSignal &s : pipe.emitted[0]) {
        if (s.kind != ZNET_ICE_SIG_LOCAL_CANDIDATE) continue;
        candidates++;
        EXPECT_NE(strstr(s.text, " typ relay"), nullptr) << s.text;
    }
    EXPECT_EQ(candidates, 1);
    EXPECT_EQ(strstr(pipe.emitted[0][0].text, " typ host"), nullptr) << "its description is stripped too";
}

struct PrivateCase {
    const char *name;
    std::vector<const char *> addresses;
    bool only_private;
};

class IceAgentPrivate : public IceAgent, public ::testing::WithParamInterface<PrivateCase> {};

TEST_P(IceAgentPrivate, RemoteOnlyPrivateFollowsTheFifthField) {
    ZNetIceAgent *a = pipe.make(0, config(false));
    for (const char *address : GetParam().addresses) {
        const ZNetIceSignal s =
            signal_of(ZNET_ICE_SIG_REMOTE_CANDIDATE, std::string("a=candidate:1 1 UDP 2130706431 ") + address + " 5000 typ host");
        znet_ice_agent_push_signal(a, &s);
    }
    EXPECT_EQ(znet_ice_agent_remote_only_private(a), GetParam().only_private);
}

INSTANTIATE_TEST_SUITE_P(Cases, IceAgentPrivate,
                         ::testing::Values(PrivateCase{"none", {}, false},
                                           PrivateCase{"lan", {"192.168.4.2", "10.0.0.7"}, true},
                                           PrivateCase{"shared_range_is_public", {"192.168.4.2", "100.64.0.1"}, false},
                                           PrivateCase{"name_is_not_public", {"peer.example"}, true},
                                           PrivateCase{"loopback_link_local_172", {"127.0.0.1", "169.254.3.3", "172.31.0.1"}, true},
                                           PrivateCase{"172_32_is_public", {"172.32.0.1"}, false}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(IceAgent, ReceiveQueueDropsItsOldestAndIgnoresOversizedDatagrams) {
    ZNetFakeClock clock;
    connect(config(true), config(false));
    ZNetIceAgent *a = pipe.agents[0];
    for (uint32_t i = 0; i < 257; i++) {
        clock.advance_ms(1);
        net.inject(1, &i, sizeof i);
        net.settle();
    }
    std::string big(3000, 'x');
    net.inject(1, big.data(), big.size());
    net.settle();
    EXPECT_EQ(znet_ice_agent_recv_drops(a), 1u);
    uint32_t got = 0;
    size_t n = 0;
    uint64_t at = 0;
    ASSERT_EQ(znet_ice_agent_recv_at(a, &got, sizeof got, &n, &at), 0);
    EXPECT_EQ(got, 1u) << "the first datagram was discarded";
    EXPECT_EQ(at, 1000u + 2u) << "queued when it arrived";
    int left = 1;
    while (znet_ice_agent_recv(a, &got, sizeof got, &n) == 0) left++;
    EXPECT_EQ(left, 256) << "the 3000-byte datagram was not queued";
    EXPECT_EQ(got, 256u);

    const char word[] = "abcdef";
    net.inject(1, word, sizeof word);
    net.settle();
    char cut[3];
    ASSERT_EQ(znet_ice_agent_recv(a, cut, sizeof cut, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(memcmp(cut, "abc", 3), 0);
    EXPECT_EQ(znet_ice_agent_recv(a, cut, sizeof cut, &n), -1) << "the rest is lost";
    EXPECT_EQ(znet_ice_agent_recv(a, nullptr, 1, &n), -1);
}

TEST_F(IceAgent, DatagramsCrossTheSelectedPair) {
    connect(config(true), config(false));
    for (int i = 1; i <= 100; i++) {
        std::string d(i, (char)i);
        ASSERT_EQ(znet_ice_agent_send(pipe.agents[0], d.data(), d.size()), i);
    }
    net.settle();
    char buf[2048];
    size_t n;
    for (int i = 1; i <= 100; i++) {
        ASSERT_EQ(znet_ice_agent_recv(pipe.agents[1], buf, sizeof buf, &n), 0);
        ASSERT_EQ(n, (size_t)i);
        EXPECT_EQ(buf[0], (char)i);
    }
    EXPECT_EQ(znet_ice_agent_send(pipe.agents[0], buf, 0), -1);
}

TEST_F(IceAgent, SendOutsideConnectedStatesNeverReachesTheLibrary) {
    net.set_outcome(ZNetIceFake::kStall);
    connect(config(true), config(false));
    ASSERT_EQ(znet_ice_agent_state(pipe.agents[0]), 2u);
    EXPECT_EQ(znet_ice_agent_send(pipe.agents[0], "x", 1), -1);
    EXPECT_EQ(net.info(1).sends, 0);
    char type[16] = "x", local[32] = "x";
    znet_ice_agent_selected_info(pipe.agents[0], type, sizeof type, local, sizeof local, nullptr, 0);
    EXPECT_STREQ(type, "unknown");
    EXPECT_STREQ(local, "") << "nothing selected";
}

TEST_F(IceAgent, FailedStateIsReportedAndFrozenAgentIgnoresThePeer) {
    net.set_outcome(ZNetIceFake::kFail);
    connect(config(true), config(false));
    EXPECT_EQ(znet_ice_agent_state(pipe.agents[0]), 5u);

    ZNetIceAgent *b = pipe.agents[1];
    znet_ice_agent_freeze(b);
    EXPECT_TRUE(znet_ice_agent_is_frozen(b));
    ZNetIceSignal again = pipe.emitted[0][0];
    again.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    znet_ice_agent_push_signal(b, &again);
    const ZNetIceSignal c = signal_of(ZNET_ICE_SIG_REMOTE_CANDIDATE, "a=candidate:1 1 UDP 1 8.8.8.8 1 typ host");
    znet_ice_agent_push_signal(b, &c);
    const ZNetIceSignal done = signal_of(ZNET_ICE_SIG_END_OF_CANDIDATES, "");
    const int before = net.info(2).remote_done;
    znet_ice_agent_push_signal(b, &done);
    EXPECT_EQ(net.count(), 2) << "no restart";
    EXPECT_FALSE(znet_ice_agent_remote_only_private(b));
    EXPECT_EQ(net.info(2).remote_done, before + 1) << "the end of candidates still applies";
}

TEST_F(IceAgent, MalformedSignalsAreDroppedAndCounted) {
    ZNetIceAgent *a = pipe.make(0, config(false));
    ZNetIceSignal unterminated;
    unterminated.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    memset(unterminated.text, 'a', sizeof unterminated.text);
    znet_ice_agent_push_signal(a, &unterminated);
    const ZNetIceSignal no_ufrag = signal_of(ZNET_ICE_SIG_REMOTE_DESCRIPTION, "a=ice-pwd:x\r\n");
    znet_ice_agent_push_signal(a, &no_ufrag);
    EXPECT_EQ(znet_ice_agent_refused_signals(a), 2u);
    EXPECT_EQ(net.info(1).gathers, 0) << "still waiting for a description";
    const ZNetIceSignal bad_candidate = signal_of(ZNET_ICE_SIG_REMOTE_CANDIDATE, "a=ice-ufrag:x");
    znet_ice_agent_push_signal(a, &bad_candidate);
    EXPECT_EQ(znet_ice_agent_refused_signals(a), 3u);
}

TEST_F(IceAgent, LongDescriptionIsCutAtALineEnd) {
    net.set_extra_description_lines(40);   // about 2400 characters
    ZNetIceAgent *a = pipe.make(0, config(true));
    pipe.carry = false;
    ASSERT_EQ(znet_ice_agent_start_gathering(a), 0);
    const std::string text = pipe.emitted[0].at(0).text;
    EXPECT_LE(text.size(), 2047u);
    EXPECT_GT(text.size(), 1900u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last candidate is whole";
}

TEST(IceAgentConfig, CreationCopiesAndDefaultsTheConfiguration) {
    ZNetIceFake net;
    EXPECT_EQ(znet_ice_agent_create(nullptr, nullptr, nullptr), nullptr);
    ZNetIceConfig c{};
    c.stun_host = "stun.example";
    c.turn_host = "turn.example";
    c.turn_user = "u";   // no password: no TURN server
    c.bind_address = "127.0.0.1";
    c.local_port = 40000;
    ZNetIceAgent *a = znet_ice_agent_create(&c, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    const ZNetIceFake::Info info = net.info(1);
    EXPECT_EQ(info.stun, "stun.example");
    EXPECT_EQ(info.stun_port, 3478);
    EXPECT_EQ(info.turn, "");
    EXPECT_FALSE(znet_ice_agent_has_turn(a));
    EXPECT_EQ(info.bind, "127.0.0.1");
    EXPECT_EQ(info.local_port, 40000);
    znet_ice_agent_destroy(a);
    EXPECT_TRUE(net.info(1).destroyed);
    EXPECT_EQ(znet_ice_agent_start_gathering(nullptr), -1);
    EXPECT_EQ(znet_ice_agent_state(nullptr), 0u);
}

TEST(IceAgentNames, StatesHaveTheirNames) {
    const char *names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed", "unknown"};
    for (uint32_t s = 0; s < 7; s++) EXPECT_STREQ(znet_ice_state_name(s), names[s]);
    EXPECT_STREQ(znet_ice_state_name(1000), "unknown");
}

TEST(IceFallbackLimits, OutOfRangeOrEmptyGivesTheDefault) {
    struct Case {
        const char *value;
        uint32_t want;
    } cases[] = {{nullptr, 5000}, {"", 5000}, {"70000", 5000}, {"1999", 5000}, {"12x", 5000}, {"2000", 2000}, {"60000", 60000}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("ZNET_ICE_RELAY_FALLBACK_MS", c.value, 1);
        else
            unsetenv("ZNET_ICE_RELAY_FALLBACK_MS");
        EXPECT_EQ(znet_ice_relay_fallback_ms(), c.want) << (c.value ? c.value : "unset");
    }
    unsetenv("ZNET_ICE_RELAY_FALLBACK_MS");
    setenv("ZNET_ICE_RELAY_PRIVATE_MS", "999", 1);
    EXPECT_EQ(znet_ice_relay_private_ms(), 2500u);
    unsetenv("ZNET_ICE_RELAY_PRIVATE_MS");
    EXPECT_EQ(znet_ice_relay_dead_ms(), 6000u);
    setenv("ZNET_ICE_NO_RELAY_FALLBACK", "0", 1);
    EXPECT_TRUE(znet_ice_relay_fallback_enabled());
    setenv("ZNET_ICE_NO_RELAY_FALLBACK", "yes", 1);
    EXPECT_FALSE(znet_ice_relay_fallback_enabled());
    unsetenv("ZNET_ICE_NO_RELAY_FALLBACK");
}

}  // namespace
