/*
 * Gives the LAN tests a hand-driven clock, a private environment and UDP peers on loopback. All
 * the sockets come from one helper and are non-blocking, so the readers poll first and then
 * receive. The proxy and the responder each run a loop on their own thread; the test's thread
 * reaches it through atomic flags and through data guarded by m_lock. Their destructors raise the
 * stop flag, join the thread and only then close the sockets.
 */
#include "lan_test_util.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "lan_lobby.h"
#include "psx_env.h"

namespace {
// Shared by the whole process and atomic, so any thread may read it through test_clock while a
// test advances it.
std::atomic<uint64_t> s_now_ms{1000};
uint64_t test_clock() { return s_now_ms.load(); }

// Port 0 lets the kernel choose. On failure the result is -1 and no descriptor stays open.
int bound_udp(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = lan_loopback(port);
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose, in host byte order.
int port_of(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, (sockaddr *)&a, &n);
    return ntohs(a.sin_port);
}
}  // namespace

bool lan_minute_passed(std::chrono::steady_clock::time_point t0) {
    return std::chrono::steady_clock::now() - t0 > std::chrono::minutes(1);
}

LanTestRoom::LanTestRoom() {
    // The value is copied before setenv, which may invalidate the pointer getenv returned. The
    // separate flag tells an unset variable from one set to empty text.
    const char *old = std::getenv("PSX_STATE_DIR");
    m_had_state_dir = old != nullptr;
    if (old) m_old_state_dir = old;
    setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
    psx_env_forget_all();
    ae_np_lan_reset_for_test();
    // Set before the lobby gets the clock, so time advanced by an earlier test does not carry
    // over.
    s_now_ms = 1000;
    ae_np_lan_set_clock_for_test(test_clock);
    // No test broadcasts: the beacons go to a port nobody reads on this machine's loopback.
    const sockaddr_in sink = lan_loopback(9);
    ae_np_lan_set_beacon_addr_for_test(&sink);
    ae_np_lan_set_browse_addr_for_test(&sink);
}

// Members are destroyed after this body, so m_dir still exists while the lobby is reset and the
// variable is put back.
LanTestRoom::~LanTestRoom() {
    ae_np_lan_reset_for_test();
    ae_np_lan_set_clock_for_test(nullptr);
    ae_np_lan_set_beacon_addr_for_test(nullptr);
    ae_np_lan_set_file_writer_for_test(nullptr);
    if (m_had_state_dir) setenv("PSX_STATE_DIR", m_old_state_dir.c_str(), 1);
    else unsetenv("PSX_STATE_DIR");
    psx_env_forget_all();
}

void LanTestRoom::advance_ms(uint64_t ms) { s_now_ms += ms; }
uint64_t LanTestRoom::now_ms() { return s_now_ms.load(); }

sockaddr_in lan_loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

// The probe socket is closed before returning so that the caller can bind the port itself.
int lan_free_port() {
    const int fd = bound_udp(0);
    const int port = port_of(fd);
    close(fd);
    return port;
}

// m_port is read from m_fd, so m_fd must stay declared before it in the class.
LanTestSocket::LanTestSocket() : m_fd(bound_udp(0)), m_port(port_of(m_fd)) {}
LanTestSocket::~LanTestSocket() { close(m_fd); }

void LanTestSocket::send(int to_port, const std::string &text) const {
    const sockaddr_in to = lan_loopback(to_port);
    sendto(m_fd, text.data(), text.size(), 0, (const sockaddr *)&to, sizeof to);
}

// Leftovers come first because they arrived earlier. The loop ends on the first failed recv, which
// is how a non-blocking socket reports an empty queue. An empty datagram gives 0, not an error,
// and is kept as an empty string.
std::vector<std::string> LanTestSocket::drain() const {
    std::vector<std::string> out(m_pending.begin(), m_pending.end());
    m_pending.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n < 0) return out;
        out.emplace_back(buf, (size_t)n);
    }
}

bool LanTestSocket::wait_for(const std::string &prefix, const std::function<void()> &step, std::string *out,
                             std::vector<std::string> *before) const {
    const auto t0 = std::chrono::steady_clock::now();
    while (!lan_minute_passed(t0)) {
        // Runs before every drain, so a lobby pumped on this same thread gets its turn between
        // looks at the socket.
        if (step) step();
        std::vector<std::string> got = drain();
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].compare(0, prefix.size(), prefix) == 0) {
                if (out) *out = got[i];
                // Datagrams after the match are kept for the next drain. With A, B, C drained and
                // B matching, A goes to before, B to out and C to m_pending.
                m_pending.assign(got.begin() + (long)i + 1, got.end());
                return true;
            }
            if (before) before->push_back(got[i]);
        }
        pollfd p{m_fd, POLLIN, 0};
        poll(&p, 1, 2);
    }
    return false;
}

// m_thread is declared last, so run() starts only when the other members are ready.
LanTestProxy::LanTestProxy(int upstream_port)
    : m_listen_fd(bound_udp(0)), m_upstream_fd(bound_udp(0)), m_port(port_of(m_listen_fd)),
      m_upstream_port(upstream_port), m_thread([this] { run(); }) {}

LanTestProxy::~LanTestProxy() {
    m_stop = true;
    m_thread.join();
    close(m_listen_fd);
    close(m_upstream_fd);
}

void LanTestProxy::set_drop(std::function<bool(bool, const std::string &)> drop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_drop = std::move(drop);
}

std::vector<LanTestProxy::Seen> LanTestProxy::seen() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_seen;
}

void LanTestProxy::reopen_upstream() {
    // Only a request: the proxy's thread swaps the socket between two polls and then clears the
    // flag, so the descriptor never changes under a poll or receive in progress.
    m_reopen = true;
    const auto t0 = std::chrono::steady_clock::now();
    while (m_reopen && !lan_minute_passed(t0)) poll(nullptr, 0, 1);
}

void LanTestProxy::run() {
    char buf[65536];
    const sockaddr_in upstream = lan_loopback(m_upstream_port);
    while (!m_stop) {
        if (m_reopen) {
            close(m_upstream_fd);
            m_upstream_fd = bound_udp(0);
            m_reopen = false;
        }
        pollfd p[2] = {{m_listen_fd, POLLIN, 0}, {m_upstream_fd, POLLIN, 0}};
        // The 20 ms limit lets the loop notice m_stop and m_reopen even when no traffic comes.
        if (poll(p, 2, 20) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t len = recvfrom(p[side].fd, buf, sizeof buf, 0, (sockaddr *)&from, &n);
            if (len < 0) continue;
            const bool to_upstream = side == 0;
            const std::string text(buf, (size_t)len);
            bool drop = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Recorded before the drop decision, so seen() also lists the dropped datagrams.
                m_seen.push_back({to_upstream, text});
                // Called with m_lock held: a drop function that calls seen() or set_drop() on this
                // proxy would deadlock.
                if (m_drop) drop = m_drop(to_upstream, text);
                if (to_upstream) m_client = from, m_has_client = true;
            }
            if (drop) continue;
            if (to_upstream) sendto(m_upstream_fd, buf, (size_t)len, 0, (const sockaddr *)&upstream, sizeof upstream);
            else if (m_has_client) sendto(m_listen_fd, buf, (size_t)len, 0, (const sockaddr *)&m_client, sizeof m_client);
        }
    }
}

LanTestResponder::LanTestResponder(std::function<std::vector<std::string>(const std::string &)> answer)
    : m_fd(bound_udp(0)), m_port(port_of(m_fd)), m_answer(std::move(answer)), m_thread([this] { run(); }) {}

LanTestResponder::~LanTestResponder() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
}

void LanTestResponder::send(const std::string &text) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_has_client) sendto(m_fd, text.data(), text.size(), 0, (const sockaddr *)&m_client, sizeof m_client);
}

std::vector<std::string> LanTestResponder::seen() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_seen;
}

bool LanTestResponder::wait_for(const std::string &prefix, const std::function<void()> &step, std::string *out) {
    const auto t0 = std::chrono::steady_clock::now();
    // Starts past what is already recorded, before step() first runs, so an older datagram with
    // the same prefix does not satisfy the wait.
    size_t checked = seen().size();
    while (!lan_minute_passed(t0)) {
        if (step) step();
        const std::vector<std::string> all = seen();
        for (; checked < all.size(); ++checked) {
            if (all[checked].compare(0, prefix.size(), prefix) == 0) {
                if (out) *out = all[checked];
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void LanTestResponder::run() {
    char buf[65536];
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t len = recvfrom(m_fd, buf, sizeof buf, 0, (sockaddr *)&from, &n);
        if (len < 0) continue;
        const std::string text(buf, (size_t)len);
        // Called without the lock, so the answer function may use seen() or send(). A send() from
        // there still goes to the previous sender, since m_client is updated below.
        std::vector<std::string> replies = m_answer ? m_answer(text) : std::vector<std::string>{};
        // Held until the replies are out, so once seen() shows a datagram its replies have been
        // sent, and a send() from the test cannot fall between them.
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.push_back(text);
        m_client = from;
        m_has_client = true;
        for (const std::string &r : replies) sendto(m_fd, r.data(), r.size(), 0, (const sockaddr *)&from, sizeof from);
    }
}
