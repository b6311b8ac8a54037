// The frame filters at 1080p and 2160p beside a plain memcpy of the same frame: the blend moves
// two frames in and two out, the guard's measurement of an unlimited frame reads every second
// row, and a limited frame is damped over the whole frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "flash_kernels.h"
#include "zorvek_flash_guard.h"
#include "zorvek_frame_blend.h"

namespace {

std::vector<uint32_t> noise_frame(int w, int h, uint32_t seed) {
    std::vector<uint32_t> px((size_t)w * h);
    for (auto &p : px) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    return px;
}

void BM_Memcpy(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    auto src = noise_frame(w, h, 1);
    std::vector<uint32_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
}

void BM_FrameBlend(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    auto frame = noise_frame(w, h, 2);
    ZorvekFrameBlend *b = zorvek_frame_blend_create();
    zorvek_frame_blend_apply(b, frame.data(), w, h, w * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvek_frame_blend_apply(b, frame.data(), w, h, w * 4));
        benchmark::ClobberMemory();
    }
    zorvek_frame_blend_destroy(b);
}

// Frames within the limit: only the measurement and the held copy.
void BM_FlashGuardPass(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    auto frame = noise_frame(w, h, 3);
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvek_flash_guard_apply(g, frame.data(), w, h, w * 4));
        benchmark::ClobberMemory();
    }
    zorvek_flash_guard_destroy(g);
}

// The guard's measurement alone, as every frame runs it.
void BM_FlashGuardMeasure(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    auto frame = noise_frame(w, h, 4);
    int32_t avg[3];
    for (auto _ : state) {
        flash_channel_averages(flash_kernels(true), (const uint8_t *)frame.data(), w, h, (size_t)w * 4, avg);
        benchmark::DoNotOptimize(avg);
    }
}

// Black and white in turn: every white frame is damped over the whole frame, the black one passes.
void BM_FlashGuardLimited(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    std::vector<uint32_t> white((size_t)w * h), black((size_t)w * h, 0);
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    zorvek_flash_guard_apply(g, black.data(), w, h, w * 4);
    int limited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(white.begin(), white.end(), 0xFFFFFFFFu);
        zorvek_flash_guard_apply(g, black.data(), w, h, w * 4);
        state.ResumeTiming();
        limited += zorvek_flash_guard_apply(g, white.data(), w, h, w * 4);
        benchmark::ClobberMemory();
    }
    if (limited != (int)state.iterations()) state.SkipWithError("a white frame passed undamped");
    zorvek_flash_guard_destroy(g);
}

#define SIZES ->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Memcpy) SIZES;
BENCHMARK(BM_FrameBlend) SIZES;
BENCHMARK(BM_FlashGuardMeasure) SIZES;
BENCHMARK(BM_FlashGuardPass) SIZES;
BENCHMARK(BM_FlashGuardLimited) SIZES;

}  // namespace
