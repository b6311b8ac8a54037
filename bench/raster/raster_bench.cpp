// Mpixels/s of each primitive kind of the software rasteriser at scale 1 and 4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "sw_renderer.h"

namespace {

std::vector<uint16_t> s_vram(1024 * 512);

enum Kind { FLAT_TRI, GOURAUD_TRI, TEX_TRI, SHADED_TEX_TRI, FLAT_RECT, TEX_RECT, LINE, FILL };

void BM_Primitive(benchmark::State &state) {
    const int kind = (int)state.range(0), scale = (int)state.range(1);
    sw_renderer_set_scale(scale);
    sw_renderer_init(s_vram.data());
    for (size_t i = 0; i < s_vram.size(); i++) s_vram[i] = (uint16_t)(i * 2654435761u >> 16) | 1;
    const int page = 2 << 7 | 1 << 4;
    int64_t pixels = 0;
    for (auto _ : state) {
        switch (kind) {
        case FLAT_TRI: sw_draw_flat_triangle(0, 0, 256, 0, 0, 256, 0x1234); pixels += 256 * 257 / 2; break;
        case GOURAUD_TRI: sw_draw_gouraud_triangle(0, 0, 0x001F, 256, 0, 0x03E0, 0, 256, 0x7C00); pixels += 256 * 257 / 2; break;
        case TEX_TRI:
            sw_draw_textured_triangle(0, 0, 0, 0, 256, 0, 255, 0, 0, 256, 0, 255, 0, 0, page);
            pixels += 256 * 257 / 2;
            break;
        case SHADED_TEX_TRI:
            sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 256, 0, 255, 0, 0x4080FF, 0, 256, 0, 255, 0xFF8040,
                                             0, 0, page, 0);
            pixels += 256 * 257 / 2;
            break;
        case FLAT_RECT: sw_draw_flat_rect(0, 0, 256, 256, 0x1234); pixels += 256 * 256; break;
        case TEX_RECT: sw_draw_textured_rect(0, 0, 256, 256, 0, 0, 0, 0, page); pixels += 256 * 256; break;
        case LINE: sw_draw_line(0, 0, 255, 200, 0x1234); pixels += 256; break;
        case FILL: sw_fill_rect(0, 0, 256, 256, 0x1234); pixels += 256 * 256; break;
        }
        benchmark::ClobberMemory();
    }
    // Pixels of the console picture; the shadow draws scale^2 times as many.
    state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
    sw_renderer_set_scale(1);
}

// With repetitions: "min" is the best time of the runs, "max" the best rate.
double bench_min(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double bench_max(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_Primitive)
    ->ArgNames({"kind", "scale"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 4}})
    ->ComputeStatistics("min", bench_min)
    ->ComputeStatistics("max", bench_max);

}  // namespace
