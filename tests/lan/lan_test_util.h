// What the LAN lobby's tests share: a state folder of the test's own for the room file, the
// lobby's millisecond clock driven by the test, raw UDP sockets on 127.0.0.1 that play a peer by
// hand, and a UDP proxy on 127.0.0.1 that carries, records and drops chosen datagrams. Every
// wait is bounded by a minute; nothing sleeps for a fixed time to let something happen.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "psx_test_tempdir.h"

// PSX_STATE_DIR points into a temporary folder for the object's life; the lobby's state, its
// clock and the beacon's destination are reset on both ends.
class LanTestRoom {
public:
    LanTestRoom();
    ~LanTestRoom();
    LanTestRoom(const LanTestRoom &) = delete;
    LanTestRoom &operator=(const LanTestRoom &) = delete;
    const PsxTempDir &dir() const { return m_dir; }
    // The lobby's clock in milliseconds, moved only by the test.
    static void advance_ms(uint64_t ms);
    static uint64_t now_ms();

private:
    PsxTempDir m_dir;
    std::string m_old_state_dir;
    bool m_had_state_dir;
};

// 127.0.0.1:port.
sockaddr_in lan_loopback(int port);
// A port no socket of this machine holds right now.
int lan_free_port();
// The bound of every wait: a minute since t0.
bool lan_minute_passed(std::chrono::steady_clock::time_point t0);

// A non-blocking UDP socket bound to 127.0.0.1 on a port of the system's choice.
class LanTestSocket {
public:
    LanTestSocket();
    ~LanTestSocket();
    LanTestSocket(const LanTestSocket &) = delete;
    LanTestSocket &operator=(const LanTestSocket &) = delete;
    int port() const { return m_port; }
    void send(int to_port, const std::string &text) const;
    // Every datagram waiting now, those a wait_for left behind first (never waits).
    std::vector<std::string> drain() const;
    // Runs step() and drains until a datagram beginning with prefix comes (at most a minute);
    // the datagrams drained before it go into *before when given.
    bool wait_for(const std::string &prefix, const std::function<void()> &step, std::string *out,
                  std::vector<std::string> *before = nullptr) const;

private:
    int m_fd;
    int m_port;
    mutable std::deque<std::string> m_pending;
};

// Listens on a port of its own and carries every datagram to the upstream port and the answers
// back to the last client; each one is recorded, and drop() decides which are not carried.
class LanTestProxy {
public:
    struct Seen {
        bool to_upstream;
        std::string text;
    };
    explicit LanTestProxy(int upstream_port);
    ~LanTestProxy();
    LanTestProxy(const LanTestProxy &) = delete;
    LanTestProxy &operator=(const LanTestProxy &) = delete;
    int port() const { return m_port; }
    // Called on the proxy's thread for each datagram: true drops it.
    void set_drop(std::function<bool(bool to_upstream, const std::string &text)> drop);
    std::vector<Seen> seen();
    // Carries on from a new socket of its own, as a guest whose socket reopened: the upstream sees
    // another port from the next datagram on. Returns once the old socket is closed.
    void reopen_upstream();

private:
    void run();
    int m_listen_fd, m_upstream_fd, m_port, m_upstream_port;
    std::atomic<bool> m_reopen{false};
    sockaddr_in m_client{};
    bool m_has_client = false;
    std::mutex m_lock;
    std::function<bool(bool, const std::string &)> m_drop;
    std::vector<Seen> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A peer on a thread of its own for the guest's blocking join: answers each datagram with what
// answer() returns (on the responder's thread), records them, and sends for the test.
class LanTestResponder {
public:
    explicit LanTestResponder(std::function<std::vector<std::string>(const std::string &text)> answer);
    ~LanTestResponder();
    LanTestResponder(const LanTestResponder &) = delete;
    LanTestResponder &operator=(const LanTestResponder &) = delete;
    int port() const { return m_port; }
    // To the last sender.
    void send(const std::string &text);
    std::vector<std::string> seen();
    // Waits (at most a minute) until a datagram beginning with prefix comes after the call,
    // running step().
    bool wait_for(const std::string &prefix, const std::function<void()> &step, std::string *out = nullptr);

private:
    void run();
    int m_fd, m_port;
    sockaddr_in m_client{};
    bool m_has_client = false;
    std::mutex m_lock;
    std::function<std::vector<std::string>(const std::string &)> m_answer;
    std::vector<std::string> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
