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

#include "psx_test_netns.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "znet_fake_lobby.h"

extern char **environ;

namespace {

// test_lobby.py as a child, its log in a folder of the test's.
class TestLobby {
public:
    // raw: the steps of raw mode as JSON (empty: normal mode).
    TestLobby(const std::filesystem::path &dir, const std::string &cert = "", const std::string &key = "",
              const std::string &raw = "")
        : log_((dir / ("lobby" + std::to_string(++count_) + ".jsonl")).string()) {
        std::vector<std::string> args = {LOBBY_PYTHON3, TEST_LOBBY, log_, "--limit", "300"};
        if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
        if (!raw.empty()) {
            const std::string script = log_ + ".script.json";
            std::ofstream(script) << raw;
            args.insert(args.end(), {"--raw", script});
        }
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string line;
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("port ", 0) == 0) port_ = std::stoi(line.substr(5));
    }
    ~TestLobby() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    // The ops each connection sent, by connection.
    std::map<int, std::vector<std::string>> ops() const {
        std::map<int, std::vector<std::string>> out;
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.contains("op") && j["op"].is_string()) out[j["conn"]].push_back(j["op"]);
        }
        return out;
    }

    // The frames the client sent in raw mode, "OPCODE:HEX" each, once the server saw the client
    // end its stream (waited for up to a minute).
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (int i = 0; i < 6000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.contains("opcode"))
                out.push_back(std::to_string(j["opcode"].get<int>()) + ":" + j["payload"].get<std::string>());
        }
        return out;
    }

private:
    bool ended() const {
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line))
            if (line.find("\"end\": 1") != std::string::npos) return true;
        return false;
    }
    static inline int count_ = 0;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

PsxRunOutput run_peer(const std::string &url, const std::string &name, const std::string &ca) {
    return psx_test_psxrun("/usr/bin/env", {"SSL_CERT_FILE=" + ca, LOBBY_PEER, "--url", url, "--name", name,
                                            "--timeout", "120"});
}

struct Scheme {
    const char *name;
    bool tls;
};
class LobbyPeers : public testing::TestWithParam<Scheme> {};

TEST_P(LobbyPeers, TwoPeersAreWelcomedAndAnswerWithHelloListAndTurnCredentials) {
    PsxTempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path(), "lobby", {"localhost"}, {"127.0.0.1"});
    ASSERT_FALSE(certs.ca.empty());
    TestLobby lobby(dir.path(), GetParam().tls ? certs.cert : "", GetParam().tls ? certs.key : "");
    ASSERT_GT(lobby.port(), 0);
    const std::string url = std::string(GetParam().tls ? "wss" : "ws") + "://127.0.0.1:" +
                            std::to_string(lobby.port()) + "/lobby";
    PsxRunOutput a, b;
    std::thread other([&] { b = run_peer(url, "bee", certs.ca); });
    a = run_peer(url, "ant", certs.ca);
    other.join();
    for (const PsxRunOutput *r : {&a, &b}) {
        EXPECT_EQ(r->status, 0) << r->out << r->err;
        EXPECT_NE(r->out.find("lobby_peer: welcome id=p"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find("lobby_peer: op lobby_list"), std::string::npos) << r->out;
    }
    const auto ops = lobby.ops();
    ASSERT_EQ(ops.size(), 2u);
    for (const auto &[conn, list] : ops)
        EXPECT_EQ(list, (std::vector<std::string>{"hello", "list", "get_turn_credentials"})) << conn;
}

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
    char length[3];
    std::snprintf(length, sizeof length, "%02x", (unsigned)welcome.size());
    std::string welcome_hex;
    for (unsigned char c : welcome) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        welcome_hex += h;
    }
    const std::string raw = R"([{"response":"good"},{"hex":"8903616263"},{"hex":"818101020304aa"},{"hex":"81)" +
                            std::string(length) + welcome_hex + R"("}])";
    TestLobby lobby(dir.path(), certs.cert, certs.key, raw);
    ASSERT_GT(lobby.port(), 0);
    const PsxRunOutput r = run_peer("wss://localhost:" + std::to_string(lobby.port()) + "/lobby", "ant", certs.ca);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("welcome"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lobby_peer: the connection ended"), std::string::npos) << r.out;
    EXPECT_EQ(lobby.frames(), (std::vector<std::string>{"10:616263", "8:03ea"}));
}

TEST(LobbyPeerNetns, PlainToAnotherMachineSendsNoSessionAndTlsCarriesIt) {
    std::string why;
    if (!psx_netns_isolated_available(&why)) GTEST_SKIP() << why;
    PsxTempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path(), "ns", {}, {"10.77.0.2"});
    ASSERT_FALSE(certs.ca.empty());
    const PsxRunOutput r = psx_netns_run_isolated({LOBBY_PYTHON3, LOBBY_NETNS, LOBBY_PEER, TEST_LOBBY,
                                                   ZNET_FAKE_LOBBY, certs.cert, certs.key, certs.ca,
                                                   dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("plain: hello session=- (peer status 0)"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("tls: hello session=sess-ns (peer status 0)"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("plain room: status=2 created=0 password_in_log=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lobby_peer: refused: a room password needs a secure lobby connection (wss://)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tls room: status=0 created=1"), std::string::npos) << r.out;
}

// Rooms of lobby_peer processes on the test lobby server (lobby_rooms.py runs them).
struct RoomRun {
    const char *scenario;
    std::vector<std::string> lines;   // each printed by the run, in this order
};
class LobbyRooms : public testing::TestWithParam<RoomRun> {};

TEST_P(LobbyRooms, PeersPrintTheirLaunchesAndRefusals) {
    PsxTempDir dir;
    const PsxRunOutput r =
        psx_test_psxrun(LOBBY_PYTHON3, {LOBBY_ROOMS, LOBBY_PYTHON3, TEST_LOBBY, LOBBY_PEER, dir.path().string(),
                                        GetParam().scenario});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t at = 0;
    for (const std::string &line : GetParam().lines) {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
        at = found + line.size();
    }
}

const RoomRun kRoomRuns[] = {
    {"pair",
     {"== host status=0", "lobby_peer: launch slot=0 players=2 session=1000 bind=0.0.0.0:7777 peer=127.0.0.1:7778 relay=0",
      "== guest status=0", "lobby_peer: launch slot=1 players=2 session=1000 bind=0.0.0.0:7778 peer=127.0.0.1:7777 relay=0"}},
    {"four",
     {"== host status=0", "launch slot=0 players=4 session=1000 bind=0.0.0.0:7777 peer= relay=0", "== guest1 status=0",
      "bind=0.0.0.0:0 peer=127.0.0.1:7777", "== guest2 status=0", "bind=0.0.0.0:0 peer=127.0.0.1:7777",
      "== guest3 status=0", "bind=0.0.0.0:0 peer=127.0.0.1:7777"}},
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
INSTANTIATE_TEST_SUITE_P(Scenarios, LobbyRooms, testing::ValuesIn(kRoomRuns),
                         [](const testing::TestParamInfo<RoomRun> &i) { return std::string(i.param.scenario); });

}  // namespace
