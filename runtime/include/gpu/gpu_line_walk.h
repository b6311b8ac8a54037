// The console's line walk, shared by the renderers that draw lines pixel by pixel: an error-term
// walk over all octants with both ends drawn, pixel k of n steps coloured c0 + k * (c1 - c0) / n
// in each 5-bit channel (c0 throughout when not shaded).
#pragma once
#include <cstdint>
#include <cstdlib>

// Calls pixel(x, y, colour, k) for every pixel of the line in walking order.
template <class Pixel>
void gpu_line_walk(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int shaded, Pixel &&pixel) {
    const int64_t adx = std::llabs((int64_t)x1 - x0), ady = std::llabs((int64_t)y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int64_t n = adx > ady ? adx : (ady > 0 ? ady : 1);
    const int cr = c0 & 31, cg = (c0 >> 5) & 31, cb = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - cr, dg = ((c1 >> 5) & 31) - cg, db = ((c1 >> 10) & 31) - cb;
    int64_t e = adx - ady;
    int x = x0, y = y0;
    for (int64_t k = 0;; k++) {
        const uint16_t colour = shaded ? (uint16_t)((cr + (int)(k * dr / n)) | (cg + (int)(k * dg / n)) << 5 |
                                                    (cb + (int)(k * db / n)) << 10)
                                       : c0;
        pixel(x, y, colour, k);
        if (x == x1 && y == y1) return;
        const int64_t e2 = 2 * e;
        if (e2 >= -ady) e -= ady, x += sx;
        if (e2 <= adx) e += adx, y += sy;
    }
}

// The same walk cut into straight runs of one colour along a row or a column: run(xa, ya, xb,
// yb, colour) for each, from its first pixel to its last, in walking order.
template <class Run>
void gpu_line_runs(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int shaded, Run &&run) {
    int ra = x0, rb = y0, rx = x0, ry = y0;   // the open run: its first and last pixel
    uint16_t run_colour = c0;
    gpu_line_walk(x0, y0, c0, x1, y1, c1, shaded, [&](int x, int y, uint16_t colour, int64_t k) {
        if (k == 0) {
            run_colour = colour;
            return;
        }
        const bool along_row = y == ry && y == rb && (x == rx + 1 || x == rx - 1);
        const bool along_column = x == rx && x == ra && (y == ry + 1 || y == ry - 1);
        if (colour == run_colour && (along_row || along_column)) {
            rx = x, ry = y;
            return;
        }
        run(ra, rb, rx, ry, run_colour);
        ra = rx = x, rb = ry = y;
        run_colour = colour;
    });
    run(ra, rb, rx, ry, run_colour);
}
