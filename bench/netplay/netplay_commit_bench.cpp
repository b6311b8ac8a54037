// The frame commit's cost: the core digest of a machine with 2 MiB of RAM beside zlib's crc32
// over the same 2 MiB; the commit path of 32 ticks (one with the full set of digests) into the
// ring and a hash-confirm window; and the commit path of each tick of the netplay guest beside
// the live tick it follows, the machine running one frame of the guest as psxrun's netplay loop
// runs it (x_live_tick: the goal is at most 0.1). Heap allocations (malloc and operator new) are
// counted per tick; none expected.
#include <benchmark/benchmark.h>
#include <time.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "cpu_state.h"
#include "gpu.h"
#include "guest_paths.h"
#include "kit_abi.h"
#include "netplay_commits_link.h"
#include "netplay_digests.h"
#include "psx_hot_flags.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "sio.h"

namespace {

CPUState s_cpu;

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

void boot(void) {
    static bool booted = false;
    if (booted) return;
    booted = true;
    PsxMachineConfig cfg{};
    cfg.ram_bytes = 0x200000;
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) abort();
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0, n = memory_get_ram_bytes(); i < n; i++) ram[i] = (uint8_t)(i * 131 + (i >> 11));
}

void BM_CoreDigest2MiB(benchmark::State &state) {
    boot();
    for (auto _ : state) benchmark::DoNotOptimize(netplay_core_digest(&s_cpu));
    state.SetBytesProcessed((int64_t)state.iterations() * memory_get_ram_bytes());
}
BENCHMARK(BM_CoreDigest2MiB)->Unit(benchmark::kMicrosecond);

void BM_Crc32Of2MiB(benchmark::State &state) {
    boot();
    const uint8_t *ram = memory_get_ram_ptr();
    const uInt n = (uInt)memory_get_ram_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, ram, n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}
BENCHMARK(BM_Crc32Of2MiB)->Unit(benchmark::kMicrosecond);

// 32 ticks per iteration, the first a full-set tick (with its live-digest line).
void BM_CommitPath32Ticks(benchmark::State &state) {
    boot();
    static ZNetHashConfirm window;
    znet_hc_reset(&window);
    np_commits_reset();
    uint32_t tick = 0;
    uint64_t ticks = 0, allocs = 0;
    for (auto _ : state) {
        const uint64_t before = allocations();
        for (int i = 0; i < 32; ++i) np_commit_write(tick++, &s_cpu, &window, nullptr);
        allocs += allocations() - before;
        ticks += 32;
    }
    state.SetItemsProcessed((int64_t)ticks);
    state.counters["allocs_per_tick"] = ticks ? (double)allocs / (double)ticks : 0.0;
    state.counters["per_tick_us"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommitPath32Ticks)->Unit(benchmark::kMillisecond);

// The netplay guest, one run of kGuestTicks live ticks per iteration after its boot frame. At
// each VBlank: the CPU time of the frame the machine just ran, then that of the tick's commit;
// then the pads of the next tick are published as a session admits them.
constexpr uint32_t kGuestTicks = 128;

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

struct GuestRun {
    ZNetHashConfirm window;
    uint32_t tick = 0;
    double frame_start = 0, frame_ns = 0, commit_ns = 0;
    uint64_t allocations = 0;
    bool exited = false;
};
GuestRun s_run;

// Both seats' pads of a tick: a button held for 16 ticks at a time, sticks that sweep.
void publish_pads(uint32_t tick) {
    PsxNetPad pads[2];
    for (int s = 0; s < 2; ++s)
        pads[s] = PsxNetPad{(uint16_t)~(1u << ((tick / 16 + 5 * s) & 15)), (uint8_t)(tick * 3), (uint8_t)(tick * 5),
                            0x80, 0x80, 1, 1};
    psx_netplay_publish_reference(tick, pads, 2);
}

void on_guest_vblank(void) {
    GuestRun &r = s_run;
    const double frame_end = cpu_ns();
    const uint64_t a0 = allocations();
    np_commit_write(r.tick, &s_cpu, &r.window, nullptr);
    const double commit_end = cpu_ns();
    // The boot frame and its commit (the first full set sizes the digests' scratch) are not counted.
    if (r.tick > 0) {
        r.frame_ns += frame_end - r.frame_start;
        r.commit_ns += commit_end - frame_end;
        r.allocations += allocations() - a0;
    }
    publish_pads(++r.tick);
    if (r.tick > kGuestTicks) psx_request_return_to_lobby();
    r.frame_start = cpu_ns();
}

void on_guest_exp2(uint32_t phys, uint32_t, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_run.exited = true;
        psx_request_return_to_lobby();
    }
}

void BM_CommitPathBesideGuestTick(benchmark::State &state) {
    const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/netplay.rom");
    double frame_ns = 0, commit_ns = 0;
    uint64_t ticks = 0, allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!psx_test_boot_kit_rom(&s_cpu, rom)) {
            state.SkipWithError("the netplay guest did not boot");
            return;
        }
        // The machine as a netplay session runs it.
        psx_set_netplay_active(1);
        sio_set_multitap(0);
        sio_netplay_canonicalize_session_pads();
        s_run = GuestRun{};
        znet_hc_reset(&s_run.window);
        np_commits_reset();
        publish_pads(0);
        memory_set_exp2_write_hook(on_guest_exp2);
        gpu_set_vblank_callback(on_guest_vblank);
        state.ResumeTiming();
        psx_scheduler_run(&s_cpu);
        state.PauseTiming();
        gpu_set_vblank_callback(nullptr);
        memory_set_exp2_write_hook(nullptr);
        psx_set_netplay_active(0);
        psx_clear_return_to_lobby();
        if (s_run.exited || s_run.tick <= kGuestTicks) {
            state.SkipWithError("the netplay guest ended early");
            return;
        }
        frame_ns += s_run.frame_ns;
        commit_ns += s_run.commit_ns;
        allocs += s_run.allocations;
        ticks += kGuestTicks;
        state.ResumeTiming();
    }
    state.counters["live_tick_us"] = ticks ? frame_ns / (double)ticks / 1e3 : 0;
    state.counters["commit_us"] = ticks ? commit_ns / (double)ticks / 1e3 : 0;
    state.counters["x_live_tick"] = frame_ns > 0 ? commit_ns / frame_ns : 0;
    state.counters["allocs_per_tick"] = ticks ? (double)allocs / (double)ticks : 0;
}
BENCHMARK(BM_CommitPathBesideGuestTick)->Unit(benchmark::kMillisecond);

}  // namespace
