// The overlay capture's and the autocompile's main-thread costs, each beside its baseline.
// - BM_CaptureBeforeDmaPreserve: a DMA over executed code, whose pages' RAM and marks are copied
//   for the writer thread and cleared, against BM_PlainCopyRamAndMarks (2 MiB of RAM and the
//   1.25 MiB of marks).
//   The writer finishes between iterations, outside the timing (a few hundred, as each writes
//   its files).
// - BM_CaptureOnDmaKnown: a 64 KiB DMA reloading a known region unchanged, against BM_Memcmp64K.
// - BM_AutocompilePollIdle: the per-frame poll with empty queues, against BM_ProviderEmptyCall,
//   an empty call through a provider record.
// - BM_AutocaptureTickIdle: the autocapture's per-frame step on a frame without a sample,
//   against BM_ProviderEmptyCall.
// - BM_AutocaptureSnapshot: the snapshot the autocapture takes on the main thread (all of RAM
//   and its marks copied, the evidence cleared), against BM_PlainCopyRamAndMarks.
// - BM_StartupWorkerEmptyCache: the start-up worker's body with an empty module cache and no
//   compile command: what the host's join waits for at most.
// - BM_WatchLineParsing: the watch thread's handling of 1 MiB of compiler output in 1 KiB chunks,
//   against BM_MemchrLines, finding the same line feeds with memchr.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "autocompile.h"
#include "autocompile_internal.h"
#include "cpu_state.h"
#include "dirty_ram.h"
#include "fntrace.h"
#include "overlay_autocapture.h"
#include "overlay_capture.h"
#include "overlay_debug_services.h"
#include "overlay_startup.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace {

constexpr size_t kMarks = DIRTY_RAM_PAGES * 128;

void boot() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    static CPUState cpu;
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &cpu, err, sizeof err)) std::fprintf(stderr, "machine start: %s\n", err);
    fntrace_set_game_started(1);
    static char dir[] = "/tmp/psxz-capture-bench-XXXXXX";
    if (!mkdtemp(dir)) std::perror("mkdtemp");
    overlay_capture_set_path((std::string(dir) + "/overlay_captures.json").c_str());
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x10, 4, memory_get_ram_ptr() + 0x10);   // capture active
}

void mark(uint32_t off) {
    const uint32_t w = off >> 2;
    g_dirty_marks.exec_pc[w >> 3] |= (uint8_t)(1u << (w & 7));
    g_dirty_marks.exec_page[off >> 17] |= 1u << ((off >> 12) & 31);
}

void BM_CaptureBeforeDmaPreserve(benchmark::State &state) {
    boot();
    for (auto _ : state) {
        state.PauseTiming();
        overlay_capture_wait_pending();
        overlay_capture_preserve_start();
        mark(0xA0000);
        state.ResumeTiming();
        overlay_capture_before_dma(0xA0000, 2048);
    }
    overlay_capture_wait_pending();
}
BENCHMARK(BM_CaptureBeforeDmaPreserve)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_PlainCopyRamAndMarks(benchmark::State &state) {
    boot();
    std::vector<uint8_t> ram(g_psx_ram_size), marks(5 * kMarks);
    for (auto _ : state) {
        std::memcpy(ram.data(), memory_get_ram_ptr(), g_psx_ram_size);
        std::memcpy(marks.data(), g_dirty_marks.dispatch_pc, kMarks);
        std::memcpy(marks.data() + kMarks, g_dirty_marks.dispatch_seg, 3 * kMarks);
        std::memcpy(marks.data() + 4 * kMarks, g_dirty_marks.exec_pc, kMarks);
        benchmark::DoNotOptimize(ram.data());
        benchmark::DoNotOptimize(marks.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (g_psx_ram_size + 5 * kMarks));
}
BENCHMARK(BM_PlainCopyRamAndMarks)->Unit(benchmark::kMicrosecond);

void BM_CaptureOnDmaKnown(benchmark::State &state) {
    boot();
    const uint8_t *bytes = memory_get_ram_ptr() + 0x100000;
    overlay_capture_on_dma(0x100000, 65536, bytes);
    for (auto _ : state) overlay_capture_on_dma(0x100000, 65536, bytes);
    state.SetBytesProcessed((int64_t)state.iterations() * 65536);
}
BENCHMARK(BM_CaptureOnDmaKnown);

void BM_Memcmp64K(benchmark::State &state) {
    boot();
    std::vector<uint8_t> copy(memory_get_ram_ptr() + 0x100000, memory_get_ram_ptr() + 0x110000);
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(copy.data(), memory_get_ram_ptr() + 0x100000, 65536));
    state.SetBytesProcessed((int64_t)state.iterations() * 65536);
}
BENCHMARK(BM_Memcmp64K);

void BM_AutocompilePollIdle(benchmark::State &state) {
    autocompile_configure("", nullptr);
    const OverlayCodeProvider *p = code_provider_active();
    for (auto _ : state) p->poll_main();
}
BENCHMARK(BM_AutocompilePollIdle);

__attribute__((noinline)) void empty_poll(void) { benchmark::ClobberMemory(); }

void BM_ProviderEmptyCall(benchmark::State &state) {
    static const OverlayCodeProvider kEmpty = {"empty", nullptr, nullptr, nullptr, empty_poll};
    const OverlayCodeProvider *volatile p = &kEmpty;
    for (auto _ : state) p->poll_main();
}
BENCHMARK(BM_ProviderEmptyCall);

void BM_AutocaptureTickIdle(benchmark::State &state) {
    boot();
    overlay_autocapture_set_enabled(1);
    overlay_autocapture_tick();   // the first sample; every later tick within 2 s stops at the interval
    for (auto _ : state) overlay_autocapture_tick();
    overlay_autocapture_set_enabled(0);
}
BENCHMARK(BM_AutocaptureTickIdle);

void BM_AutocaptureSnapshot(benchmark::State &state) {
    boot();
    for (auto _ : state) {
        mark(0xA0000);
        OverlayCaptureSnapshot *s = overlay_capture_snapshot_create(0, g_psx_ram_size);
        overlay_capture_clear_evidence(0, g_psx_ram_size / OVERLAY_CAPTURE_PAGE - 1);
        state.PauseTiming();
        overlay_capture_snapshot_free(s);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (g_psx_ram_size + 5 * kMarks));
}
BENCHMARK(BM_AutocaptureSnapshot)->Unit(benchmark::kMicrosecond);

void BM_StartupWorkerEmptyCache(benchmark::State &state) {
    boot();
    static char dir[] = "/tmp/psxz-startup-bench-XXXXXX";
    if (!mkdtemp(dir)) std::perror("mkdtemp");
    OverlayStartupInputs in;
    in.exe_dir = dir;
    in.project_root = dir;
    in.game_id = "ZKRN-99001";
    std::FILE *out = std::freopen("/dev/null", "w", stdout);
    for (auto _ : state) overlay_startup_prepare(in);
    if (out) std::fflush(stdout);
}
BENCHMARK(BM_StartupWorkerEmptyCache)->Unit(benchmark::kMicrosecond);

// Compiler output: lines of 40 to 120 characters, a publication now and then.
const std::string &output() {
    static std::string out;
    if (!out.empty()) return out;
    uint32_t seed = 1;
    while (out.size() < (1u << 20)) {
        seed = seed * 1103515245u + 12345u;
        if (seed % 64 == 0) out += "cc1: note: compiled 0A0000_" + std::to_string(seed % 997) + " in 12 ms\n";
        const size_t n = 40 + (seed >> 16) % 80;
        out.append(n, (char)('a' + seed % 26));
        out += '\n';
    }
    return out;
}

void BM_WatchLineParsing(benchmark::State &state) {
    const std::string &out = output();
    for (auto _ : state) {
        for (size_t at = 0; at < out.size(); at += 1024)
            autocompile_feed_output(out.data() + at, out.size() - at < 1024 ? out.size() - at : 1024);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
}
BENCHMARK(BM_WatchLineParsing)->Unit(benchmark::kMicrosecond);

void BM_MemchrLines(benchmark::State &state) {
    const std::string &out = output();
    for (auto _ : state) {
        size_t lines = 0;
        for (size_t at = 0; at < out.size(); at += 1024) {
            const char *p = out.data() + at, *end = p + (out.size() - at < 1024 ? out.size() - at : 1024);
            while ((p = (const char *)std::memchr(p, '\n', (size_t)(end - p)))) {
                lines++;
                p++;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
}
BENCHMARK(BM_MemchrLines)->Unit(benchmark::kMicrosecond);

}  // namespace
