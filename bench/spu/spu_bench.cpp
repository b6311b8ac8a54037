// One guest second (44,100 samples) of the SPU: 24 looping voices with reverb writes and the
// IRQ enabled, rendered in large passes and sample by sample (as the IRQ sample events do), and
// the silent path. The goal is at least 100x real time: at most 10 ms per guest second.
#include <benchmark/benchmark.h>

#include "bench_spu_voices.h"

namespace {

void w(uint32_t reg, uint32_t v) { bench_spu_write(reg, v); }

// Reverb over the top 64 KiB with writes on, and the IRQ at an address no access reaches.
void boot(bool voices) {
    bench_spu_start();
    w(0x1DA2, 0xE000);
    for (uint32_t a = 0x1DC0; a < 0x1E00; a += 2) w(a, (a & 0x20) ? 0x3000 : (a * 7) & 0x1FFF);
    w(0x1D84, 0x3000);
    w(0x1D86, 0x3000);
    w(0x1D80, 0x3FFF);
    w(0x1D82, 0x3FFF);
    w(0x1DA4, 0x60000 >> 3);
    w(0x1DAA, 0xC000 | 0x80 | 0x40);
    if (!voices) return;
    bench_spu_key_24_voices(5);
    w(0x1D96, 0x30);
    w(0x1D98, 0xFFFF);
    w(0x1D9A, 0xFF);
    bench_spu_key_on_all();
}

void second_in_passes(benchmark::State &state, bool voices) {
    boot(voices);
    for (auto _ : state) {
        for (uint64_t t = 0; t < kBenchSpuSecond; t += 2048 * 768) {
            psx_cycle_count += t + 2048 * 768 <= kBenchSpuSecond ? 2048 * 768 : kBenchSpuSecond - t;
            spu_catch_up();
            bench_spu_drain();
        }
    }
    state.counters["x_real_time"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SpuSecond24VoicesReverbIrq(benchmark::State &state) { second_in_passes(state, true); }
void BM_SpuSecondSilent(benchmark::State &state) { second_in_passes(state, false); }

void BM_SpuSecond24VoicesSampleBySample(benchmark::State &state) {
    boot(true);
    for (auto _ : state) {
        for (uint32_t i = 0; i < 44100; i++) {
            psx_cycle_count += 768;
            spu_catch_up();
            if ((i & 1023) == 1023) bench_spu_drain();
        }
        bench_spu_drain();
    }
    state.counters["x_real_time"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SpuSecond24VoicesReverbIrq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuSecond24VoicesSampleBySample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuSecondSilent)->Unit(benchmark::kMillisecond);

}  // namespace
