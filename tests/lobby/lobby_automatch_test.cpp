// Automatch in the lobby client against the test's own server on 127.0.0.1: the rulesets, the
// queue request and its local refusals, the offer and its answer, the server's refusals as
// texts, and the latency probe on the lobby's test clock against an echo socket of the test.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lobby_client_internal.h"
#include "lobby_raw_server.h"
#include "psx_lobby.h"
#include "psx_lobby_automatch.h"
#include "znet_fake_clock.h"

namespace {

using nlohmann::json;

// An upper bound for a wait that normally ends at once, so a slow machine does not fail the test.
constexpr int kWaitMs = 60000;
// 64 characters is a length the client accepts for a disc fingerprint. The local refusals below
// use 63 and 0.
const std::string kFp(64, 'a');

// The message goes straight into the client's handler and not through the socket, so its effect is
// in place when feed() returns and no pumping is needed. The raw server is used for the opposite
// direction, to read what the client sends.
void feed(const json &msg) {
    const std::string text = msg.dump();
    handle_server_json(text.data(), text.size());
}

json ruleset(const std::string &id) { return {{"id", id}, {"label", "Ranked " + id}, {"max_slots", 2}}; }

// A UDP socket of the test on 127.0.0.1 that the probe is aimed at.
class EchoSocket {
public:
    // The port is left at 0 in the bind, so the kernel picks a free one and tests can run side by
    // side. getsockname then reads back the chosen port for endpoint().
    EchoSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, (sockaddr *)&a, sizeof a);
        getsockname(fd_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    ~EchoSocket() { close(fd_); }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    // The next probe datagram (waited for, bounded) and where it came from.
    bool receive(std::string *datagram, sockaddr_in *from) {
        // Waiting in poll first keeps the blocking recvfrom from hanging the test when no datagram
        // comes.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) != 1) return false;
        char buf[64];
        socklen_t len = sizeof *from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, (sockaddr *)from, &len);
        if (n <= 0) return false;
        datagram->assign(buf, (size_t)n);
        return true;
    }
    void send_to(const std::string &datagram, const sockaddr_in &to) const {
        sendto(fd_, datagram.data(), datagram.size(), 0, (const sockaddr *)&to, sizeof to);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A client connected to the test's server with its WebSocket open, as player p1 of game
// "Skarnwell" 1.2 with a disc fingerprint, on the test's clock.
class Automatch : public testing::Test {
protected:
    // As a member, the server exists before SetUp() connects to it and outlives the disconnect in
    // TearDown().
    RawLobbyServer server;

    void SetUp() override {
        // The lobby client is a set of free functions over shared state, so a connection left by
        // an earlier test is dropped before this one starts.
        psx_lobby_disconnect();
        psx_lobby_set_game_identity("Skarnwell", "1.2");
        psx_lobby_set_disc_fp(kFp.c_str());
        // The connect call returns before the handshake is complete, which lets this same thread
        // play the server: accept, answer the upgrade, then pump the client until it has taken the
        // answer.
        ASSERT_EQ(psx_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(server.accept_client());
        server.send_bytes(server.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
        // The id is written straight into the client's record, in place of the welcome message
        // that could carry it.
        std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "p1");
    }
    void TearDown() override {
        psx_lobby_disconnect();
        psx_lobby_set_game_identity(nullptr, nullptr);
        psx_lobby_set_disc_fp(nullptr);
    }
    // Reads the client's ops until one named op arrives (pumping meanwhile).
    std::vector<json> sent_until(const char *op) {
        std::vector<json> out;
        for (;;) {
            RawFrame f = server.read_frame();
            // A negative opcode means there is no further frame. The ops read so far are returned,
            // so a caller has to look for the op it wants and not assume it is last.
            if (f.opcode < 0) return out;
            // Opcode 1 is a WebSocket text frame. Control frames such as pings are passed over.
            if (f.opcode != 1) continue;
            out.push_back(json::parse(f.payload, nullptr, false));
            if (out.back().value("op", "") == op) return out;
        }
    }
    // Everything sent so far, up to a marker op sent last (a cancel, which changes no state).
    std::vector<json> sent_all() {
        // Frames arrive in the order they were sent, so once the cancel is read, all earlier ops
        // have been read too. A test can thus show that an op was not sent without waiting for a
        // timeout.
        psx_lobby_automatch_cancel();
        std::vector<json> out = sent_until("automatch_cancel");
        // The marker itself is taken off, so tests see just the ops they caused.
        if (!out.empty()) out.pop_back();
        return out;
    }
    // Searches from the end, so the newest op of that name wins. A null value means it was not
    // sent, and tests rely on that to check for absence.
    static json last(const std::vector<json> &ops, const char *op) {
        for (auto it = ops.rbegin(); it != ops.rend(); ++it)
            if (it->value("op", "") == op) return *it;
        return json();
    }
    // Rulesets without a probe, then queued for the first one.
    void queued(void) {
        feed({{"op", "automatch_rulesets_ok"}, {"rulesets", {ruleset("duel")}}});
        // A null ruleset id picks the first ruleset, here "duel".
        ASSERT_EQ(psx_lobby_automatch_queue(nullptr, 0, nullptr), 0);
        // The nested braces make an array with one object, so "titles" is [{"pool": 3}]. One pair
        // fewer would change the JSON shape.
        feed({{"op", "automatch_queued"}, {"ticket_id", "t1"}, {"titles", {{{"pool", 3}}}}});
        ASSERT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_QUEUED);
    }
    // accept_secs is the time the server allows for an answer. It counts from this message, so a
    // test that checks the time left must create its fake clock before calling found().
    void found(int accept_secs = 15) {
        queued();
        feed({{"op", "automatch_found"}, {"match_id", "m7"}, {"opponent", {{"handle", "Bo"}, {"country", "SE"}}},
              {"ruleset_id", "duel"}, {"est_rtt_ms", 40}, {"accept_secs", accept_secs}});
        ASSERT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_FOUND);
    }
};

TEST_F(Automatch, RulesetsAreAskedOnceAndTheQueueRequestCarriesTheTitle) {
    ASSERT_EQ(psx_lobby_automatch_request_rulesets(), 0);
    // The second request also reports success, but it must not send anything while the first is
    // unanswered. The count of ops below shows that.
    ASSERT_EQ(psx_lobby_automatch_request_rulesets(), 0);
    feed({{"op", "automatch_rulesets_ok"}, {"rulesets", {ruleset("duel"), ruleset("casual")}}});
    EXPECT_EQ(psx_lobby_automatch_available(), 1);
    // An empty id picks the first ruleset, as null does. The exemption text is split at both ';'
    // and newline, and the overlong item between two valid separators is dropped without failing
    // the request.
    ASSERT_EQ(psx_lobby_automatch_queue("", 1, ("pkg.one;pkg.two\n" + std::string(160, 'x') + "\n").c_str()), 0);
    const std::vector<json> ops = sent_all();
    int asked = 0;
    // The comparison adds 1 for a match and 0 otherwise, so asked ends as the number of such ops.
    for (const json &o : ops) asked += o.value("op", "") == "automatch_rulesets";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(last(ops, "automatch_rulesets")["game_name"], "Skarnwell");
    const json q = last(ops, "automatch_queue");
    ASSERT_TRUE(q.is_object());
    EXPECT_EQ(q["titles"][0]["game_name"], "Skarnwell");
    EXPECT_EQ(q["titles"][0]["game_version"], "1.2");
    EXPECT_EQ(q["titles"][0]["disc_fp"], kFp);
    EXPECT_EQ(q["titles"][0]["ruleset_id"], "duel");
    EXPECT_EQ(q["titles"][0]["max_slots"], 2);
    EXPECT_EQ(q["mods_enabled"], true);
    EXPECT_EQ(q["mod_exempt"], json::array({"pkg.one", "pkg.two"})) << "an item of 160 characters is skipped";
    EXPECT_FALSE(q.contains("rtt_ms")) << "no probe endpoint: no round trip";
}

TEST_F(Automatch, QueueingAgainWhileUnansweredOrFoundSendsNothing) {
    feed({{"op", "automatch_rulesets_ok"}, {"rulesets", {ruleset("duel")}}});
    ASSERT_EQ(psx_lobby_automatch_queue("duel", 0, nullptr), 0);
    // No answer has been fed yet, so the first request is still open and a second would queue the
    // player twice.
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 0, nullptr), -1) << "request in flight";
    feed({{"op", "automatch_queued"}, {"ticket_id", "t1"}});
    feed({{"op", "automatch_found"}, {"match_id", "m7"}});
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 0, nullptr), -1) << "found";
    // The return values alone don't prove silence. Counting the ops on the wire shows that just
    // the first call reached the server.
    int queues = 0;
    for (const json &o : sent_all()) queues += o.value("op", "") == "automatch_queue";
    EXPECT_EQ(queues, 1);
}

// One request that the client refuses itself. error is expected both from the error getter and in
// the line on stderr.
struct LocalCase {
    const char *name;
    std::string fp;
    std::string exempt;
    const char *error;
};

class AutomatchLocal : public Automatch, public testing::WithParamInterface<LocalCase> {};

// An item is at most 39 characters, far below the 160 that get an item skipped, so it is the whole
// list that is too much. The text comes to 39890 characters: 36000 of prefix, 2890 digits and 1000
// separators.
std::string many_exemptions(void) {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "org.example.long.package.identifier." + std::to_string(i) + ";";
    return s;
}

TEST_P(AutomatchLocal, FailsWithoutReachingTheServer) {
    const LocalCase &c = GetParam();
    // Replaces the valid fingerprint from SetUp(). It must come before the queue call, which is
    // where the length is judged.
    psx_lobby_set_disc_fp(c.fp.c_str());
    feed({{"op", "automatch_rulesets_ok"}, {"rulesets", {ruleset("duel")}}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 0, c.exempt.c_str()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_FAILED);
    EXPECT_STREQ(psx_lobby_automatch_error(), c.error);
    EXPECT_NE(err.find(std::string("psx_lobby: automatch failed: ") + c.error + "\n"), std::string::npos) << err;
    // sent_all() calls the cancel function, so the state and the error text are read before it. A
    // null result proves that no queue request was sent.
    EXPECT_TRUE(last(sent_all(), "automatch_queue").is_null());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AutomatchLocal,
    testing::Values(LocalCase{"fingerprint_of_63", std::string(63, 'a'), "",
                              "this build cannot fingerprint its disc, so it cannot queue"},
                    LocalCase{"no_fingerprint", "", "", "this build cannot fingerprint its disc, so it cannot queue"},
                    LocalCase{"thousand_exemptions", kFp, many_exemptions(), "too many mod exemptions to declare"}),
    [](const auto &info) { return std::string(info.param.name); });

// Twelve entries are offered: one with an empty id, r0 to r9, and a plain string. The empty id
// takes no slot, so the eight kept are r0 to r7, while r8 and r9 no longer fit and the string does
// no harm.
TEST_F(Automatch, TenRulesetsKeepTheFirstEightWithIds) {
    json list = json::array();
    list.push_back(ruleset(""));
    for (int i = 0; i < 10; ++i) list.push_back(ruleset("r" + std::to_string(i)));
    list.push_back("not an object");
    feed({{"op", "automatch_rulesets_ok"}, {"rulesets", list}});
    ASSERT_EQ(psx_lobby_automatch_ruleset_count(), 8);
    PsxLobbyRuleset r;
    ASSERT_EQ(psx_lobby_automatch_ruleset_get(0, &r), 1);
    EXPECT_STREQ(r.id, "r0");
    EXPECT_STREQ(r.label, "Ranked r0");
    ASSERT_EQ(psx_lobby_automatch_ruleset_get(7, &r), 1);
    EXPECT_STREQ(r.id, "r7");
    // Index 8 equals the count and is one past the end. That and a null target both give 0.
    EXPECT_EQ(psx_lobby_automatch_ruleset_get(8, &r), 0);
    EXPECT_EQ(psx_lobby_automatch_ruleset_get(0, nullptr), 0);
}

TEST_F(Automatch, AcceptingThenJoiningMakesAnAutomatchRoom) {
    // Must exist before found(), so that the answer deadline is set on the clock that is advanced
    // below.
    ZNetFakeClock clock;
    found(15);
    EXPECT_EQ(psx_lobby_automatch_pool(), 3);
    clock.advance_ms(1500);
    PsxLobbyAutomatchFound f;
    ASSERT_EQ(psx_lobby_automatch_found_get(&f), 1);
    EXPECT_STREQ(f.handle, "Bo");
    EXPECT_STREQ(f.country, "SE");
    EXPECT_EQ(f.est_rtt_ms, 40);
    EXPECT_EQ(f.accept_secs, 14) << "13.5 s left, rounded up";
    ASSERT_EQ(psx_lobby_automatch_accept(1), 0);
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_ACCEPTED);
    // Once answered, the offer can't be read any more, even though the room has not been joined
    // yet.
    EXPECT_EQ(psx_lobby_automatch_found_get(&f), 0);
    const json a = last(sent_all(), "automatch_accept");
    EXPECT_EQ(a["match_id"], "m7");
    EXPECT_EQ(a["accept"], true);
    // A join that follows an accepted offer marks the room as an automatch room and ends the
    // automatch state. Leaving the room clears the mark.
    feed({{"op", "joined"}, {"lobby_id", "auto-m7"}, {"host_player_id", "p2"}});
    EXPECT_EQ(psx_lobby_automatch_room(), 1);
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_IDLE);
    feed({{"op", "left"}});
    EXPECT_EQ(psx_lobby_automatch_room(), 0);
}

TEST_F(Automatch, ADeclineReturnsToIdleAndAPlainJoinIsNoAutomatchRoom) {
    found();
    ASSERT_EQ(psx_lobby_automatch_accept(0), 0);
    // Declining goes back to idle at once, with no message from the server in between, so a second
    // answer has no offer to refer to.
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_IDLE);
    EXPECT_EQ(psx_lobby_automatch_accept(1), -1) << "nothing to answer";
    EXPECT_EQ(last(sent_all(), "automatch_accept")["accept"], false);
    // The same kind of message as in the accepting test, but no accepted offer is open. The mark
    // therefore depends on the client's state and not on the join alone.
    feed({{"op", "joined"}, {"lobby_id", "L"}, {"host_player_id", "p2"}});
    EXPECT_EQ(psx_lobby_automatch_room(), 0);
}

TEST_F(Automatch, ANegativeAnswerTimeLeavesZeroSeconds) {
    ZNetFakeClock clock;
    // A time limit of -5 is treated as already used up. The offer can still be read and shows 0,
    // not a negative or wrapped number.
    found(-5);
    PsxLobbyAutomatchFound f;
    ASSERT_EQ(psx_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 0);
}

// extra holds further fields that are merged into the error message, such as retry_secs for a
// cooldown. text is what the player is shown.
struct RefusalCase {
    const char *code;
    json extra;
    const char *text;
};

class AutomatchRefusal : public Automatch, public testing::WithParamInterface<RefusalCase> {};

TEST_P(AutomatchRefusal, GivesItsText) {
    const RefusalCase &c = GetParam();
    // The client must be queued first. While idle it treats the same codes as room errors, as
    // AnAutomatchCodeWhileIdleIsARoomError shows.
    queued();
    json error = {{"op", "error"}, {"code", c.code}};
    error.update(c.extra);
    feed(error);
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_FAILED);
    EXPECT_STREQ(psx_lobby_automatch_error(), c.text);
    // A refusal goes to the automatch text alone. If it also set the room's last_error, one
    // problem would be shown in two places.
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "") << "no room error";
}

// The two cooldown rows differ in retry_secs: 30 puts the seconds into the text, while 0 leaves
// the number out.
INSTANTIATE_TEST_SUITE_P(
    Codes, AutomatchRefusal,
    testing::Values(RefusalCase{"need_account", json::object(), "Sign in to use automatch"},
                    RefusalCase{"automatch_off", json::object(), "This server has no automatch queues"},
                    RefusalCase{"already_queued", json::object(), "This account is already in a queue"},
                    RefusalCase{"already_in_lobby", json::object(), "Leave the room first"},
                    RefusalCase{"unknown_ruleset", json::object(), "That queue type is gone -- refresh"},
                    RefusalCase{"need_disc_fp", json::object(),
                                "The server needs a disc fingerprint this build did not send"},
                    RefusalCase{"version_not_pooled", json::object(), "This release is not the one this queue pools"},
                    RefusalCase{"mods_not_pooled", json::object(), "Turn off sim-affecting mods to queue"},
                    RefusalCase{"mod_not_approved", json::object(),
                                "A mod exemption is not on this queue's approved list"},
                    RefusalCase{"slots_not_pooled", json::object(), "Automatch is two-player only"},
                    RefusalCase{"queue_full", json::object(), "The queue is full -- try again shortly"},
                    RefusalCase{"cooldown", json{{"retry_secs", 30}}, "30 Second Cooldown For Declining"},
                    RefusalCase{"cooldown", json{{"retry_secs", 0}}, "Cooldown For Declining"}),
    [](const auto &info) {
        // Test names must be unique, and "cooldown" occurs twice. Rows with extra fields therefore
        // get their index, giving cooldown_11 and cooldown_12.
        return std::string(info.param.code) + (info.param.extra.empty() ? "" : "_" + std::to_string(info.index));
    });

// "full" is not an automatch code, so it leaves the queue state alone and is stored as a room
// error, as the bare code and not as a sentence.
TEST_F(Automatch, AFullRoomWhileQueuedIsARoomError) {
    queued();
    feed({{"op", "error"}, {"code", "full"}});
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_QUEUED);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "full");
}

TEST_F(Automatch, AnAutomatchCodeWhileIdleIsARoomError) {
    feed({{"op", "error"}, {"code", "queue_full"}});
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_IDLE);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "queue_full");
}

// One server message that arrives while an offer is open, with the state and error text it must
// lead to. An empty text means that nothing is reported to the player.
struct CancelCase {
    const char *name;
    json msg;
    int state;
    const char *error;
};

class AutomatchCancelled : public Automatch, public testing::WithParamInterface<CancelCase> {};

TEST_P(AutomatchCancelled, EndsTheOffer) {
    found();
    feed(GetParam().msg);
    EXPECT_EQ(psx_lobby_automatch_state(), GetParam().state);
    EXPECT_STREQ(psx_lobby_automatch_error(), GetParam().error);
}

// A cooldown counts only together with the reason "declined": "shutdown" with 9 seconds ends idle
// and without text. Absent fields have defaults: a requeue without "queued" puts the player back
// in the queue, and an accept_ok without "accept" means accepted.
INSTANTIATE_TEST_SUITE_P(
    Answers, AutomatchCancelled,
    testing::Values(
        CancelCase{"timeout", {{"op", "automatch_cancelled"}, {"reason", "timeout"}}, PSX_AUTOMATCH_FAILED,
                   "The offer lapsed before you answered"},
        CancelCase{"declined", {{"op", "automatch_cancelled"}, {"reason", "declined"}}, PSX_AUTOMATCH_IDLE, ""},
        CancelCase{"declined_cooldown", {{"op", "automatch_cancelled"}, {"reason", "declined"}, {"cooldown_secs", 30}},
                   PSX_AUTOMATCH_FAILED, "30 Second Cooldown For Declining"},
        CancelCase{"other_reason", {{"op", "automatch_cancelled"}, {"reason", "shutdown"}, {"cooldown_secs", 9}},
                   PSX_AUTOMATCH_IDLE, ""},
        CancelCase{"requeued", {{"op", "automatch_requeue"}, {"titles", {{{"pool", 5}}}}}, PSX_AUTOMATCH_QUEUED, ""},
        CancelCase{"out_of_rooms", {{"op", "automatch_requeue"}, {"queued", false}}, PSX_AUTOMATCH_FAILED,
                   "The server is out of rooms -- try again shortly"},
        CancelCase{"declined_by_server", {{"op", "automatch_accept_ok"}, {"accept", false}}, PSX_AUTOMATCH_IDLE, ""},
        CancelCase{"accepted_by_server", {{"op", "automatch_accept_ok"}}, PSX_AUTOMATCH_ACCEPTED, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Automatch, StatusCountsOnlyWhileQueuedAndTheWelcomeForgetsTheRulesets) {
    queued();
    // An empty titles array sets the pool to 0, replacing the 3 from queued(), while a status
    // without queued_secs further down keeps the earlier 12.
    feed({{"op", "automatch_status"}, {"queued_secs", 12}, {"titles", json::array()}});
    EXPECT_EQ(psx_lobby_automatch_queued_secs(), 12);
    EXPECT_EQ(psx_lobby_automatch_pool(), 0) << "an array without an object";
    feed({{"op", "automatch_status"}, {"titles", {{{"pool", 4}}}}});
    EXPECT_EQ(psx_lobby_automatch_queued_secs(), 12);
    EXPECT_EQ(psx_lobby_automatch_pool(), 4);
    // A welcome starts a new session, so the ticket and the rulesets of the old one no longer
    // hold, and the client has to ask for them again.
    feed({{"op", "welcome"}, {"player_id", "p1"}});
    EXPECT_EQ(psx_lobby_automatch_state(), PSX_AUTOMATCH_IDLE);
    EXPECT_EQ(psx_lobby_automatch_available(), 0);
    // The client is idle now, so the 99 must be ignored and the seconds stay at 0.
    feed({{"op", "automatch_status"}, {"queued_secs", 99}});
    EXPECT_EQ(psx_lobby_automatch_queued_secs(), 0);
}

// ---- the probe, on the lobby's test clock ----

class AutomatchProbe : public Automatch {
protected:
    // Members are built before SetUp() runs, so the whole connection, the probe's send time
    // included, is on this clock.
    ZNetFakeClock clock;
    EchoSocket echo;
    std::string datagram;
    sockaddr_in client{};

    // Rulesets with the probe aimed at the echo socket: the probe goes out at once.
    void probe_sent(void) {
        // The message that brings the rulesets also names the probe's endpoint, and handling it
        // sends the datagram. The clock stands still until pump_at(), so the send time counts as
        // 0.
        feed({{"op", "automatch_rulesets_ok"}, {"rulesets", {ruleset("duel")}},
              {"probe", {{"endpoint", echo.endpoint()}, {"magic", 0x1234abcd}, {"type", 0}}}});
        // Besides the bytes, this stores the client's own address, which a test needs to send the
        // echo back.
        ASSERT_TRUE(echo.receive(&datagram, &client));
        ASSERT_EQ(datagram.size(), 14u);
    }
    // Takes the time since the send, not a step: pump_at(2000) and then pump_at(2001) advances by
    // 1 ms. Times must not go down within a test, since the unsigned difference would wrap.
    void pump_at(uint64_t ms_after_send) {
        clock.advance_ms(ms_after_send - elapsed_);
        elapsed_ = ms_after_send;
        psx_lobby_pump();
    }

private:
    uint64_t elapsed_ = 0;
};

TEST_F(AutomatchProbe, TheDatagramCarriesMagicTypeAndNonce) {
    probe_sent();
    const uint8_t *d = (const uint8_t *)datagram.data();
    // The magic is sent with its low byte first: cd ab 34 12. The cast keeps the top byte's shift
    // out of the sign bit of an int.
    EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24, 0x1234abcdu);
    EXPECT_EQ(d[4], 200) << "type 0 is sent as 200";
    EXPECT_EQ(d[5], 0);
    // This takes the substring from offset 10 to the end. The 14 bytes are 4 of magic, the type, a
    // zero, 4 of nonce at offsets 6 to 9, and 4 zeros.
    EXPECT_EQ(std::string(datagram, 10), std::string(4, '\0'));
}

// read_at is the clock time at which the client first looks at its socket, and rtt is the round
// trip it must report for that.
struct EchoCase {
    const char *name;
    uint64_t read_at;
    int rtt;
};

class AutomatchEcho : public AutomatchProbe, public testing::WithParamInterface<EchoCase> {};

TEST_P(AutomatchEcho, GivesTheRoundTrip) {
    probe_sent();
    // The echo is already waiting before the clock moves. The round trip is therefore set by the
    // time of the pump that reads it, not by when it arrived.
    echo.send_to(datagram, client);
    testing::internal::CaptureStderr();
    pump_at(GetParam().read_at);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), GetParam().rtt);
    EXPECT_NE(err.find("psx_lobby: automatch probe " + echo.endpoint() + " rtt=" + std::to_string(GetParam().rtt) +
                       " ms\n"),
              std::string::npos)
        << err;
    ASSERT_EQ(psx_lobby_automatch_queue(nullptr, 0, nullptr), 0);
    // A finished probe adds its value to the queue request itself, so no separate report is
    // needed.
    EXPECT_EQ(last(sent_all(), "automatch_queue")["rtt_ms"], GetParam().rtt);
}

// An echo first read at 2500 still counts, but is capped at 2000, so waiting data is read before
// the timeout is applied. A round trip of 0 is a real measurement, as "none" is -1.
INSTANTIATE_TEST_SUITE_P(Reads, AutomatchEcho,
                         testing::Values(EchoCase{"at_1999", 1999, 1999}, EchoCase{"first_read_at_2500", 2500, 2000},
                                         EchoCase{"at_once", 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AutomatchProbe, SilenceEndsTheProbeAndALateEchoIsNotRead) {
    probe_sent();
    // At exactly 2000 ms the probe is still open. The timeout line has to come from the next pump,
    // at 2001, which is why stderr is captured between the two.
    pump_at(2000);
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), -1);
    testing::internal::CaptureStderr();
    pump_at(2001);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psx_lobby: automatch probe timed out (" + echo.endpoint() +
                       ") -- queueing without a latency estimate\n"),
              std::string::npos)
        << err;
    // The echo is correct but the probe has ended, so it must not replace the -1.
    echo.send_to(datagram, client);
    pump_at(2100);
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), -1);
}

TEST_F(AutomatchProbe, AnEchoFromAnotherPortIsIgnoredAndCounted) {
    probe_sent();
    EchoSocket other;
    // The content is right but the sender's port is not the probed endpoint, so the datagram is
    // counted as a stray and the probe goes on.
    other.send_to(datagram, client);
    pump_at(100);
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), -1);
    EXPECT_EQ(psx_lobby_automatch_strays_for_test(), 1u);
    std::string wrong = datagram;
    // Flips one bit in the first nonce byte. Coming from the right endpoint is not enough: the
    // echo must also match the datagram that was sent.
    wrong[6] ^= 1;
    echo.send_to(wrong, client);
    pump_at(200);
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), -1) << "another nonce";
    // The earlier datagrams did not end the probe, and the round trip still counts from the
    // original send, which gives 300.
    echo.send_to(datagram, client);
    pump_at(300);
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), 300);
}

TEST_F(AutomatchProbe, TheRoundTripIsReportedOnceWhileQueued) {
    probe_sent();
    // Queued before the echo is read, so the request has no rtt_ms and the value must follow in an
    // op of its own.
    ASSERT_EQ(psx_lobby_automatch_queue(nullptr, 0, nullptr), 0);
    feed({{"op", "automatch_queued"}, {"ticket_id", "t1"}});
    echo.send_to(datagram, client);
    pump_at(40);
    // A further message after the report gives the client a chance to send it again. The count of
    // 1 shows that it doesn't.
    feed({{"op", "automatch_status"}, {"queued_secs", 1}});
    const std::vector<json> ops = sent_all();
    int reports = 0;
    for (const json &o : ops) reports += o.value("op", "") == "automatch_rtt";
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(last(ops, "automatch_rtt")["rtt_ms"], 40);
    EXPECT_FALSE(last(ops, "automatch_queue").contains("rtt_ms"));
}

}  // namespace
