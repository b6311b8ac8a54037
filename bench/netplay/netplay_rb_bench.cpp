// The rollback snapshots on the netplay guest, booted from its ROM image, the ring full. Each
// tick's work besides the guest is that of a rollback session without a transport:
// - BM_GuestTicks/0: 64 guest ticks alone;
// - BM_GuestTicks/16: 64 live ticks: each tick's frame commit (np_commit_write: the core digest,
//   the full set of digests every 32nd tick, into the commit ring and a hash-confirm window),
//   then, every 16th tick, a snapshot (netplay_snap_ring_save) as the session's cadence takes it;
// - BM_ReplayedTicks: 64 replayed ticks, each ended as a session ends one: under one digest hold,
//   the "fin" audit (its core digest), the tick's snapshot, the next tick's "arm" audit and the
//   frame commit; eight_tick_frame_ratio is 8 such ticks over the 16.68 ms frame;
// - BM_ChainReplay: a 48-tick ownership chain (the tip's snapshot loaded at the safe point, then 48
//   replayed ticks) beside 48 live ticks;
// - BM_Snapshot: one snapshot of the machine after 96 ticks through a bare psx_capture_ring_save
//   (arg 0) beside the glue's netplay_snap_ring_save (arg 1), with the heap allocations (malloc and
//   operator new) per snapshot once the ring is full and the time as a fraction of the frame;
// - BM_LoadAtTheSafePoint: the load of such a snapshot with the machine's resync at the safe point
//   (the resume's jump itself is not timed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "cpu_state.h"
#include "gpu.h"
#include "gpu_vram_dirty.h"
#include "guest_paths.h"
#include "netplay_commits_link.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"
#include "psx_machine_snapshot.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"

namespace {

const double kFrameMs = 16.68;
const uint32_t kBios = 0x1234, kEntry = 0x80010000;

CPUState s_cpu;
CPUState *s_cpu_var = &s_cpu;
uint32_t s_ticks, s_stop, s_interval;
bool s_replayed;
RbeSnapRing *s_ring;
ZNetHashConfirm s_window;

void snapshot(uint32_t tick) {
    CPUState copy = s_cpu;
    netplay_snap_ring_save(s_ring, tick, &copy, kBios, kEntry);
}

// The end of a tick: a replayed tick's as the session's finish of a replayed frame, a live tick's
// (with an interval) as its finish of a live one; with neither the guest runs alone.
void on_vblank(void) {
    ++s_ticks;
    if (s_replayed) {
        netplay_digest_hold_begin();
        rb_log_resim_tick_audit(s_ticks, "fin");
        snapshot(s_ticks);
        rb_log_resim_tick_audit(s_ticks + 1, "arm");
        np_commit_write(s_ticks, &s_cpu, &s_window, nullptr);
        netplay_digest_hold_end();
    } else if (s_interval) {
        np_commit_write(s_ticks, &s_cpu, &s_window, nullptr);
        if (s_ticks % s_interval == 0) snapshot(s_ticks);
    }
    if (s_ticks >= s_stop) psx_request_return_to_lobby();
}

// The guest booted, VRAM tracked as a rollback session tracks it, to run for ticks VBlanks.
void boot(uint32_t ticks) {
    static const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/netplay.rom");
    if (!psx_test_boot_kit_rom(&s_cpu, rom)) std::abort();
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    gpu_set_vblank_callback(on_vblank);
    znet_hc_reset(&s_window);
    np_commits_reset();
    s_ticks = 0;
    s_stop = ticks;
}

void run(void) {
    psx_scheduler_run(&s_cpu);
    psx_clear_return_to_lobby();
    gpu_set_vblank_callback(nullptr);
}

void boot_and_run(uint32_t ticks) {
    boot(ticks);
    run();
}

// The ring full and its buffers grown, as in a session once 40 snapshots were taken, so that the
// timed saves reuse the ring's buffers rather than fault in fresh ones; its ticks lie past those
// of any timed run.
void fill_ring(RbeSnapRing *ring) {
    boot_and_run(96);
    for (uint32_t tick = 1; tick <= 2 * kRbRingDepth; ++tick) {
        CPUState copy = s_cpu;
        if (!psx_capture_ring_save(ring, 100000 + tick, &copy, kBios, kEntry)) std::abort();
    }
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The guest booted afresh, then n ticks run with the given snapshot interval or as replayed
// ticks; their milliseconds.
double time_ticks(uint32_t n, uint32_t interval, bool replayed) {
    s_interval = 0;
    s_replayed = false;
    boot(n);
    s_interval = interval;
    s_replayed = replayed;
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double ms = ms_since(t0);
    s_replayed = false;
    return ms;
}

// Each iteration times 64 ticks; the milliseconds per tick. The framework's own time of an
// iteration includes the boot (a paused iteration would never reach its minimum time).
double time_64_ticks(benchmark::State &state, uint32_t interval, bool replayed) {
    uint64_t ticks = 0;
    double ms = 0;
    for (auto _ : state) {
        ms += time_ticks(64, interval, replayed);
        ticks += s_ticks;
    }
    return ticks ? ms / (double)ticks : 0;
}

// The lines a tick's end prints, to /dev/null while it lives.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        m_saved = dup(2);
        m_null = open("/dev/null", O_WRONLY);
        dup2(m_null, 2);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        close(m_null);
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int m_saved, m_null;
};

void BM_GuestTicks(benchmark::State &state) {
    s_ring = rbe_snap_ring_create(kRbRingDepth);
    s_interval = 0;
    fill_ring(s_ring);
    {
        QuietStderr quiet;   // the commits' live-digest lines
        state.counters["ms_per_tick"] = time_64_ticks(state, (uint32_t)state.range(0), false);
    }
    s_interval = 0;
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
}
BENCHMARK(BM_GuestTicks)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

// 64 ticks each ended as a replayed tick ends (its lines to /dev/null), beside BM_GuestTicks/16's
// live ticks, both with the ring full; the frame ratio is that of an 8-tick replay.
void BM_ReplayedTicks(benchmark::State &state) {
    s_ring = rbe_snap_ring_create(kRbRingDepth);
    s_interval = 0;
    fill_ring(s_ring);
    psx_netplay_rb_bind(nullptr);
    rb_glue().bound = 1;
    rb_glue().binding.cpu_var = &s_cpu_var;
    double per_tick = 0;
    {
        QuietStderr quiet;
        per_tick = time_64_ticks(state, 0, true);
    }
    state.counters["ms_per_tick"] = per_tick;
    state.counters["eight_tick_frame_ratio"] = 8 * per_tick / kFrameMs;
    rb_glue() = RbGlue{};
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
}
BENCHMARK(BM_ReplayedTicks)->Unit(benchmark::kMillisecond);

// A chain of 48 ticks: the tip's snapshot loaded at the safe point (as the chain's episode loads
// its pin), then 48 ticks each ended as a replayed tick ends (both runs from a fresh boot), beside
// 48 live ticks with a snapshot every 16th; live_to_chain is the live ticks' time over the chain's
// (a rate: at least 1 / 1.3 when the chain takes at most 1.3 times the live ticks).
void BM_ChainReplay(benchmark::State &state) {
    const uint32_t kChainTicks = 48, kTip = 1000;
    s_ring = rbe_snap_ring_create(kRbRingDepth);
    s_interval = 0;
    fill_ring(s_ring);
    psx_netplay_rb_bind(nullptr);
    static const uint32_t bios = kBios, entry = kEntry;
    RbGlue &g = rb_glue();
    g.bound = 1;
    g.binding.cpu_var = &s_cpu_var;
    g.binding.bios_checksum = &bios;
    g.binding.entry_pc = &entry;
    g.snaps = s_ring;
    double live = 0, chain = 0;
    {
        QuietStderr quiet;
        for (auto _ : state) {
            live += time_ticks(kChainTicks, 16, false);
            CPUState copy = s_cpu;
            if (!psx_capture_ring_save(s_ring, kTip, &copy, kBios, kEntry)) std::abort();
            g.pending_load_tick = kTip;
            g.pending_load_valid = 1;
            g.live_realign_pending = 1;
            const auto t0 = std::chrono::steady_clock::now();
            rb_try_apply_pending_load(&s_cpu);
            chain += ms_since(t0);
            if (!g.pending_resume_valid) std::abort();
            g.pending_resume_valid = 0;
            chain += time_ticks(kChainTicks, 0, true);
        }
    }
    const double n = (double)state.iterations();
    state.counters["live_ms"] = n ? live / n : 0;
    state.counters["chain_ms"] = n ? chain / n : 0;
    state.counters["live_to_chain"] = chain ? live / chain : 0;
    g = RbGlue{};
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
}
BENCHMARK(BM_ChainReplay)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State &state) {
    s_interval = 0;
    boot_and_run(96);
    RbeSnapRing *ring = rbe_snap_ring_create(kRbRingDepth);
    uint32_t tick = 1;
    auto save = [&](uint32_t t) {
        CPUState copy = s_cpu;
        return state.range(0) ? netplay_snap_ring_save(ring, t, &copy, kBios, kEntry)
                              : psx_capture_ring_save(ring, t, &copy, kBios, kEntry);
    };
    for (; tick <= 2 * kRbRingDepth; ++tick)   // the ring full and its buffers grown
        if (!save(tick)) std::abort();
    uint64_t saves = 0, allocs = 0;
    double ms = 0;
    for (auto _ : state) {
        const uint64_t a0 = bench_malloc_calls() + bench_operator_new_calls();
        const auto t0 = std::chrono::steady_clock::now();
        if (!save(tick++)) std::abort();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        allocs += bench_malloc_calls() + bench_operator_new_calls() - a0;
        ++saves;
    }
    state.counters["allocs_per_snapshot"] = saves ? (double)allocs / (double)saves : 0;
    state.counters["frame_ratio"] = saves ? ms / (double)saves / kFrameMs : 0;
    rbe_snap_ring_destroy(ring);
}
BENCHMARK(BM_Snapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoadAtTheSafePoint(benchmark::State &state) {
    s_interval = 0;
    boot_and_run(96);
    RbeSnapRing *ring = rbe_snap_ring_create(kRbRingDepth);
    CPUState copy = s_cpu;
    if (!psx_capture_ring_save(ring, 96, &copy, kBios, kEntry)) std::abort();
    static const uint32_t bios = kBios, entry = kEntry;
    RbGlue &g = rb_glue();
    g.bound = 1;
    g.binding.bios_checksum = &bios;
    g.binding.entry_pc = &entry;
    g.snaps = ring;
    double ms = 0;
    for (auto _ : state) {
        g.pending_load_tick = 96;
        g.pending_load_valid = 1;
        g.live_realign_pending = 1;   // a load without an episode around it
        const auto t0 = std::chrono::steady_clock::now();
        rb_try_apply_pending_load(&s_cpu);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!g.pending_resume_valid) std::abort();
        g.pending_resume_valid = 0;
    }
    state.counters["frame_ratio"] = state.iterations() ? ms / (double)state.iterations() / kFrameMs : 0;
    g = RbGlue{};
    rbe_snap_ring_destroy(ring);
}
BENCHMARK(BM_LoadAtTheSafePoint)->Unit(benchmark::kMicrosecond);

}  // namespace
