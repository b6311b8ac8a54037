// lobby_peer processes against the test lobby server on 127.0.0.1, plain and TLS, and in a
// network namespace where the lobby is on another address.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lobby_test_ports.h"
#include "psx_test_netns.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "znet_fake_lobby.h"
#include "znet_test_turnserver.h"

// Runs lobby_peer as separate processes against a lobby server child and judges them from outside,
// by exit status, printed text and the server's JSON-lines log. TestLobby starts the server,
// learns its port from the first line it prints, and reads the log file afresh for each query.
// run_peer and peer start one client and return when it has ended, so tests that need two clients
// at once put one on a thread and use wait_for on the log to order them. The LobbyRooms and
// LobbyPeerNetns tests leave the processes to a Python script instead and search what it prints.
extern char **environ;

namespace {

// test_lobby.py as a child, its log in a folder of the test's.
class TestLobby {
public:
    // raw: the steps of raw mode as JSON (empty: normal mode); extra: further options; prefix
    // runs it elsewhere (in a namespace).
    TestLobby(const std::filesystem::path &dir, const std::string &cert = "", const std::string &key = "",
              const std::string &raw = "", const std::vector<std::string> &extra = {},
              const std::vector<std::string> &prefix = {})
        : log_((dir / ("lobby" + std::to_string(++count_) + ".jsonl")).string()) {
        // With a prefix, argv[0] is the prefix's program and the interpreter becomes one of its
        // arguments. posix_spawn does not search PATH, so whichever comes first has to be a path
        // and not a bare name.
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {LOBBY_PYTHON3, TEST_LOBBY, log_, "--limit", "300"});
        args.insert(args.end(), extra.begin(), extra.end());
        // An empty cert drops the key too, and the server then speaks plain ws.
        if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
        if (!raw.empty()) {
            // Named after the log, so the script shares its unique number: lobby1.jsonl gets
            // lobby1.jsonl.script.json.
            const std::string script = log_ + ".script.json";
            // The unnamed stream is destroyed at the end of this statement, so the script is
            // flushed and closed before the server is spawned to read it.
            std::ofstream(script) << raw;
            args.insert(args.end(), {"--raw", script});
        }
        // argv holds pointers into the strings of args, so args must not grow or change from here
        // until the spawn is done.
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // Returning here leaves pid_ at -1 and port_ at 0: the destructor has no child to end, and
        // the test stops at its check of the port.
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Only the child's standard output goes to the pipe. Its standard error stays that of the
        // test program, so the server's complaints show up in the test's output.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // posix_spawn reports failure by its return value. pid_ is then set back to -1, which both
        // the read loop below and the destructor take to mean that there is no child.
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent's copy of the write end has to go before reading: while it is open, a server
        // that dies without printing a line would leave the read below waiting forever instead of
        // meeting the end of the pipe.
        close(out[1]);
        std::string line;
        // Read byte by byte up to the first newline. This is also how the constructor waits for
        // the server: it returns only once the port line is there or the child has closed its
        // output.
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        // rfind with position 0 matches at the start only. "port 40123" gives 40123; another line,
        // or none, leaves port_ at 0.
        if (line.rfind("port ", 0) == 0) port_ = std::stoi(line.substr(5));
    }
    // Waiting after the signal reaps the child and makes sure it no longer writes its log. The
    // tests declare their PsxTempDir before the lobby, so the folder is removed after this has
    // run.
    ~TestLobby() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    // Stays 0 when the pipe, the spawn or the port line failed, so the tests check it before they
    // build a URL from it.
    int port() const { return port_; }
    // The ops each connection sent, by connection.
    std::map<int, std::vector<std::string>> ops() const {
        std::map<int, std::vector<std::string>> out;
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            // With exceptions turned off, a line that does not parse, such as one the server is
            // still writing, becomes a discarded value. That is not an object, so the line is
            // passed over.
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            // The entry for a connection is created by its first op. A connection that sent none
            // is therefore absent from the map, and an empty map means that no op was logged at
            // all.
            if (j.is_object() && j.contains("op") && j["op"].is_string()) out[j["conn"]].push_back(j["op"]);
        }
        return out;
    }

    // Every op message the server logged, with its connection.
    std::vector<std::pair<int, nlohmann::json>> messages() const {
        // Kept as a list in log order, across connections, so a test can check both who sent a
        // message and which came first.
        std::vector<std::pair<int, nlohmann::json>> out;
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            // The whole message is copied, not just its op, because the tests look at further
            // fields such as type, text and path.
            if (j.is_object() && j.contains("message")) out.emplace_back(j["conn"].get<int>(), j["message"]);
        }
        return out;
    }
    // Waits (up to a minute) until the log holds text.
    bool wait_for(const std::string &text) const {
        // 6000 rounds of 10 ms make the minute. Text logged before the call counts as well, so a
        // caller cannot miss an event by asking late.
        for (int i = 0; i < 6000; ++i) {
            std::ifstream f(log_);
            // The search runs over the raw file and not over parsed JSON, so callers have to spell
            // text as the server writes it, with the space after the colon: "op": "create".
            const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (all.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The frames the client sent in raw mode, "OPCODE:HEX" each, once the server saw the client
    // end its stream (waited for up to a minute).
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        // When the minute runs out the frames logged so far are still returned, and the caller's
        // comparison shows what is missing.
        for (int i = 0; i < 6000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            // A pong carrying "abc" comes out as "10:616263": the opcode in decimal, the payload
            // as the hex text in the log.
            if (j.is_object() && j.contains("opcode"))
                out.push_back(std::to_string(j["opcode"].get<int>()) + ":" + j["payload"].get<std::string>());
        }
        return out;
    }

private:
    // Looks for the end mark as raw text, on a line of any connection. That is enough for a raw
    // mode test, which has a single client.
    bool ended() const {
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line))
            if (line.find("\"end\": 1") != std::string::npos) return true;
        return false;
    }
    // Counts over the whole test program and is never reset, so two lobbies in one folder still
    // get different logs.
    static inline int count_ = 0;
    std::string log_;
    // Greater than 0 only while there is a child to signal and reap.
    pid_t pid_ = -1;
    int port_ = 0;
};

// Going through env sets SSL_CERT_FILE for this one process. The test's CA is thus known to the
// peer without changing the environment of the test program, which the lobby server inherits.
PsxRunOutput run_peer(const std::string &url, const std::string &name, const std::string &ca) {
    return psx_test_psxrun("/usr/bin/env", {"SSL_CERT_FILE=" + ca, LOBBY_PEER, "--url", url, "--name", name,
                                            "--timeout", "120"});
}

// tls decides both the URL's scheme and whether the server is given a certificate, so the two
// cannot disagree. name only ends up in the test's name.
struct Scheme {
    const char *name;
    bool tls;
};
class LobbyPeers : public testing::TestWithParam<Scheme> {};

TEST_P(LobbyPeers, TwoPeersAreWelcomedAndAnswerWithHelloListAndTurnCredentials) {
    PsxTempDir dir;
    // Made for the plain run too, since run_peer wants a CA path either way; only the server's
    // copy is left out there.
    const TestCertificates certs = make_test_certificates(dir.path(), "lobby", {"localhost"}, {"127.0.0.1"});
    ASSERT_FALSE(certs.ca.empty());
    TestLobby lobby(dir.path(), GetParam().tls ? certs.cert : "", GetParam().tls ? certs.key : "");
    ASSERT_GT(lobby.port(), 0);
    const std::string url = std::string(GetParam().tls ? "wss" : "ws") + "://127.0.0.1:" +
                            std::to_string(lobby.port()) + "/lobby";
    PsxRunOutput a, b;
    // run_peer returns when its process has ended, so the second peer needs a thread for both to
    // be connected side by side. b may be read only after the join.
    std::thread other([&] { b = run_peer(url, "bee", certs.ca); });
    a = run_peer(url, "ant", certs.ca);
    other.join();
    for (const PsxRunOutput *r : {&a, &b}) {
        EXPECT_EQ(r->status, 0) << r->out << r->err;
        EXPECT_NE(r->out.find("lobby_peer: welcome id=p"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find("lobby_peer: op lobby_list"), std::string::npos) << r->out;
    }
    const auto ops = lobby.ops();
    // Exactly two connections sent ops, so a peer that connected again and repeated its hello
    // would fail here.
    ASSERT_EQ(ops.size(), 2u);
    for (const auto &[conn, list] : ops)
        EXPECT_EQ(list, (std::vector<std::string>{"hello", "list", "get_turn_credentials"})) << conn;
}

// The third argument names each run after its value, as in Schemes/LobbyPeers.<test>/Tls.
// GoogleTest accepts only letters, digits and underscores there, which holds for the names given
// to the other suites below as well.
INSTANTIATE_TEST_SUITE_P(Schemes, LobbyPeers, testing::Values(Scheme{"Plain", false}, Scheme{"Tls", true}),
                         [](const testing::TestParamInfo<Scheme> &i) { return std::string(i.param.name); });

TEST(LobbyPeer, ACertificateForAnotherNameIsRefusedBeforeAnyOp) {
    PsxTempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path(), "other", {"wrong.example"}, {});
    ASSERT_FALSE(certs.ca.empty());
    TestLobby lobby(dir.path(), certs.cert, certs.key);
    ASSERT_GT(lobby.port(), 0);
    const PsxRunOutput r = run_peer("wss://127.0.0.1:" + std::to_string(lobby.port()) + "/lobby", "ant", certs.ca);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("psx_lobby: the lobby server's certificate was refused"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("lobby_peer: the connection ended"), std::string::npos) << r.out;
    // The server logged no op, so the refusal came before the hello and not as a reaction to
    // something sent.
    EXPECT_TRUE(lobby.ops().empty());
}

// Over TLS the frames take the same road: a ping is answered, a masked server frame closes with
// 1002 and the welcome behind it is not dispatched.
TEST(LobbyPeer, RawFramesOverTlsArePongedAndAForbiddenOneCloses) {
    PsxTempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path(), "raw", {"localhost"}, {"127.0.0.1"});
    ASSERT_FALSE(certs.ca.empty());
    // ping "abc"; a masked text frame; a welcome.
    const std::string welcome = R"({"op":"welcome","player_id":"r1"})";
    // The payload length as the two hex digits of the frame's second byte. The welcome has 33
    // characters, which gives "21". This short form holds up to 125 bytes; a longer text would
    // need the extended length field.
    char length[3];
    std::snprintf(length, sizeof length, "%02x", (unsigned)welcome.size());
    std::string welcome_hex;
    // unsigned char matters for %02x: a negative char would be widened to an int with its upper
    // bits set and print more than two digits.
    for (unsigned char c : welcome) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        welcome_hex += h;
    }
    // In hex: 89 is a final ping with length 03 and "abc". 81 81 is a final text frame with the
    // mask bit and length 1, followed by the four mask bytes 01020304 and one payload byte; RFC
    // 6455 forbids a server to mask. The last step is an unmasked text frame, 81 21 and the
    // welcome.
    const std::string raw = R"([{"response":"good"},{"hex":"8903616263"},{"hex":"818101020304aa"},{"hex":"81)" +
                            std::string(length) + welcome_hex + R"("}])";
    TestLobby lobby(dir.path(), certs.cert, certs.key, raw);
    ASSERT_GT(lobby.port(), 0);
    // Connects by the name localhost, where the other TLS run connects by address; the certificate
    // carries both.
    const PsxRunOutput r = run_peer("wss://localhost:" + std::to_string(lobby.port()) + "/lobby", "ant", certs.ca);
    EXPECT_EQ(r.status, 1);
    // A welcome that had been dispatched would be printed, as the test of two peers expects it to
    // be, so its absence shows that reading stopped at the masked frame.
    EXPECT_EQ(r.out.find("welcome"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lobby_peer: the connection ended"), std::string::npos) << r.out;
    // Opcode 10 is the pong with the ping's payload sent back. Opcode 8 is the close, and its two
    // bytes 03ea are 1002, protocol error. frames() waits for the client's end, so nothing sent
    // later is overlooked.
    EXPECT_EQ(lobby.frames(), (std::vector<std::string>{"10:616263", "8:03ea"}));
}

TEST(LobbyPeerNetns, PlainToAnotherMachineSendsNoSessionAndTlsCarriesIt) {
    std::string why;
    // Needs a kernel and rights that allow such a namespace; elsewhere the test is skipped with
    // the reason and does not fail.
    if (!psx_netns_isolated_available(&why)) GTEST_SKIP() << why;
    PsxTempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path(), "ns", {}, {"10.77.0.2"});
    ASSERT_FALSE(certs.ca.empty());
    const PsxRunOutput r = psx_netns_run_isolated({LOBBY_PYTHON3, LOBBY_NETNS, LOBBY_PEER, TEST_LOBBY,
                                                   ZNET_FAKE_LOBBY, certs.cert, certs.key, certs.ca,
                                                   dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The script prints "-" for a hello without a session. The peer still ends with status 0, so
    // withholding the session does not stop it from connecting.
    EXPECT_NE(r.out.find("plain: hello session=- (peer status 0)"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("tls: hello session=sess-ns (peer status 0)"), std::string::npos) << r.out << r.err;
    // Creating a room with a password over plain ws ends with status 2, leaves no room behind and
    // keeps the password out of the server's log. The same attempt over TLS, further down, creates
    // the room.
    EXPECT_NE(r.out.find("plain room: status=2 created=0 password_in_log=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lobby_peer: refused: a room password needs a secure lobby connection (wss://)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tls room: status=0 created=1"), std::string::npos) << r.out;
}

// Rooms of lobby_peer processes on the test lobby server (lobby_rooms.py runs them, the host
// and the guest on ports it prints first).
struct RoomRun {
    // Goes to lobby_rooms.py as its last argument and is also the suffix of the test's name.
    const char *scenario;
    std::vector<std::string> lines;   // each printed by the run, in this order; {host} and {guest} are the ports
};

std::string with_ports(std::string line, const std::string &host, const std::string &guest) {
    for (const auto &[token, port] : {std::pair<std::string, std::string>{"{host}", host}, {"{guest}", guest}})
        for (size_t at; (at = line.find(token)) != std::string::npos;) line.replace(at, token.size(), port);
    return line;
}
class LobbyRooms : public testing::TestWithParam<RoomRun> {};

TEST_P(LobbyRooms, PeersPrintTheirLaunchesAndRefusals) {
    PsxTempDir dir;
    const PsxRunOutput r =
        psx_test_psxrun(LOBBY_PYTHON3, {LOBBY_ROOMS, LOBBY_PYTHON3, TEST_LOBBY, LOBBY_PEER, dir.path().string(),
                                        GetParam().scenario});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Eight bytes hold the seven characters that %7s lets through and the terminator.
    char host[8] = "", guest[8] = "";
    // The ports have to be the very first thing printed, since sscanf starts at the beginning of
    // the output. They are needed before any expected line can be filled in.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "== ports %7s %7s", host, guest), 2) << r.out;
    size_t at = 0;
    for (const std::string &expected : GetParam().lines) {
        const std::string line = with_ports(expected, host, guest);
        // The search goes on behind the previous match, so the lines must come in the listed
        // order, with other output allowed between them. A line listed twice, such as "refused:
        // sfu_required", must also have been printed twice.
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
        at = found + line.size();
    }
}

const RoomRun kRoomRuns[] = {
    {"pair",
     {"== host status=0", "lobby_peer: launch slot=0 players=2 session=1000 bind=0.0.0.0:{host} peer=127.0.0.1:{guest} relay=0",
      "== guest status=0", "lobby_peer: launch slot=1 players=2 session=1000 bind=0.0.0.0:{guest} peer=127.0.0.1:{host} relay=0"}},
    {"four",
     {"== host status=0", "launch slot=0 players=4 session=1000 bind=0.0.0.0:{host} peer= relay=0", "== guest1 status=0",
      "bind=0.0.0.0:0 peer=127.0.0.1:{host}", "== guest2 status=0", "bind=0.0.0.0:0 peer=127.0.0.1:{host}",
      "== guest3 status=0", "bind=0.0.0.0:0 peer=127.0.0.1:{host}"}},
    {"refusals",
     {"== wrong status=2", "lobby_peer: refused: bad_password", "== version status=2",
      "lobby_peer: refused: version_mismatch", "== extra status=2", "lobby_peer: refused: full", "== guest status=0",
      "lobby_peer: room ended valid=0 lobby=\n"}},
    {"relay",
     {"== host status=0", "psx_lobby: relay_endpoint 203.0.113.9:7000 \xe2\x86\x92 127.0.0.1:7000 (WS peer/host)",
      "lobby_peer: launch slot=0 players=2 session=1000 bind=0.0.0.0:0 peer=127.0.0.1:7000 relay=1", "== guest status=0",
      "lobby_peer: launch slot=1 players=2 session=1000 bind=0.0.0.0:0 peer=127.0.0.1:7000 relay=1"}},
    {"ice_p2p",
     {"== host status=2",
      "psx_lobby: launch transport=ice_p2p refused \xe2\x80\x94 online lobbies require SFU (upgrade lobby server)",
      "lobby_peer: refused: sfu_required", "== guest status=2", "lobby_peer: refused: sfu_required"}},
    {"host_leaves", {"== host status=0", "lobby_peer: left the room", "== guest status=0",
                     "lobby_peer: op lobby_closed", "lobby_peer: room ended valid=0 lobby=\n"}},
};
// One test per row of kRoomRuns, so a new scenario needs a row here and its counterpart in
// lobby_rooms.py.
INSTANTIATE_TEST_SUITE_P(Scenarios, LobbyRooms, testing::ValuesIn(kRoomRuns),
                         [](const testing::TestParamInfo<RoomRun> &i) { return std::string(i.param.scenario); });

// ---- Connectivity between lobby_peer processes ----

// A lobby_peer with its environment (ENV=VALUE texts first) and arguments.
PsxRunOutput peer(const std::vector<std::string> &env, const std::string &url, const std::vector<std::string> &args) {
    // env takes NAME=VALUE words up to the first word that is not one and runs that as the
    // command, so the settings have to stand before LOBBY_PEER.
    std::vector<std::string> all = env;
    all.insert(all.end(), {LOBBY_PEER, "--url", url, "--timeout", "120"});
    all.insert(all.end(), args.begin(), args.end());
    return psx_test_psxrun("/usr/bin/env", all);
}

// Always plain ws, so it suits only lobbies started without a certificate.
std::string url_of(const TestLobby &lobby) { return "ws://127.0.0.1:" + std::to_string(lobby.port()) + "/lobby"; }

// A host and a guest run side by side: the host first, the guest once the room exists.
struct Pair {
    PsxRunOutput host, guest;
};
// The order also fixes the connection numbers in the server's log: the host is connection 1 and
// the guest 2, which the tests rely on when they filter messages(). If no create is logged within
// a minute, the guest is not started and its output stays as constructed; the host is waited for
// in either case.
Pair run_pair(const TestLobby &lobby, const std::vector<std::string> &env, const std::vector<std::string> &host,
              const std::vector<std::string> &guest) {
    Pair p;
    std::thread h([&] { p.host = peer(env, url_of(lobby), host); });
    const bool created = lobby.wait_for("\"op\": \"create\"");
    if (created) p.guest = peer(env, url_of(lobby), guest);
    // The thread writes p.host through a reference, so it must be finished before p is returned.
    h.join();
    return p;
}

// caps is inserted as it is, without quoting, so it must be valid JSON itself: {"force_turn":true}
// gives {"v":1,"match_caps":{"force_turn":true}}. The stream closes at the end of its statement,
// so the file is complete before a peer is given its path.
std::string caps_file(const std::filesystem::path &dir, const std::string &name, const std::string &caps) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << R"({"v":1,"match_caps":)" << caps << "}";
    return path;
}

TEST(LobbyConnectivity, TheGuestsUdpProbeReportsAndTheHostLearnsItsLatency) {
    PsxTempDir dir;
    TestLobby lobby(dir.path());
    ASSERT_GT(lobby.port(), 0);
    const int host_port = lobby_test_udp_port(), guest_port = lobby_test_udp_port(host_port);
    ASSERT_GT(host_port, 0);
    ASSERT_GT(guest_port, 0);
    // The guest is told to report 70000 and -5 ahead of its own measurement, which puts two values
    // outside the accepted range on the wire before a real one.
    const Pair p = run_pair(lobby, {},
                            {"--name", "host", "--create", "R", "--bind", "127.0.0.1:" + std::to_string(host_port),
                             "--start-at", "9", "--until-latency", "1", "--linger", "1"},
                            {"--name", "guest", "--join", "R", "--bind", "127.0.0.1:" + std::to_string(guest_port),
                             "--reports", "70000,-5", "--start-at", "9", "--until-latency", "1", "--linger", "3"});
    ASSERT_EQ(p.host.status, 0) << p.host.out << p.host.err;
    ASSERT_EQ(p.guest.status, 0) << p.guest.out << p.guest.err;
    EXPECT_NE(p.host.out.find("lobby_peer: latency seat=1 ms="), std::string::npos) << p.host.out;
    // The server did receive 70000, as reports[0] shows below, yet the host must not print it as a
    // latency.
    EXPECT_EQ(p.host.out.find("ms=70000"), std::string::npos) << p.host.out;
    std::vector<std::string> reports;
    for (const auto &[conn, m] : lobby.messages())
        if (conn == 2 && m.value("op", "") == "signal" && m.value("type", 0) == 102) reports.push_back(m.value("text", ""));
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[0], "70000");
    EXPECT_EQ(reports[1], "-5");
    // The third report is the first measured one. Its size depends on the machine, so only the
    // range from 0 to 60000 is checked.
    const int measured = std::atoi(reports[2].c_str());
    EXPECT_TRUE(measured >= 0 && measured <= 60000) << reports[2];
}

// path is both what each peer waits for (--until-path) and the word expected in its output, so a
// row states its outcome once.
struct IcePath {
    const char *name;
    bool force_turn;
    const char *path;
};
class LobbyIceProbe : public testing::TestWithParam<IcePath> {};

TEST_P(LobbyIceProbe, ConnectsWithTheTurnServersCredentialsAndReportsItsPath) {
    PsxTempDir dir;
    // The TURN server and the lobby are given the same shared secret. The peers get their
    // credentials from the lobby, so a relayed path works only if the TURN server accepts what the
    // lobby issued.
    ZNetTestTurnServer turn("127.0.0.1", {}, nullptr, nullptr, "lobby-secret");
    if (!turn.ok()) GTEST_SKIP() << turn.why();
    TestLobby lobby(dir.path(), "", "", "",
                    {"--turn", "127.0.0.1:" + std::to_string(turn.port()), "--turn-secret", "lobby-secret"});
    ASSERT_GT(lobby.port(), 0);
    // force_turn is the only difference between the two runs: false has to end in "direct", true
    // in "relay".
    const std::string caps =
        caps_file(dir.path(), "caps.json", GetParam().force_turn ? R"({"force_turn":true})" : R"({"force_turn":false})");
    const int host_port = lobby_test_udp_port(), guest_port = lobby_test_udp_port(host_port);
    ASSERT_GT(host_port, 0);
    ASSERT_GT(guest_port, 0);
    const Pair p = run_pair(lobby, {},
                            {"--name", "host", "--create", "R", "--caps", caps, "--bind",
                             "0.0.0.0:" + std::to_string(host_port), "--start-at", "9", "--until-path",
                             GetParam().path, "--linger", "4", "--ice-bind", "127.0.0.1"},
                            {"--name", "guest", "--join", "R", "--bind", "0.0.0.0:" + std::to_string(guest_port),
                             "--start-at", "9", "--until-path", GetParam().path, "--linger", "4", "--ice-bind",
                             "127.0.0.1"});
    for (const PsxRunOutput *r : {&p.host, &p.guest}) {
        EXPECT_EQ(r->status, 0) << r->out << r->err;
        EXPECT_NE(r->out.find(std::string("lobby_peer: path ") + GetParam().path), std::string::npos) << r->out;
        // ICE passes through connected on its way to completed, and either one means that a pair
        // of candidates works, so the check does not depend on which was printed.
        const bool up = r->err.find("ICE RTT state=connected") != std::string::npos ||
                        r->err.find("ICE RTT state=completed") != std::string::npos;
        EXPECT_TRUE(up) << r->err;
        EXPECT_NE(r->err.find("path_report " + std::string(GetParam().path) + " (telemetry)"), std::string::npos)
            << r->err;
        // The TURN credentials must not be written to the peer's diagnostics.
        EXPECT_EQ(r->err.find("password"), std::string::npos) << r->err;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LobbyIceProbe,
                         testing::Values(IcePath{"Direct", false, "direct"}, IcePath{"ForceTurn", true, "relay"}),
                         [](const testing::TestParamInfo<IcePath> &i) { return std::string(i.param.name); });

// The host relay (its public endpoint given by ZNET_HOST_RELAY_ENDPOINT, no router asked): the
// host advertises its endpoint and the guest's probe of it reports "direct".
TEST(LobbyConnectivity, TheHostRelayAdvertisesItsEndpointAndTheGuestReportsADirectPath) {
    PsxTempDir dir;
    TestLobby lobby(dir.path());
    ASSERT_GT(lobby.port(), 0);
    const int port = lobby_test_udp_port();
    ASSERT_GT(port, 0);
    // The host binds the same address that it is told to advertise, so a probe of the advertised
    // endpoint really arrives at the host.
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    const std::string caps = caps_file(dir.path(), "relay.json", R"({"relay":"host"})");
    // run_pair gives the environment to both processes, so the guest sees the relay variables as
    // well; only the host is given the caps file.
    const Pair p = run_pair(
        lobby, {"ZNET_HOST_RELAY_ENDPOINT=" + endpoint, "ZNET_HOST_RELAY_NO_ROUTER=1"},
        {"--name", "host", "--create", "R", "--bind", endpoint, "--caps", caps, "--start-at", "9", "--until-path",
         "direct", "--linger", "1"},
        // The guest stays while the host is there: leaving at once, its exit's room update could
        // reach a slow host in the same read as the one with its path, and the host see only the last.
        {"--name", "guest", "--join", "R", "--bind", "127.0.0.1:0", "--start-at", "9", "--until-path", "direct",
         "--linger-with-mates", "1"});
    EXPECT_EQ(p.host.status, 0) << p.host.out << p.host.err;
    EXPECT_EQ(p.guest.status, 0) << p.guest.out << p.guest.err;
    bool advertised = false, reported = false;
    for (const auto &[conn, m] : lobby.messages()) {
        // The endpoint must come from connection 1, the host, and match exactly; the path report
        // must come from connection 2, the guest. Each may occur anywhere in the log.
        advertised = advertised || (conn == 1 && m.value("op", "") == "set_host_endpoint" &&
                                    m.value("host_endpoint", "") == endpoint);
        reported = reported || (conn == 2 && m.value("op", "") == "path_report" && m.value("path", "") == "direct");
    }
    // Collected only for the failure text, with the get_turn_credentials messages left out.
    std::string seen;
    for (const auto &[conn, m] : lobby.messages())
        if (m.value("op", "") != "get_turn_credentials") seen += std::to_string(conn) + " " + m.dump() + "\n";
    EXPECT_TRUE(advertised) << seen;
    EXPECT_TRUE(reported) << seen;
}

// Shared by the two hub tests: the host relays, and its guests reach it by ICE.
const char kHubCaps[] = R"({"relay":"host","relay_via":"ice"})";

TEST(LobbyConnectivity, TheIceHubConnectsInTheRoomAndHandsItsAgentsOverAtLaunch) {
    PsxTempDir dir;
    TestLobby lobby(dir.path(), "", "", "", {"--transport", "host"});
    ASSERT_GT(lobby.port(), 0);
    const std::string caps = caps_file(dir.path(), "hub.json", kHubCaps);
    // Keeps the ICE candidates of both processes on loopback; run_pair passes it to host and guest
    // alike.
    const std::vector<std::string> env = {"ZNET_HOST_ICE_BIND=127.0.0.1"};
    const int host_port = lobby_test_udp_port(), guest_port = lobby_test_udp_port(host_port);
    ASSERT_GT(host_port, 0);
    ASSERT_GT(guest_port, 0);
    // The host is given no fixed start: with --start-when-ice 1 it launches once one guest is
    // connected over ICE, which is what the next checks look for.
    const Pair p = run_pair(lobby, env,
                            {"--name", "host", "--create", "R", "--bind", "0.0.0.0:" + std::to_string(host_port),
                             "--caps", caps, "--start-when-ice", "1"},
                            {"--name", "guest", "--join", "R", "--bind", "0.0.0.0:" + std::to_string(guest_port),
                             "--caps", caps});
    ASSERT_EQ(p.host.status, 0) << p.host.out << p.host.err;
    ASSERT_EQ(p.guest.status, 0) << p.guest.out << p.guest.err;
    EXPECT_NE(p.host.out.find("lobby_peer: starting with 1 guests over ICE"), std::string::npos) << p.host.out;
    // The newline ends the match, so seats=1 cannot be satisfied by a longer number such as 12.
    EXPECT_NE(p.host.out.find("lobby_peer: hub n=1 seats=1\n"), std::string::npos) << p.host.out;
    // Either of the two states is accepted for the agent that the guest took over from the room.
    const bool taken = p.guest.out.find("lobby_peer: guest agent state=3") != std::string::npos ||
                       p.guest.out.find("lobby_peer: guest agent state=4") != std::string::npos;
    EXPECT_TRUE(taken) << p.guest.out << p.guest.err;
}

TEST(LobbyConnectivity, AHubLaunchWithAGuestNotOnIceIsRefused) {
    PsxTempDir dir;
    // The third connection (the second guest) never reaches the host over ICE.
    TestLobby lobby(dir.path(), "", "", "", {"--transport", "host", "--drop-host-ice", "3"});
    ASSERT_GT(lobby.port(), 0);
    const std::string caps = caps_file(dir.path(), "hub.json", kHubCaps);
    const std::vector<std::string> env = {"ZNET_HOST_ICE_BIND=127.0.0.1"};
    const int host_port = lobby_test_udp_port();
    ASSERT_GT(host_port, 0);
    PsxRunOutput host, g1, g2;
    // run_pair handles a single guest, so the three processes are started by hand here, in an
    // order that the waits below enforce.
    std::thread h([&] {
        host = peer(env, url_of(lobby),
                    {"--name", "host", "--create", "R", "--seats", "3", "--bind", "0.0.0.0:" + std::to_string(host_port),
                     "--caps", caps, "--start-when-ice", "1"});
    });
    ASSERT_TRUE(lobby.wait_for("\"op\": \"create\""));
    std::thread a([&] { g1 = peer(env, url_of(lobby), {"--name", "one", "--join", "R", "--seats", "3"}); });
    // The second guest starts only after the first one's name is in the log. That makes "one"
    // connection 2 and "two" connection 3, the one whose ICE traffic to the host the server drops.
    ASSERT_TRUE(lobby.wait_for("\"display_name\": \"one\""));
    g2 = peer(env, url_of(lobby), {"--name", "two", "--join", "R", "--seats", "3"});
    a.join();
    h.join();
    EXPECT_EQ(host.status, 2) << host.out << host.err;
    EXPECT_NE(host.out.find("lobby_peer: refused: ice_not_connected"), std::string::npos) << host.out;
    // Seats follow the order of joining, with the host in seat 0, so the guest left out is "two"
    // in seat 2.
    EXPECT_NE(host.err.find("psx_lobby: launch refused - \"two\" (seat 2) is not connected over ICE"),
              std::string::npos)
        << host.err;
    // The guest that never connected ends with the same refusal and status as the host, while the
    // first guest, which was on ICE, still ends with 0.
    EXPECT_EQ(g2.status, 2) << g2.out << g2.err;
    EXPECT_NE(g2.out.find("lobby_peer: refused: ice_not_connected"), std::string::npos) << g2.out;
    EXPECT_EQ(g1.status, 0) << g1.out << g1.err;
}

// bind is the host's --bind argument, and published says whether a beacon is expected for it.
struct Beacon {
    const char *name;
    const char *bind;
    bool published;
};
class LobbyBeaconNetns : public testing::TestWithParam<Beacon> {};

// The host in one namespace, the lobby server and a room-mate in the other: the room-mate hears
// the room's beacon with the host's private address, or none for a wildcard bind.
TEST_P(LobbyBeaconNetns, AHostPublishesItsPrivateBindAddress) {
    PsxNetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << pair.why();
    PsxTempDir dir;
    TestLobby lobby(dir.path(), "", "", "", {"--host", PsxNetnsPair::kAddressA},
                    pair.command(PsxNetnsPair::A, {"/usr/bin/env"}));
    ASSERT_GT(lobby.port(), 0);
    const std::string url = "ws://" + std::string(PsxNetnsPair::kAddressA) + ":" + std::to_string(lobby.port()) + "/lobby";
    // Runs one peer in the chosen namespace. The command from the pair begins with its own
    // program, so the result is split: argv[0] is what is run and the rest are its arguments.
    auto in = [&](PsxNetnsPair::Side side, const std::vector<std::string> &args) {
        // A STUN server where none answers: the host's advertisement contacts nothing outside.
        std::vector<std::string> argv = pair.command(
            side, {LOBBY_PEER, "--url", url, "--timeout", "120", "--stun", std::string(PsxNetnsPair::kAddressA) + ":9"});
        argv.insert(argv.end(), args.begin(), args.end());
        return psx_test_psxrun(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
    };
    PsxRunOutput host, mate;
    // The host stays in its room after the room-mate came: until the room-mate, having heard the
    // beacon, has left, or for 3 seconds in which no beacon is heard.
    const std::vector<std::string> stay = GetParam().published ? std::vector<std::string>{"--linger-with-mates", "1"}
                                                               : std::vector<std::string>{"--linger", "3"};
    std::thread h([&] {
        std::vector<std::string> args = {"--name", "host", "--create", "R", "--bind", GetParam().bind, "--start-at", "9",
                                         "--until-members", "2"};
        args.insert(args.end(), stay.begin(), stay.end());
        host = in(PsxNetnsPair::B, args);
    });
    // The room-mate joins by name, so the room has to exist before it starts.
    ASSERT_TRUE(lobby.wait_for("\"op\": \"create\""));
    // The room-mate ends on the beacon, or when the host, done lingering, has closed the room.
    mate = in(PsxNetnsPair::A, {"--name", "mate", "--join", "R", "--start-at", "9", "--until-beacon", "R", "--until",
                                "lobby_closed"});
    h.join();
    EXPECT_EQ(host.status, 0) << host.out << host.err;
    if (GetParam().published) {
        EXPECT_NE(host.err.find("psx_lobby: LAN beacon publish R \xe2\x86\x92 10.77.0.1:7777"), std::string::npos)
            << host.err;
        EXPECT_EQ(mate.status, 0) << mate.out << mate.err;
        EXPECT_NE(mate.out.find("lobby_peer: beacon R at 10.77.0.1:7777"), std::string::npos) << mate.out;
    } else {
        // Nothing may be announced for the wildcard. The room-mate then ends when the room closes,
        // so only the absence of a beacon is checked, on both sides, and not its status.
        EXPECT_EQ(host.err.find("LAN beacon publish"), std::string::npos) << host.err;
        EXPECT_EQ(mate.out.find("lobby_peer: beacon R"), std::string::npos) << mate.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Binds, LobbyBeaconNetns,
                         testing::Values(Beacon{"Private", "10.77.0.1:7777", true},
                                         Beacon{"Wildcard", "0.0.0.0:7777", false}),
                         [](const testing::TestParamInfo<Beacon> &i) { return std::string(i.param.name); });

// ---- Automatch on the test lobby ----

// Two players queued for one ruleset: each accepts and the server's room is an automatch room.
TEST(LobbyAutomatch, TwoAcceptedPlayersJoinOneAutomatchRoom) {
    PsxTempDir dir;
    TestLobby lobby(dir.path(), "", "", "", {"--accept-secs", "30"});
    ASSERT_GT(lobby.port(), 0);
    PsxRunOutput a, b;
    std::thread first([&] { a = peer({}, url_of(lobby), {"--name", "ann", "--automatch", ""}); });
    // Waiting for the first queue message makes "ann" the first in the queue, which the checks on
    // a alone rely on.
    ASSERT_TRUE(lobby.wait_for("\"op\": \"automatch_queue\""));
    b = peer({}, url_of(lobby), {"--name", "bo", "--automatch", "duel"});
    first.join();
    for (const PsxRunOutput *r : {&a, &b}) {
        EXPECT_EQ(r->status, 0) << r->out << r->err;
        // Both players have to print the same room, the first one that this server made.
        EXPECT_NE(r->out.find("lobby_peer: automatch joined room=1 lobby=auto-m1"), std::string::npos) << r->out;
        // The opponent's name is left open here because it differs between the two players; a's
        // line is checked in full below.
        EXPECT_NE(r->err.find("psx_lobby: automatch found opponent=\""), std::string::npos) << r->err;
    }
    // The first player queued long before the second started: its echo has come.
    EXPECT_NE(a.err.find("psx_lobby: automatch probe 127.0.0.1:"), std::string::npos) << a.err;
    // The 30 s are the server's --accept-secs 30 as passed on in the offer.
    EXPECT_NE(a.err.find("psx_lobby: automatch found opponent=\"bo\" est_rtt=-1 ms, 30 s to answer"),
              std::string::npos)
        << a.err;
}

// A decline returns the decliner to idle and puts the other player back in the queue.
TEST(LobbyAutomatch, ADeclineReturnsToIdleAndRequeuesTheOther) {
    PsxTempDir dir;
    TestLobby lobby(dir.path());
    ASSERT_GT(lobby.port(), 0);
    PsxRunOutput a, b;
    // The first player is to end on the requeue message; once back in the queue it would have no
    // other opponent to be matched with.
    std::thread first(
        [&] { a = peer({}, url_of(lobby), {"--name", "ann", "--automatch", "", "--until", "automatch_requeue"}); });
    ASSERT_TRUE(lobby.wait_for("\"op\": \"automatch_queue\""));
    b = peer({}, url_of(lobby), {"--name", "bo", "--automatch", "", "--decline", "1"});
    first.join();
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    // State 0 is the idle state the decliner returns to.
    EXPECT_NE(b.out.find("lobby_peer: automatch declined state=0"), std::string::npos) << b.out;
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_NE(a.err.find("psx_lobby: automatch re-queued (the offer lapsed)"), std::string::npos) << a.err;
}

// code is what the server is told to refuse with, and text is what the player should read for it.
struct ServerRefusal {
    const char *code;
    const char *text;
};
class LobbyAutomatchRefused : public testing::TestWithParam<ServerRefusal> {};

TEST_P(LobbyAutomatchRefused, PrintsTheRefusalsText) {
    PsxTempDir dir;
    TestLobby lobby(dir.path(), "", "", "", {"--automatch-refuse", GetParam().code});
    ASSERT_GT(lobby.port(), 0);
    const PsxRunOutput r = peer({}, url_of(lobby), {"--name", "ann", "--automatch", ""});
    // Status 3 is kept for automatch failures; a refused room ends with 2 and a lost connection
    // with 1.
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    // The prefix in front and the newline behind pin the whole text, so an addition to it would
    // fail too.
    EXPECT_NE(r.out.find(std::string("lobby_peer: automatch failed: ") + GetParam().text + "\n"), std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Codes, LobbyAutomatchRefused,
                         testing::Values(ServerRefusal{"cooldown", "30 Second Cooldown For Declining"},
                                         ServerRefusal{"need_account", "Sign in to use automatch"},
                                         ServerRefusal{"queue_full", "The queue is full -- try again shortly"}),
                         [](const testing::TestParamInfo<ServerRefusal> &i) { return std::string(i.param.code); });

}  // namespace
