// Wide surfaces: up to four framebuffers wider than the console picture, at the rasteriser's
// scale, drawn into beside VRAM while one is current.
#include <cstdlib>

#include "sw_pixel.h"
#include "sw_renderer.h"
#include "sw_state.h"

namespace {

// Scaled columns times scaled rows: scale 2 and wide_w 400 give 800 * 1024 = 819200. The cast on
// the first factor carries the whole product in size_t. Scale and width are read afresh at each
// use, so surfaces allocated under one pair have to be freed before either changes.
size_t surface_pixels(void) { return (size_t)g_sw.scale * g_sw.wide_w * g_sw.scale * 512; }

// Null means that wide surfaces are off, that no surface has this base and create is 0, that all
// four slots are taken, or that the allocation failed. Matches are sought in all slots before an
// empty one is taken, so a base gets no second surface.
uint16_t *lookup(int base, int create) {
    if (g_sw.wide_w <= 0) return nullptr;
    for (int i = 0; i < 4; i++)
        if (g_sw.wide_surf[i] && g_sw.wide_base[i] == base) return g_sw.wide_surf[i];
    if (!create) return nullptr;
    for (int i = 0; i < 4; i++) {
        if (g_sw.wide_surf[i]) continue;
        // Pixels start at 0, which sw_wide_feedback_rect skips as transparent. After a failure the
        // slot stays null and can be tried again.
        g_sw.wide_surf[i] = (uint16_t *)calloc(surface_pixels(), sizeof(uint16_t));
        if (!g_sw.wide_surf[i]) return nullptr;
        g_sw.wide_base[i] = base;
        return g_sw.wide_surf[i];
    }
    return nullptr;   // no eviction: a fifth framebuffer draws into VRAM only
}

// Rows come unscaled and are clipped here; columns come scaled and are not, so callers must keep
// them within the width. At scale 2, y = -1 and h = 3 give [-2, 4), clipped to [0, 4).
void fill_rows(uint16_t *surf, int y, int h, int col_begin, int col_end, uint16_t c15) {
    const int s = g_sw.scale, width = s * g_sw.wide_w;
    int64_t r0 = (int64_t)s * y, r1 = (int64_t)s * ((int64_t)y + h);
    if (r0 < 0) r0 = 0;
    if (r1 > (int64_t)s * 512) r1 = (int64_t)s * 512;
    for (int64_t r = r0; r < r1; r++)
        for (int c = col_begin; c < col_end; c++) surf[r * width + c] = c15;
}

}  // namespace

void sw_wide_free_all(void) {
    for (int i = 0; i < 4; i++) {
        free(g_sw.wide_surf[i]);
        g_sw.wide_surf[i] = nullptr;
        g_sw.wide_base[i] = -1;
    }
    // The current target points at one of the surfaces just freed.
    g_sw.wide_cur = nullptr;
}

void sw_wide_configure(int width, int offset) {
    if (width <= 0) {
        sw_wide_free_all();
        g_sw.wide_w = g_sw.wide_off = 0;
        return;
    }
    // An unchanged width keeps the surfaces and their pixels. Any other width changes the row
    // length, so all are dropped and lookup allocates again on demand.
    if (width == g_sw.wide_w) {
        g_sw.wide_off = offset;
        return;
    }
    sw_wide_free_all();
    g_sw.wide_w = width;
    g_sw.wide_off = offset;
}

// A disabled view stores zeros, so the shift and pads can be applied without testing view_enabled.
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    g_sw.view_enabled = enabled;
    g_sw.view_shift = enabled ? shift : 0;
    g_sw.view_pad_left = enabled ? pad_left : 0;
    g_sw.view_pad_right = enabled ? pad_right : 0;
}

int sw_wide_set_target(int base) {
    g_sw.wide_cur = lookup(base, 1);
    g_sw.wide_cur_base = base;
    return g_sw.wide_cur != nullptr;
}

void sw_wide_disable_target(void) { g_sw.wide_cur = nullptr; }

// Does not create a surface; without one the sizes are 0. The pixels stay owned by g_sw and last
// until the surfaces are freed.
const uint16_t *sw_wide_surface_pixels(int base, int *w, int *h) {
    uint16_t *surf = lookup(base, 0);
    if (w) *w = surf ? g_sw.scale * g_sw.wide_w : 0;
    if (h) *h = surf ? g_sw.scale * 512 : 0;
    return surf;
}

void sw_wide_clear(int base, int y, int h, uint16_t c15) {
    uint16_t *surf = lookup(base, 1);
    if (surf) fill_rows(surf, y, h, 0, g_sw.scale * g_sw.wide_w, c15);
}

void sw_wide_clear_margins(int base, int y, int h, uint16_t c15, int flags) {
    uint16_t *surf = lookup(base, 1);
    if (!surf) return;
    const int e = g_sw.scale * g_sw.wide_off, width = g_sw.scale * g_sw.wide_w;
    // Margins that are empty or would meet fill nothing. Scale 2, wide_w 400 and wide_off 40 give
    // e = 80: columns 0 to 79 on the left, 720 to 799 on the right.
    if (e <= 0 || 2 * e >= width) return;
    if (flags & 1) fill_rows(surf, y, h, 0, e, c15);
    if (flags & 2) fill_rows(surf, y, h, width - e, width, c15);
}

void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h,
                           int r, int g, int b, int raw, int semi_mode) {
    if (g_sw.wide_w < 1 || w <= 0 || h <= 0 || !g_sw.wide_cur) return;
    const uint16_t *src = lookup(src_base, 0);
    if (!src || src == g_sw.wide_cur) return;
    // The blend state is borrowed for this copy and put back after the loops, so a return added in
    // between must restore it too. A negative semi_mode copies opaquely.
    const int saved_enabled = g_sw.semi_trans_enabled, saved_mode = g_sw.semi_trans_mode;
    g_sw.semi_trans_enabled = semi_mode >= 0;
    if (semi_mode >= 0) g_sw.semi_trans_mode = semi_mode;
    const int64_t s = g_sw.scale, width = s * g_sw.wide_w, height = s * 512;
    // clip_y2 is inclusive, hence the + 1: at scale 2, 239 gives an exclusive end of 480.
    const int64_t row_lo = s * g_sw.clip_y1, row_hi = s * (g_sw.clip_y2 + 1);
    const int64_t col_lo = s * g_sw.view_pad_left, col_hi = s * (g_sw.wide_w - g_sw.view_pad_right);
    // At scale 2, src_x 330 in base 320 with wide_off 40 and no shift starts at column 2 * (10 +
    // 40) = 100.
    const int64_t src_col0 = s * ((int64_t)src_x - src_base + g_sw.wide_off + g_sw.view_shift);
    const int64_t dst_col0 = s * ((int64_t)dst_x - g_sw.wide_cur_base + g_sw.wide_off + g_sw.view_shift);
    // Factors have 16 as one: 128 becomes 16 and leaves a component as it was, while 255 becomes
    // 31 and takes 20 to 38, capped at 31 below.
    const int mr = (r & 0xFF) >> 3, mg = (g & 0xFF) >> 3, mb = (b & 0xFF) >> 3;
    for (int64_t i = 0; i < s * h; i++) {
        const int64_t sr = s * src_y + i, dr = s * dst_y + i;
        if (sr < 0 || sr >= height || dr < 0 || dr >= height || dr < row_lo || dr >= row_hi) continue;
        for (int64_t j = 0; j < s * w; j++) {
            const int64_t sc = src_col0 + j, dc = dst_col0 + j;
            if (sc < 0 || sc >= width || dc < 0 || dc >= width || dc < col_lo || dc >= col_hi) continue;
            const uint16_t p = src[sr * width + sc];
            if (p == 0) continue;
            uint16_t *d = g_sw.wide_cur + dr * width + dc;
            if (g_sw.mask_check_bit && (*d & 0x8000)) continue;
            uint16_t c;
            if (raw) {
                c = p & 0x7FFF;
            } else {
                int cr = ((p & 31) * mr) >> 4, cg = (((p >> 5) & 31) * mg) >> 4, cb = (((p >> 10) & 31) * mb) >> 4;
                c = (uint16_t)((cr > 31 ? 31 : cr) | (cg > 31 ? 31 : cg) << 5 | (cb > 31 ? 31 : cb) << 10);
            }
            if (g_sw.semi_trans_enabled) c = sw_blend(*d, c, g_sw.semi_trans_mode);
            *d = c | 0x8000;
        }
    }
    g_sw.semi_trans_enabled = saved_enabled;
    g_sw.semi_trans_mode = saved_mode;
}

int sw_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h) {
    const uint16_t *surf = lookup(base, 0);
    const int s = g_sw.scale, width = s * g_sw.wide_w;
    if (!out || !surf || g_sw.wide_w <= 0 || s * h <= 0) return 0;
    if ((int64_t)pitch_bytes < (int64_t)width * 4) return 0;   // rows would overlap the caller's next ones
    int written = 0;
    for (int64_t r = (int64_t)s * y, i = 0; r < (int64_t)s * ((int64_t)y + h); r++, i++) {
        // Rows outside the surface repeat its first or last row, so the caller still gets scale *
        // h rows.
        int64_t row = r < 0 ? 0 : r > s * 512 - 1 ? s * 512 - 1 : r;
        sw_convert_row((uint32_t *)((uint8_t *)out + (ptrdiff_t)i * pitch_bytes), surf + row * width, width);
        written += width;
    }
    return written;
}

int sw_wide_dump_full(uint32_t *out, int capacity_pixels, int *w, int *h, int base) {
    const uint16_t *surf = lookup(base, 0);
    const int s = g_sw.scale, width = s * g_sw.wide_w, height = s * 512;
    // The output is packed without a pitch, so capacity is checked against the full product, in 64
    // bits. On failure *w and *h are left alone.
    if (!out || !surf || g_sw.wide_w <= 0 || (int64_t)capacity_pixels < (int64_t)width * height) return 0;
    for (int r = 0; r < height; r++) sw_convert_row(out + (size_t)r * width, surf + (size_t)r * width, width);
    if (w) *w = width;
    if (h) *h = height;
    return width * height;
}
