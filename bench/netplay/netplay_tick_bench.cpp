// A netplay session on 127.0.0.1 against a bare znet peer, all in this process: each round the
// session is pumped, its local pad staged, its tick admitted and finished, and the peer pumps and
// admits; beside two bare znet seats doing the same. Counters: CPU time per tick of each pair and
// their ratio (x_bare: the goal is at most 1.5), the session pair's ticks per CPU second (the
// figure tools/bench_side_by_side.py compares between builds: the diagnostic hooks, all off, cost
// at most 2% of a tick), heap allocations per tick (none expected). The diagnostic hooks alone:
// every entry point a tick passes, all switches off, per tick. The barrier benchmark waits on a
// peer that went silent until the liveness time-out ends it and counts the barrier's wake-ups per
// millisecond (about one).
#include <time.h>

#include <cstring>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "host_time.h"
#include "netplay_barrier.h"
#include "netplay_commits_link.h"
#include "netplay_session_internal.h"
#include "psx_bench.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "znet_session_harness.h"

namespace {

constexpr int kBatchTicks = 64;
constexpr int kMaxRounds = 1000000;

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

// The session (slot 0) and a bare peer at slot 1, linked.
struct NetplayPair {
    ZNetTestSeat peer;
    bool start(void) {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        std::strcpy(c.bind, "127.0.0.1:0");
        c.transport = 2;
        if (psx_netplay_start(&c) != 0) return false;
        peer.keep = false;
        if (!peer.create(2, 1, 2, 0, 1)) return false;
        const uint16_t port = znet_session_lan_port(np_rec().session);
        if (znet_session_start_lan(peer.session, "127.0.0.1:0", znet_test_endpoint(port).c_str()) != 0) return false;
        bool agreed = false;
        for (int i = 0; i < kMaxRounds; ++i) {
            round();
            if (!agreed && znet_session_is_running(peer.session)) agreed = agree_content();
            if (psx_netplay_finished_frames() >= 100) return true;
            psx_netplay_wait_recv(0);
        }
        return false;
    }
    // The bare peer announces the session's own content identity, as matched by both seats.
    bool agree_content(void) {
        const NetplayContentCheck &c = np_content_for_tests();
        for (uint8_t m = 0; m < 4; ++m)
            znet_session_send_rb_sync(peer.session, NP_CONTENT_TAG, c.identity[2 * m], c.identity[2 * m + 1], 3, 1,
                                      NP_RB_SYNC_CONTENT, m);
        return true;
    }
    void round(void) {
        psx_netplay_pump();
        if (psx_netplay_needs_local_sample()) {
            const PsxNetPad pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
            psx_netplay_stage_local(&pad);
        }
        if (psx_netplay_poll_admit()) psx_netplay_finish_frame();
        // The peer holds the session's cards: it accepts the card probe of the start.
        if (znet_session_state_probe_pending(peer.session, nullptr, nullptr, nullptr, nullptr))
            znet_session_state_probe_reply(peer.session, 1);
        peer.step();
    }
};

struct BarePair {
    ZNetTestSeat a, b;
    bool start(void) {
        a.keep = b.keep = false;
        if (!a.create(2, 0, 2) || !b.create(2, 1, 2)) return false;
        if (znet_session_start_lan(b.session, "127.0.0.1:0", "") != 0) return false;
        const std::string to = znet_test_endpoint(znet_session_lan_port(b.session));
        if (znet_session_start_lan(a.session, "127.0.0.1:0", to.c_str()) != 0) return false;
        for (int i = 0; i < kMaxRounds && a.published < 100; ++i) round();
        return a.published >= 100;
    }
    void round(void) {
        a.step();
        b.step();
    }
};

void BM_NetplayTicks(benchmark::State &state) {
    NetplayPair np;
    BarePair bare;
    if (!np.start() || !bare.start()) {
        state.SkipWithError("the sessions did not link");
        psx_netplay_shutdown();
        return;
    }
    double np_ns = 0, bare_ns = 0;
    uint64_t np_ticks = 0, bare_ticks = 0, allocs = 0;
    for (auto _ : state) {
        const uint64_t alloc_before = allocations();
        const uint32_t f0 = psx_netplay_finished_frames();
        double t0 = cpu_ns();
        for (int i = 0; i < kMaxRounds && psx_netplay_finished_frames() - f0 < kBatchTicks; ++i) np.round();
        np_ns += cpu_ns() - t0;
        allocs += allocations() - alloc_before;
        np_ticks += psx_netplay_finished_frames() - f0;
        const uint64_t p0 = bare.a.published;
        t0 = cpu_ns();
        for (int i = 0; i < kMaxRounds && bare.a.published - p0 < kBatchTicks; ++i) bare.round();
        bare_ns += cpu_ns() - t0;
        bare_ticks += bare.a.published - p0;
    }
    psx_netplay_shutdown();
    const double per_tick = np_ticks ? np_ns / (double)np_ticks : 0;
    const double bare_per_tick = bare_ticks ? bare_ns / (double)bare_ticks : 0;
    state.counters["cpu_ns_per_tick"] = per_tick;
    state.counters["bare_cpu_ns_per_tick"] = bare_per_tick;
    state.counters["x_bare"] = bare_per_tick > 0 ? per_tick / bare_per_tick : 0;
    state.counters["np_ticks_per_cpu_s"] = per_tick > 0 ? 1e9 / per_tick : 0;
    state.counters["allocs_per_tick"] = np_ticks ? (double)allocs / (double)np_ticks : 0;
}

// The hooks one delay-synchronised tick passes with two seats: the pump's and the admission's
// file check, the frame finisher's CD bisect, the staging's edge and Start sample, and per seat
// the apply's edge, Start sample and Start consumer.
void BM_DiagHooksOff(benchmark::State &state) {
    np_diag_switches_reset_for_tests();
    np_cd_bisect_reset_for_tests();
    uint32_t sim = 0;
    for (auto _ : state) {
        psx_netplay_diag_tick();
        psx_netplay_diag_tick();
        if (np_pad_diag_enabled()) np_pad_log_edge("local", 0, sim, 0xFFFF, 0xFFF7);
        if (psx_start_bisect_enabled()) psx_start_bisect_log("stage", sim, -1, 0, -1, -1, 1, 0, 0);
        for (int seat = 0; seat < 2; ++seat) {
            if (np_pad_diag_enabled()) np_pad_log_edge("sio", seat, sim, 0xFFFF, 0xFFF7);
            if (psx_start_bisect_enabled()) psx_start_bisect_log("sio", sim, -1, -1, -1, 0, 0, 0, 0);
            psx_start_consumer_note(seat, sim, 0xFFFF);
        }
        np_cd_bisect_tick(sim++);
        benchmark::ClobberMemory();
    }
    state.counters["ticks_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BarrierWaitsForASilentPeer(benchmark::State &state) {
    double wakes_per_ms = 0;
    for (auto _ : state) {
        NetplayPair np;
        if (!np.start()) {
            state.SkipWithError("the session did not link");
            psx_netplay_shutdown();
            return;
        }
        // The peer stops; the barrier admits what it already holds, then waits until the liveness
        // time-out.
        const uint64_t w0 = netplay_barrier_waits(), t0 = psx_host_mono_ms();
        const NetplayBarrierOps ops = {nullptr, nullptr, nullptr};
        const char *reason = nullptr;
        for (int held = 0; held < 64 && !(reason = netplay_barrier_wait(&ops)); ++held) psx_netplay_finish_frame();
        const uint64_t ms = psx_host_mono_ms() - t0;
        psx_netplay_shutdown();
        if (!reason) {
            state.SkipWithError("the barrier admitted without the peer");
            return;
        }
        wakes_per_ms = ms ? (double)(netplay_barrier_waits() - w0) / (double)ms : 0;
    }
    state.counters["wakes_per_ms"] = wakes_per_ms;
}

}  // namespace

BENCHMARK(BM_NetplayTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiagHooksOff);
BENCHMARK(BM_BarrierWaitsForASilentPeer)->Iterations(1)->Unit(benchmark::kMillisecond);
