// coturn's turnserver for the netplay tests: STUN and TURN (long-term credentials: the fixed user
// below, or with an auth secret the time-limited users "expiry:name" whose password is the base64
// HMAC-SHA1 of that name under the secret) on one address and a free UDP port, without TLS,
// DTLS or its CLI, its files in a folder of its own.
// It runs under `timeout` in a process group of its own, so that it ends by itself should the
// test die, and the destructor kills the group by its pid and waits for it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class ZNetTestTurnServer {
public:
    static constexpr const char *kUser = "znet";
    static constexpr const char *kPassword = "znet-secret";

    // prefix runs the server elsewhere (e.g. "ip netns exec NAME"); ready answers whether a
    // STUN binding request to address:port is answered there; a non-empty auth_secret runs it
    // with --use-auth-secret instead of the fixed user.
    ZNetTestTurnServer(const std::string &address, const std::vector<std::string> &prefix = {},
                       bool (*ready)(const std::string &address, uint16_t port, void *user) = nullptr,
                       void *ready_user = nullptr, const std::string &auth_secret = "");
    ~ZNetTestTurnServer();
    ZNetTestTurnServer(const ZNetTestTurnServer &) = delete;
    ZNetTestTurnServer &operator=(const ZNetTestTurnServer &) = delete;

    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    void stop();
    std::string folder_, why_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Sends STUN binding requests to address:port until one is answered or timeout_ms pass.
bool znet_test_stun_answers(const std::string &address, uint16_t port, int timeout_ms);
// True while a process of that pid exists.
bool znet_test_process_alive(pid_t pid);
