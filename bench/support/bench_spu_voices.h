// The sound benchmarks' shared set-up: a started machine whose SPU holds six looping ADPCM
// waveforms at 0x1000 (four blocks each) and plays them on 24 voices at different pitches.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "spu.h"

constexpr uint64_t kBenchSpuSecond = 44100ull * 768;  // guest cycles of one second of output

inline void bench_spu_write(uint32_t reg, uint32_t v) { spu_write(0x1F800000u | reg, v); }

// Starts the machine at cycle 0 with the SPU's clock anchored and the waveforms uploaded.
inline void bench_spu_start(void) {
    static CPUState ctx;
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &ctx, err, sizeof err)) abort();
    psx_cycle_count = 0;
    spu_catch_up();
    for (uint32_t s = 0; s < 6; s++) {
        bench_spu_write(0x1DA6, (0x1000 + 64 * s) >> 3);
        for (uint32_t b = 0; b < 4; b++) {
            bench_spu_write(0x1DA8, (uint32_t)(0x12 + s) | (b == 1 ? 4u : b == 3 ? 3u : 0u) << 8);
            for (uint32_t i = 0; i < 7; i++) bench_spu_write(0x1DA8, 0x1357 * (i + 1) * (s + 1) + b);
        }
    }
}

// Sets the 24 voices on the waveforms and keys them on. left_sweep_every: every such voice
// (0, 5, 10 ...) has a sweeping left volume; 0 keeps all volumes fixed.
inline void bench_spu_key_24_voices(uint32_t left_sweep_every) {
    for (uint32_t n = 0; n < 24; n++) {
        const uint32_t v = 0x1C00 + 16 * n;
        bench_spu_write(v + 0, left_sweep_every && n % left_sweep_every == 0 ? 0x8000 | 0x48 : 0x1800);
        bench_spu_write(v + 2, 0x1800);
        bench_spu_write(v + 4, 0x0800 + 0x123 * n);
        bench_spu_write(v + 6, (0x1000 + 64 * (n % 6)) >> 3);
        bench_spu_write(v + 8, 0x1F0F);
        bench_spu_write(v + 10, 0x1F05);
    }
}

inline void bench_spu_key_on_all(void) {
    bench_spu_write(0x1D88, 0xFFFF);
    bench_spu_write(0x1D8A, 0xFF);
}

// Empties the output ring.
inline void bench_spu_drain(void) {
    int16_t sink[2 * 2048];
    while (spu_output_pop(sink, 2048)) {
    }
}
