// Netplay sessions on 127.0.0.1, all in this process: every tick each seat pumps and admits (two
// seats over a learned peer, eight with the host on a LAN hub), in batches of ticks timed in
// turns with bare znet_os_sendto + znet_os_recvfrom pairs of the sessions' mean datagram size.
// Counters per tick: datagrams sent and received, heap allocations (none expected), and the
// longest datagram (at most 1200); CPU time per datagram sent or received beside the CPU time of
// one bare pair (x_bare: the goal is at most 2).
#include <time.h>

#include <memory>
#include <vector>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "bench_udp_count.h"
#include "psx_bench.h"
#include "znet_session_harness.h"

namespace {

constexpr int kBatchTicks = 64;

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

struct Match {
    std::vector<std::unique_ptr<ZNetTestSeat>> seats;

    bool start(int n) {
        for (int i = 0; i < n; i++) {
            seats.emplace_back(new ZNetTestSeat);
            seats.back()->keep = false;
            if (!seats.back()->create((uint8_t)n, (uint8_t)i, 2)) return false;
        }
        if (n == 2) {
            if (znet_session_start_lan(seats[1]->session, "127.0.0.1:0", "") != 0) return false;
            const std::string peer = znet_test_endpoint(znet_session_lan_port(seats[1]->session));
            if (znet_session_start_lan(seats[0]->session, "127.0.0.1:0", peer.c_str()) != 0) return false;
        } else {
            if (znet_session_start_lan_hub(seats[0]->session, "127.0.0.1:0") != 0) return false;
            const std::string hub = znet_test_endpoint(znet_session_lan_port(seats[0]->session));
            for (int i = 1; i < n; i++)
                if (znet_session_start_lan(seats[i]->session, "127.0.0.1:0", hub.c_str()) != 0) return false;
        }
        for (int round = 0; round < 100000; round++) {
            tick();
            bool all = true;
            for (auto &s : seats) all = all && s->published >= 200;
            if (all) return true;
        }
        return false;
    }

    void tick() {
        for (auto &s : seats) s->step();
    }
};

// Bare pairs of datagrams of one size between two sockets.
struct BarePair {
    ZNetTestUdp a, b;
    sockaddr_in to{};
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM] = {};
    BarePair() { znet_os_resolve_sockaddr("127.0.0.1", b.port, &to); }
    void one(int size) {
        znet_os_sendto(a.sock, buf, size, &to);
        znet_os_recvfrom(b.sock, buf, sizeof buf, nullptr, nullptr);
    }
};

void BM_SessionTicks(benchmark::State &state) {
    const int seats = (int)state.range(0);
    Match match;
    if (!match.start(seats)) {
        state.SkipWithError("the sessions did not link");
        return;
    }
    BarePair bare;
    double session_ns = 0, bare_ns = 0;
    uint64_t datagrams = 0, bare_pairs = 0, ticks = 0, allocs = 0;
    for (auto _ : state) {
        const BenchUdpCounts before = bench_udp_counts();
        const uint64_t alloc_before = allocations();
        double t0 = cpu_ns();
        for (int i = 0; i < kBatchTicks; i++) match.tick();
        session_ns += cpu_ns() - t0;
        allocs += allocations() - alloc_before;
        const BenchUdpCounts after = bench_udp_counts();
        const uint64_t n = (after.sent - before.sent) + (after.received - before.received);
        datagrams += n;
        ticks += kBatchTicks;
        const uint64_t sent = after.sent - before.sent;
        const int size = sent ? (int)((after.sent_bytes - before.sent_bytes) / sent) : 32;
        t0 = cpu_ns();
        for (uint64_t i = 0; i < sent; i++) bare.one(size);
        bare_ns += cpu_ns() - t0;
        bare_pairs += sent;
    }
    const double per_datagram = datagrams ? session_ns / (double)datagrams : 0;
    const double per_pair = bare_pairs ? bare_ns / (double)bare_pairs : 0;
    state.counters["datagrams_per_tick"] = (double)datagrams / (double)ticks;
    state.counters["allocs_per_tick"] = (double)allocs / (double)ticks;
    state.counters["longest_datagram"] = (double)bench_udp_counts().longest;
    state.counters["cpu_ns_per_datagram"] = per_datagram;
    state.counters["bare_pair_cpu_ns"] = per_pair;
    state.counters["x_bare"] = per_pair > 0 ? per_datagram / per_pair : 0;
}

}  // namespace

BENCHMARK(BM_SessionTicks)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
