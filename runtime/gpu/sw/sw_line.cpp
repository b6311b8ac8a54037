// Lines: Bresenham's all-octant walk, both ends drawn; each point becomes an s x s block on the
// hi-res and wide targets.
#include <cstdlib>

#include "sw_pixel.h"
#include "sw_renderer.h"
#include "sw_state.h"

namespace {

struct LineTargets {
    SwSurface t[3];
    SwBounds b[3];
    int x_shift[3];   // console-pixel shift of the target (wide surface only)
    int n;
};

LineTargets line_targets(void) {
    LineTargets lt;
    lt.n = 0;
    lt.t[lt.n] = sw_target_vram();
    lt.x_shift[lt.n++] = 0;
    if (sw_target_hires(&lt.t[lt.n])) lt.x_shift[lt.n++] = 0;
    if (sw_target_wide(&lt.t[lt.n])) lt.x_shift[lt.n++] = sw_wide_shift();
    for (int i = 0; i < lt.n; i++) lt.b[i] = sw_bounds(lt.t[i]);
    return lt;
}

void plot(const LineTargets &lt, int x, int y, uint16_t colour) {
    for (int i = 0; i < lt.n; i++) {
        const SwSurface &t = lt.t[i];
        const SwBounds &b = lt.b[i];
        const int s = (int)t.scale;
        const int64_t bx = (int64_t)s * ((int64_t)x + lt.x_shift[i]), by = (int64_t)s * y;
        for (int a = 0; a < s; a++) {
            const int64_t py = by + a;
            if (py < b.y1 || py >= b.y2) continue;
            uint16_t *row = t.pixels + (size_t)py * t.width;
            int wrote = 0;
            for (int c = 0; c < s; c++) {
                const int64_t px = bx + c;
                if (px < b.x1 || px >= b.x2) continue;
                wrote |= sw_put_plain(row + px, colour);
            }
            if (wrote) sw_note_row_written(t, (int)py);
        }
    }
}

// Walks the line and plots every point with the colour that colour_at gives for point k.
template <typename ColourAt>
void walk(int x0, int y0, int x1, int y1, ColourAt colour_at) {
    const LineTargets lt = line_targets();
    const int64_t dx = std::llabs((int64_t)x1 - x0), dy = -std::llabs((int64_t)y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t e = dx + dy;
    int x = x0, y = y0;
    for (int64_t k = 0;; k++) {
        plot(lt, x, y, colour_at(k));
        if (x == x1 && y == y1) break;
        const int64_t e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            x += sx;
        }
        if (e2 <= dx) {
            e += dx;
            y += sy;
        }
    }
}

}  // namespace

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t c15) {
    walk(x0, y0, x1, y1, [c15](int64_t) { return c15; });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    int64_t n = std::llabs((int64_t)x1 - x0);
    if (std::llabs((int64_t)y1 - y0) > n) n = std::llabs((int64_t)y1 - y0);
    if (n < 1) n = 1;
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    walk(x0, y0, x1, y1, [=](int64_t k) {
        int r = r0 + (int)(k * dr / n), g = g0 + (int)(k * dg / n), b = b0 + (int)(k * db / n);
        return (uint16_t)(r | g << 5 | b << 10);
    });
}
