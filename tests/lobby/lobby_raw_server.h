// A lobby server of the test's own on 127.0.0.1 that answers the client's upgrade and sends the
// bytes the test scripts, in the test's thread: every wait pumps the client and is bounded by a
// minute.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RawFrame {
    int opcode = -1;   // -1: none came
    bool fin = false;
    std::string payload;   // unmasked
};

class RawLobbyServer {
public:
    // rcvbuf: the accepted socket's receive buffer (0: the system's).
    explicit RawLobbyServer(int rcvbuf = 0);
    ~RawLobbyServer();
    RawLobbyServer(const RawLobbyServer &) = delete;
    RawLobbyServer &operator=(const RawLobbyServer &) = delete;

    std::string url() const;
    // Accepts the client and reads its upgrade request without pumping; false when none came.
    bool accept_client();
    const std::string &request() const { return request_; }
    // The accept value of the key the request sent.
    std::string accept_value() const;
    // "HTTP/1.1 101 ..." with the right accept value.
    std::string good_response() const;
    void send_bytes(const std::string &bytes);
    // Reads the client's next frame, pumping the client meanwhile.
    RawFrame read_frame();
    // The client's next frame when it has come whole already, without pumping or waiting.
    RawFrame poll_frame();
    // Reads on until the client ends its stream (pumping meanwhile): whether it did.
    bool client_closed();

private:
    bool fill(bool pump = true);
    // The frame at the front of what came: its opcode -1 while it is not whole.
    RawFrame take_frame();
    int listen_ = -1, conn_ = -1, port_ = 0;
    bool eof_ = false;
    std::string request_, pending_;
};

// An unmasked server frame.
std::string raw_frame(uint8_t first, const std::string &payload);
// Pumps the client until cond holds (at most a minute): whether it did.
bool pump_until(const std::function<bool()> &cond);
