// How the socket thread sends a reply: blocking sends of at most one piece each, every send
// limited by a time-out, the whole reply by a time limit; what does not go out is abandoned.
#pragma once
#include <cstdint>

struct DebugSendLimits {
    uint64_t piece;       // bytes per send call at most
    int timeout_ms;       // one send blocks at most this long
    uint64_t limit_ms;    // no new send once this long has passed since the first
};

// The server's limits: 1 MiB pieces, 2 s per send, 15 s per reply.
constexpr DebugSendLimits DEBUG_SEND_LIMITS = {1u << 20, 2000, 15000};

struct DebugSendResult {
    uint64_t sent;        // bytes the peer took
    uint64_t calls;       // send calls made
    uint64_t largest;     // largest size asked of one call
    uint64_t elapsed_ms;
};

// Sends data on fd (left in blocking mode with the send time-out set); also adds the elapsed time
// to the server's send-stall total.
DebugSendResult debug_server_send_all(int fd, const char *data, uint64_t len, const DebugSendLimits &limits);
