// Axis-aligned rectangles: flat, textured 1:1 and textured with a stretched texture span.
#include "sw_pixel.h"
#include "sw_renderer.h"
#include "sw_state.h"
#include "sw_texel.h"

namespace {

struct RowRange {
    int y_begin, y_end, x_begin, x_end;   // exclusive ends
};

// The part of the rectangle (x, y, w, h) inside the target; empty when nothing is visible.
RowRange visible(const SwSurface &t, int x, int y, int w, int h) {
    SwBounds b = sw_bounds(t);
    int64_t xe = (int64_t)x + w, ye = (int64_t)y + h;
    RowRange r;
    r.x_begin = x > b.x1 ? x : b.x1;
    r.x_end = xe < b.x2 ? (int)xe : b.x2;
    r.y_begin = y > b.y1 ? y : b.y1;
    r.y_end = ye < b.y2 ? (int)ye : b.y2;
    if (r.x_begin >= r.x_end || r.y_begin >= r.y_end) r.y_end = r.y_begin;
    return r;
}

inline uint16_t textured_colour(uint16_t texel) {
    return g_sw.raw_texture ? (uint16_t)(texel & 0x7FFF)
                            : sw_modulate(texel, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b);
}

void raster_flat_rect(const SwSurface &t, int x, int y, int w, int h, uint16_t colour) {
    RowRange r = visible(t, x, y, w, h);
    for (int row = r.y_begin; row < r.y_end; row++) {
        uint16_t *p = t.pixels + (size_t)row * t.width;
        int wrote = 0;
        for (int col = r.x_begin; col < r.x_end; col++) wrote |= sw_put_plain(p + col, colour);
        if (wrote) sw_note_row_written(t, row);
    }
}

}  // namespace

// Texels 1:1 at console resolution; on a target of scale s each texel covers s x s pixels.
static void raster_textured_rect(const SwSurface &t, int x, int y, int w, int h, int u0, int v0,
                          int clut_x, int clut_y, int texpage) {
    RowRange r = visible(t, x, y, w, h);
    const int s = (int)t.scale < 1 ? 1 : (int)t.scale;
    const float off = sw_filter_offset(t.scale);
    const int filter = g_sw.texture_filter;
    for (int row = r.y_begin; row < r.y_end; row++) {
        uint16_t *p = t.pixels + (size_t)row * t.width;
        const int i = row - y;
        const int v = (v0 + i / s) & 255;
        const float fv = (float)v0 + (float)i / (float)s + off;
        int wrote = 0;
        for (int col = r.x_begin; col < r.x_end; col++) {
            const int k = col - x;
            uint16_t texel = filter
                ? texel_fetch_bilinear((float)u0 + (float)k / (float)s + off, fv, texpage, clut_x, clut_y)
                : texel_fetch((u0 + k / s) & 255, v, texpage, clut_x, clut_y);
            if (texel == 0) continue;
            wrote |= sw_put_texel(p + col, textured_colour(texel), texel & 0x8000);
        }
        if (wrote) sw_note_row_written(t, row);
    }
}

// The texture span u0 .. u1, v0 .. v1 (end exclusive) mapped onto the w x h destination.
static void raster_textured_rect_scaled(const SwSurface &t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, int clut_x, int clut_y, int texpage) {
    if (w < 1 || h < 1) return;
    RowRange r = visible(t, x, y, w, h);
    const float off = sw_filter_offset(t.scale);
    const int filter = g_sw.texture_filter;
    const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0;
    for (int row = r.y_begin; row < r.y_end; row++) {
        uint16_t *p = t.pixels + (size_t)row * t.width;
        const int i = row - y;
        const int v = (int)((v0 + (int64_t)i * dv / h) & 255);
        const float fv = (float)dv * (float)i / (float)h + (float)v0 + off;
        int wrote = 0;
        for (int col = r.x_begin; col < r.x_end; col++) {
            const int k = col - x;
            uint16_t texel = filter
                ? texel_fetch_bilinear((float)du * (float)k / (float)w + (float)u0 + off, fv, texpage,
                                       clut_x, clut_y)
                : texel_fetch((int)((u0 + (int64_t)k * du / w) & 255), v, texpage, clut_x, clut_y);
            if (texel == 0) continue;
            wrote |= sw_put_texel(p + col, textured_colour(texel), texel & 0x8000);
        }
        if (wrote) sw_note_row_written(t, row);
    }
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t c15) {
    raster_flat_rect(sw_target_vram(), x, y, w, h, c15);
    SwSurface t;
    const int s = g_sw.scale;
    if (sw_target_hires(&t)) raster_flat_rect(t, s * x, s * y, s * w, s * h, c15);
    if (sw_target_wide(&t)) {
        const int sh = sw_wide_shift();
        const int content = g_sw.wide_w - 2 * g_sw.wide_off;
        if (content > 0 && x <= g_sw.wide_cur_base && (int64_t)x + w >= (int64_t)g_sw.wide_cur_base + content) {
            raster_flat_rect(t, 0, s * y, s * g_sw.wide_w, s * h, c15);   // full-screen clears reach the margins
        } else if (sw_backdrop_stretch_applies()) {
            int xs = sw_backdrop_stretch_x(x), xe = sw_backdrop_stretch_x(x + w);
            raster_flat_rect(t, s * (sh + xs), s * y, s * (xe - xs), s * h, c15);
        } else {
            raster_flat_rect(t, s * (x + sh), s * y, s * w, s * h, c15);
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u0, int v0, int clut_x, int clut_y,
                           int texpage) {
    if (g_sw.texture_filter) sw_rect_uv_limits(u0, u0 + w, v0, v0 + h);
    raster_textured_rect(sw_target_vram(), x, y, w, h, u0, v0, clut_x, clut_y, texpage);
    SwSurface t;
    const int s = g_sw.scale;
    if (sw_target_hires(&t))
        raster_textured_rect(t, s * x, s * y, s * w, s * h, u0, v0, clut_x, clut_y, texpage);
    if (sw_target_wide(&t)) {
        const int sh = sw_wide_shift();
        if (sw_backdrop_stretch_applies()) {
            int xs = sw_backdrop_stretch_x(x), xe = sw_backdrop_stretch_x(x + w);
            if (xe - xs > 0 && h > 0)
                raster_textured_rect_scaled(t, s * (sh + xs), s * y, s * (xe - xs), s * h, u0, v0,
                                            u0 + w, v0 + h, clut_x, clut_y, texpage);
        } else {
            raster_textured_rect(t, s * (x + sh), s * y, s * w, s * h, u0, v0, clut_x, clut_y, texpage);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int texpage) {
    if (w < 1 || h < 1) return;
    if (g_sw.texture_filter) sw_rect_uv_limits(u0, u1, v0, v1);
    raster_textured_rect_scaled(sw_target_vram(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    SwSurface t;
    const int s = g_sw.scale;
    if (sw_target_hires(&t))
        raster_textured_rect_scaled(t, s * x, s * y, s * w, s * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (sw_target_wide(&t)) {
        const int sh = sw_wide_shift();
        if (sw_backdrop_stretch_applies()) {
            int xs = sw_backdrop_stretch_x(x), xe = sw_backdrop_stretch_x(x + w);
            raster_textured_rect_scaled(t, s * (sh + xs), s * y, s * (xe - xs), s * h, u0, v0, u1, v1,
                                        clut_x, clut_y, texpage);
        } else {
            raster_textured_rect_scaled(t, s * (x + sh), s * y, s * w, s * h, u0, v0, u1, v1, clut_x,
                                        clut_y, texpage);
        }
    }
}
