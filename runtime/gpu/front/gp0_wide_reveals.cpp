// Textured rectangles tagged to reveal 2D art in the native-wide margins: repeats of the
// rectangle every period pixels, and replays of framebuffer content into the margins.
#include "gp0_primitive_parts.h"
#include "gpu_internal.h"
#include "ws_engine.h"

namespace {
// Plain division truncates toward zero, which would miscount repeats left of the origin: -5 / 64
// is 0, but this returns -1.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The native-wide margins can be revealed for this packet: returns the per-side offset o and
// the visible width W, or 0 when they cannot.
int reveal_margins(int *o, int *width) {
    if (ws_mode != 2 || gpu_ws_present_native_43() || !gpu_draws_to_wide_framebuffer() || !gpu_packet_known())
        return 0;
    *o = ws_nw_offset();
    *width = ws_disp_w();
    // The drawing area must be exactly as wide as the display, so draws clipped to a smaller
    // window reveal nothing.
    return *o > 0 && (int)(g_gpu.draw_area_right - g_gpu.draw_area_left + 1) == *width;
}

struct Segment {
    int x, w, u;
};
}  // namespace

void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y) {
    int o, width;
    if (!reveal_margins(&o, &width)) return;
    const WsTag *tag = gpu_ws_tag_lookup(ws_repeat_rect_tags, 256, gpu_packet_ram_key(), 4);
    if (!tag) return;
    const int64_t p = tag->mode, left = g_gpu.draw_area_left;
    if (p < 1 || p > 4096 || x < -8192 || x > 8192 || w < 1 || w > 256 || u + w > 256 || width < 1 || width > 1024 ||
        left >= 1024 || o > 2048)
        return;
    // These are the first and last repeats that touch the widened span. With left 0, width 320, o
    // 52, x 0, w 64 and period 64, k runs from -1 to 5.
    const int64_t k0 = -floor_div(x + o + w - left - 1, p), k1 = floor_div(left + width + o - x - 1, p);
    if (k1 - k0 + 1 > 128) return;
    const int64_t margins[2][2] = {{left - o, left}, {left + width, left + width + o}};
    Segment seg[128];
    int n = 0;
    for (int64_t k = k0; k <= k1; k++) {
        const int64_t tx = x + k * p;
        for (const auto &m : margins) {
            // Each repeat is clipped to a margin and u advances by the columns cut off. In that
            // example k -1 covers -64..0, so it becomes x -52, width 52, starting at u + 12.
            const int64_t a = tx > m[0] ? tx : m[0], b = tx + w < m[1] ? tx + w : m[1];
            if (a >= b) continue;
            // Segments are collected before any drawing, so running out of room draws no repeats
            // instead of a partial set.
            if (n == 128) return;
            seg[n++] = Segment{(int)a, (int)(b - a), (int)(u + a - tx)};
        }
    }
    const int page = gp0_state_page();
    for (int i = 0; i < n; i++)
        if (!draw_area_out_rect(seg[i].x, y, seg[i].w, h))
            gr_draw_textured_rect(seg[i].x, y, seg[i].w, h, seg[i].u, v, clut_x, clut_y, page);
}

void gp0_wide_feedback_replay(int x, int y, int w, int h, int u, int v) {
    int o, width;
    if (!reveal_margins(&o, &width)) return;
    const WsTag *tag = gpu_ws_tag_lookup(ws_feedback_rect_tags, 256, gpu_packet_ram_key(), 4);
    if (!tag || !tag->mode || g_gpu.texpage_colors != 2) return;
    // One texel equals one 16-bit framebuffer pixel only in the direct-colour mode checked above,
    // so u adds straight onto the page origin, in steps of 64 columns and 256 rows.
    const int src_x = (int)g_gpu.texpage_x * 64 + u, src_y = (int)g_gpu.texpage_y * 256 + v;
    int base = -1;
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] >= 0 && src_x >= ws_fb_base[i] && src_x < ws_fb_base[i] + width) {
            base = ws_fb_base[i];
            break;
        }
    if (base < 0) return;
    const uint32_t c = gp0_colour24(0);
    const int r = (int)(c & 0xFF), g = (int)((c >> 8) & 0xFF), b = (int)(c >> 16);
    const int semi_mode = gp0_semi_bit() ? (int)g_gpu.semi_transparency : -1;
    const int left = (int)g_gpu.draw_area_left;
    // A margin is replayed only if the rectangle covers that edge of the drawing area. The source
    // moves by the same distance as the destination: with x 0, o 52 and src_x 320, the left margin
    // reads from 268.
    if (x <= left && left < x + w) {
        const int dst = left - o;
        gr_wide_feedback_rect(base, src_x + (dst - x), src_y, dst, y, o, h, r, g, b, gp0_raw_bit(), semi_mode);
    }
    if (x < left + width && left + width <= x + w) {
        const int dst = left + width;
        gr_wide_feedback_rect(base, src_x + (dst - x), src_y, dst, y, o, h, r, g, b, gp0_raw_bit(), semi_mode);
    }
}
