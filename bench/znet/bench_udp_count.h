// Datagrams sent and received through sendto and recvfrom by statically linked code, for a
// program linked with bench_udp_count.cpp and -Wl,--wrap=sendto,--wrap=recvfrom.
#pragma once
#include <cstdint>

struct BenchUdpCounts {
    uint64_t sent, sent_bytes, received, longest;
};

BenchUdpCounts bench_udp_counts(void);
