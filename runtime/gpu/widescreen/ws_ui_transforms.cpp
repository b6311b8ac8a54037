// The auto-UI transforms: while a list runs, every piece its prepass kept is narrowed about its
// group's anchor (or shrunk proportionally), explicit HUD anchors first and screen tags left to
// their own transform; a centred split-screen item lands in the middle of each player's half.
// Also the fixed-sprite fallback and the auto-UI options.
#include <algorithm>
#include <cmath>

#include "gpu.h"
#include "ws_auto_ui.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

// Rounded division, halves away from zero.
int round_div(int64_t n, int64_t d) { return (int)(n >= 0 ? (n + d / 2) / d : (n - d / 2) / d); }
// With a ratio of 3/4, anchor 160 and x 320, the distance 160 becomes 120 and the result is 280. A
// point on the anchor stays put, and the 64-bit product keeps the multiplication from overflowing.
int narrow(int x, int anchor) { return anchor + round_div((int64_t)(x - anchor) * ws_xnum, ws_xden); }
// Rounds to nearest, but never below 1, so a one-pixel piece cannot vanish. At 3/4, a width of 2
// stays 2 and a width of 16 becomes 12.
int narrow_width(int w) { return std::max(1, (int)(((int64_t)w * ws_xnum + ws_xden / 2) / ws_xden)); }

int visible_height(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.visible_height ? (int)d.visible_height : 240;
}

// Distance from the screen centre to the centre of one player's half. With W = 320, copy 0 gives
// 80 - 160 = -80 and copy 1 gives 240 - 160 = 80; other values mean no shift.
int copy_offset(void) {
    WsAutoUiState &ui = ws_auto_ui_state();
    const int W = ws_disp_w();
    if (ui.ws_shared_ui_copy == 0) return W / 4 - W / 2;
    if (ui.ws_shared_ui_copy == 1) return 3 * W / 4 - W / 2;
    return 0;
}

// The vertices (n of them) and, for a rectangle, its size; box says whether the shape may be a
// whole-screen cover (rectangles and axis-aligned quads). 1 when anything moved.
int transform(int *xs, int *ys, int n, int *w, int *h, bool box) {
    if (ws_xnum == ws_xden) return 0;   // nothing narrows at 1:1
    const int V = ws_disp_x(), W = ws_disp_w();
    int side = 0, projected = 0;
    if (!gpu_ws_present_native_43() && ws_explicit_hud_anchor_ex(&side, &projected)) {
        // A negative side anchors at the display's left edge, a positive one at its right edge,
        // and zero at its centre.
        const int a = side < 0 ? V : side > 0 ? V + W : V + W / 2;
        if (projected) {
            const int s = ws_projected_hud_shift(a);
            for (int i = 0; i < n; i++) xs[i] += s;
            return 1;
        }
        for (int i = 0; i < n; i++) xs[i] = narrow(xs[i], a);
        if (w) *w = narrow_width(*w);
        return 1;
    }
    if (ws_mode == 2 && ws_explicit_hud_anchor_ex(&side, nullptr)) return 0;
    if (ws_mode != 0 && psx_ws_prim_is_tagged()) return 0;
    WsAutoUiState &ui = ws_auto_ui_state();
    if (!ui.ws_ui_prepass_count) return 0;   // no item can match
    if (box) {
        const int lx = *std::min_element(xs, xs + n) , hx = *std::max_element(xs, xs + n) + (w ? *w : 0);
        const int ly = *std::min_element(ys, ys + n), hy = *std::max_element(ys, ys + n) + (h ? *h : 0);
        const int H = visible_height();
        // Backdrops must keep covering the screen, so a box that spans the whole view, or is wider
        // than half of it and taller than a quarter, stays as it is. At 320x240, a 200x80 box is
        // left alone.
        if ((lx <= V && hx >= V + W && ly <= 0 && hy >= H) || (hx - lx > W / 2 && hy - ly > H / 4)) return 0;
    }
    const WidescreenUiItem *it = ws_auto_ui_item();
    if (!it) return 0;
    const int shift = copy_offset();
    const double s = ws_xden > 0 ? 4.0 / 3.0 * ws_xnum / ws_xden : 1.0;
    // Proportional shrinking applies only when the ratio is tighter than 3/4, where s reaches
    // exactly 1. At 1/2, s is 0.667 and f about 0.816: heights scale by 0.816 and widths by 0.408,
    // so the shape keeps the aspect that plain narrowing gives.
    if (ui.ws_auto_ui_proportional && ws_mode != 2 && ws_xden > 0 && s < 1.0) {
        const double f = std::sqrt(s), r = (double)ws_xnum / ws_xden;
        const int a = it->anchor_x, b = it->anchor_y;
        auto px = [&](int x) { return a + (int)std::lround((x - a) * r * f); };
        auto py = [&](int y) { return b + (int)std::lround((y - b) * f); };
        if (w && h) {
            // The far edges are mapped before the origin is overwritten. Sizes come from mapped
            // edges rather than from scaling w and h, so two pieces that shared an edge still
            // share it after rounding.
            const int x1 = px(xs[0] + *w), y1 = py(ys[0] + *h);
            xs[0] = px(xs[0]);
            ys[0] = py(ys[0]);
            *w = std::max(1, x1 - xs[0]);
            *h = std::max(1, y1 - ys[0]);
        } else {
            for (int i = 0; i < n; i++) {
                xs[i] = px(xs[i]);
                ys[i] = py(ys[i]);
            }
        }
    } else {
        for (int i = 0; i < n; i++) xs[i] = narrow(xs[i], it->anchor_x);
        if (w) *w = narrow_width(*w);
    }
    // Added after scaling, so the split-screen offset is not narrowed itself.
    for (int i = 0; i < n; i++) xs[i] += shift;
    ui.ws_auto_ui_transform_count++;
    return 1;
}

// With a prepass count of zero, transform leaves unanchored pieces alone until new items are
// recorded. Rank 0xFFFF means no rank.
void discard(void) {
    WsAutoUiState &ui = ws_auto_ui_state();
    ui.ws_ui_prepass_count = ui.ws_ui_prepass_node_count = 0;
    ui.ws_ui_prepass_rank = 0xFFFF;
    ui.ws_auto_ui_dense = 0;
    ui.ws_ui_prepass_gen++;
}

}  // namespace

void ws_auto_ui_transform_part(int *xs, int *ys) { transform(xs, ys, 3, nullptr, nullptr, false); }

// A rotated or skewed quad skips the whole-screen test and can still be narrowed.
void ws_auto_ui_transform_quad(int *xs, int *ys) { transform(xs, ys, 4, nullptr, nullptr, ws_axis_aligned_quad(xs, ys)); }

int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h) { return transform(x, y, 1, w, h, true); }

// Returns the new width, or 0 when the sprite is left alone; x is updated in place. A tagged
// anchor wins over transform, and the guess by screen position comes last.
int ws_sprt_fixed_transform(int *x, int *y, int w, int *h) {
    if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
    int anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = narrow(*x, anchor);
        return narrow_width(w);
    }
    int nw = w;
    if (transform(x, y, 1, &nw, h, true)) return std::max(1, nw);
    if (!ws_hud_sprt) return 0;
    const int V = ws_disp_x(), W = ws_disp_w();
    // t is six times the sprite's centre, which compares it with the thirds of the screen without
    // fractions. At W = 320, x = 20 and w = 16 give 168, below 640, so the left edge is the
    // anchor.
    const int t = 6 * (*x - V) + 3 * w;
    *x = narrow(*x, t < 2 * W ? V : t > 4 * W ? V + W : V + W / 2);
    return narrow_width(w);
}

void gpu_ws_set_auto_ui_squash(int value) {
    WsAutoUiState &ui = ws_auto_ui_state();
    // Only a real change of the option drops the recorded items; setting the same value again
    // keeps them.
    if ((value != 0) != (ui.ws_auto_ui_squash != 0)) discard();
    ui.ws_auto_ui_squash = value != 0;
}
void gpu_ws_set_auto_ui_in_place(int value) { ws_auto_ui_state().ws_auto_ui_in_place = value != 0; }
void gpu_ws_set_auto_ui_proportional(int value) { ws_auto_ui_state().ws_auto_ui_proportional = value != 0; }

void ws_auto_ui_debug(WidescreenDebugInfo *out) {
    WsAutoUiState &ui = ws_auto_ui_state();
    out->auto_ui = {ui.ws_auto_ui_squash, ui.ws_auto_ui_in_place, ui.ws_auto_ui_dense,
                    ui.ws_ui_prepass_rank == 0xFFFF ? -1 : (int32_t)ui.ws_ui_prepass_rank,
                    ui.ws_auto_ui_candidate_count, ui.ws_auto_ui_transform_count};
}
