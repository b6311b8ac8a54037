// One seeded scene of a 320 x 240 frame for the renderer benchmarks: 2000 textured and 500
// Gouraud triangles, 200 sprites, 100 shaded lines, fills, copies and a texture transfer, in
// the order a game sends them. The same calls every time it is made.
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "gpu_renderer_contexts.h"
#include "psx_gpu_stream.h"

namespace psx_bench_scene {

// A xorshift sequence from the scene's own seed.
struct SceneRng {
    uint32_t s = 0x6C5CE7E1u;
    uint32_t next(void) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

inline GpuOp op(GpuOpKind kind, std::initializer_list<int> args) {
    GpuOp o{};
    o.kind = kind;
    o.cls = GCLASS_EXACT;
    int i = 0;
    for (int v : args) o.a[i++] = v;
    return o;
}

// Primitives of a 320 x 240 frame at (0, 0), textures from pages at x 640.., in the order a
// game sends them: background fills, many textured polygons, shaded ones, sprites, lines.
inline std::vector<GpuOp> make_scene(int *primitives) {
    SceneRng g;
    std::vector<GpuOp> ops;
    GpuOp up = op(GOP_TRANSFER, {640, 0, 384, 256});
    up.pixels.resize(384 * 256);
    for (uint16_t &p : up.pixels) p = (uint16_t)g.next();
    ops.push_back(up);
    for (int i = 0; i < 4; i++) ops.push_back(op(GOP_FILL, {i * 80, 0, 80, 240, (int)(g.next() & 0x7FFF)}));
    auto vertex = [&g](int cx, int cy) { return std::pair<int, int>{cx + g.range(-24, 24), cy + g.range(-24, 24)}; };
    for (int i = 0; i < 2000; i++) {
        if (i % 400 == 0) ops.push_back(op(GOP_SEMI, {i % 800 == 0, 1}));
        const int cx = g.range(20, 300), cy = g.range(20, 220), u = g.range(30, 220), v = g.range(30, 220);
        const auto a = vertex(cx, cy), b = vertex(cx, cy), c = vertex(cx, cy);
        const int depth = g.range(0, 2), page = g.range(10, 15 - (depth == 2 ? 3 : depth)) | depth << 7;   // inside VRAM
        ops.push_back(op(GOP_TEX_TRI, {a.first, a.second, u, v, b.first, b.second, u + g.range(-24, 24), v + g.range(-24, 24),
                                       c.first, c.second, u + g.range(-24, 24), v + g.range(-24, 24), 640 + 16 * g.range(0, 7),
                                       g.range(0, 255), page}));
    }
    for (int i = 0; i < 500; i++) {
        const int cx = g.range(20, 300), cy = g.range(20, 220);
        const auto a = vertex(cx, cy), b = vertex(cx, cy), c = vertex(cx, cy);
        ops.push_back(op(GOP_GOURAUD_TRI, {a.first, a.second, (int)(g.next() & 0x7FFF), b.first, b.second,
                                           (int)(g.next() & 0x7FFF), c.first, c.second, (int)(g.next() & 0x7FFF)}));
    }
    for (int i = 0; i < 200; i++)
        ops.push_back(op(GOP_SPRITE, {g.range(0, 300), g.range(0, 220), 16, 16, g.range(0, 239), g.range(0, 239),
                                      640 + 16 * g.range(0, 23), g.range(0, 255), g.range(10, 15)}));
    for (int i = 0; i < 100; i++)
        ops.push_back(op(GOP_SHADED_LINE, {g.range(0, 319), g.range(0, 239), (int)(g.next() & 0x7FFF), g.range(0, 319),
                                           g.range(0, 239), (int)(g.next() & 0x7FFF)}));
    for (int i = 0; i < 8; i++) ops.push_back(op(GOP_COPY, {g.range(0, 280), g.range(0, 200), g.range(0, 280), g.range(0, 200), 40, 40}));
    *primitives = 2000 + 500 + 200 + 100;
    return ops;
}

// The frame of the guest program triangle_frames as the renderer's back end sees it: the back
// buffer's drawing area and offset, its background fill, then 100 triangles drifting with the
// frame number, every other one Gouraud-shaded or textured from the 4-bit page at x 768 (its
// colour table at (768, 256)). make_triangle_texture is that page and table, uploaded once.
constexpr int kTriangleFramePrimitives = 100;

inline int c15(int r, int g, int b) { return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10; }

inline std::vector<GpuOp> make_triangle_texture(void) {
    GpuOp clut = op(GOP_TRANSFER, {768, 256, 16, 1});
    for (int i = 0; i < 16; i++) clut.pixels.push_back((uint16_t)(((i * 2) & 31) | ((31 - i * 2) & 31) << 5 | ((i * 5) & 31) << 10));
    GpuOp page = op(GOP_TRANSFER, {768, 0, 8, 32});
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 8; x++) {
            uint16_t w = 0;
            for (int i = 0; i < 4; i++) w |= (uint16_t)((((x * 4 + i) / 4 + y / 4) & 15) << (4 * i));
            page.pixels.push_back(w);
        }
    return std::vector<GpuOp>{clut, page};
}

inline std::vector<GpuOp> make_triangle_frame(int frame) {
    const int y0 = (frame & 1) * 240;
    std::vector<GpuOp> ops = {op(GOP_AREA, {0, y0, 319, y0 + 239}), op(GOP_OFFSET, {0, y0}),
                              op(GOP_FILL, {0, y0, 320, 240, c15(0x10, 0x18, 0x28)})};
    for (int k = 0; k < kTriangleFramePrimitives; k++) {
        const int x = (k * 37 + frame * 3) % 290, y = (k * 53 + frame) % 210 + y0;
        if (k & 1)
            ops.push_back(op(GOP_TEX_TRI, {x, y, 0, 0, x + 30, y + 4, 31, 0, x + 6, y + 28, 31, 31, 768, 256, 12}));
        else
            ops.push_back(op(GOP_GOURAUD_TRI, {x, y, c15(0xFF - k, k * 2, 0x80), x + 24, y + 6, c15(k * 2, 0xC0, 0xFF - k),
                                               x + 8, y + 20, c15(0x40, k, k * 2)}));
    }
    return ops;
}

inline void apply_ops(const GpuBackend &b, const std::vector<GpuOp> &ops) {
    for (const GpuOp &o : ops) gpu_op_apply(b, o);
}

// Processor time of the whole process: a Mesa renderer shades on threads of its own.
inline double process_cpu_ms(void) {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The work the renderer asked of its driver between w0 and w1, per frame of n.
inline void put_work_counters(benchmark::State &state, const GpuRendererWork &w0, const GpuRendererWork &w1, double n) {
    state.counters["draws"] = (double)(w1.draws - w0.draws) / n;
    state.counters["passes"] = (double)(w1.passes - w0.passes) / n;
    state.counters["upload_bytes"] = (double)(w1.upload_bytes - w0.upload_bytes) / n;
    state.counters["readback_bytes"] = (double)(w1.readback_bytes - w0.readback_bytes) / n;
    state.counters["fb_switches"] = (double)(w1.fb_switches - w0.fb_switches) / n;
}

}  // namespace psx_bench_scene
