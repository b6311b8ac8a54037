/*
 * Plays the lobby server's end of a WebSocket by hand, in the same process as the client, so that
 * a test can send it arbitrary bytes. The client advances in psx_lobby_pump, which the waiting
 * loops therefore call. accept_client has to come first: it fills request_, from which
 * accept_value and good_response are built. Received bytes gather in pending_, and take_frame
 * removes whole frames from its front.
 */
#include "lobby_raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "psx_lobby.h"
#include "znet_ws.h"

namespace {

// Limits pump_until and each single fill; steady_clock keeps it independent of changes to the
// system time.
constexpr auto kBound = std::chrono::seconds(60);

// A short wait for the next event of either side, so that the pump runs often.
void settle(int fd) {
    pollfd p{fd, POLLIN, 0};
    // With a negative fd no descriptor is watched and this is a plain 2 ms sleep.
    poll(&p, fd >= 0 ? 1 : 0, 2);
}

}  // namespace

bool pump_until(const std::function<bool()> &cond) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    // Tested before the deadline, so a condition that already holds returns true without pumping.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        psx_lobby_pump();
        settle(-1);
    }
    return true;
}

RawLobbyServer::RawLobbyServer(int rcvbuf) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, because accepted sockets inherit it and TCP settles its window scale
    // during the handshake. 0 keeps the system's default.
    if (rcvbuf) setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    // The port stays 0, so the kernel picks a free one, which getsockname then reads back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, (sockaddr *)&a, sizeof a) == 0 && listen(listen_, 4) == 0 &&
        getsockname(listen_, (sockaddr *)&a, &len) == 0)
        port_ = ntohs(a.sin_port);
}

RawLobbyServer::~RawLobbyServer() {
    if (conn_ >= 0) close(conn_);
    if (listen_ >= 0) close(listen_);
}

std::string RawLobbyServer::url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/lobby"; }

bool RawLobbyServer::accept_client() {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    conn_ = accept(listen_, nullptr, nullptr);
    if (conn_ < 0) return false;
    while (pending_.find("\r\n\r\n") == std::string::npos)   // the worker sends it: no pumping
        if (!fill(false)) return false;
    // The 4 covers the blank line. Bytes behind it stay in pending_ as the start of the frames.
    const size_t end = pending_.find("\r\n\r\n") + 4;
    request_ = pending_.substr(0, end);
    pending_.erase(0, end);
    return true;
}

std::string RawLobbyServer::accept_value() const {
    const std::string tag = "Sec-WebSocket-Key: ";
    const size_t at = request_.find(tag);
    if (at == std::string::npos) return "";
    const std::string key = request_.substr(at + tag.size(), request_.find("\r\n", at) - at - tag.size());
    // 28 Base64 characters for the 20 bytes of a SHA-1 hash, and the terminator.
    char out[29];
    return znet_ws_accept_key(key.c_str(), out) == 0 ? out : "";
}

std::string RawLobbyServer::good_response() const {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept_value() + "\r\n\r\n";
}

void RawLobbyServer::send_bytes(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // The client reads only when pumped, so a blocking send could wait forever on a full
        // buffer; EAGAIN pumps instead. MSG_NOSIGNAL turns a closed connection into an error, not
        // a SIGPIPE.
        const ssize_t n = send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) done += (size_t)n;
        else if (n < 0 && errno != EAGAIN) return;
        else psx_lobby_pump();
    }
}

// More bytes from the client, pumping it meanwhile; false at its end or after a minute.
bool RawLobbyServer::fill(bool pump) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < end) {
        if (pump) psx_lobby_pump();
        pollfd p{conn_, POLLIN, 0};
        if (poll(&p, 1, 2) != 1) continue;
        char buf[65536];
        const ssize_t n = recv(conn_, buf, sizeof buf, 0);
        // An end of stream and an error both set eof_; running out of time does not.
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(buf, (size_t)n);
        return true;
    }
    return false;
}

RawFrame RawLobbyServer::take_frame() {
    RawFrame f;
    const std::string &b = pending_;
    // An incomplete frame returns f as constructed, with a negative opcode, and leaves pending_
    // untouched for the next try.
    if (b.size() < 2) return f;
    size_t header = 2, length = (uint8_t)b[1] & 0x7F;
    // 126 announces a two-byte length, high byte first: 01 00 is 256.
    if (length == 126) {
        if (b.size() < 4) return f;
        length = (size_t)(uint8_t)b[2] << 8 | (uint8_t)b[3], header = 4;
    }
    const bool masked = (uint8_t)b[1] & 0x80;
    if (masked) header += 4;
    if (b.size() < header + length) return f;
    f.opcode = (uint8_t)b[0] & 0x0F;
    f.fin = (uint8_t)b[0] & 0x80;
    f.payload = b.substr(header, length);
    // The key is the four bytes before the payload. Masking is an XOR, so the same call undoes it.
    if (masked)
        znet_ws_mask((uint8_t *)f.payload.data(), (const uint8_t *)f.payload.data(), length,
                     (const uint8_t *)b.data() + header - 4, 0);
    pending_.erase(0, header + length);
    return f;
}

RawFrame RawLobbyServer::read_frame() {
    for (;;) {
        RawFrame f = take_frame();
        // Buffered frames go first; an opcode below 0 means the stream ended or a minute passed
        // without bytes.
        if (f.opcode >= 0 || !fill()) return f;
    }
}

RawFrame RawLobbyServer::poll_frame() {
    for (;;) {
        RawFrame f = take_frame();
        if (f.opcode >= 0) return f;
        pollfd p{conn_, POLLIN, 0};
        // A timeout of 0 neither waits nor pumps, so this sees only what has already arrived.
        if (poll(&p, 1, 0) != 1) return f;
        char buf[65536];
        const ssize_t n = recv(conn_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return f;
        }
        pending_.append(buf, (size_t)n);
    }
}

bool RawLobbyServer::client_closed() {
    // Whatever arrives is kept in pending_, so frames can still be taken afterwards. A client that
    // merely falls silent gives false.
    while (fill()) {
    }
    return eof_;
}

// first is used as it stands, so the caller chooses the final bit, reserved bits and opcode.
std::string raw_frame(uint8_t first, const std::string &payload) {
    std::string out(1, (char)first);
    if (payload.size() <= 125) {
        out += (char)payload.size();
    } else if (payload.size() <= 65535) {
        out += (char)126;
        out += (char)(payload.size() >> 8);
        out += (char)(payload.size() & 0xFF);
    } else {
        out += (char)127;
        // Eight bytes, highest first: 65536 ends in 01 00 00.
        for (int i = 7; i >= 0; --i) out += (char)((uint64_t)payload.size() >> (8 * i));
    }
    return out + payload;
}
