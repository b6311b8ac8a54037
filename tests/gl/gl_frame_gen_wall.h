// The scene generation by reprojection is measured on: a wall turning about the camera's
// vertical axis (reaching past both sides of the 320-pixel display), a static HUD bar and a
// moving needle; and the error of a window picture against another over a band of columns.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "gpu_backend.h"
#include "gpu_services.h"

namespace {

constexpr int kCols = 16, kRows = 8, kSpacing = 160;
constexpr double kStep = 0.0873;   // radians a guest frame, about 5 degrees
constexpr int kHud[4] = {8, 8, 60, 10};
constexpr uint16_t kHudColour = 0x7FFF, kNeedleColour = 0x001F, kBack = 0x0C63;

double needle_x(double frame) { return 250 + 8 * frame; }

// The wall's vertex (col, row) on screen at the yaw a: camera-space x, y, z and screen x, y.
void wall_vertex(int col, int row, double a, double v[3], double s[2]) {
    const double X = col * kSpacing - (kCols - 1) * kSpacing / 2.0, Y = row * kSpacing - (kRows - 1) * kSpacing / 2.0;
    v[0] = std::cos(a) * X, v[1] = Y, v[2] = 1800 - std::sin(a) * X;
    s[0] = 400 * v[0] / v[2] + 160, s[1] = 400 * v[1] / v[2] + 120;
}

// The screen position of the wall's first vertex at a guest frame: what tells a list's frame.
std::pair<float, float> wall_key(int frame) {
    double v[3], s[2];
    wall_vertex(0, 0, frame * kStep, v, s);
    return {(float)std::lround(s[0]), (float)std::lround(s[1])};
}

// The scene at frame (fractional between two guest frames) into buf: the clear (and the wide
// surface's of display buf[0] when wide), the wall (each triangle after its source record
// when sources), the HUD bar and the needle.
void draw_scene(const GpuBackend &b, const int buf[4], double frame, bool sources, bool wide = false) {
    b.set_draw_area(buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1);
    b.set_draw_offset(0, 0);
    b.fill_rect(buf[0], buf[1], buf[2], buf[3], kBack);
    if (wide) {   // after the fill: the frame's own list holds it
        b.wide_set_target(buf[0]);
        b.wide_clear(buf[0], buf[1], buf[3], kBack);
    }
    const double a = frame * kStep;
    int n = 0;
    for (int row = 0; row + 1 < kRows; ++row)
        for (int col = 0; col + 1 < kCols; ++col)
            for (int half = 0; half < 2; ++half, ++n) {
                const int cs[2][3] = {{col, col + 1, col}, {col + 1, col + 1, col}};
                const int rs[2][3] = {{row, row, row + 1}, {row, row + 1, row + 1}};
                int xs[3], ys[3];
                uint32_t ids[3];
                float view[3][3], dist[3] = {400, 400, 400};
                for (int k = 0; k < 3; ++k) {
                    double v[3], s[2];
                    wall_vertex(cs[half][k], rs[half][k], a, v, s);
                    xs[k] = (int)std::lround(s[0]) + buf[0];
                    ys[k] = (int)std::lround(s[1]) + buf[1];
                    ids[k] = 0x3000u + (uint32_t)(rs[half][k] * kCols + cs[half][k]);
                    for (int c = 0; c < 3; ++c) view[k][c] = (float)std::lround(v[c]);
                }
                if (sources) gl_renderer_fg_source(ids, view, dist, xs, ys);
                const uint16_t c = (uint16_t)((n * 7 & 31) | (31 - n % 32) << 5 | (n * 13 & 31) << 10);
                b.draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], c);
            }
    b.draw_flat_rect(buf[0] + kHud[0], buf[1] + kHud[1], kHud[2], kHud[3], kHudColour);
    const int nx = (int)std::lround(needle_x(frame)) + buf[0], ny = buf[1] + 200;
    b.draw_flat_triangle(nx, ny, nx + 6, ny, nx, ny + 12, kNeedleColour);
}

// Mean absolute error of two RGBA window pictures width pixels wide over columns [x0, x1).
double mae(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width, int x0, int x1) {
    double sum = 0;
    size_t n = 0;
    for (size_t p = 0; p < a.size() / 4; ++p) {
        const int x = (int)(p % (size_t)width);
        if (x < x0 || x >= x1) continue;
        for (int c = 0; c < 3; ++c) sum += std::abs((int)a[4 * p + c] - (int)b[4 * p + c]);
        n += 3;
    }
    return n ? sum / (double)n : 0;
}

}  // namespace
