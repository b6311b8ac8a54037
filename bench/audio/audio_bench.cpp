// One second of host audio: the resampling ring's pull (44,100 frames in device-sized pulls,
// with the pushes that feed it), and the SPU's 24-voice mix with the shadow mixer on beside the
// same mix with it off. Goals: the pull at least 100x real time, the shadowed mix at least 50x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench_spu_voices.h"
#include "psx_audio_ring.h"
#include "spu_shadow.h"

namespace {

void BM_RabPullSecond(benchmark::State &state) {
    RabState s{};
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate = c.output_rate = 44100;
    if (rab_init(&s, &c)) abort();
    std::vector<int16_t> in(2 * 1024), out(2 * 1024);
    for (size_t i = 0; i < 1024; i++) in[2 * i] = in[2 * i + 1] = (int16_t)(8000 * std::sin(i * 0.0627));
    for (int i = 0; i < 10; i++) rab_push(&s, in.data(), 1024);  // past the target
    for (auto _ : state) {
        for (int k = 0; k < 44100 / 1024 + 1; k++) {
            rab_push(&s, in.data(), 1024);
            rab_pull(&s, out.data(), 1024);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_real_time"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    rab_free(&s);
}

// The SPU benchmark's 24 voices without reverb, noise or sweeps.
void boot_24_voices(bool shadow) {
    spu_shadow_set_enabled(shadow);
    bench_spu_start();
    bench_spu_write(0x1D80, 0x3FFF);
    bench_spu_write(0x1D82, 0x3FFF);
    bench_spu_write(0x1DAA, 0xC000);
    bench_spu_key_24_voices(0);
    bench_spu_key_on_all();
}

void mix_second(benchmark::State &state, bool shadow) {
    boot_24_voices(shadow);
    for (auto _ : state) {
        for (uint64_t t = 0; t < kBenchSpuSecond; t += 735 * 768) {
            psx_cycle_count += 735 * 768;  // one VBlank's worth per pass
            spu_catch_up();
            bench_spu_drain();
        }
    }
    state.counters["x_real_time"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    spu_shadow_set_enabled(0);
}

void BM_SpuSecond24VoicesShadowOn(benchmark::State &state) { mix_second(state, true); }
void BM_SpuSecond24VoicesShadowOff(benchmark::State &state) { mix_second(state, false); }

BENCHMARK(BM_RabPullSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuSecond24VoicesShadowOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuSecond24VoicesShadowOff)->Unit(benchmark::kMillisecond);

}  // namespace
