// CPU <-> VRAM transfers and scanout to host pixels. Uploads keep the hi-res shadow in step by
// replicating each pixel into its s x s block; reads come from the console VRAM.
#include <cstdlib>
#include <cstring>

#include "gpu_vram_dirty.h"
#include "sw_renderer.h"
#include "sw_state.h"

namespace {

// Each 5-bit component widens to 8 bits by repeating its top three bits at the bottom, so 0 stays
// 0, 16 becomes 132 and 31 becomes the full 255. Red ends up in bits 16..23 and blue in 0..7; bit
// 15 of the pixel is ignored and alpha is 255.
inline uint32_t to_host(uint16_t p) {
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// The shadow block of VRAM pixel (x, y), each coordinate wrapped inside the shadow.
void shadow_block(int x, int y, uint16_t pixel) {
    const int s = g_sw.scale;
    for (int a = 0; a < s; a++) {
        uint16_t *row = g_sw.hr + (size_t)((s * y + a) % g_sw.hr_h) * g_sw.hr_w;
        for (int b = 0; b < s; b++) row[(s * x + b) % g_sw.hr_w] = pixel;
    }
}

// Widens one console row by s and copies it s times, which avoids the wrap arithmetic of
// shadow_block. It relies on hr_w holding at least 1024 * s pixels. If the row buffer can't be
// allocated, the pixels go through shadow_block one by one instead.
void rebuild_shadow(void) {
    const int s = g_sw.scale;
    uint16_t *wide_row = (uint16_t *)malloc(sizeof(uint16_t) * (size_t)g_sw.hr_w);
    for (int y = 0; y < 512; y++) {
        const uint16_t *src = g_sw.vram + y * 1024;
        if (!wide_row) {
            for (int x = 0; x < 1024; x++) shadow_block(x, y, src[x]);
            continue;
        }
        for (int x = 0; x < 1024; x++)
            for (int b = 0; b < s; b++) wide_row[x * s + b] = src[x];
        for (int a = 0; a < s; a++)
            memcpy(g_sw.hr + (size_t)(y * s + a) * g_sw.hr_w, wide_row, sizeof(uint16_t) * (size_t)g_sw.hr_w);
    }
    free(wide_row);
}

// True when the rectangle, its origin wrapped into VRAM, runs past the right or bottom edge. x =
// 1000 with w = 24 ends exactly at 1024 and does not wrap; w = 25 does. Row-wise memcpy is correct
// only when this is false.
inline int wraps(int x, int y, int w, int h) { return (x & 1023) + w > 1024 || (y & 511) + h > 512; }

}  // namespace

void sw_vram_write(int x, int y, uint16_t pixel) {
    if (!g_sw.vram) return;
    x &= 1023;
    y &= 511;
    g_sw.vram[y * 1024 + x] = pixel;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)y);
    if (g_sw.hr) shadow_block(x, y, pixel);
}

uint16_t sw_vram_read(int x, int y) {
    if (!g_sw.vram) return 0;
    return g_sw.vram[(y & 511) * 1024 + (x & 1023)];
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    if (!pixels || !g_sw.vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        memcpy(g_sw.vram, pixels, sizeof(uint16_t) * 1024 * 512);
        gpu_vram_dirty_mark_all();
        if (g_sw.hr && g_sw.scale > 1) rebuild_shadow();
        return;
    }
    // The row copy needs both conditions: memcpy can't wrap at column 1024, and it would leave the
    // shadow stale.
    if (!g_sw.hr && !wraps(x, y, w, h)) {
        for (int i = 0; i < h; i++)
            memcpy(g_sw.vram + ((y & 511) + i) * 1024 + (x & 1023), pixels + (size_t)i * w, sizeof(uint16_t) * w);
        gpu_vram_dirty_mark_rect(x & 1023, y & 511, w, h);
        return;
    }
    for (int i = 0; i < h; i++) {
        const int row = (y + i) & 511;
        for (int j = 0; j < w; j++) {
            // Both axes wrap per pixel: x = 1020 with w = 8 fills columns 1020..1023, then 0..3.
            const int col = (x + j) & 1023;
            const uint16_t p = pixels[(size_t)i * w + j];
            g_sw.vram[row * 1024 + col] = p;
            if (g_sw.hr) shadow_block(col, row, p);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)row);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    if (!dst || !g_sw.vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        memcpy(dst, g_sw.vram, sizeof(uint16_t) * 1024 * 512);
        return;
    }
    if (!wraps(x, y, w, h)) {
        for (int i = 0; i < h; i++)
            memcpy(dst + (size_t)i * w, g_sw.vram + ((y & 511) + i) * 1024 + (x & 1023), sizeof(uint16_t) * w);
        return;
    }
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) dst[(size_t)i * w + j] = g_sw.vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
}

int sw_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    if (!out || !g_sw.vram || w <= 0 || h <= 0) return 0;
    for (int i = 0; i < h; i++) {
        uint32_t *dst = (uint32_t *)((uint8_t *)out + (ptrdiff_t)i * pitch_bytes);
        const uint16_t *src = g_sw.vram + ((y + i) & 511) * 1024;
        for (int j = 0; j < w; j++) dst[j] = to_host(src[(x + j) & 1023]);
    }
    return w * h;
}

int sw_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    // Without a scaled shadow the result is a native w x h image, not s*w x s*h, and the returned
    // pixel count tells the two apart: for 320 x 240 it is 76800 here and 307200 at s = 2.
    if (!g_sw.hr || g_sw.scale <= 1) return sw_render_display(out, pitch_bytes, x, y, w, h);
    if (!out || w <= 0 || h <= 0) return 0;
    const int s = g_sw.scale;
    const int64_t ow = (int64_t)s * w, oh = (int64_t)s * h;
    // The second modulo brings negative origins into range, since % keeps the sign of the
    // dividend: s = 2, x = -1, hr_w = 2048 gives -2, then 2046.
    const int64_t x0 = (((int64_t)s * x) % g_sw.hr_w + g_sw.hr_w) % g_sw.hr_w;
    const int64_t y0 = (((int64_t)s * y) % g_sw.hr_h + g_sw.hr_h) % g_sw.hr_h;
    for (int64_t i = 0; i < oh; i++) {
        uint32_t *dst = (uint32_t *)((uint8_t *)out + (ptrdiff_t)i * pitch_bytes);
        const uint16_t *src = g_sw.hr + (size_t)((y0 + i) % g_sw.hr_h) * g_sw.hr_w;
        for (int64_t j = 0; j < ow; j++) dst[j] = to_host(src[(x0 + j) % g_sw.hr_w]);
    }
    return (int)(ow * oh);
}

// Shared with the wide scanout.
void sw_convert_row(uint32_t *dst, const uint16_t *src, int n) {
    for (int j = 0; j < n; j++) dst[j] = to_host(src[j]);
}
