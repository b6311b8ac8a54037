// VRAM fill and VRAM-to-VRAM copy: console wrap-around addressing, VRAM and hi-res shadow only.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu_vram_dirty.h"
#include "sw_renderer.h"
#include "sw_state.h"

void sw_fill_rect(int x, int y, int w, int h, uint16_t c15) {
    if (!g_sw.vram) return;
    x &= 1023;
    y &= 511;
    if (w <= 0 || h <= 0) return;
    // Filling is idempotent, so rows and columns beyond one wrap add nothing.
    const int rows = h < 512 ? h : 512, cols = w < 1024 ? w : 1024;
    for (int i = 0; i < rows; i++) {
        uint16_t *row = g_sw.vram + ((y + i) & 511) * 1024;
        const int first = cols < 1024 - x ? cols : 1024 - x;   // up to the right edge, then wrapped
        std::fill_n(row + x, first, c15);
        std::fill_n(row, cols - first, c15);
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (g_sw.hr) {
        const int s = g_sw.scale;
        const int64_t srows = (int64_t)s * h < g_sw.hr_h ? (int64_t)s * h : g_sw.hr_h;
        const int64_t scols = (int64_t)s * w < g_sw.hr_w ? (int64_t)s * w : g_sw.hr_w;
        for (int64_t i = 0; i < srows; i++) {
            uint16_t *row = g_sw.hr + ((s * y + i) % g_sw.hr_h) * g_sw.hr_w;
            for (int64_t j = 0; j < scols; j++) row[(s * x + j) % g_sw.hr_w] = c15;
        }
    }
}

void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g_sw.vram || w <= 0 || h <= 0) return;
    if (w > 1024) w = 1024;   // one row buffer; the GP0 port never asks for more
    uint16_t line[1024];
    const int s = g_sw.scale;
    uint16_t *shadow_rows = nullptr;
    if (g_sw.hr) shadow_rows = (uint16_t *)malloc(sizeof(uint16_t) * (size_t)s * s * w);
    const uint16_t force = g_sw.mask_set_bit ? 0x8000 : 0;
    for (int i = 0; i < h; i++) {
        const int src_row = (sy + i) & 511, dst_row = (dy + i) & 511;
        for (int j = 0; j < w; j++) line[j] = g_sw.vram[src_row * 1024 + ((sx + j) & 1023)];
        if (shadow_rows) {
            for (int a = 0; a < s; a++) {
                const uint16_t *src = g_sw.hr + (size_t)((s * src_row + a) % g_sw.hr_h) * g_sw.hr_w;
                uint16_t *dst = shadow_rows + (size_t)a * s * w;
                for (int j = 0; j < w; j++)
                    for (int b = 0; b < s; b++) dst[j * s + b] = src[(s * ((sx + j) & 1023) + b) % g_sw.hr_w];
            }
        }
        uint16_t *dst = g_sw.vram + dst_row * 1024;
        for (int j = 0; j < w; j++) {
            const int col = (dx + j) & 1023;
            if (g_sw.mask_check_bit && (dst[col] & 0x8000)) continue;
            dst[col] = line[j] | force;
            if (!shadow_rows) continue;
            for (int a = 0; a < s; a++) {
                uint16_t *hrow = g_sw.hr + (size_t)((s * dst_row + a) % g_sw.hr_h) * g_sw.hr_w;
                const uint16_t *srow = shadow_rows + (size_t)a * s * w + (size_t)j * s;
                for (int b = 0; b < s; b++) hrow[(s * col + b) % g_sw.hr_w] = srow[b] | force;
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)dst_row);
    }
    free(shadow_rows);
}
