// ICE datagrams, side by side with their references in one run:
//   - 1200-byte datagrams through the fake back end's thread into the agent's queue and out by
//     znet_ice_agent_recv, with their heap allocations per datagram (none expected), beside the
//     same bytes copied as often (into a wire slot, into a queue slot, out) under a mutex each
//     (x_locked_copy: goal <= 3; x_locked_copy_cpu: the same in processor time of the process);
//   - the libnice loopback pair's throughput with 1200-byte datagrams beside two plain UDP sockets
//     on 127.0.0.1 (x_plain_udp: goal >= 0.1).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "psx_bench.h"
#include "znet_ice_agent.h"
#include "znet_ice_fake.h"

namespace {

constexpr size_t kSize = 1200;
constexpr int kFakeBurst = 128;   // within the agent's 256 slots
constexpr int kNiceBurst = 25;    // within the sockets' buffers

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double now_ns(void) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of every thread of the process, the fake's own included.
double cpu_ns(void) {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

struct Pair {
    ZNetIceAgent *a = nullptr, *b = nullptr;
    std::vector<std::pair<ZNetIceAgent *, ZNetIceSignal>> queued;
    static void emit(const ZNetIceSignal *s, void *user) {
        Pair *p = *(Pair **)user;
        ZNetIceSignal in = *s;
        in.kind = in.kind == 1 ? 2 : in.kind == 3 ? 4 : in.kind;
        p->queued.push_back({user == &p->self_a ? p->b : p->a, in});
    }
    Pair *self_a = this, *self_b = this;
    bool connect(ZNetIceConfig ca, ZNetIceConfig cb, int limit_ms) {
        a = znet_ice_agent_create(&ca, emit, &self_a);
        b = znet_ice_agent_create(&cb, emit, &self_b);
        if (!a || !b || znet_ice_agent_start_gathering(b) || znet_ice_agent_start_gathering(a)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            znet_ice_agent_poll(a);
            znet_ice_agent_poll(b);
            auto q = std::move(queued);
            queued.clear();
            for (auto &item : q) znet_ice_agent_push_signal(item.first, &item.second);
            if (znet_ice_agent_state(a) == 4 && znet_ice_agent_state(b) == 4) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    ~Pair() {
        znet_ice_agent_destroy(a);
        znet_ice_agent_destroy(b);
    }
    // One burst from a to b; false when it did not all arrive in time.
    bool burst(int count, const uint8_t *data) {
        for (int i = 0; i < count; i++)
            if (znet_ice_agent_send(a, data, kSize) != (int)kSize) return false;
        static uint8_t out[2048];
        size_t n;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int got = 0; got < count;) {
            if (znet_ice_agent_recv(b, out, sizeof out, &n) == 0) {
                got++;
            } else if (std::chrono::steady_clock::now() > end) {
                return false;
            } else {
                std::this_thread::yield();
            }
        }
        return true;
    }
};

// The same bytes as often as the fake path copies them, each copy under a mutex.
struct LockedCopy {
    std::mutex wire_m, queue_m;
    std::vector<uint8_t> wire = std::vector<uint8_t>(kFakeBurst * 2048), queue = std::vector<uint8_t>(kFakeBurst * 2048);
    uint8_t out[2048];
    void burst(const uint8_t *data) {
        for (int i = 0; i < kFakeBurst; i++) {
            std::lock_guard<std::mutex> g(wire_m);
            memcpy(&wire[i * 2048], data, kSize);
        }
        for (int i = 0; i < kFakeBurst; i++) {
            std::lock_guard<std::mutex> g(queue_m);
            std::lock_guard<std::mutex> g2(wire_m);
            memcpy(&queue[i * 2048], &wire[i * 2048], kSize);
        }
        for (int i = 0; i < kFakeBurst; i++) {
            std::lock_guard<std::mutex> g(queue_m);
            memcpy(out, &queue[i * 2048], kSize);
        }
        benchmark::DoNotOptimize(out);
    }
};

void BM_IceFakePathBesideLockedCopy(benchmark::State &state) {
    ZNetIceFake net;
    Pair pair;
    ZNetIceConfig ca{}, cb{};
    ca.gather_first = 1;
    if (!pair.connect(ca, cb, 2000)) {
        state.SkipWithError("the fake pair did not connect");
        return;
    }
    static LockedCopy copy;
    uint8_t data[kSize];
    memset(data, 0x5A, sizeof data);
    double fake_ns = 0, copy_ns = 0, fake_cpu_ns = 0, copy_cpu_ns = 0, datagrams = 0;
    uint64_t fake_allocs = 0;
    for (auto _ : state) {
        const uint64_t before = allocations();
        double t = now_ns(), c = cpu_ns();
        if (!pair.burst(kFakeBurst, data)) {
            state.SkipWithError("datagrams were lost on the fake path");
            return;
        }
        fake_ns += now_ns() - t;
        fake_cpu_ns += cpu_ns() - c;
        fake_allocs += allocations() - before;
        t = now_ns();
        c = cpu_ns();
        copy.burst(data);
        copy_ns += now_ns() - t;
        copy_cpu_ns += cpu_ns() - c;
        datagrams += kFakeBurst;
    }
    state.counters["fake_ns_per_datagram"] = fake_ns / datagrams;
    state.counters["copy_ns_per_datagram"] = copy_ns / datagrams;
    state.counters["x_locked_copy"] = copy_ns > 0 ? fake_ns / copy_ns : 0;
    // The same in processor time: on a busy machine the wall time also holds the waits of both
    // threads for a processor, which the single-threaded copy never has.
    state.counters["x_locked_copy_cpu"] = copy_cpu_ns > 0 ? fake_cpu_ns / copy_cpu_ns : 0;
    state.counters["allocs_per_datagram"] = (double)fake_allocs / datagrams;
}

// Bursts between two plain UDP sockets on 127.0.0.1; nanoseconds for the burst, or -1.
double plain_udp_burst(int tx, int rx, const sockaddr_in &to, const uint8_t *data) {
    const double t = now_ns();
    for (int i = 0; i < kNiceBurst; i++)
        if (sendto(tx, data, kSize, 0, (const sockaddr *)&to, sizeof to) != (ssize_t)kSize) return -1;
    uint8_t out[2048];
    for (int got = 0; got < kNiceBurst; got++) {
        pollfd p{rx, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0 || recv(rx, out, sizeof out, 0) != (ssize_t)kSize) return -1;
    }
    return now_ns() - t;
}

void BM_IceNicePairBesidePlainUdp(benchmark::State &state) {
    Pair pair;
    ZNetIceConfig ca{}, cb{};
    ca.stun_host = cb.stun_host = "";
    ca.bind_address = cb.bind_address = "127.0.0.1";
    ca.gather_first = 1;
    if (!pair.connect(ca, cb, 10000)) {
        state.SkipWithError("the libnice pair did not connect on 127.0.0.1");
        return;
    }
    const int tx = socket(AF_INET, SOCK_DGRAM, 0), rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof to;
    bind(rx, (const sockaddr *)&to, sizeof to);
    getsockname(rx, (sockaddr *)&to, &len);
    uint8_t data[kSize];
    memset(data, 0xA5, sizeof data);
    double nice_ns = 0, udp_ns = 0, datagrams = 0;
    for (auto _ : state) {
        double t = now_ns();
        if (!pair.burst(kNiceBurst, data)) {
            state.SkipWithError("datagrams were lost on the libnice pair");
            break;
        }
        nice_ns += now_ns() - t;
        const double u = plain_udp_burst(tx, rx, to, data);
        if (u < 0) {
            state.SkipWithError("datagrams were lost between the plain sockets");
            break;
        }
        udp_ns += u;
        datagrams += kNiceBurst;
    }
    close(tx);
    close(rx);
    if (datagrams == 0) return;
    state.counters["nice_MB_per_s"] = datagrams * kSize / nice_ns * 1000;
    state.counters["udp_MB_per_s"] = datagrams * kSize / udp_ns * 1000;
    state.counters["x_plain_udp"] = nice_ns > 0 ? udp_ns / nice_ns : 0;
}

}  // namespace

BENCHMARK(BM_IceFakePathBesideLockedCopy);
BENCHMARK(BM_IceNicePairBesidePlainUdp);
