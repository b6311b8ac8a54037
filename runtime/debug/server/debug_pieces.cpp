#include "debug_pieces.h"

#include <cstdarg>
#include <cstdio>

#include "debug_server_reply.h"

namespace {

// Room kept below the reply's limit for the last element and the tail.
constexpr uint64_t kTailRoom = 128u << 10;

void send_piece(const char *prefix, const char *fmt, va_list ap) {
    char local[4096];
    va_list again;
    va_copy(again, ap);
    const size_t skip = snprintf(local, sizeof local, "%s", prefix);
    const int n = vsnprintf(local + skip, sizeof local - skip, fmt, ap);
    if (n >= 0 && (size_t)n < sizeof local - skip) debug_server_send_line(local);
    else {
        char big[65536];
        snprintf(big, sizeof big, "%s", prefix);
        vsnprintf(big + skip, sizeof big - skip, fmt, again);
        debug_server_send_line(big);
    }
    va_end(again);
}

}  // namespace

void DebugPieces::head(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    send_piece("", fmt, ap);
    va_end(ap);
}

bool DebugPieces::room(void) const {
    uint64_t used = 0;
    debug_server_reply_data(&used);
    return used + kTailRoom < DEBUG_REPLY_MAX_CAPACITY;
}

void DebugPieces::element(const char *fmt, ...) {
    if (emitted_ && comma_piece_) debug_server_send_line(",");
    va_list ap;
    va_start(ap, fmt);
    send_piece(emitted_ && !comma_piece_ ? "," : "", fmt, ap);
    va_end(ap);
    emitted_++;
}

void DebugPieces::tail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    send_piece("", fmt, ap);
    va_end(ap);
}
