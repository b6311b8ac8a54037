// A LAN host and its guests as lobby_peer processes of their own on 127.0.0.1. The host runs on
// a socket the test bound to a port of the system's choice and handed down, takes its orders
// (start, clock, counters) on standard input, and its lobby clock moves only when told; the
// test plays further guests by hand from raw sockets, and a proxy between the host and one
// guest records every datagram and drops the ones the test chooses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <nlohmann/json.hpp>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "psx_test_tempdir.h"

extern char **environ;

namespace {

constexpr int kHostFd = 200;   // the host socket's descriptor in the host process

// One lobby_peer process with its state folder, its standard input for orders and its output
// read as it comes. Every wait is bounded by a minute; a process still running at the end is
// killed.
class Peer {
public:
    Peer(const std::filesystem::path &state, const std::vector<std::string> &args, int lan_fd = -1) {
        std::filesystem::create_directories(state);
        std::vector<std::string> all = {"/usr/bin/env", "PSX_STATE_DIR=" + state.string(), "HOME=" + state.string(),
                                        "XDG_CONFIG_HOME=" + state.string(), LOBBY_PEER, "--timeout", "120"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (lan_fd >= 0) posix_spawn_file_actions_adddup2(&fa, lan_fd, kHostFd);
        if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out_fd = out[0];
    }
    ~Peer() {
        if (m_pid > 0 && wait_exit(true) < 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0) close(m_in);
        if (m_out_fd >= 0) close(m_out_fd);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool running() const { return m_pid > 0; }
    void order(const std::string &line) {
        const std::string text = line + "\n";
        if (m_in < 0 || write(m_in, text.data(), text.size()) != (ssize_t)text.size()) ADD_FAILURE() << "no order";
    }
    // Waits until the output holds the line n times.
    bool wait_line(const std::string &line, int n = 1) {
        const auto t0 = std::chrono::steady_clock::now();
        while (count(line) < n && !lan_minute_passed(t0))
            if (!read_some(100) && m_eof) break;
        return count(line) >= n;
    }
    // Waits for a line beginning with prefix that comes after the first `from` characters of the
    // output: the rest of it, or "?" when none came.
    std::string wait_value(const std::string &prefix, size_t from = 0) {
        const auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            for (size_t at = from; (at = m_out.find(prefix, at)) != std::string::npos; ++at)
                if (at == 0 || m_out[at - 1] == '\n') {
                    const size_t from = at + prefix.size(), nl = m_out.find('\n', from);
                    if (nl != std::string::npos) return m_out.substr(from, nl - from);
                }
            if (lan_minute_passed(t0) || (!read_some(100) && m_eof)) return "?";
        }
    }
    int count(const std::string &line) const {
        int n = 0;
        const std::string whole = line + "\n";
        for (size_t at = 0; (at = m_out.find(whole, at)) != std::string::npos; at += whole.size())
            n += at == 0 || m_out[at - 1] == '\n';
        return n;
    }
    // Ends its input and waits for its end: the exit status, -1 when it did not exit normally.
    int finish() { return wait_exit(true); }
    const std::string &out() const { return m_out; }

private:
    bool read_some(int wait_ms) {
        pollfd p{m_out_fd, POLLIN, 0};
        if (m_eof || poll(&p, 1, wait_ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(m_out_fd, buf, sizeof buf);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_out.append(buf, (size_t)n);
        return true;
    }
    int wait_exit(bool close_input) {
        if (m_pid <= 0) return m_status;
        if (close_input && m_in >= 0) close(m_in), m_in = -1;
        const auto t0 = std::chrono::steady_clock::now();
        while (!m_eof && !lan_minute_passed(t0)) read_some(100);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (lan_minute_passed(t0)) return -1;
            poll(nullptr, 0, 10);
        }
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out_fd = -1, m_status = -1;
    bool m_eof = false;
    std::string m_out;
};

// The host's socket: bound here to a port of the system's choice, kept until the host has it.
struct HostSocket {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    HostSocket() {
        sockaddr_in a = lan_loopback(0);
        socklen_t n = sizeof a;
        if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~HostSocket() {
        if (fd >= 0) close(fd);
    }
};

std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

std::string read_text(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

nlohmann::json read_json(const std::filesystem::path &path) {
    std::ifstream f(path);
    return nlohmann::json::parse(f, nullptr, false);
}

// A host in a temporary folder of its own, its guests beside it.
class LanProcs : public ::testing::Test {
protected:
    void start_host(int seats) {
        ASSERT_NE(sock_.port, 0);
        host_ = std::make_unique<Peer>(
            dir_.path() / "host",
            std::vector<std::string>{"--name", "Hana", "--lan-create", "Den", "--bind", loopback(sock_.port), "--lan-fd",
                                     std::to_string(kHostFd), "--commands", "1", "--password", "pw-secret", "--seats",
                                     std::to_string(seats), "--guest-session", session(), "--record",
                                     (dir_.path() / "host.json").string()},
            sock_.fd);
        ASSERT_TRUE(host_->running());
        ASSERT_TRUE(host_->wait_line("lobby_peer: lan-create rc=0")) << host_->out();
        close(sock_.fd);
        sock_.fd = -1;
    }
    std::unique_ptr<Peer> guest(const std::string &name, const std::string &password, int port,
                                const std::vector<std::string> &more = {}) {
        std::vector<std::string> args = {"--name", name, "--lan-join", "lan:" + loopback(port), "--password", password,
                                         "--guest-session", session(), "--record",
                                         (dir_.path() / (name + ".json")).string()};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<Peer>(dir_.path() / name, args);
    }
    std::string session() const { return loopback(session_.port()); }
    std::string room_file() const { return read_text(dir_.path() / "host" / "netplay_lan_lobby.txt"); }
    // The host's counters, asked for now: what the host handled before the order.
    std::string counts() {
        const size_t from = host_->out().size();
        host_->order("counts");
        return host_->wait_value("lobby_peer: counts ", from);
    }

    PsxTempDir dir_;
    HostSocket sock_;
    LanTestSocket session_;   // the guests' session endpoint: named in the launch, never played
    std::unique_ptr<Peer> host_;
};

TEST_F(LanProcs, EveryJoinerHearsItsAnswer) {
    start_host(2);
    host_->order("start");
    EXPECT_NE(host_->wait_value("lobby_peer: start rc="), "0") << "only the host is seated";
    const std::unique_ptr<Peer> wrong = guest("Cy", "nope", sock_.port);
    EXPECT_EQ(wrong->finish(), 2) << wrong->out();
    EXPECT_EQ(wrong->count("lobby_peer: lan-join rc=-2"), 1) << wrong->out();
    const std::unique_ptr<Peer> right = guest("Ann", "pw-secret", sock_.port);
    ASSERT_TRUE(right->wait_line("lobby_peer: lan-join rc=0")) << right->out();
    ASSERT_TRUE(host_->wait_line("lobby_peer: seats Hana,Ann")) << host_->out();
    const std::unique_ptr<Peer> late = guest("Bob", "pw-secret", sock_.port);
    EXPECT_EQ(late->finish(), 2) << late->out();
    EXPECT_EQ(late->count("lobby_peer: lan-join rc=-1"), 1) << late->out();
    // A port whose socket never answers: the guest tries until its time is up.
    const LanTestSocket silent;
    const std::unique_ptr<Peer> lost = guest("Dee", "pw-secret", silent.port(), {"--timeout", "2"});
    EXPECT_EQ(lost->finish(), 2) << lost->out();
    EXPECT_EQ(lost->count("lobby_peer: lan-join rc=-3"), 1) << lost->out();
    EXPECT_TRUE(silent.drain().size() >= 1) << "the probe went to the silent port";
    // The host leaves: its guest is kicked out of the room.
    EXPECT_EQ(host_->finish(), 0) << host_->out();
    EXPECT_EQ(right->finish(), 1) << right->out();
    EXPECT_EQ(right->count("lobby_peer: out of the room"), 1) << right->out();
    EXPECT_EQ(host_->count("lobby_peer: chat *: Ann has joined."), 1) << host_->out();
    EXPECT_EQ(host_->count("lobby_peer: seats Hana,Ann"), 1) << "the seats never changed after the join";
}

// A host and its guest Ann behind the proxy.
class LanProcsProxied : public LanProcs {
protected:
    void SetUp() override {
        start_host(4);
        proxy_ = std::make_unique<LanTestProxy>(sock_.port);
        ann_ = guest("Ann", "pw-secret", proxy_->port());
        ASSERT_TRUE(ann_->wait_line("lobby_peer: lan-join rc=0")) << ann_->out();
        // Ann's pulses carry her token once the host's seat message reached her.
        ASSERT_TRUE(wait_seen([](const LanTestProxy::Seen &d) { return upstream_join(d) && has_token(d); }, 1));
        id_ = line(first([](const LanTestProxy::Seen &d) { return upstream_join(d); }).text, 1);
        ASSERT_FALSE(id_.empty());
    }
    void TearDown() override {
        for (const LanTestProxy::Seen &d : proxy_->seen())
            EXPECT_EQ(d.text.find("pw-secret"), std::string::npos) << d.text.substr(0, 12);
        const std::string join = first([](const LanTestProxy::Seen &d) { return upstream_join(d); }).text;
        EXPECT_EQ(line(join, 3).rfind("hmac:", 0), 0u) << "Ann proved the password: " << line(join, 3).substr(0, 5);
        EXPECT_GE(count_seen([](const LanTestProxy::Seen &d) { return upstream_join(d); }), 3) << "Ann pulsed";
        host_->finish();
        ann_->finish();
        EXPECT_EQ(host_->count("lobby_peer: chat *: Ann has joined."), 1) << host_->out();
    }

    static bool upstream_join(const LanTestProxy::Seen &d) { return d.to_upstream && d.text.rfind("KVEL3 JOIN\n", 0) == 0; }
    static bool has_token(const LanTestProxy::Seen &d) { return d.text.find("\ntoken:") != std::string::npos; }
    // Line n of a datagram (0: its first).
    static std::string line(const std::string &text, int n) {
        std::stringstream lines(text);
        std::string l;
        for (int i = 0; i <= n; ++i)
            if (!std::getline(lines, l)) return "";
        return l;
    }
    int count_seen(const std::function<bool(const LanTestProxy::Seen &)> &f, size_t from = 0) {
        const std::vector<LanTestProxy::Seen> all = proxy_->seen();
        return (int)std::count_if(all.begin() + (long)std::min(from, all.size()), all.end(), f);
    }
    bool wait_seen(const std::function<bool(const LanTestProxy::Seen &)> &f, int n, size_t from = 0) {
        const auto t0 = std::chrono::steady_clock::now();
        while (count_seen(f, from) < n && !lan_minute_passed(t0)) poll(nullptr, 0, 5);
        return count_seen(f, from) >= n;
    }
    LanTestProxy::Seen first(const std::function<bool(const LanTestProxy::Seen &)> &f) {
        for (const LanTestProxy::Seen &d : proxy_->seen())
            if (f(d)) return d;
        return {};
    }
    // A PING from sock: the nonce of the host's PONG.
    std::string nonce(const LanTestSocket &sock) {
        std::string pong;
        sock.send(sock_.port, "KVEL1 PING\n");
        EXPECT_TRUE(sock.wait_for("KVEL1 PONG\nnonce:", nullptr, &pong));
        return pong.size() >= 49 ? pong.substr(17, 32) : "";
    }
    // What the host answers text from sock (nothing for a dropped datagram): a PING sent behind
    // it shows the host has read it.
    std::vector<std::string> answers(const LanTestSocket &sock, const std::string &text) {
        sock.send(sock_.port, text);
        sock.send(sock_.port, "KVEL1 PING\n");
        std::vector<std::string> got;
        std::string pong;
        EXPECT_TRUE(sock.wait_for("KVEL1 PONG", nullptr, &pong, &got));
        return got;
    }
    AeLanLobbyState room() {
        AeLanLobbyState r;
        EXPECT_TRUE(ae_np_lan_parse_state(room_file(), &r));
        return r;
    }

    std::unique_ptr<LanTestProxy> proxy_;
    std::unique_ptr<Peer> ann_;
    std::string id_;   // Ann's player id
};

TEST_F(LanProcsProxied, SeatsPlainPasswordGuestsRefusesOldProofsAndKeepsTokenSeats) {
    // A guest that knows no proof: its password in plain text on line 3.
    LanTestSocket bob;
    std::string update;
    bob.send(sock_.port, "KVEL3 JOIN\nt-bob\nBob\npw-secret\n");
    ASSERT_TRUE(bob.wait_for("KVEL5 UPDATE\n", nullptr, &update));
    ASSERT_TRUE(host_->wait_line("lobby_peer: seats Hana,Ann,Bob,-")) << host_->out();

    // A proof taken once and shown again 11 s later; a proof over a nonce 11 s old, never taken.
    const std::string digest = ae_np_lan_password_digest("pw-secret");
    LanTestSocket cy, dee;
    const std::string cy_join = "KVEL3 JOIN\nt-cy\nCy\n" + ae_np_lan_join_proof(digest, nonce(cy), "t-cy") + "\n";
    const std::string dee_join = "KVEL3 JOIN\nt-dee\nDee\n" + ae_np_lan_join_proof(digest, nonce(dee), "t-dee") + "\n";
    cy.send(sock_.port, cy_join);
    ASSERT_TRUE(cy.wait_for("KVEL5 UPDATE\n", nullptr, &update));
    ASSERT_TRUE(host_->wait_line("lobby_peer: seats Hana,Ann,Bob,Cy")) << host_->out();
    cy.send(sock_.port, "KVEL3 LEAVE\nt-cy\n");
    ASSERT_TRUE(host_->wait_line("lobby_peer: seats Hana,Ann,Bob,-", 2)) << host_->out();
    const std::string before = counts();
    EXPECT_EQ(before, "dropped=0 refused=0");
    host_->order("advance 11000");
    ASSERT_TRUE(host_->wait_line("lobby_peer: advanced 11000"));
    std::string err;
    cy.send(sock_.port, cy_join);
    ASSERT_TRUE(cy.wait_for("KVEL1 ERR\n", nullptr, &err));
    EXPECT_EQ(err, "KVEL1 ERR\nbad_password\n");
    dee.send(sock_.port, dee_join);
    ASSERT_TRUE(dee.wait_for("KVEL1 ERR\n", nullptr, &err));
    EXPECT_EQ(err, "KVEL1 ERR\nbad_password\n");
    EXPECT_EQ(counts(), "dropped=0 refused=2");

    // Ann's seat from another port without her token: dropped unanswered, counted, the room as
    // it was. Her own first JOIN, replayed, is such a JOIN too.
    const std::string file = room_file();
    LanTestSocket mallory;
    EXPECT_TRUE(answers(mallory, "KVEL3 JOIN\n" + id_ + "\nMallory\npw-secret\n").empty());
    EXPECT_TRUE(answers(mallory, first([](const LanTestProxy::Seen &d) { return upstream_join(d); }).text).empty());
    EXPECT_EQ(counts(), "dropped=2 refused=2");
    EXPECT_EQ(room_file(), file);

    // Ann's socket reopens: her pulses come from another port with her token, and she keeps her
    // seat; the host's updates follow her there.
    proxy_->reopen_upstream();
    const size_t mark = proxy_->seen().size();
    ASSERT_TRUE(wait_seen([](const LanTestProxy::Seen &d) { return upstream_join(d) && has_token(d); }, 1, mark));
    ASSERT_TRUE(wait_seen([](const LanTestProxy::Seen &d) { return !d.to_upstream && d.text.rfind("KVEL5 UPDATE\n", 0) == 0; },
                          1, mark));
    EXPECT_EQ(counts(), "dropped=2 refused=2");
    EXPECT_EQ(room().seat_ids[1], id_);
    EXPECT_EQ(room().seat_names[1], "Ann");
    EXPECT_EQ(host_->count("lobby_peer: seats Hana,Ann,Bob,-"), 2) << host_->out();
    EXPECT_EQ(ann_->count("lobby_peer: out of the room"), 0) << ann_->out();
}

TEST_F(LanProcsProxied, BothLaunchTheSameMatchAfterALostStart) {
    std::atomic<int> starts{0};
    proxy_->set_drop([&](bool up, const std::string &t) {
        return !up && (t.rfind("KVEL1 START\n", 0) == 0 || t.rfind("KVEL6 START\n", 0) == 0) && ++starts == 1;
    });
    host_->order("start");
    ASSERT_EQ(host_->wait_value("lobby_peer: start rc="), "0") << host_->out();
    // Ann's next pulse brings the order again; the host's window stays open on its still clock.
    EXPECT_EQ(ann_->finish(), 0) << ann_->out();
    EXPECT_GE(starts.load(), 2) << "the first START was dropped";
    counts();   // the host's output so far
    EXPECT_EQ(host_->count("lobby_peer: launch slot=0 players=2 session=2"), 0) << "the window is still open";
    host_->order("advance 2000");
    ASSERT_TRUE(host_->wait_line("lobby_peer: launch slot=0 players=2 session=2")) << host_->out();
    EXPECT_TRUE(ann_->count("lobby_peer: launch slot=1 players=2 session=2") == 1) << ann_->out();
    const nlohmann::json a = read_json(dir_.path() / "host.json"), b = read_json(dir_.path() / "Ann.json");
    ASSERT_TRUE(a.is_object()) << host_->out();
    ASSERT_TRUE(b.is_object()) << ann_->out();
    const nlohmann::json &la = a["handoff_launch"], &lb = b["handoff_launch"];
    EXPECT_EQ(la["session_id"], 2);
    EXPECT_EQ(la["session_id"], lb["session_id"]);
    ASSERT_EQ(la["slots"].size(), 2u);
    EXPECT_EQ(la["slots"], lb["slots"]);
    EXPECT_EQ(la["slots"][1]["player_id"], id_);
    EXPECT_EQ(la["match_caps"]["session_bios"], "openbios");
    EXPECT_EQ(la["match_caps"]["session_bios"], lb["match_caps"]["session_bios"]);
    EXPECT_EQ(la["match_caps"]["session_bios_crc"], lb["match_caps"]["session_bios_crc"]);
}

}  // namespace
