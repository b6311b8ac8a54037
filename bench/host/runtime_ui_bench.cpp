// The settings menu's software image: a 640 x 480 image of an open 12-row page, against a plain
// fill of the same image in the same run, and the allocations a draw makes (none are expected:
// allocs_per_draw counts both the model's allocator and operator new).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_operator_new.h"
#include "psx_bench.h"
#include "runtime_ui_bench_menu.h"
#include "zorvek_runtime_ui.h"

namespace {

std::atomic<uint64_t> s_model_allocs{0};

void *counting_calloc(size_t n, size_t size) {
    s_model_allocs++;
    return std::calloc(n, size);
}

uint64_t allocations(void) { return s_model_allocs.load() + bench_operator_new_calls(); }

constexpr int kW = 640, kH = 480;
constexpr uint32_t kFill = 0xFF10151Cu;

using bench_menu::Menu;

void fill(std::vector<uint32_t> &img) {
    std::fill(img.begin(), img.end(), kFill);
    benchmark::ClobberMemory();
}

void BM_PlainFill640x480(benchmark::State &state) {
    std::vector<uint32_t> img((size_t)kW * kH);
    for (auto _ : state) {
        fill(img);
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_PlainFill640x480);

void BM_MenuImage640x480(benchmark::State &state) {
    Menu menu;
    std::vector<uint32_t> img((size_t)kW * kH, kFill);
    zorvek_runtime_ui_set_allocator_for_test(counting_calloc, nullptr);
    const uint64_t before = allocations();
    for (auto _ : state) {
        zorvek_runtime_ui_render_argb8888(menu.ui, img.data(), kW, kH, kW * 4);
        benchmark::DoNotOptimize(img.data());
        benchmark::ClobberMemory();
    }
    const uint64_t during = allocations() - before;
    state.counters["allocs_per_draw"] = (double)during / (double)state.iterations();
    state.counters["setup_allocs"] = (double)before;   // the menu's own: the counting works
    zorvek_runtime_ui_set_allocator_for_test(nullptr, nullptr);
}
BENCHMARK(BM_MenuImage640x480);

// Both in one loop, alternating, so that the ratio compares them on the same machine state.
void BM_MenuAgainstFill(benchmark::State &state) {
    Menu menu;
    std::vector<uint32_t> img((size_t)kW * kH, kFill);
    using clock = std::chrono::steady_clock;
    clock::duration filled{}, drawn{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        fill(img);
        const auto t1 = clock::now();
        zorvek_runtime_ui_render_argb8888(menu.ui, img.data(), kW, kH, kW * 4);
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        filled += t1 - t0;
        drawn += t2 - t1;
    }
    const double fill_ns = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(filled).count();
    const double draw_ns = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(drawn).count();
    state.counters["fill_us"] = fill_ns / 1000.0 / (double)state.iterations();
    state.counters["draw_us"] = draw_ns / 1000.0 / (double)state.iterations();
    state.counters["draw_over_fill"] = fill_ns > 0 ? draw_ns / fill_ns : 0;
}
BENCHMARK(BM_MenuAgainstFill);

}  // namespace

