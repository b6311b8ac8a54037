// Host-side ICE on the fake network: a host and three guests whose signals and operations go
// through a fake lobby, on the fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "znet_fake_clock.h"
#include "znet_host_ice.h"
#include "znet_ice_fake.h"
#include "znet_sig_hold.h"

namespace {

// Plays a host and three guests through ICE in one process, with network, clock and lobby all
// faked. update() gives a player's ICE object its peer list and callbacks; signals it sends land
// in wire for delivery and in sent for inspection. round() drives everything in a fixed order:
// advance the clock, settle the network, update the chosen players, deliver the signals. The clock
// moves only when a test moves it, so deadlines can be checked to the millisecond.
struct Player {
    Player(const char *player_id, int32_t player_seat) : id(player_id), seat(player_seat) {}
    std::string id;
    int32_t seat;
    ZNetHostIce *ice = nullptr;
    std::vector<ZNetHostIcePeer> peers;   // host: the guests listed; guest: the host
    std::vector<std::string> operations;
    bool accept = true;
};

struct Sent {
    std::string from, to;
    uint32_t type, flag;
    std::string text;
};

class HostIce : public ::testing::Test {
protected:
    ZNetFakeClock clock;
    ZNetIceFake net;
    Player players[4] = {{"host", 0}, {"g1", 1}, {"g2", 2}, {"g3", 3}};
    std::deque<Sent> wire;
    std::vector<Sent> sent;
    // The callbacks receive just a void pointer, so each player has its own context that leads
    // back to the fixture and to its index.
    struct Ctx {
        HostIce *test;
        int index;
    } ctx[4] = {{this, 0}, {this, 1}, {this, 2}, {this, 3}};

    void SetUp() override {
        for (Player &p : players) p.ice = znet_host_ice_create();
        // Guests know the host from the start. The host's list stays empty until a test calls
        // list(), which lets signals arrive before their sender is listed.
        for (int i = 1; i < 4; i++) players[i].peers = {{"host", 0}};
    }
    void TearDown() override {
        for (Player &p : players) znet_host_ice_destroy(&p.ice);
    }

    static void send_signal(const char *peer, uint32_t type, uint32_t flag, const char *text, void *user) {
        Ctx *c = (Ctx *)user;
        Sent s{c->test->players[c->index].id, peer, type, flag, text};
        // wire is drained by deliver(), while sent keeps its copy until a test clears it.
        c->test->wire.push_back(s);
        c->test->sent.push_back(s);
    }
    static int send_operation(const char *text, void *user) {
        Ctx *c = (Ctx *)user;
        Player &p = c->test->players[c->index];
        // A refusal returns before recording, so operations contains accepted texts only.
        if (!p.accept) return -1;
        p.operations.push_back(text);
        return 0;
    }

    Player *by_id(const std::string &id) {
        for (Player &p : players)
            if (p.id == id) return &p;
        return nullptr;
    }

    // Entries point at the id strings in players, which outlive them. The seat is copied now, so
    // changing a player's seat has no effect on the listing until the next call.
    void list(std::initializer_list<int> guests) {
        players[0].peers.clear();
        for (int g : guests) players[0].peers.push_back({players[g].id.c_str(), players[g].seat});
    }

    void update(int i) {
        Player &p = players[i];
        ZNetHostIceConfig c{};
        c.enabled = 1;
        c.host = i == 0;
        c.local_seat = p.seat;
        // An empty list still passes a valid pointer, to a placeholder entry, with a count of 0.
        static const ZNetHostIcePeer none{nullptr, -1};
        c.peers = p.peers.empty() ? &none : p.peers.data();
        c.peer_count = (int32_t)p.peers.size();
        c.stun_host = "";
        c.send_signal = send_signal;
        c.send_operation = send_operation;
        c.user = &ctx[i];
        znet_host_ice_update(p.ice, &c);
    }

    // The lobby delivers what was sent, with the sender's seat.
    void deliver() {
        while (!wire.empty()) {
            // The signal is copied and removed before it is pushed, because handling it may call
            // send_signal and append to this same queue. The loop also delivers such replies.
            Sent s = wire.front();
            wire.pop_front();
            Player *to = by_id(s.to), *from = by_id(s.from);
            znet_host_ice_push_signal(to->ice, s.from.c_str(), from->seat, s.type, s.flag, s.text.c_str());
        }
    }

    // One round: time passes, the network delivers, everyone updates, the lobby delivers.
    void round(uint64_t ms, std::initializer_list<int> who = {0, 1, 2, 3}) {
        clock.advance_ms(ms);
        // Settling before the updates lets datagrams that came due in the elapsed time be read in
        // this round.
        net.settle();
        for (int i : who) update(i);
        net.settle();
        deliver();
        net.settle();
    }

    ZNetHostIceStatus status(int i) {
        ZNetHostIceStatus s;
        znet_host_ice_status(players[i].ice, &s);
        return s;
    }

    void connect_all() {
        list({1, 2, 3});
        for (int r = 0; r < 6; r++) round(1);
    }
};

TEST_F(HostIce, GuestsConnectReportTheirPathAndMeasureRoundTrips) {
    net.set_delay_ms(40);   // every round lasts one leg, so every sample is two legs
    list({1, 2, 3});
    for (int r = 0; r < 6; r++) round(40);
    const ZNetHostIceStatus host = status(0);
    EXPECT_EQ(host.mode, 1);
    EXPECT_EQ(host.peers, 3);
    EXPECT_EQ(host.completed, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(host.peer[i].path, "host");
        EXPECT_EQ(host.peer[i].generation, 1);
    }
    for (int g = 1; g < 4; g++) {
        const ZNetHostIceStatus s = status(g);
        EXPECT_EQ(s.mode, 2);
        EXPECT_EQ(s.completed, 1);
        EXPECT_EQ(s.path_reports, 1);
        EXPECT_STREQ(s.last_report, "direct");
        ASSERT_EQ(players[g].operations.size(), 1u);
        EXPECT_EQ(players[g].operations[0], "{\"op\":\"path_report\",\"path\":\"direct\",\"ice\":\"host\"}");
    }
    // The first rounds went into connecting; these give pings time to travel out and back.
    for (int r = 0; r < 4; r++) round(40);
    for (int g = 1; g < 4; g++) {
        EXPECT_EQ(znet_host_ice_peer_rtt_ms(players[0].ice, g), 80) << "two 40 ms legs, answered at once";
        EXPECT_EQ(znet_host_ice_peer_rtt_ms(players[g].ice, 0), 80);
    }
    // No peer is listed with seat 7, and -1 stands for no measurement.
    EXPECT_EQ(znet_host_ice_peer_rtt_ms(players[0].ice, 7), -1);
    EXPECT_EQ(status(0).bad_datagrams, 0);

    const size_t reports = players[1].operations.size();
    round(45000);
    EXPECT_EQ(players[1].operations.size(), reports + 1) << "reported again after 45 s";
}

TEST_F(HostIce, EarlyDescriptionIsHeldUntilItsGuestIsListedWithThatSeat) {
    list({});
    // The host lists nobody yet, so the descriptions of g1 and g2 can only be held.
    round(1, {0, 1, 2});
    EXPECT_GT(znet_host_ice_held_count(players[0].ice, "g1"), 0);
    EXPECT_GT(znet_host_ice_held_count(players[0].ice, "g2"), 0);
    players[2].seat = 3;   // g2 is listed with another seat than it sent from
    list({1, 2});
    // Listing releases the held signals. Those of g1 match seat 1 and are applied; those of g2
    // were sent from seat 2 but the list now says 3.
    round(1, {0});
    EXPECT_EQ(znet_host_ice_held_count(players[0].ice, "g1"), 0);
    EXPECT_EQ(znet_host_ice_held_count(players[0].ice, "g2"), 0) << "dropped";
    for (int r = 0; r < 4; r++) round(1, {0, 1, 2});
    EXPECT_TRUE(znet_host_ice_peer_completed(players[0].ice, "g1"));
    EXPECT_FALSE(znet_host_ice_peer_completed(players[0].ice, "g2")) << "its description was never applied";
}

TEST_F(HostIce, GenerationDecidesWhetherTheHostRebuilds) {
    connect_all();
    const int agents = net.count();
    Sent description;
    // There is no break, so this keeps the latest description g1 sent.
    for (const Sent &s : sent)
        if (s.from == "g1" && s.type == 131) description = s;
    ASSERT_EQ(description.flag, 1u);
    // The repeat returns 0: it is accepted and has no effect, unlike a refused signal, which
    // returns -1.
    EXPECT_EQ(znet_host_ice_push_signal(players[0].ice, "g1", 1, 131, 1, description.text.c_str()), 0);
    EXPECT_EQ(net.count(), agents) << "the same generation is ignored";

    sent.clear();
    EXPECT_EQ(znet_host_ice_push_signal(players[0].ice, "g1", 1, 131, 2, description.text.c_str()), 0);
    // The count includes destroyed agents, so one more means exactly one was created.
    EXPECT_EQ(net.count(), agents + 1) << "a new generation rebuilds";
    net.settle();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].to, "g1");
    EXPECT_EQ(sent[0].type, 131u) << "and answers";
    EXPECT_EQ(sent[0].flag, 2u);
    EXPECT_EQ(status(0).peer[0].generation, 2);
}

TEST_F(HostIce, RefusedSignalsAreCounted) {
    list({1});
    round(1, {0, 1});
    struct Case {
        int to;
        const char *from;
        int32_t seat;
        uint32_t type, flag;
    } cases[] = {{0, "g1", 1, 134, 1}, {0, "g1", 1, 130, 1}, {0, "", 1, 131, 1}, {0, "g1", -1, 131, 1},
                 {0, "g1", 1, 131, 256}, {1, "g2", 0, 131, 1}};
    int rejects[2] = {0, 0};
    for (const Case &c : cases) {
        EXPECT_EQ(znet_host_ice_push_signal(players[c.to].ice, c.from, c.seat, c.type, c.flag, "x"), -1) << c.type;
        rejects[c.to ? 1 : 0]++;
    }
    EXPECT_EQ(status(0).rejects, rejects[0]);
    EXPECT_EQ(status(1).rejects, rejects[1]);
    // Belonging to this protocol is not enough to be accepted: the host has just refused type 134
    // from a guest.
    EXPECT_TRUE(znet_host_ice_sig_is_ours(134));
    EXPECT_FALSE(znet_host_ice_sig_is_ours(137));

    // An object that was never updated has no role yet and refuses signals.
    ZNetHostIce *off = znet_host_ice_create();
    EXPECT_EQ(znet_host_ice_push_signal(off, "g1", 1, 131, 1, "x"), -1) << "mode 0";
    znet_host_ice_destroy(&off);
    EXPECT_EQ(off, nullptr);
}

TEST_F(HostIce, HeldSignalsAreBoundedAndExpire) {
    list({});
    round(1, {0});
    ZNetHostIce *h = players[0].ice;
    for (int i = 0; i < 24; i++) ASSERT_EQ(znet_host_ice_push_signal(h, "g1", 1, 133, 1, "a=candidate:x"), 0);
    EXPECT_EQ(znet_host_ice_push_signal(h, "g1", 1, 133, 1, "a=candidate:x"), -1) << "the 25th";
    // g1 and p2 to p8 fill eight buckets, so p9 finds none free. With the 25th signal of g1 that
    // makes two drops.
    for (int p = 2; p <= 8; p++) ASSERT_EQ(znet_host_ice_push_signal(h, ("p" + std::to_string(p)).c_str(), p, 135, 1, ""), 0);
    EXPECT_EQ(znet_host_ice_push_signal(h, "p9", 9, 135, 1, ""), -1) << "a ninth peer";
    EXPECT_EQ(status(0).held_drops, 2);

    clock.advance_ms(20000);
    ASSERT_EQ(znet_host_ice_push_signal(h, "p2", 2, 135, 1, ""), 0);   // a younger one in an old bucket
    // The first signals are now exactly 30000 ms old and stay. One millisecond later the bucket
    // goes as a whole, taking along p2's second signal, which is only 10001 ms old.
    round(10000, {0});
    EXPECT_EQ(znet_host_ice_held_count(h, "p2"), 2) << "30000 ms is not yet over";
    round(1, {0});
    EXPECT_EQ(znet_host_ice_held_count(h, "p2"), 0);
    EXPECT_EQ(znet_host_ice_held_count(h, "g1"), 0);
}

struct FailureCase {
    const char *name;
    ZNetIceFake::Outcome outcome;
    uint64_t until_report_ms;
};

class HostIceFailure : public HostIce, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostIceFailure, GuestReportsFailOnceAndRebuildsWithTheNextGeneration) {
    net.set_outcome(GetParam().outcome);
    list({1});
    // These rounds take no time, so the signals are exchanged while the clock stands still and
    // until_report_ms counts from the start of the attempt.
    for (int r = 0; r < 4; r++) round(0, {0, 1});
    round(GetParam().until_report_ms, {0, 1});
    ASSERT_EQ(players[1].operations.size(), 1u);
    EXPECT_EQ(players[1].operations[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
    EXPECT_STREQ(status(1).last_report, "fail");
    const int agents = net.count();
    // 19999 ms is one short of the 20 s retry delay; the 1 ms round below completes it.
    round(19999, {0, 1});
    EXPECT_EQ(net.count(), agents) << "not before 20 s";
    EXPECT_EQ(players[1].operations.size(), 1u) << "once per attempt";
    // The outcome changes before the retry, so that the next pair of agents can connect.
    net.set_outcome(ZNetIceFake::kConnect);
    sent.clear();
    round(1, {0, 1});
    EXPECT_EQ(status(1).peer[0].generation, 2);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].flag, 2u);
    for (int r = 0; r < 4; r++) round(1, {0, 1});
    EXPECT_TRUE(znet_host_ice_peer_completed(players[0].ice, "g1")) << "the host rebuilt on the new generation";
    EXPECT_EQ(status(0).peer[0].generation, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostIceFailure,
                         ::testing::Values(FailureCase{"failed", ZNetIceFake::kFail, 0},
                                           FailureCase{"stalled_25s", ZNetIceFake::kStall, 25000}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(HostIce, TakeCompletedHandsOverAFrozenAgent) {
    connect_all();
    EXPECT_EQ(znet_host_ice_take_completed(players[0].ice, "nobody"), nullptr);
    // The agent leaves the host's care: the peer count falls to 2, and the test has to destroy the
    // agent itself.
    ZNetIceAgent *agent = znet_host_ice_take_completed(players[0].ice, "g1");
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(znet_ice_agent_is_frozen(agent));
    EXPECT_EQ(znet_ice_agent_state(agent), 4u);
    EXPECT_EQ(status(0).peers, 2);
    sent.clear();
    for (int r = 0; r < 3; r++) round(1000);
    for (const Sent &s : sent) EXPECT_NE(s.to, "g1") << "nothing goes out for the taken agent";
    char buf[64];
    size_t n;
    // The frozen agent still receives but no longer hands data on, so the datagrams can be read
    // here.
    EXPECT_EQ(znet_ice_agent_recv(agent, buf, sizeof buf, &n), 0) << "g1's pings now wait for the session";
    znet_host_ice_destroy_agent(agent);
}

TEST_F(HostIce, LateAnswerGivesNoSample) {
    list({1});
    for (int r = 0; r < 5; r++) round(1, {1, 0});
    ASSERT_TRUE(znet_host_ice_peer_completed(players[0].ice, "g1"));
    // With real answers out of reach, the injected ones alone can change the measurement.
    net.set_delay_ms(1000000);   // the real pings never come back
    round(1, {0, 1});
    const int32_t before = znet_host_ice_peer_rtt_ms(players[0].ice, 1);
    // Agents are numbered from 1. Of the two live ones the guest's is controlling, so the other
    // belongs to the host.
    int hosts_agent = 0;
    for (int n = 1; n <= net.count(); n++)
        if (!net.info(n).destroyed && !net.info(n).controlling) hosts_agent = n;
    ASSERT_GT(hosts_agent, 0);
    net.set_delay_ms(0);
    const uint64_t now = clock.now_ns / 1000000;
    // The number in the answer is the sending time in milliseconds. This one implies a round trip
    // of 60000 ms, which is too long to count as a sample.
    const std::string late = "ZNETHP1Q" + std::to_string(now - 60000) + " 0";
    net.inject(hosts_agent, late.data(), late.size());
    round(0, {0});
    EXPECT_EQ(znet_host_ice_peer_rtt_ms(players[0].ice, 1), before);
    const std::string good = "ZNETHP1Q" + std::to_string(now - 100) + " 0";
    net.inject(hosts_agent, good.data(), good.size());
    net.inject(hosts_agent, "hello", 5);
    round(0, {0});
    // A first sample is taken as it is. Later ones weigh a quarter, with 2 added for rounding: a
    // previous 2 gives (6 + 100 + 2) / 4 = 27.
    EXPECT_EQ(znet_host_ice_peer_rtt_ms(players[0].ice, 1), before < 0 ? 100 : (3 * before + 100 + 2) / 4);
    // Only "hello" counts as bad. The late answer was well formed and merely ignored.
    EXPECT_EQ(status(0).bad_datagrams, 1);
}

TEST_F(HostIce, LeavingAndDisablingDestroyAgents) {
    connect_all();
    list({1, 3});
    round(1);
    EXPECT_EQ(status(0).peers, 2);
    // A zeroed config has enabled at 0, which ends the host role and drops its remaining peers.
    ZNetHostIceConfig off{};
    znet_host_ice_update(players[0].ice, &off);
    EXPECT_EQ(status(0).mode, 0);
    EXPECT_EQ(status(0).peers, 0);
    for (int n = 1; n <= net.count(); n++) {
        const ZNetIceFake::Info info = net.info(n);
        // The guests' agents are the controlling ones and may live on; each of the host's must be
        // destroyed.
        EXPECT_TRUE(info.controlling || info.destroyed) << n;
    }
}

TEST(SigHold, BucketsHoldInOrderAndFreeWhole) {
    ZNetSigHold store{};
    ZNetIceSignal s{};
    EXPECT_EQ(znet_sig_hold_push(&store, "", 1, &s, 0), -1);
    EXPECT_EQ(znet_sig_hold_push(nullptr, "a", 1, &s, 0), -1);
    // Longer than a bucket's name can hold. Ids are cut to 63 characters, so the shorter string
    // below finds the same bucket.
    const std::string long_id(100, 'x');
    for (int i = 0; i < 3; i++) {
        s.flag = (unsigned char)i;
        ASSERT_EQ(znet_sig_hold_push(&store, long_id.c_str(), 5 + i, &s, 10), 0);
    }
    EXPECT_EQ(znet_sig_hold_count(&store, long_id.c_str()), 3);
    EXPECT_EQ(znet_sig_hold_count(&store, std::string(63, 'x').c_str()), 3) << "named by 63 characters";
    ASSERT_NE(znet_sig_hold_get(&store, long_id.c_str(), 2), nullptr);
    // Seats were pushed as 5, 6 and 7, so index 2 must return 7: order of arrival is kept.
    EXPECT_EQ(znet_sig_hold_get(&store, long_id.c_str(), 2)->seat, 7);
    EXPECT_EQ(znet_sig_hold_get(&store, long_id.c_str(), 3), nullptr);
    // The signals were held at time 10 and the clock here says 5. In unsigned arithmetic 5 - 10
    // would wrap to a huge age and expire them all.
    znet_sig_hold_expire(&store, 5, 0);
    EXPECT_EQ(znet_sig_hold_count(&store, long_id.c_str()), 3) << "a time before the first is no age";
    znet_sig_hold_drop(&store, long_id.c_str());
    EXPECT_EQ(znet_sig_hold_count(&store, long_id.c_str()), 0);
    znet_sig_hold_clear(&store);
}

}  // namespace
