// Cost of the debug server to the emulation thread.
//  - BM_PollNothingPending: debug_server_poll with the server running and nothing posted (goal
//    at most 5 ns, no allocation: "heap_bytes_delta" must stay 0).
//  - BM_InterpretedGuest/<mode>: a CPU-bound guest loop run through the interpreter in slices,
//    with one poll after each slice (as the per-VBlank step does), with the server stopped
//    (0), running idle (1) and serving 100 requests per second from a client thread (2).
//  - BM_IdleVersusStopped: the goal "idle within 1 % of stopped". Stopped and idle runs of the
//    same guest work alternate (the order swapped every round) and are timed by the emulation
//    thread's processor time: "idle_over_stopped_fastest" compares each mode's fastest run,
//    "idle_over_stopped_paired_median" is the median of each round's idle/stopped ratio. On a
//    loaded machine both still wander by a few per cent; the exact figure is the instruction
//    count, under callgrind (the inclusive cost of measured_run_idle over measured_run_stopped):
//      valgrind --tool=callgrind --callgrind-out-file=cg.out build/bin/debug_bench --benchmark_filter=IdleVersus
//      callgrind_annotate --inclusive=yes cg.out | grep measured_run
//    Stopped means no listener and no socket thread; the phase sampler, once a server start has
//    started it, stays for the process.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_debug_server.h"
#include "bench_guest_loop.h"
#include "debug_server.h"

namespace {

constexpr uint32_t kSliceIterations = 20000;   // about 160000 guest instructions per slice
constexpr int kSlicesPerRun = 50;

CPUState s_cpu;

void start_server() { bench_debug_server::start(); }

// Processor time of the calling thread: time spent waiting for a core on a loaded machine is
// left out.
double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// One request every 10 ms: connect, send, read until close.
void client_loop(int port, std::atomic<bool> *stop, std::atomic<uint64_t> *answered, std::atomic<bool> *done) {
    auto next = std::chrono::steady_clock::now();
    while (!*stop) {
        next += std::chrono::milliseconds(10);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        if (connect(fd, (sockaddr *)&a, sizeof a) == 0) {
            const char line[] = "{\"cmd\":\"nope\",\"id\":1}\n";
            if (send(fd, line, sizeof line - 1, MSG_NOSIGNAL) > 0) {
                char buf[256];
                ssize_t got = 0, n;
                while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got += n;
                if (got > 0) (*answered)++;
            }
        }
        close(fd);
        std::this_thread::sleep_until(next);
    }
    *done = true;
}

void BM_PollNothingPending(benchmark::State &state) {
    start_server();
    size_t heap0 = mallinfo2().uordblks;
    for (auto _ : state) debug_server_poll();
    size_t heap1 = mallinfo2().uordblks;
    state.counters["heap_bytes_delta"] = (double)heap1 - (double)heap0;
    debug_server_shutdown();
}
BENCHMARK(BM_PollNothingPending);

void BM_InterpretedGuest(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    const int mode = (int)state.range(0);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> answered{0};
    std::atomic<bool> client_done{false};
    std::thread client;
    if (mode >= 1) start_server();
    if (mode == 2) {
        uint32_t port = 0;
        debug_server_get_status(nullptr, &port, nullptr);
        client = std::thread(client_loop, (int)port, &stop, &answered, &client_done);
    }
    uint64_t insns = 0;
    for (auto _ : state) {
        for (int slice = 0; slice < kSlicesPerRun; slice++) {
            insns += bench_guest_loop::run(&s_cpu, kSliceIterations);
            debug_server_poll();
        }
    }
    stop = true;
    if (client.joinable()) {
        // The client may be inside its last request: keep serving until it has finished.
        while (!client_done) {
            debug_server_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        client.join();
    }
    debug_server_shutdown();
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    if (mode == 2) state.counters["requests_answered"] = (double)answered.load();
}
BENCHMARK(BM_InterpretedGuest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The timed runs of BM_IdleVersusStopped, one function per mode so that an instruction-counting
// profiler reports each mode's cost apart (both run the same guest instructions).
uint64_t guest_slices(int slices) {
    uint64_t guest = 0;
    for (int slice = 0; slice < slices; slice++) {
        guest += bench_guest_loop::run(&s_cpu, kSliceIterations);
        debug_server_poll();
    }
    return guest;
}
// Each records its mode, so that the compiler cannot fold the two into one.
volatile int s_measured_mode;
__attribute__((noinline)) uint64_t measured_run_stopped(int slices) {
    s_measured_mode = 0;
    return guest_slices(slices);
}
__attribute__((noinline)) uint64_t measured_run_idle(int slices) {
    s_measured_mode = 1;
    return guest_slices(slices);
}

void BM_IdleVersusStopped(benchmark::State &state) {
    constexpr int kRounds = 15, kSlices = 10;
    bench_guest_loop::boot(&s_cpu);
    double best_ns[2] = {1e300, 1e300};
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; round++) {
            double round_ns[2] = {0, 0};
            for (int k = 0; k < 2; k++) {
                const int idle = (round & 1) ? 1 - k : k;
                if (idle) start_server();
                bench_guest_loop::run(&s_cpu, kSliceIterations);   // warm again after the start or stop
                const double t0 = thread_cpu_ns();
                const uint64_t guest = idle ? measured_run_idle(kSlices) : measured_run_stopped(kSlices);
                round_ns[idle] = (thread_cpu_ns() - t0) / (double)guest;
                if (idle) debug_server_shutdown();
                best_ns[idle] = std::min(best_ns[idle], round_ns[idle]);
            }
            ratios.push_back(round_ns[1] / round_ns[0]);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["stopped_ns_per_guest_insn"] = best_ns[0];
    state.counters["idle_ns_per_guest_insn"] = best_ns[1];
    state.counters["idle_over_stopped_fastest"] = best_ns[1] / best_ns[0];
    state.counters["idle_over_stopped_paired_median"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_IdleVersusStopped)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
