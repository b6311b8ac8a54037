// Counts the sendto and recvfrom calls of statically linked code (linked with
// -Wl,--wrap=sendto,--wrap=recvfrom): datagrams sent and received, their bytes and the longest.
#include "bench_udp_count.h"

#include <sys/socket.h>

#include <atomic>

namespace {
std::atomic<uint64_t> s_sent{0}, s_sent_bytes{0}, s_received{0}, s_longest{0};
}  // namespace

extern "C" {
ssize_t __real_sendto(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to, socklen_t tolen);
ssize_t __real_recvfrom(int fd, void *buf, size_t len, int flags, struct sockaddr *from, socklen_t *fromlen);

ssize_t __wrap_sendto(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to, socklen_t tolen) {
    const ssize_t n = __real_sendto(fd, buf, len, flags, to, tolen);
    // A failed call returns -1 and is not counted, which also keeps the cast below from turning -1
    // into a huge byte count. An empty datagram counts as one of 0 bytes.
    if (n >= 0) {
        s_sent.fetch_add(1, std::memory_order_relaxed);
        s_sent_bytes.fetch_add((uint64_t)n, std::memory_order_relaxed);
        // A failed exchange reloads longest, so the loop ends once another thread has stored a
        // larger value: with n = 1200 and 1300 just stored, 1200 > 1300 is false.
        uint64_t longest = s_longest.load(std::memory_order_relaxed);
        while ((uint64_t)n > longest && !s_longest.compare_exchange_weak(longest, (uint64_t)n)) {
        }
    }
    return n;
}

ssize_t __wrap_recvfrom(int fd, void *buf, size_t len, int flags, struct sockaddr *from, socklen_t *fromlen) {
    const ssize_t n = __real_recvfrom(fd, buf, len, flags, from, fromlen);
    if (n >= 0) s_received.fetch_add(1, std::memory_order_relaxed);
    return n;
}
}

BenchUdpCounts bench_udp_counts(void) {
    // These are four separate loads, not one snapshot: while other threads send, sent may include
    // a datagram whose bytes are not yet added.
    return {s_sent.load(), s_sent_bytes.load(), s_received.load(), s_longest.load()};
}
