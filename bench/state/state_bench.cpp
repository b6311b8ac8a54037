// Machine snapshots: raw capture and raw load of a full machine (2 and 8 MiB RAM), a rewind
// capture with its thumbnail at 0, 50 and 512 dirty VRAM rows, compressed save and load, and
// the memory a rewind ring holds at depths 50 to 200.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "boot_state.h"
#include "cpu_state.h"
#include "gpu.h"
#include "gpu_vram_dirty.h"
#include "psx_install.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_rewind.h"
#include "rbe_snap_ring.h"

namespace {

CPUState s_cpu;
constexpr uint32_t kBios = 1, kEntry = 0x80010000;

void boot(uint32_t ram_bytes) {
    PsxMachineConfig cfg{};
    cfg.ram_bytes = ram_bytes;
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) abort();
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0, n = memory_get_ram_bytes(); i < n; i++) ram[i] = (uint8_t)(i * 131 + (i >> 11));
    s_cpu.pc = 0x80010100;
    psx_write_word(0x1F801814, 0x03000000);
}

void BM_RawCapture(benchmark::State &state) {
    boot((uint32_t)state.range(0));
    uint8_t *buf = nullptr;
    size_t cap = 0, len = 0;
    for (auto _ : state)
        if (!boot_state_capture_raw(&s_cpu, kBios, kEntry, &buf, &cap, &len)) state.SkipWithError("capture failed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)len);
    std::free(buf);
}
BENCHMARK(BM_RawCapture)->Arg(0x200000)->Arg(0x800000)->Unit(benchmark::kMillisecond);

void BM_RawLoad(benchmark::State &state) {
    boot((uint32_t)state.range(0));
    uint8_t *buf = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &buf, &len)) state.SkipWithError("capture failed");
    for (auto _ : state)
        if (!boot_state_load_buffer_quiet(buf, len, kBios, kEntry, &s_cpu)) state.SkipWithError("load failed");
    state.SetItemsProcessed((int64_t)state.iterations());
    std::free(buf);
}
BENCHMARK(BM_RawLoad)->Arg(0x200000)->Arg(0x800000)->Unit(benchmark::kMillisecond);

// One rewind capture with its thumbnail, with `rows` VRAM rows dirtied before each.
void BM_RingCaptureWithThumbnail(benchmark::State &state) {
    boot(0x200000);
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    RbeSnapRing *ring = rbe_snap_ring_create(50);
    uint32_t tick = 0, rows = (uint32_t)state.range(0);
    static uint32_t thumb[REWIND_THUMB_W * REWIND_THUMB_H];
    GpuDisplayInfo info;
    for (auto _ : state) {
        if (rows) gpu_vram_dirty_mark_rows(tick % 512, rows);
        if (!psx_capture_ring_save(ring, ++tick, &s_cpu, kBios, kEntry)) state.SkipWithError("capture failed");
        gpu_get_display_info(&info);
        for (uint32_t r = 0; r < REWIND_THUMB_H; r++)
            for (uint32_t k = 0; k < REWIND_THUMB_W; k++)
                thumb[r * REWIND_THUMB_W + k] = gpu_display_pixel_argb(&info, k * 320 / REWIND_THUMB_W, r * 240 / REWIND_THUMB_H);
        benchmark::DoNotOptimize(thumb);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    state.counters["dirty_rows"] = (double)boot_state_last_vram_dirty_rows();
    rbe_snap_ring_destroy(ring);
    gpu_vram_dirty_set_tracking(0);
}
BENCHMARK(BM_RingCaptureWithThumbnail)->Arg(0)->Arg(50)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_CompressedSaveLoad(benchmark::State &state) {
    boot(0x200000);
    size_t bytes = 0;
    for (auto _ : state) {
        uint8_t *buf = nullptr;
        size_t len = 0;
        if (!boot_state_save_buffer(&s_cpu, kBios, kEntry, &buf, &len)) state.SkipWithError("save failed");
        if (!boot_state_load_buffer_quiet(buf, len, kBios, kEntry, &s_cpu)) state.SkipWithError("load failed");
        bytes = len;
        std::free(buf);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    state.counters["blob_bytes"] = (double)bytes;
}
BENCHMARK(BM_CompressedSaveLoad)->Unit(benchmark::kMillisecond);

// The memory a full ring of raw snapshots holds (blobs and the scratch buffer).
void BM_RingMemory(benchmark::State &state) {
    boot(0x200000);
    uint32_t depth = (uint32_t)state.range(0);
    double mib = 0;
    for (auto _ : state) {
        RbeSnapRing *ring = rbe_snap_ring_create(depth);
        for (uint32_t t = 1; t <= depth + 1; t++) psx_capture_ring_save(ring, t, &s_cpu, kBios, kEntry);
        uint64_t total = ring->scratch.capacity;
        for (uint32_t i = 0; i < ring->depth; i++) total += ring->slots[i].capacity;
        mib = (double)total / (1 << 20);
        rbe_snap_ring_destroy(ring);
    }
    state.counters["ring_MiB"] = mib;
    state.counters["thumbs_MiB"] = (double)depth * (double)(REWIND_THUMB_W * REWIND_THUMB_H * 4) / (1 << 20);
}
BENCHMARK(BM_RingMemory)->Arg(50)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
