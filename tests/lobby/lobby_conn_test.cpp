// The lobby client's connectivity against the test's own server on 127.0.0.1: the signal queue
// and its sender check, the ICE hand-over over the fake ICE network with guests of the test's
// own, TURN credentials on the test's wall clock, the host-endpoint advertisement against a
// STUN responder of the test, and member latency from round-trip reports.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_raw_server.h"
#include "lobby_room.h"
#include "psx_lobby.h"
#include "znet_address.h"
#include "znet_fake_clock.h"
#include "znet_host_ice.h"
#include "znet_host_relay.h"
#include "znet_ice_fake.h"

namespace {

using nlohmann::json;

// Hands the message straight to the client's dispatcher, past socket and frames, so its effects
// are there on return without a pump.
void feed(const json &msg) {
    const std::string text = msg.dump();
    handle_server_json(text.data(), text.size());
}

// Builds a slots array from seat and player id pairs; the id doubles as the display name.
json members(std::initializer_list<std::pair<int, const char *>> seats) {
    json slots = json::array();
    for (const auto &s : seats) slots.push_back({{"slot", s.first}, {"player_id", s.second}, {"display_name", s.second}});
    return slots;
}

json signal(const char *from, int type, const std::string &text, int flag = 0) {
    return {{"op", "signal"}, {"from_player_id", from}, {"type", type}, {"flag", flag}, {"text", text}};
}

// The wall clock in seconds. It moves only when a test changes it, so the age of credentials is
// exact.
int64_t g_wall = 1000;
int64_t test_wall(void) { return g_wall; }

// A client connected to the test's server with its WebSocket open, as player p1.
class LobbyConn : public testing::Test {
protected:
    ZNetIceFake net;   // outlives the client's agents, which the teardown destroys
    RawLobbyServer server;

    void SetUp() override {
        psx_lobby_disconnect();
        g_wall = 1000;
        lc_set_wall_clock_for_test(test_wall);
        // Points the built-in STUN server at this machine; tests that need an answer put the port
        // of their own responder here.
        lc_set_builtin_stun_for_test("127.0.0.1", 9);
        ASSERT_EQ(psx_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(server.accept_client());
        server.send_bytes(server.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
        // Written directly instead of sending a welcome, which would make the client send hello,
        // list and get_turn_credentials and disturb the tests that count ops.
        std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "p1");
    }
    // The hooks, display name and game identity are global and would carry over into the next
    // test. Disconnecting comes first, while the fake network still exists for the agents.
    void TearDown() override {
        psx_lobby_disconnect();
        lc_set_wall_clock_for_test(nullptr);
        lc_set_builtin_stun_for_test(nullptr, 0);
        psx_lobby_set_display_name("");
        psx_lobby_set_game_identity(nullptr, nullptr);   // a create names the game
    }

    // The ops the client sent that have come whole, without waiting.
    std::vector<json> sent() {
        std::vector<json> out;
        // A negative opcode means that no whole frame is waiting. Frames other than text, such as
        // pongs, are dropped.
        for (RawFrame f = server.poll_frame(); f.opcode >= 0; f = server.poll_frame())
            if (f.opcode == 1) out.push_back(json::parse(f.payload, nullptr, false));
        return out;
    }
    // Reads the client's ops until one named op arrives (pumping meanwhile): the ops read.
    std::vector<json> sent_until(const char *op) {
        std::vector<json> out;
        for (;;) {
            RawFrame f = server.read_frame();
            // Also ends when no frame comes, so the last entry need not be the op asked for;
            // callers check what they got.
            if (f.opcode < 0) return out;
            if (f.opcode != 1) continue;
            out.push_back(json::parse(f.payload, nullptr, false));
            if (out.back().value("op", "") == op) return out;
        }
    }
    // A marker op after everything the client has sent so far.
    std::vector<json> sent_all() {
        // Ops leave in the order they were queued, so once this one arrives, the result holds
        // everything queued before it, with set_ready itself at the end.
        psx_lobby_set_ready(1);
        return sent_until("set_ready");
    }
    static int count(const std::vector<json> &ops, const char *op) {
        int n = 0;
        for (const json &o : ops) n += o.value("op", "") == op;
        return n;
    }
    // Feeds a complete, accepted answer. The lifetime counts from the current g_wall.
    static void credentials(int ttl, const char *stun_host = "", int stun_port = 0) {
        feed({{"op", "turn_credentials"}, {"ok", true}, {"stun_host", stun_host}, {"stun_port", stun_port},
              {"turn_host", "127.0.0.1"}, {"turn_port", 3478}, {"username", "1700000000:u"},
              {"password", "c2EyvwF3IDZjr5B5f2Sg"}, {"ttl_secs", ttl}});
    }
};

// ---- The signal queue and its senders ----

TEST_F(LobbyConn, AThirtyThirdSignalDropsTheOldest) {
    // As a guest, p1 expects its signals from the host, p2; a signal from elsewhere would not
    // reach the queue this test fills.
    feed({{"op", "joined"}, {"lobby_id", "L"}, {"host_player_id", "p2"}, {"slots", members({{0, "p2"}, {1, "p1"}})}});
    psx_lobby_set_ice_signal_accept(1);
    // Sends c0 to c32 into a queue of 32, so c0 is pushed out and c1 is the first one read.
    for (int i = 0; i < 33; ++i) feed(signal("p2", 4, "c" + std::to_string(i)));
    int type = 0, flag = -1;
    char text[64];
    ASSERT_EQ(psx_lobby_poll_signal(&type, &flag, text, sizeof text), 1);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(text, "c1");
    // Starts at 1 for the signal already read. The final poll, which finds nothing, leaves text
    // alone, so it still holds the last signal.
    int n = 1;
    while (psx_lobby_poll_signal(nullptr, nullptr, text, sizeof text)) ++n;
    EXPECT_EQ(n, 32);
    EXPECT_STREQ(text, "c32");
}

struct Arrival {
    const char *name;
    const char *from;
    int type;
    // Whether the client is told to accept signals before this one arrives.
    int accept;
    int queued;
    // Expected count of signals dropped for their sender. A drop for the type or for switched-off
    // acceptance leaves it at 0.
    uint32_t foreign;
};
class LobbySignalArrival : public LobbyConn, public testing::WithParamInterface<Arrival> {};

// Runs as guest p1 with the host p2 and another guest p3, so one sender is expected, one is seated
// but wrong, and others are not in the room.
TEST_P(LobbySignalArrival, IsQueuedOnlyFromTheExpectedPeer) {
    const Arrival &a = GetParam();
    feed({{"op", "joined"},
          {"lobby_id", "L"},
          {"host_player_id", "p2"},
          {"slots", members({{0, "p2"}, {1, "p1"}, {2, "p3"}})}});
    psx_lobby_set_ice_signal_accept(a.accept);
    feed(signal(a.from, a.type, "a=candidate:1 1 udp 1 10.0.0.1 5000 typ host"));
    // Counts the queue by emptying it; the outputs may be null when only the count matters.
    int n = 0;
    while (psx_lobby_poll_signal(nullptr, nullptr, nullptr, 0)) ++n;
    EXPECT_EQ(n, a.queued);
    EXPECT_EQ(lc_signal_foreign_drops(), a.foreign);
}

const Arrival kArrivals[] = {
    {"CandidateFromThePeer", "p2", 4, 1, 1, 0},
    {"Type101NeverQueued", "p2", 101, 1, 0, 0},
    {"Type100NeverQueued", "p2", 100, 1, 0, 0},
    {"CandidateWithAcceptanceOff", "p2", 4, 0, 0, 0},
    {"CandidateFromAThirdMember", "p3", 4, 1, 0, 1},
    {"CandidateWithoutSender", "", 4, 1, 0, 1},
    {"CandidateFromAStranger", "p9", 2, 1, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Signals, LobbySignalArrival, testing::ValuesIn(kArrivals),
                         [](const testing::TestParamInfo<Arrival> &i) { return std::string(i.param.name); });

TEST_F(LobbyConn, AfterALaunchAGuestTakesSignalsOnlyFromTheHostAndAddressesItsOwnToIt) {
    feed({{"op", "joined"},
          {"lobby_id", "L"},
          {"host_player_id", "p2"},
          {"host_endpoint", "127.0.0.1:7000"},
          {"slots", members({{0, "p2"}, {1, "p1"}, {2, "p3"}})}});
    feed({{"op", "launch"}, {"transport", "ice"}, {"slots", members({{0, "p2"}, {1, "p1"}, {2, "p3"}})}});
    ASSERT_EQ(psx_lobby_launch_pending(), 1);
    // Takes the ops sent so far out of the way, so that the signal looked for below is the one
    // this test sends.
    sent();
    // p3 is a seated member, yet after the launch only the host counts as sender, so this one adds
    // to the foreign drops. The test never switches acceptance on itself.
    feed(signal("p3", 2, "v=0"));
    feed(signal("p2", 2, "v=0"));
    int n = 0;
    while (psx_lobby_poll_signal(nullptr, nullptr, nullptr, 0)) ++n;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(lc_signal_foreign_drops(), 1u);
    ASSERT_EQ(psx_lobby_send_signal(3, 255, "a=candidate:x"), 0);
    const std::vector<json> ops = sent_until("signal");
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().value("to_player_id", ""), "p2");
    EXPECT_EQ(ops.back().value("lobby_id", ""), "L");
    EXPECT_EQ(ops.back().value("text", ""), "a=candidate:x");
}

TEST_F(LobbyConn, ASignalWhoseOpWouldBeCutIsNotSent) {
    feed({{"op", "joined"}, {"lobby_id", "L"}, {"host_player_id", "p2"}, {"slots", members({{0, "p2"}, {1, "p1"}})}});
    // An op cut to fit its buffer would no longer be valid JSON, so the call fails with -1 and
    // sends nothing. The 2047-character text below goes out whole.
    EXPECT_EQ(psx_lobby_send_signal(4, 0, std::string(4600, 'a').c_str()), -1);
    ASSERT_EQ(psx_lobby_send_signal(4, 0, std::string(2047, 'a').c_str()), 0);
    const std::vector<json> ops = sent_until("signal");
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().value("text", "").size(), 2047u);
    EXPECT_EQ(ops.back().value("to_player_id", "x"), "p2");
}

TEST_F(LobbyConn, TheIceProbeAsksARefusingServerAgainOnlyAfterTenSeconds) {
    ZNetFakeClock clock;
    feed({{"op", "joined"}, {"lobby_id", "L"}, {"host_player_id", "p2"}, {"slots", members({{0, "p2"}, {1, "p1"}})}});
    const json refusal = {{"op", "turn_credentials"}, {"ok", false}, {"error", "none"}};
    int asked = 0;
    // Each turn is one second of fake time: pump, count the requests, refuse them, advance. A
    // client that asked again after every refusal would reach 25.
    for (int second = 0; second < 25; ++second) {
        psx_lobby_pump();
        asked += count(sent_all(), "get_turn_credentials");
        feed(refusal);
        clock.advance_ms(1000);
    }
    EXPECT_EQ(asked, 3);   // at 0, 10 and 20 seconds
}

TEST_F(LobbyConn, AHostIceSignalFromASpectatorIsRefusedWithItsLine) {
    psx_lobby_pump();   // the host-side ICE object exists from the first pump
    // A created message makes p1 the host. The sender sits among the spectators in slot 64, so it
    // is known to the room but holds no player seat.
    feed({{"op", "created"},
          {"lobby_id", "L"},
          {"slots", members({{0, "p1"}, {1, "p2"}})},
          {"spectators", json::array({{{"slot", 64}, {"player_id", "s1"}}})}});
    testing::internal::CaptureStderr();
    feed(signal("s1", 131, "v=0"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psx_lobby: host-ice signal from \"s1\" refused (not a seated player)"), std::string::npos);
    ZNetHostIceStatus s;
    psx_lobby_host_ice_status(&s);
    // The count belongs to the host-side ICE object, so 0 shows the signal was stopped earlier, in
    // the lobby client.
    EXPECT_EQ(s.rejects, 0);   // never reached the host-side ICE
}

// ---- Round-trip reports ----

struct Report {
    const char *name;
    // Reports fed one after the other from the same sender.
    std::vector<std::string> texts;
    const char *from;
    int seat;
    // Latency expected for the seat in milliseconds, -1 when no valid report was kept.
    int expect;
};
class LobbyRttReport : public LobbyConn, public testing::WithParamInterface<Report> {};

TEST_P(LobbyRttReport, KeepsTheLargestValidValue) {
    const Report &r = GetParam();
    feed({{"op", "created"},
          {"lobby_id", "L"},
          {"spectator_slot_base", 64},
          {"slots", members({{0, "p1"}, {1, "p2"}})},
          {"spectators", json::array({{{"slot", 64}, {"player_id", "s0"}}, {{"slot", 66}, {"player_id", "s2"}}})}});
    // Signal type 102 carries the round-trip time as decimal text.
    for (const std::string &t : r.texts) feed(signal(r.from, 102, t));
    EXPECT_EQ(psx_lobby_member_latency_ms(r.seat), r.expect);
}

// The text must be a number as a whole, so "12ms" is not read as 12. After 120 a report of 80
// changes nothing, and a sender who is not in the room sets no seat's value.
const Report kReports[] = {
    {"Plain", {"42"}, "p2", 1, 42},
    {"TooLarge", {"70000"}, "p2", 1, -1},
    {"Negative", {"-5"}, "p2", 1, -1},
    {"NotANumber", {"12ms"}, "p2", 1, -1},
    {"SmallerAfterLarger", {"120", "80"}, "p2", 1, 120},
    {"SpectatorSlotTwo", {"33"}, "s2", 66, 33},
    {"UnknownSender", {"33"}, "p9", 1, -1},
};
INSTANTIATE_TEST_SUITE_P(Rtt, LobbyRttReport, testing::ValuesIn(kReports),
                         [](const testing::TestParamInfo<Report> &i) { return std::string(i.param.name); });

TEST_F(LobbyConn, ASpectatorReportLandsAtIndexTen) {
    feed({{"op", "created"},
          {"lobby_id", "L"},
          {"spectator_slot_base", 64},
          {"slots", members({{0, "p1"}})},
          {"spectators", json::array({{{"slot", 66}, {"player_id", "s2"}}})}});
    feed(signal("s2", 102, "33"));
    // Slot 66 lies 2 past the spectator base of 64, and spectators follow the players in the
    // array: 8 + 2 = 10.
    EXPECT_EQ(lc_room().latency[10], 33);
}

// ---- TURN credentials ----

struct Ttl {
    const char *name;
    int ttl;
    // Seconds the wall clock moves after the credentials arrive; negative sets it back.
    int64_t age_s;
    bool asks;
};
class LobbyTurnTtl : public LobbyConn, public testing::WithParamInterface<Ttl> {};

TEST_P(LobbyTurnTtl, AsksAgainUnlessValidForSixtySecondsMore) {
    const Ttl &t = GetParam();
    credentials(t.ttl);
    ASSERT_EQ(psx_lobby_turn_credentials()->valid, 1u);
    g_wall += t.age_s;
    // Nothing pumps between the two counts, so the difference is exactly what the request queued.
    // The call returns 0 whether it asks or not.
    const int before = lc_rec().outbox_count;
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);
    EXPECT_EQ(lc_rec().outbox_count - before, t.asks ? 1 : 0);
    if (t.asks) {
        // The outbox is a ring, so its newest entry sits at head + count - 1, wrapped. In a ring
        // of 8, for instance, head 6 and count 3 give (6 + 3 - 1) % 8 = 0.
        const int last = (lc_rec().outbox_head + lc_rec().outbox_count - 1) % (int)LC_OUTBOX_SLOTS;
        EXPECT_STREQ(lc_rec().outbox[last], "{\"op\":\"get_turn_credentials\"}");
    }
}

// After 10 seconds a ttl of 65 has 55 left, under the 60 needed, and one of 100 has 90. A ttl of 0
// always asks again, and so does a clock that went back, since the age can't be trusted then.
const Ttl kTtls[] = {
    {"TenSecondsOldTtl65", 65, 10, true},
    {"TenSecondsOldTtl100", 100, 10, false},
    {"TtlZeroNeverHolds", 0, 10, true},
    {"ClockWentBack", 100, -1, true},
};
INSTANTIATE_TEST_SUITE_P(Turn, LobbyTurnTtl, testing::ValuesIn(kTtls),
                         [](const testing::TestParamInfo<Ttl> &i) { return std::string(i.param.name); });

TEST_F(LobbyConn, CredentialsExpireAtTheirTtlButTtlZeroNever) {
    credentials(100);
    g_wall += 99;
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 1u);
    // The end is exclusive: received at 1000 with a ttl of 100, the record holds at 1099 and is
    // invalid at 1100.
    g_wall += 1;
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0u);
    // A ttl of 0 means no known end, so the record stays valid however old it is, although a new
    // request is still sent for it.
    credentials(0);
    g_wall += 1000000000;
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 1u);
}

struct Answer {
    const char *name;
    json msg;
    const char *line;
};
class LobbyTurnAnswer : public LobbyConn, public testing::WithParamInterface<Answer> {};

TEST_P(LobbyTurnAnswer, LeavesTheRecordInvalidWithItsLine) {
    // Starts from valid credentials, so the test shows that a bad answer clears the old record,
    // username included, and does not just leave an empty one alone.
    credentials(100);
    testing::internal::CaptureStderr();
    feed(GetParam().msg);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0u);
    EXPECT_EQ(psx_lobby_turn_credentials()->username[0], 0);
    EXPECT_NE(err.find(GetParam().line), std::string::npos) << err;
}

// In the second case ok is the string "true", not the boolean, and counts as a refusal; with no
// error given the line says unknown. The last two are accepted answers without a field the client
// needs.
const Answer kAnswers[] = {
    {"Refused", {{"op", "turn_credentials"}, {"ok", false}, {"error", "no TURN"}}, "turn_credentials failed (no TURN)"},
    {"RefusedWithoutReason", {{"op", "turn_credentials"}, {"ok", "true"}}, "turn_credentials failed (unknown)"},
    {"NoPassword",
     {{"op", "turn_credentials"}, {"ok", true}, {"turn_host", "127.0.0.1"}, {"username", "1:u"}},
     "turn_credentials ok but incomplete fields"},
    {"NoTurnHost",
     {{"op", "turn_credentials"}, {"ok", true}, {"username", "1:u"}, {"password", "x"}},
     "turn_credentials ok but incomplete fields"},
};
INSTANTIATE_TEST_SUITE_P(Turn, LobbyTurnAnswer, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<Answer> &i) { return std::string(i.param.name); });

TEST_F(LobbyConn, ThePasswordIsNeverLogged) {
    testing::internal::CaptureStderr();
    credentials(3600, "127.0.0.1", 3478);
    feed({{"op", "joined"}, {"lobby_id", "L"}, {"host_player_id", "p2"}, {"slots", members({{0, "p2"}, {1, "p1"}})}});
    for (int i = 0; i < 20; ++i) psx_lobby_pump();
    const std::string err = testing::internal::GetCapturedStderr();
    // These two lines must be present, which proves that the log was captured while the
    // credentials were in use; without them the missing password below would prove little.
    EXPECT_NE(err.find("user=1700000000:u"), std::string::npos) << err;
    EXPECT_NE(err.find("ICE RTT probe start (controlling=0 force_relay=0)"), std::string::npos) << err;
    EXPECT_EQ(err.find("c2EyvwF3IDZjr5B5f2Sg"), std::string::npos) << err;
}

// ---- The waiting room's ICE probe ----

TEST_F(LobbyConn, TheIceProbeAddressesItsSignalsToThePeer) {
    credentials(3600);
    // Two other players are seated, but the probe measures one peer, and its signals go to p2, the
    // first of them.
    feed({{"op", "created"}, {"lobby_id", "L"}, {"slots", members({{0, "p1"}, {1, "p2"}, {2, "p3"}})}});
    const std::vector<json> ops = sent_until("signal");
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().value("to_player_id", ""), "p2");
    // The probe opened signal acceptance by itself; the test never calls the setter.
    EXPECT_EQ(lc_signal_accept(), 1);
}

// ---- Host relay and host-side ICE ----

TEST_F(LobbyConn, AGuestOfAnIceHubRunsHostSideIceTowardsTheHostAloneAndNoHostRelay) {
    // relay "host" with relay_via "ice" selects the ICE hub. In a hub guests talk to the host
    // only, so p3 must not appear among the peers.
    feed({{"op", "joined"},
          {"lobby_id", "L"},
          {"host_player_id", "p2"},
          {"match_caps", {{"relay", "host"}, {"relay_via", "ice"}}},
          {"slots", members({{0, "p2"}, {1, "p1"}, {2, "p3"}})}});
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    ZNetHostIceStatus ice;
    ASSERT_EQ(psx_lobby_host_ice_status(&ice), 1);
    EXPECT_EQ(ice.mode, 2);
    ASSERT_EQ(ice.peers, 1);
    EXPECT_STREQ(ice.peer[0].id, "p2");
    EXPECT_EQ(ice.peer[0].seat, 0);
    ZNetHostRelayStatus relay;
    // A result of 0 means that no host relay is running.
    EXPECT_EQ(psx_lobby_host_relay_status(&relay), 0);
    EXPECT_EQ(lc_ice_rtt_peer()[0], 0);   // the host-side ICE measures instead of the probe
}

TEST_F(LobbyConn, AHostWhoseBindHasNoPortHasNoHostRelay) {
    // The bind address has no port, so there is nothing for a relay to listen on even though the
    // room asks for one. No relay_via is given either, so host-side ICE stays off too.
    ASSERT_EQ(psx_lobby_create("R", "Skarnwell", "1", nullptr, "0.0.0.0", nullptr), 0);
    feed({{"op", "created"},
          {"lobby_id", "R"},
          {"match_caps", {{"relay", "host"}}},
          {"slots", members({{0, "p1"}, {1, "p2"}})}});
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    ZNetHostRelayStatus relay;
    EXPECT_EQ(psx_lobby_host_relay_status(&relay), 0);
    ZNetHostIceStatus ice;
    EXPECT_EQ(psx_lobby_host_ice_status(&ice), 0);
    EXPECT_EQ(psx_lobby_host_relay_status(nullptr), 0);
    EXPECT_EQ(psx_lobby_host_ice_status(nullptr), 0);
}

// ---- The ICE hand-over over the fake ICE network ----

// The host is the client under test (p1); the guests are host-side ICE objects of the test's own.
class LobbyHandover : public LobbyConn {
protected:
    ZNetFakeClock clock;
    struct Guest {
        const char *id;
        int seat;
        ZNetHostIce *ice = nullptr;
        // When false, round() never updates this guest, so it stays unconnected.
        bool active = true;
    } guests[2] = {{"g1", 1}, {"g2", 2}};

    void SetUp() override {
        LobbyConn::SetUp();
        for (Guest &g : guests) g.ice = znet_host_ice_create();
        feed({{"op", "created"}, {"lobby_id", "L"}, {"match_caps", caps()}, {"slots", seats()}});
        psx_lobby_pump();
        // Discards what the client sent during the setup, so the first round starts with fresh
        // ops.
        sent();
    }
    void TearDown() override {
        // The base disconnects the client first and so ends its agents; the guests' objects
        // follow. Both happen while the fake network, a member of the base, is still alive.
        LobbyConn::TearDown();
        for (Guest &g : guests) znet_host_ice_destroy(&g.ice);
    }
    static json caps() { return {{"relay", "host"}, {"relay_via", "ice"}}; }
    static json seats() { return members({{0, "p1"}, {1, "g1"}, {2, "g2"}}); }

    static void guest_signal(const char *peer, uint32_t type, uint32_t flag, const char *text, void *user) {
        Guest *g = (Guest *)user;
        EXPECT_STREQ(peer, "p1");
        json msg = signal(g->id, (int)type, text, (int)flag);
        msg["to_player_id"] = "p1";
        // Only stored here: the call comes from inside the guest's own ICE object, and round()
        // feeds the message to the client once the guests are updated.
        pending().push_back(msg);
    }
    static int guest_op(const char *, void *) { return 0; }
    // Static because guest_signal() is a plain callback whose user pointer leads to the guest and
    // not to the fixture.
    static std::vector<json> &pending() {
        static std::vector<json> p;
        return p;
    }

    // One round: a millisecond of the library's clock and a short real wait for the server's
    // socket, since the client's frames reach it in their own time.
    void round() {
        // Both clocks must move: the ICE code runs on the fake one, while the client's frames
        // cross a real socket. The steps then go one way round, from client to guests and back,
        // with settle() delivering packets in between.
        clock.advance_ms(1);
        poll(nullptr, 0, 1);
        net.settle();
        psx_lobby_pump();
        net.settle();
        // Does not wait, so an op that has not come whole is picked up in a later round.
        for (const json &op : sent()) {
            if (op.value("op", "") != "signal") continue;
            for (Guest &g : guests)
                if (op.value("to_player_id", "") == g.id)
                    znet_host_ice_push_signal(g.ice, "p1", 0, op.value("type", 0u), op.value("flag", 0u),
                                              op.value("text", "").c_str());
        }
        for (Guest &g : guests) {
            if (!g.active) continue;
            // The peer and the config live on the stack and are built anew for each update.
            const ZNetHostIcePeer host{"p1", 0};
            ZNetHostIceConfig c{};
            c.enabled = 1;
            c.local_seat = g.seat;
            c.peers = &host;
            c.peer_count = 1;
            c.stun_host = "";
            c.send_signal = guest_signal;
            c.send_operation = guest_op;
            c.user = &g;
            znet_host_ice_update(g.ice, &c);
        }
        net.settle();
        // Feeding only makes the client queue ops on its socket; it never calls guest_signal(), so
        // the list does not change during the loop.
        for (const json &m : pending()) feed(m);
        pending().clear();
    }
    int completed() {
        ZNetHostIceStatus s;
        psx_lobby_host_ice_status(&s);
        return s.completed;
    }
    // Rounds until want guests completed (at most 30000, about a minute).
    bool connect(int want) {
        for (int i = 0; i < 30000 && completed() < want; ++i) round();
        // Exact on purpose: a guest that completes although the test left it out makes this fail.
        return completed() == want;
    }
    void launch() { feed({{"op", "launch"}, {"transport", "host"}, {"relay_via", "ice"}, {"slots", seats()}}); }
    int destroyed() {
        int n = 0;
        // Agent numbers in the fake network start at 1. Tests compare the count before and after a
        // step and don't rely on its absolute value.
        for (int i = 1; i <= net.count(); ++i) n += net.info(i).destroyed;
        return n;
    }
};

TEST_F(LobbyHandover, TakeHubNeedsRoomForEverySeatAndASecondTakeKeepsTheError) {
    ASSERT_TRUE(connect(2));
    launch();
    ASSERT_EQ(psx_lobby_launch_pending(), 1) << psx_lobby_join_info()->last_error;
    PsxLobbyIceHubPeer out[8];
    // A call that fails for lack of room must not use up the hand-over: the later call with 8
    // places still gets both agents, in seat order.
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 1), -1);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "output array too small for 2 seats");
    EXPECT_EQ(psx_lobby_ice_take_hub(nullptr, 8), -1);
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 0), -1);
    ASSERT_EQ(psx_lobby_ice_take_hub(out, 8), 2);
    EXPECT_EQ(out[0].seat, 1);
    EXPECT_STREQ(out[0].player_id, "g1");
    EXPECT_EQ(out[1].seat, 2);
    EXPECT_STREQ(out[1].player_id, "g2");
    EXPECT_EQ(znet_ice_agent_state(out[0].agent) >= 3, true);
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 8), -1);
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr);
    // Neither the success nor the later calls replaced the text, so the first error is still there
    // to be read.
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "output array too small for 2 seats");
    // A taken agent belongs to the caller, so the test has to destroy both itself.
    for (int i = 0; i < 2; ++i) psx_lobby_ice_destroy_agent(out[i].agent);
}

TEST_F(LobbyHandover, AHandOverLeftUntakenForSixtyOneSecondsIsGone) {
    ASSERT_TRUE(connect(2));
    launch();
    ASSERT_EQ(psx_lobby_launch_pending(), 1);
    const int before = destroyed();
    // One second past the minute that an untaken hand-over is kept. A single pump then destroys
    // both agents, and a late take finds nothing.
    clock.advance_ms(61000);
    psx_lobby_pump();
    EXPECT_EQ(destroyed(), before + 2);
    PsxLobbyIceHubPeer out[8];
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 8), -1);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "no ICE hub handover is pending");
}

TEST_F(LobbyHandover, AGuestNotConnectedRefusesTheLaunchAndTheOtherAgentIsDestroyed) {
    // The second guest never answers, so only g1 can complete and connect() waits for one.
    guests[1].active = false;
    ASSERT_TRUE(connect(1));
    const int before = destroyed();
    // Starts after the connecting rounds, so the text holds only what the launch itself prints.
    testing::internal::CaptureStderr();
    launch();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "ice_not_connected");
    EXPECT_NE(err.find("psx_lobby: launch refused - \"g2\" (seat 2) is not connected over ICE"), std::string::npos)
        << err;
    // The launch is all or nothing: the agent of g1, which was ready, is destroyed as well, and g1
    // no longer counts as completed.
    EXPECT_EQ(destroyed(), before + 1);
    EXPECT_EQ(znet_host_ice_peer_completed(lc_host_ice(), "g1"), 0);
    PsxLobbyIceHubPeer out[8];
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 8), -1);
}

TEST_F(LobbyHandover, ASpectatorInTheRoomRefusesTheHub) {
    ASSERT_TRUE(connect(2));
    // Both guests are connected, so the spectator alone is the reason for the refusal, and the
    // error gives its display name.
    feed({{"op", "launch"},
          {"transport", "host"},
          {"relay_via", "ice"},
          {"slots", seats()},
          {"spectators", json::array({{{"slot", 64}, {"player_id", "s1"}, {"display_name", "Sam"}}})}});
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "\"Sam\" is a spectator; spectators are not on the ICE host-relay path");
}

// ---- The host-endpoint advertisement ----

// A STUN responder on 127.0.0.1 that maps every Binding request to one address.
class StunResponder {
public:
    explicit StunResponder(uint32_t mapped) : mapped_(mapped) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Port 0 lets the system choose a free one; getsockname() then reads it back for port().
        // The thread starts last, when the socket and port are set.
        bind(fd_, (sockaddr *)&a, sizeof a);
        getsockname(fd_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StunResponder() {
        // Stop, join, close, in this order: serve() may be using the socket until the thread has
        // ended. Its poll waits 10 ms at most, so the join is short.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            uint8_t in[548];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, in, sizeof in, 0, (sockaddr *)&from, &len);
            // A STUN header has 20 bytes, and type 0x0001 is a Binding request; anything else is
            // neither counted nor answered.
            if (n < 20 || in[0] != 0x00 || in[1] != 0x01) continue;
            requests_++;
            // Type 0x0101 is a Binding success. The length 0x000C covers one attribute, 4 bytes of
            // header and 8 of value, and with the 20-byte header makes 32.
            uint8_t out[32] = {0x01, 0x01, 0x00, 0x0C};
            std::memcpy(out + 4, in + 4, 16);   // cookie and transaction id
            // Attribute 0x0020 is XOR-MAPPED-ADDRESS, 8 bytes long, with family 1 for IPv4.
            const uint8_t attr[] = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01};
            std::memcpy(out + 20, attr, sizeof attr);
            // The port is XORed with the upper half of the STUN magic cookie: 5000 is 0x1388 and
            // goes out as 0x329A. It is the sender's true port; only the address is made up.
            const uint16_t port = ntohs(from.sin_port) ^ 0x2112;
            out[26] = (uint8_t)(port >> 8);
            out[27] = (uint8_t)port;
            const uint32_t address = mapped_ ^ 0x2112A442u;
            for (int i = 0; i < 4; ++i) out[28 + i] = (uint8_t)(address >> (24 - 8 * i));
            sendto(fd_, out, sizeof out, 0, (sockaddr *)&from, len);
        }
    }
    uint32_t mapped_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // Written by the serving thread and read by the test, hence atomic.
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A UDP round-trip responder on 127.0.0.1 that answers every PING and counts them.
class PingResponder {
public:
    PingResponder() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, (sockaddr *)&a, sizeof a);
        getsockname(fd_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PingResponder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    int pings() const { return pings_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            char in[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // One byte is kept back for the zero written at in[n], which the comparison and the
            // std::string below rely on.
            const ssize_t n = recvfrom(fd_, in, sizeof in - 1, 0, (sockaddr *)&from, &len);
            if (n <= 0) continue;
            in[n] = 0;
            const char *tag = "ZNETDJ1\nPING\n";
            if (std::strncmp(in, tag, std::strlen(tag)) != 0) continue;
            pings_++;
            // Returns whatever followed the tag unchanged, so the sender can match the answer to
            // its ping: PING with 17 after it gives PONG with 17.
            std::string pong = "ZNETDJ1\nPONG\n" + std::string(in + std::strlen(tag));
            sendto(fd_, pong.data(), pong.size(), 0, (sockaddr *)&from, len);
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> pings_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A lobby list of n rooms with the same host endpoint and no LAN endpoints, so that endpoint is
// the only one there is to ping.
json rooms_naming(int n, const std::string &endpoint) {
    json lobbies = json::array();
    for (int i = 0; i < n; ++i)
        lobbies.push_back({{"lobby_id", "R" + std::to_string(i)}, {"host_endpoint", endpoint}, {"lan_endpoints", json::array()}});
    return {{"op", "lobby_list"}, {"lobbies", lobbies}, {"players", json::array()}};
}

TEST_F(LobbyConn, ThirtyTwoRoomsNamingOneEndpointCostOnePing) {
    PingResponder responder;
    feed(rooms_naming(32, responder.endpoint()));
    ASSERT_TRUE(pump_until([] {
        for (int i = 0; i < 32; ++i)
            if (lc_list_rtt_ms(i) < 0) return false;
        return true;
    }));
    // One answer has filled in all 32 rooms, so pings are shared by endpoint and not sent per
    // room.
    EXPECT_EQ(responder.pings(), 1);
    EXPECT_EQ(lc_list_rtt_ms(31), lc_list_rtt_ms(0));
    // The same list again keeps every time and pings nobody.
    const uint32_t before = lc_list_rtt_pings_sent();
    feed(rooms_naming(32, responder.endpoint()));
    EXPECT_EQ(lc_list_rtt_pings_sent(), before);
    EXPECT_GE(lc_list_rtt_ms(5), 0);
}

TEST_F(LobbyConn, ARoomWithOnlyAPublicLanEndpointGetsNoPing) {
    // The room has no host endpoint, and its LAN entry is not a private address, so there is
    // nothing the client will ping and the time stays at -1.
    feed({{"op", "lobby_list"},
          {"lobbies", json::array({{{"lobby_id", "R"}, {"host_endpoint", ""}, {"lan_endpoints", {"203.0.113.4:7777"}}}})}});
    EXPECT_EQ(lc_list_rtt_pings_sent(), 0u);
    EXPECT_EQ(lc_list_rtt_ms(0), -1);
}

std::string free_bind(void) {
    // The search starts between 20000 and 39999 depending on the process id, so test processes
    // running side by side seldom begin at the same port. Id 41234, for example, starts at 21234.
    const int port = znet_udp_find_free_port(20000 + (int)(getpid() % 20000), 64);
    return "0.0.0.0:" + std::to_string(port);
}

TEST_F(LobbyConn, ALoopbackHostEndpointIsAdvertisedAtOnce) {
    credentials(3600);
    ASSERT_EQ(psx_lobby_create("R", "Skarnwell", "1", nullptr, free_bind().c_str(), nullptr), 0);
    // Waits for the create op to arrive, so the created message fed next answers a request that
    // was really sent.
    sent_until("create");
    feed({{"op", "created"}, {"lobby_id", "R"}, {"host_endpoint", "127.0.0.1:7777"}, {"slots", members({{0, "p1"}})}});
    psx_lobby_pump();
    const std::vector<json> ops = sent_all();
    // One pump was enough, and the address goes out exactly as the server gave it.
    ASSERT_EQ(count(ops, "set_host_endpoint"), 1);
    for (const json &o : ops) {
        if (o.value("op", "") == "set_host_endpoint") {
            EXPECT_EQ(o.value("host_endpoint", ""), "127.0.0.1:7777");
        }
    }
}

TEST_F(LobbyConn, AStunServerMappingToAPrivateAddressGivesFourAttemptsAndTheFinalLine) {
    StunResponder stun(0xC0A80505u);   // 192.168.5.5
    lc_set_builtin_stun_for_test("127.0.0.1", stun.port());
    // The built-in server and the one in the credentials are the same responder, so its count
    // covers the attempts on both.
    credentials(3600, "127.0.0.1", stun.port());
    const std::string bind = free_bind();
    ASSERT_EQ(psx_lobby_create("R", "Skarnwell", "1", nullptr, bind.c_str(), nullptr), 0);
    sent_until("create");
    feed({{"op", "created"}, {"lobby_id", "R"}, {"host_endpoint", "203.0.113.9:7777"}, {"slots", members({{0, "p1"}})}});
    testing::internal::CaptureStderr();
    // All the attempts happen within this one pump, so the capture around it holds every line and
    // the request count is final afterwards.
    psx_lobby_pump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stun.requests(), 4);
    size_t lines = 0;
    for (size_t at = err.find("STUN mapped private 192.168.5.5:"); at != std::string::npos;
         at = err.find("STUN mapped private 192.168.5.5:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << err;
    // The bytes \xe2\x80\x94 are the UTF-8 form of the dash in the message.
    EXPECT_NE(err.find("psx_lobby: STUN advertise failed (-1) \xe2\x80\x94 keeping 203.0.113.9:7777\n"),
              std::string::npos)
        << err;
    const std::vector<json> ops = sent_all();
    // After the failure the client still sends one advertisement.
    EXPECT_EQ(count(ops, "set_host_endpoint"), 1);
}

TEST_F(LobbyConn, AServerRelayedRoomRunsNoStun) {
    StunResponder stun(0xCB007109u);
    lc_set_builtin_stun_for_test("127.0.0.1", stun.port());
    credentials(3600, "127.0.0.1", stun.port());
    ASSERT_EQ(psx_lobby_create("R", "Skarnwell", "1", nullptr, free_bind().c_str(), nullptr), 0);
    sent_until("create");
    // force_input_relay sends the game's input through the server, so the host's public address is
    // not needed. Two STUN sources are set up, which shows that the room's setting is what
    // prevents the requests.
    feed({{"op", "created"},
          {"lobby_id", "R"},
          {"host_endpoint", "203.0.113.9:7777"},
          {"match_caps", {{"force_input_relay", true}}},
          {"slots", members({{0, "p1"}})}});
    for (int i = 0; i < 5; ++i) psx_lobby_pump();
    EXPECT_EQ(stun.requests(), 0);
    EXPECT_EQ(count(sent_all(), "set_host_endpoint"), 0);
}

}  // namespace
