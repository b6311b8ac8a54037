// An 8 MiB state blob between two netplay sessions on 127.0.0.1, at 0 % and 5 % loss (the link
// simulator on the receiving side), on the test clock so that the rate is the protocol's own
// (window, burst and 3 ms acknowledgements) and the CPU time is the work alone; beside it, a
// plain blast of the same bytes in 1150-byte datagrams between two UDP sockets, no acks.
// Counters: session MiB/s (session time), datagrams sent, CPU ms per MiB of the transfer and of
// the blast and their ratio (x_blast: the goal is at most 2.5 at 0 %), heap allocations during
// the transfer (the two blob buffers expected).
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "bench_udp_count.h"
#include "psx_bench.h"
#include "znet_fake_clock.h"
#include "znet_session_harness.h"

namespace {

constexpr uint32_t kBlob = 8388608;
constexpr int kBlastDatagram = 1150;
constexpr int kBlastBatch = 64;

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

// The blast: every byte once, in batches the receiver drains as they come.
double blast_cpu_ns(void) {
    ZNetTestUdp a, b;
    znet_os_setsockopt_recvbuf(b.sock, 4 << 20);
    sockaddr_in to{};
    znet_os_resolve_sockaddr("127.0.0.1", b.port, &to);
    static uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    const int datagrams = (int)((kBlob + kBlastDatagram - 1) / kBlastDatagram);
    const double t0 = cpu_ns();
    for (int sent = 0; sent < datagrams;) {
        const int batch = datagrams - sent < kBlastBatch ? datagrams - sent : kBlastBatch;
        for (int i = 0; i < batch; i++) znet_os_sendto(a.sock, buf, kBlastDatagram, &to);
        sent += batch;
        while (znet_os_recvfrom(b.sock, buf, sizeof buf, nullptr, nullptr) > 0) {
        }
    }
    return cpu_ns() - t0;
}

void BM_StateTransfer(benchmark::State &state) {
    const int loss = (int)state.range(0);
    std::vector<uint8_t> blob(kBlob);
    for (uint32_t i = 0; i < kBlob; i++) blob[i] = (uint8_t)(i * 2654435761u >> 24);
    double xfer_ns = 0, blast_ns = 0, session_ms = 0;
    uint64_t sent = 0, allocs = 0, runs = 0;
    for (auto _ : state) {
        ZNetFakeClock clock;
        if (loss) {
            setenv("ZNET_SIM_LOSS_PCT", std::to_string(loss).c_str(), 1);
            setenv("ZNET_SIM_SEED", "7", 1);
        }
        ZNetTestSeat host, guest;
        host.keep = guest.keep = false;
        if (!host.create(2, 0, 2) || !guest.create(2, 1, 2) ||
            znet_session_start_lan(guest.session, "127.0.0.1:0", "") != 0 ||
            znet_session_start_lan(host.session, "127.0.0.1:0",
                                   znet_test_endpoint(znet_session_lan_port(guest.session)).c_str()) != 0) {
            state.SkipWithError("the sessions did not start");
            return;
        }
        for (int i = 0; i < 1000 && !znet_session_is_running(guest.session); i++) {
            znet_session_pump(host.session);
            znet_session_pump(guest.session);
            clock.advance_ms(1);
        }
        unsetenv("ZNET_SIM_LOSS_PCT");
        unsetenv("ZNET_SIM_SEED");
        if (!znet_session_is_running(guest.session)) {
            state.SkipWithError("the sessions did not link");
            return;
        }
        const BenchUdpCounts before = bench_udp_counts();
        const uint64_t alloc_before = allocations();
        const uint64_t start_ms = clock.now_ns / 1000000;
        const double t0 = cpu_ns();
        if (znet_session_state_begin(host.session, 2, 0, blob.data(), kBlob) != 0) {
            state.SkipWithError("the transfer was refused");
            return;
        }
        bool done = false;
        for (int i = 0; i < 600000 && !done; i++) {
            znet_session_pump(host.session);
            znet_session_pump(guest.session);
            done = znet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr) == 1;
            clock.advance_ms(1);
        }
        xfer_ns += cpu_ns() - t0;
        session_ms += (double)(clock.now_ns / 1000000 - start_ms);
        allocs += allocations() - alloc_before;
        sent += bench_udp_counts().sent - before.sent;
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        if (!done || !znet_session_state_take_ready(guest.session, nullptr, nullptr, &data, &size) || size != kBlob ||
            memcmp(data, blob.data(), kBlob) != 0) {
            state.SkipWithError("the blob did not arrive intact");
            return;
        }
        blast_ns += blast_cpu_ns();
        runs++;
    }
    const double mib = (double)kBlob / 1048576.0 * (double)runs;
    state.counters["session_mib_per_s"] = session_ms > 0 ? mib / (session_ms / 1000.0) : 0;
    state.counters["datagrams_sent"] = (double)sent / (double)runs;
    state.counters["cpu_ms_per_mib"] = xfer_ns / 1e6 / mib;
    state.counters["blast_cpu_ms_per_mib"] = blast_ns / 1e6 / mib;
    state.counters["x_blast"] = blast_ns > 0 ? xfer_ns / blast_ns : 0;
    state.counters["allocs"] = (double)allocs / (double)runs;
}

}  // namespace

BENCHMARK(BM_StateTransfer)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(2);
