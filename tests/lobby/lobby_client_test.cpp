// The lobby client against a server of the test's own on 127.0.0.1: the upgrade and its checks,
// the frames RFC 6455 forbids, pings and closes, the size limits, the messages it cannot read,
// the first ops after "welcome" and a server that stops reading.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lobby_client_internal.h"
#include "lobby_raw_server.h"
#include "psx_lobby.h"

namespace {

// Dispatched ops in order. The observer is a plain function pointer, so the list has to live at
// namespace scope, and SetUp() clears it because it outlives a test.
std::vector<std::string> g_ops;
void record(const char *op) { g_ops.push_back(op); }

class LobbyClient : public testing::Test {
protected:
    void SetUp() override {
        g_ops.clear();
        psx_lobby_set_op_observer(record);
    }
    // The tests share one global client record, so each hands it back idle: the pump loop lets an
    // attempt still under way end before the observer is removed.
    void TearDown() override {
        psx_lobby_disconnect();
        pump_until([] { return !psx_lobby_connecting(); });
        psx_lobby_set_op_observer(nullptr);
        psx_lobby_set_display_name("");
    }
    // Connects to the server and reads the upgrade request.
    void open(RawLobbyServer &server) {
        ASSERT_EQ(psx_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(server.accept_client());
        // connected() is already 1 here although the upgrade is unanswered; lc_rec().upgraded
        // marks the later stage. Tests that choose their own response start from this state.
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
    }
    void upgrade(RawLobbyServer &server) {
        open(server);
        server.send_bytes(server.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
    }
    bool disconnected() {
        return pump_until([] { return !psx_lobby_connected(); });
    }
};

std::string text_frame(const std::string &json) { return raw_frame(0x81, json); }
const std::string kWelcome = R"({"op":"welcome","player_id":"p1"})";

TEST_F(LobbyClient, SendsTheUpgradeRequestForTheUrl) {
    RawLobbyServer server;
    open(server);
    EXPECT_EQ(server.request().rfind("GET /lobby HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);
    EXPECT_NE(server.request().find("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"), std::string::npos);
    EXPECT_NE(server.request().find("\r\nSec-WebSocket-Version: 13\r\n\r\n"), std::string::npos);
    // A SHA-1 digest has 20 bytes, and base64 turns those into 7 groups of 4 characters, hence 28.
    EXPECT_EQ(server.accept_value().size(), 28u);
    EXPECT_EQ(psx_lobby_connect(server.url().c_str()), 0);   // already connected: nothing done
    EXPECT_EQ(psx_lobby_connected(), 1);
}

TEST_F(LobbyClient, WelcomeIsAnsweredWithHelloListAndTurnCredentialsInOrder) {
    RawLobbyServer server;
    upgrade(server);
    server.send_bytes(text_frame(kWelcome));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_STREQ(psx_lobby_player_id(), "p1");
    EXPECT_EQ(server.read_frame().payload, R"({"op":"hello","display_name":"","game_name":""})");
    EXPECT_EQ(server.read_frame().payload, R"({"op":"list","game_name":"","game_version":"0.0.10"})");
    EXPECT_EQ(server.read_frame().payload, R"({"op":"get_turn_credentials"})");
}

TEST_F(LobbyClient, OpsQueuedDuringTheUpgradeLeaveFirstAndTheNameIsEscaped) {
    RawLobbyServer server;
    open(server);
    // The quote, backslash and tab come out as two-character escapes and the 0x07 byte is dropped.
    // The literal is split because \x07e would be read as one hex escape.
    psx_lobby_set_display_name("a\"b\\c\td\x07" "e");
    // The name change queued a hello while the upgrade was still unanswered; it must be the first
    // frame once the response is in.
    server.send_bytes(server.good_response());
    EXPECT_EQ(server.read_frame().payload, R"({"op":"hello","display_name":"a\"b\\c\tde","game_name":""})");
}

TEST_F(LobbyClient, AHandshakeInFivePiecesWithAFrameInTheLastIsDispatched) {
    RawLobbyServer server;
    open(server);
    const std::string all = server.good_response() + text_frame(kWelcome);
    // The first cuts fall in the status line and the headers. The fourth piece stops one byte
    // short of the end of the response, so the fifth holds that last newline plus the whole
    // welcome frame.
    const size_t cut[] = {0, 5, 17, 40, all.size() - text_frame(kWelcome).size() - 1, all.size()};
    for (int i = 0; i < 5; ++i) {
        server.send_bytes(all.substr(cut[i], cut[i + 1] - cut[i]));
        for (int round = 0; round < 3; ++round) psx_lobby_pump();
        if (i < 4) { EXPECT_EQ(lc_rec().upgraded, 0) << i; }
    }
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_EQ(g_ops, std::vector<std::string>{"welcome"});
}

struct Refusal {
    const char *name;
    // A function and not a fixed text, because the accept value in the response belongs to the one
    // connection under test.
    std::string (*response)(const RawLobbyServer &);
};
class LobbyHandshake : public LobbyClient, public testing::WithParamInterface<Refusal> {};

TEST_P(LobbyHandshake, IsRefusedAndNothingIsDispatched) {
    RawLobbyServer server;
    open(server);
    // The welcome follows in the same send, so a client that took the bad handshake would dispatch
    // it and leave an entry in g_ops.
    server.send_bytes(GetParam().response(server) + text_frame(kWelcome));
    EXPECT_TRUE(disconnected());
    EXPECT_TRUE(g_ops.empty());
    EXPECT_TRUE(server.client_closed());
}

std::string replaced(std::string s, const std::string &from, const std::string &to) {
    // Replaces the first match only. If from is absent, find() gives npos and replace() throws
    // std::out_of_range, so a case can't quietly send the good response unchanged.
    return s.replace(s.find(from), from.size(), to);
}

// Status1010 starts with the right three digits, so a prefix comparison would let it through. The
// last case never ends its header: 20 bytes of start and then 4096 more without a blank line.
INSTANTIATE_TEST_SUITE_P(
    Responses, LobbyHandshake,
    testing::Values(
        Refusal{"WrongAccept",
                [](const RawLobbyServer &s) {
                    // Has the 28 characters of a real accept value but belongs to another key, so
                    // only comparing the value itself can refuse it.
                    return replaced(s.good_response(), s.accept_value(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
                }},
        Refusal{"Http10", [](const RawLobbyServer &s) { return replaced(s.good_response(), "HTTP/1.1", "HTTP/1.0"); }},
        Refusal{"Status1010", [](const RawLobbyServer &s) { return replaced(s.good_response(), " 101 ", " 1010 "); }},
        Refusal{"NoUpgrade",
                [](const RawLobbyServer &s) { return replaced(s.good_response(), "Upgrade: websocket\r\n", ""); }},
        Refusal{"ConnectionKeepAlive",
                [](const RawLobbyServer &s) {
                    return replaced(s.good_response(), "Connection: Upgrade", "Connection: keep-alive");
                }},
        Refusal{"NotFound",
                [](const RawLobbyServer &s) { return replaced(s.good_response(), "101 Switching Protocols", "404 Gone"); }},
        Refusal{"NoBlankLineIn4096", [](const RawLobbyServer &) { return "HTTP/1.1 101 OK\r\nX: " + std::string(4096, 'y'); }}),
    [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

TEST_F(LobbyClient, HeaderNamesAndTokensAreCaseInsensitive) {
    RawLobbyServer server;
    open(server);
    // Header names and these tokens ignore case, and Connection is a comma-separated list. The
    // keep-alive case above is refused only because its list lacks upgrade.
    server.send_bytes("HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
                      "sec-websocket-accept: " + server.accept_value() + "\r\n\r\n" + text_frame(kWelcome));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
}

struct BadFrame {
    const char *name;
    // A std::string because frames hold zero bytes; the hand-written cases pass their length for
    // the same reason.
    std::string bytes;
};
class LobbyBadFrame : public LobbyClient, public testing::WithParamInterface<BadFrame> {};

TEST_P(LobbyBadFrame, ClosesWith1002AndDispatchesNothingAfter) {
    RawLobbyServer server;
    upgrade(server);
    server.send_bytes(GetParam().bytes + text_frame(kWelcome));
    const RawFrame close = server.read_frame();
    EXPECT_EQ(close.opcode, 0x8);
    // A close payload starts with its status code, high byte first: 0x03EA is 1002, protocol
    // error.
    EXPECT_EQ(close.payload, std::string("\x03\xea", 2));
    EXPECT_TRUE(disconnected());
    EXPECT_TRUE(g_ops.empty());
}

// In the first byte the top bit means final, the next three are reserved and the low four are the
// opcode. Control frames may carry 125 bytes at most and may not be fragmented, so 126 bytes or
// 0x09 is an error. A length of 5 must use the short form, and a 64-bit length must have its top
// bit clear.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LobbyBadFrame,
    testing::Values(BadFrame{"Masked", std::string("\x81\x81\x01\x02\x03\x04x", 7)},
                    BadFrame{"ReservedBit", raw_frame(0xC1, "x")},
                    BadFrame{"ReservedDataOpcode", raw_frame(0x83, "x")},
                    BadFrame{"ReservedControlOpcode", raw_frame(0x8B, "")},
                    BadFrame{"LongPing", raw_frame(0x89, std::string(126, 'p'))},
                    BadFrame{"FragmentedPing", raw_frame(0x09, "p")},
                    BadFrame{"ContinuationAlone", raw_frame(0x80, "x")},
                    BadFrame{"TextInsideAFragmentedMessage", raw_frame(0x01, "{") + raw_frame(0x81, "{}")},
                    BadFrame{"LongForm16ForFive", std::string("\x81\x7e\x00\x05", 4) + "hello"},
                    BadFrame{"LongForm64ForFive", std::string("\x81\x7f\0\0\0\0\0\0\0\x05", 10) + "hello"},
                    BadFrame{"Length64BitTop", std::string("\x81\x7f\x80\0\0\0\0\0\0\x05", 10)}),
    [](const testing::TestParamInfo<BadFrame> &i) { return std::string(i.param.name); });

TEST_F(LobbyClient, APingGetsAPongWithItsPayload) {
    RawLobbyServer server;
    upgrade(server);
    server.send_bytes(raw_frame(0x89, "abc"));
    const RawFrame pong = server.read_frame();
    EXPECT_EQ(pong.opcode, 0xA);
    EXPECT_TRUE(pong.fin);
    EXPECT_EQ(pong.payload, "abc");
    EXPECT_EQ(psx_lobby_connected(), 1);
}

TEST_F(LobbyClient, ACloseIsEchoedWithItsCode) {
    RawLobbyServer server;
    upgrade(server);
    server.send_bytes(raw_frame(0x88, std::string("\x03\xe8", 2) + "bye") + text_frame(kWelcome));
    const RawFrame close = server.read_frame();
    EXPECT_EQ(close.opcode, 0x8);
    // 0x03E8 is 1000. Only the code is echoed, without the reason "bye", and the welcome sent
    // behind the close is ignored.
    EXPECT_EQ(close.payload, std::string("\x03\xe8", 2));
    EXPECT_TRUE(disconnected());
    EXPECT_TRUE(g_ops.empty());
}

TEST_F(LobbyClient, TheServerEndingTheStreamDisconnects) {
    auto server = std::make_unique<RawLobbyServer>();
    upgrade(*server);
    server.reset();
    EXPECT_TRUE(disconnected());
}

// A "welcome" padded to the given size with its player id.
std::string welcome_of_size(size_t size, const std::string &id) {
    std::string head = R"({"op":"welcome","player_id":")" + id + R"(","pad":")";
    // The 2 is for the closing quote and brace. With a four-letter id the head has 42 bytes, so
    // size 17806 takes 17762 fill bytes. The size must be at least the head plus 2, or the
    // unsigned subtraction wraps.
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST_F(LobbyClient, A17806ByteMessageIsDispatchedAndA17807ByteOneSkipped) {
    RawLobbyServer server;
    upgrade(server);
    // The oversized message goes first: the id "edge" and a single op show that it was skipped
    // whole and the next frame was still found at its right start.
    server.send_bytes(text_frame(welcome_of_size(17807, "long")) + text_frame(welcome_of_size(17806, "edge")));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_STREQ(psx_lobby_player_id(), "edge");
    EXPECT_EQ(g_ops.size(), 1u);
}

TEST_F(LobbyClient, FramesNotTakenAreSkippedWhileTheyStreamIn) {
    RawLobbyServer server;
    upgrade(server);
    const std::string big = raw_frame(0x81, std::string(200000, 'z'));
    // Pumping on the first 1000 bytes makes the client deal with a frame it has only in part; the
    // rest then arrives together with other frames.
    server.send_bytes(big.substr(0, 1000));
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    // A binary frame, an unasked pong and a text message in two fragments are legal, so they are
    // passed over without a close and the welcome behind them still counts.
    server.send_bytes(big.substr(1000) + raw_frame(0x82, "bin") + raw_frame(0x8A, "pong") + raw_frame(0x01, "{") +
                      raw_frame(0x80, "}") + text_frame(kWelcome));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_EQ(g_ops, std::vector<std::string>{"welcome"});
    EXPECT_EQ(psx_lobby_connected(), 1);
}

TEST_F(LobbyClient, MessagesItCannotReadAreCountedAndDropped) {
    RawLobbyServer server;
    upgrade(server);
    std::string deep = R"({"op":"welcome","player_id":"deep","x":)";
    for (int i = 0; i < 100; ++i) deep += "[";
    for (int i = 0; i < 100; ++i) deep += "]";
    deep += "}";
    // Seven messages precede the error: cut off, nested 100 deep, no op, a numeric op, an array at
    // the top, an unknown op and a 40-character op. None reaches the observer, but only five of
    // them count as rejected.
    server.send_bytes(text_frame("{\"op\":\"welcome\",") + text_frame(deep) + text_frame(R"({"player_id":"x"})") +
                      text_frame(R"({"op":7})") + text_frame(R"(["op","welcome"])") +
                      text_frame(R"({"op":"no_such_op"})") + text_frame(std::string(R"({"op":")") + std::string(40, 'w') + "\"}") +
                      text_frame(R"({"op":"error","code":"full"})"));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_EQ(g_ops, std::vector<std::string>{"error"});
    EXPECT_EQ(psx_lobby_rejected_count(), 5u);
    EXPECT_STREQ(psx_lobby_player_id(), "");
}

TEST_F(LobbyClient, KeysAreReadFromTheMessageItselfOnly) {
    RawLobbyServer server;
    upgrade(server);
    // The wrong id appears once inside a string with escaped quotes and once in a nested object,
    // both before the real key, so a plain text search would find it first.
    server.send_bytes(text_frame(R"({"op":"welcome","note":"\"player_id\":\"evil\"","x":{"player_id":"evil"},"player_id":"p9"})"));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_STREQ(psx_lobby_player_id(), "p9");
    // With the key only in the nested object the id becomes empty; the "p9" of the earlier welcome
    // is not kept.
    server.send_bytes(text_frame(R"({"op":"welcome","x":{"player_id":"evil"}})"));
    EXPECT_TRUE(pump_until([] { return g_ops.size() == 2; }));
    EXPECT_STREQ(psx_lobby_player_id(), "");
}

TEST_F(LobbyClient, ARefusingErrorInvalidatesTheLaunchRecordAndKeepsItsCode) {
    RawLobbyServer server;
    upgrade(server);
    // Set by hand so that the 0 checked below can only come from the error op.
    lc_rec().join.valid = 1;
    server.send_bytes(text_frame(R"({"op":"error","code":"bad_password"})"));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
    EXPECT_EQ(psx_lobby_join_info()->valid, 0u);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "bad_password");
}

TEST_F(LobbyClient, AServerThatStopsReadingGetsEachQueuedOpWholeInOrder) {
    RawLobbyServer server(4096);
    upgrade(server);
    const int small = 4096;
    // A small send buffer on the client's side makes the socket take a 17024-byte op in parts, so
    // a frame has to be resumed where it stopped.
    setsockopt(lc_rec().socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<std::string> sent;
    for (int i = 0; i < 8; ++i) {
        sent.push_back(R"({"op":"chat","text":")" + std::to_string(i) + std::string(17000, (char)('a' + i)) + "\"}");
        ASSERT_EQ(queue_send(sent.back().c_str()), 1);
    }
    // No pump has run since the first of the eight, so all are still queued and the ninth is
    // turned away with 0.
    EXPECT_EQ(queue_send("{\"op\":\"ninth\"}"), 0);
    for (int i = 0; i < 20; ++i) psx_lobby_pump();
    EXPECT_EQ(psx_lobby_connected(), 1);
    EXPECT_GT(lc_rec().outbox_count + (int)(lc_rec().send_len > 0), 0);   // the socket took only part
    for (const std::string &s : sent) {
        const RawFrame f = server.read_frame();
        EXPECT_EQ(f.opcode, 0x1);
        // The digit and the letter differ from op to op, so a lost, repeated or mixed piece shows
        // up as a wrong size or payload.
        ASSERT_EQ(f.payload.size(), s.size());
        EXPECT_EQ(f.payload, s);
    }
}

struct EscapeCase {
    const char *name;
    std::string text;
    // Size of the output buffer, terminator included. The cut cases leave one byte more unused:
    // 520 gives 518 characters, and a two-character escape after "ab" does not go into 5.
    size_t capacity;
    std::string out;
};
class LobbyJsonEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(LobbyJsonEscape, WritesTheInsideOfAString) {
    // Filled with '#' so that a missing terminator would show as trailing marks; the string's own
    // final zero still ends the read.
    std::string out(GetParam().capacity, '#');
    json_escape(GetParam().text.c_str(), out.data(), out.size());
    EXPECT_EQ(std::string(out.c_str()), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LobbyJsonEscape,
    testing::Values(EscapeCase{"Controls", "a\"b\\c\td\x07" "e\r\n", 64, "a\\\"b\\\\c\\tde\\r\\n"},
                    EscapeCase{"ChatCutTo518", std::string(600, 'c'), 520, std::string(518, 'c')},
                    EscapeCase{"EscapeNeedsThree", "ab\"", 5, "ab"},
                    EscapeCase{"Utf8PassesThrough", "caf\xc3\xa9", 16, "caf\xc3\xa9"},
                    EscapeCase{"CutNeverSplitsUtf8", "ab\xe2\x82\xac", 6, "ab"},
                    EscapeCase{"CutAfterAWholeSequence", "\xe2\x82\xac\xe2\x82\xac", 6, "\xe2\x82\xac"}),
    [](const testing::TestParamInfo<EscapeCase> &i) { return std::string(i.param.name); });

TEST(LobbyJsonStr, ReadsTopLevelStringsOnly) {
    char out[8] = "keep";
    EXPECT_EQ(psx_lobby_json_str(R"({"a":{"k":"deep"},"k":"top-level"})", "k", out, sizeof out), 1);
    // The 8-byte buffer takes 7 characters and the terminator. A value cut to fit still returns 1.
    EXPECT_STREQ(out, "top-lev");
    EXPECT_EQ(psx_lobby_json_str(R"({"a":{"k":"deep"}})", "k", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "keep");
    EXPECT_EQ(psx_lobby_json_str(R"({"k":5})", "k", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "keep");
    EXPECT_EQ(psx_lobby_json_str("{broken", "k", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "keep");
    // With size 0 there is no room even for a terminator, so the buffer keeps "keep"; the failures
    // above empty it instead.
    EXPECT_EQ(psx_lobby_json_str(R"({"k":"v"})", "k", out, 0), 0);
    EXPECT_STREQ(out, "keep");
}

struct UrlCase {
    const char *url;
    int result;
};
class LobbyUrl : public LobbyClient, public testing::WithParamInterface<UrlCase> {};

TEST_P(LobbyUrl, IsTakenOrRefused) {
    EXPECT_EQ(psx_lobby_connect(GetParam().url), GetParam().result);
    if (GetParam().result != 0) { EXPECT_EQ(psx_lobby_connecting(), 0); }
}

// 70000 is above the highest port, 65535. The last URL returns 0 because the result only says that
// an attempt was started, not that anybody answers.
INSTANTIATE_TEST_SUITE_P(Urls, LobbyUrl,
                         testing::Values(UrlCase{"ws://127.0.0.1:0/lobby", -1}, UrlCase{"ws://127.0.0.1:abc/", -1},
                                         UrlCase{"ws://127.0.0.1:70000/", -1}, UrlCase{"ws:///lobby", -1},
                                         UrlCase{"ws://127.0.0.1:1/lobby", 0}));

TEST_F(LobbyClient, ARefusedConnectionReturnsToIdle) {
    ASSERT_EQ(psx_lobby_connect("ws://127.0.0.1:1/lobby"), 0);
    EXPECT_EQ(psx_lobby_connect("ws://127.0.0.1:2/lobby"), 0);   // under way: nothing done
    EXPECT_TRUE(pump_until([] { return !psx_lobby_connecting(); }));
    EXPECT_EQ(psx_lobby_connected(), 0);
    EXPECT_STREQ(lc_rec().host, "127.0.0.1");
    // Still port 1, so the second call returned 0 without replacing the target of the running
    // attempt.
    EXPECT_EQ(lc_rec().port, 1);
}

TEST_F(LobbyClient, AStaleAttemptsSocketIsDiscarded) {
    RawLobbyServer first, second;
    ASSERT_EQ(psx_lobby_connect(first.url().c_str()), 0);
    ASSERT_TRUE(first.accept_client());   // the first worker connected and sent its request
    // Disconnects without waiting for connected(), so the finished connection of the first attempt
    // must not be taken for that of the second.
    psx_lobby_disconnect();
    ASSERT_EQ(psx_lobby_connect(second.url().c_str()), 0);
    ASSERT_TRUE(second.accept_client());
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
    EXPECT_TRUE(first.client_closed());
    second.send_bytes(second.good_response() + text_frame(kWelcome));
    EXPECT_TRUE(pump_until([] { return !g_ops.empty(); }));
}

}  // namespace
