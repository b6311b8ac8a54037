// The lobby client's receiving side over a socket pair: any bytes as the server's stream, after
// the upgrade or (first byte odd) from the upgrade answer on, in pieces of the size the second
// byte gives. Checked on the way: the receive buffer never overflows, a skipped frame stays within
// the 63-bit lengths, and what the client writes back is whole frames, masked.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lobby_client_internal.h"
#include "psx_lobby.h"

namespace {

// The accept value the answers of the seeds carry.
const char kAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// The client's frames must each be whole and masked: walks them, aborting otherwise.
void check_written(std::string &out, bool ended) {
    size_t at = 0;
    while (out.size() - at >= 2) {
        const uint8_t b1 = (uint8_t)out[at + 1];
        if (!(b1 & 0x80) || !((uint8_t)out[at] & 0x80)) std::abort();
        size_t header = 6, length = b1 & 0x7F;
        if (length == 127) std::abort();
        if (length == 126) {
            if (out.size() - at < 4) break;
            length = (size_t)(uint8_t)out[at + 2] << 8 | (uint8_t)out[at + 3];
            header = 8;
        }
        if (out.size() - at < header + length) break;
        at += header + length;
    }
    out.erase(0, at);
    if (ended && !out.empty()) std::abort();
}

void drain(int fd, std::string &out) {
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, (size_t)n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const bool handshake = data[0] & 1;
    const size_t piece = 1 + data[1] * 97u;
    data += 2, size -= 2;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 0;
    psx_lobby_disconnect();
    lc_rec().socket = sv[0];
    lc_rec().connected = 1;
    lc_rec().upgraded = !handshake;
    std::memcpy(lc_rec().accept, kAccept, sizeof kAccept);
    std::string written;
    for (size_t at = 0; at < size && psx_lobby_connected();) {
        const size_t n = size - at < piece ? size - at : piece;
        const ssize_t sent = send(sv[1], data + at, n, MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += (size_t)sent;
        psx_lobby_pump();
        if (lc_rec().receive_len > LC_RECEIVE_SIZE || lc_rec().skip >> 63) std::abort();
        drain(sv[1], written);
        check_written(written, false);
    }
    psx_lobby_disconnect();
    drain(sv[1], written);
    check_written(written, true);
    close(sv[1]);
    return 0;
}
