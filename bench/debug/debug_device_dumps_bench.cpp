// Cost of the device and SIO dumps and of the SIO and card status rows.
//  - BM_DumpOverReadyFormat/<0 devtrace_dump of 1048576 events, 1 sio_trace of 65536 bytes>: the
//    command end to end (its reply, as the server sends it) against formatting the same records
//    into a ready buffer, rounds alternating, timed by the thread's processor time; goal: the
//    median of the rounds' ratios "dump_over_ready" at most 2.
//  - BM_StatusOverRegisters/<0 sio_state, 1 pace_state, 2 mc_status>: the row against the
//    get_registers handler, rounds of 256 calls alternating; goal: "row_over_get_registers" at
//    most 2.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_debug_server.h"
#include "bench_guest_loop.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "device_trace.h"
#include "sio.h"

namespace {

CPUState s_cpu;
constexpr uint32_t kDeviceEvents = DEVICE_TRACE_EVENTS, kSioBytes = 65536;
constexpr uint32_t SIO_TX = 0x1F801040, SIO_CTRL = 0x1F80104A;

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

void run(const char *name, const char *line) {
    debug_server_reply_begin();
    debug_server_find_command(name)(1, line);
    debug_server_reply_end();
}

// A million device events, or 65536 bytes through the SIO port as a guest sends them.
void fill(int which) {
    if (which == 0) {
        device_trace_reset();
        device_trace_arm(1);
        for (uint32_t i = 0; i < kDeviceEvents; i++) device_trace_note(i % 11, i);
        device_trace_arm(0);
        return;
    }
    sio_write(SIO_CTRL, 0x1003);
    for (uint32_t i = 0; i < kSioBytes; i++) {
        sio_write(SIO_TX, i & 0xFF);
        sio_advance(1258);
        sio_write(SIO_CTRL, sio_peek_ctrl() | 0x10);
    }
    sio_write(SIO_CTRL, 0);
}

void dump(int which) {
    if (which == 0) run("devtrace_dump", "{\"count\":1048576}");
    else run("sio_trace", "{\"count\":65536}");
}

// The same records formatted into a buffer that is already there: the floor of a dump.
size_t format_ready(int which, char *buf, size_t size, std::vector<DeviceEvent> &events) {
    size_t pos = 0;
    if (which == 0) {
        const unsigned n = device_trace_get(events.data(), kDeviceEvents);
        for (unsigned i = 0; i < n && pos < 0xBFFF00; i++) {
            const DeviceEvent &e = events[i];
            pos += (size_t)snprintf(buf + pos, size - pos, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                                    i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.source,
                                    device_source_str(e.source), e.detail);
        }
        return pos;
    }
    const SioTraceEntry *ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index), n = std::min(total, kSioBytes);
    for (uint32_t k = 0; k < n; k++) {
        const SioTraceEntry &e = ring[(index + SIO_TRACE_ENTRIES - n + k) % SIO_TRACE_ENTRIES];
        pos += (size_t)snprintf(buf + pos, size - pos,
                                "%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                                "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,"
                                "\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                                k ? "," : "", e.seq, e.tx, e.rx, e.mc_before, e.mc_after, e.dev_before, e.dev_after, e.ctrl,
                                e.func, e.card_abort, e.countdown, e.in_exception, e.ram_7514, e.sr, e.parked_state[0],
                                e.parked_state[1]);
    }
    return pos;
}

void BM_DumpOverReadyFormat(benchmark::State &state) {
    const int which = (int)state.range(0);
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
    fill(which);
    static std::vector<char> ready(64u << 20);
    std::vector<DeviceEvent> events(kDeviceEvents);
    constexpr int kRounds = 9;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRounds; r++) {
            const double t0 = thread_cpu_ns();
            dump(which);
            const double t1 = thread_cpu_ns();
            benchmark::DoNotOptimize(format_ready(which, ready.data(), ready.size(), events));
            const double t2 = thread_cpu_ns();
            ratios.push_back((t1 - t0) / (t2 - t1));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    uint64_t len = 0;
    debug_server_reply_data(&len);
    state.counters["dump_over_ready"] = ratios[ratios.size() / 2];
    state.counters["reply_bytes"] = (double)len;
}
BENCHMARK(BM_DumpOverReadyFormat)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StatusOverRegisters(benchmark::State &state) {
    static const char *const kRows[] = {"sio_state", "pace_state", "mc_status"};
    const char *row = kRows[state.range(0)];
    bench_guest_loop::boot(&s_cpu);
    bench_debug_server::start();
    constexpr int kRounds = 31, kCalls = 256;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRounds; r++) {
            const double t0 = thread_cpu_ns();
            for (int i = 0; i < kCalls; i++) run(row, "{}");
            const double t1 = thread_cpu_ns();
            for (int i = 0; i < kCalls; i++) run("get_registers", "{}");
            const double t2 = thread_cpu_ns();
            ratios.push_back((t1 - t0) / (t2 - t1));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["row_over_get_registers"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_StatusOverRegisters)->Arg(0)->Arg(1)->Arg(2)->Iterations(1);

}  // namespace
