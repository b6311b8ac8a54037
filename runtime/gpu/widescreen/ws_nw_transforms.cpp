// Native-wide drawing transforms: HUD pieces moved out to the edges of the wide picture, a
// full-screen backdrop stretched over it, a tagged radial mask scaled about the display centre,
// the size limit that keeps oversized GTE triangles for the precise path, and the correction
// that puts a GTE-projected HUD piece back at its anchor in projection mode. Emulation thread,
// during GP0 command execution.
#include <cmath>
#include <cstdint>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_draw_options.h"
#include "pgxp_render.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

// Adjusts the integer vertices of drawing commands for the wide picture: it shifts HUD pieces,
// stretches a backdrop, scales a tagged mask and decides whether an oversized triangle is dropped.
// The native-wide transforms first check that the mode is active and then use the offset and view
// from the geometry code. Explicit anchors and roles attached to a command take precedence over
// guesses from its position. ws_projected_hud_shift instead works from the narrowing ratio of
// projection mode.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

uint32_t command_source(const uint32_t **words = nullptr) {
    uint32_t count = 0;
    return gpu_gp0_command_source(words, &count);
}

// Rounded division, halves away from zero.
int64_t round_div(int64_t n, int64_t d) {
    // Working on magnitudes makes the rounding symmetric about 0: -3 / 2 gives -2, just as 3 / 2
    // gives 2.
    const int64_t an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
    const int64_t q = (2 * an + ad) / (2 * ad);
    return (n < 0) != (d < 0) ? -q : q;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int visible_height(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.visible_height ? (int)d.visible_height : 240;
}

// The precise value of a vertex word agrees with the decoded vertex (x, y) of an oversized triangle.
bool precise_vertex_agrees(uint32_t address, uint32_t word, int x, int y) {
    int32_t px = 0, py = 0;
    uint16_t z = 0;
    if (!gte_precision_load_word(address, word, &px, &py, &z)) return false;
    // The precise values carry 16 fraction bits, and the shift rounds them down to whole pixels.
    const int iy = py >> 16, ix = px >> 16;
    if (iy != y || iy == -1024 || iy == 1023) return false;
    if (px < -0x0FFFFFFF || px > 0x0FFFFFFE) return false;
    // A decoded x at the end of its range may stand for a position further out: a precise 1500
    // agrees with a decoded 1023. For y no such allowance is made.
    return ix == x || (x == -1024 && ix < -1023) || (x == 1023 && ix > 1022);
}

// Oversized triangles of native-wide frames drawn with their precise vertices on OpenGL.
bool kept_for_precise_path(const int *xs, const int *ys, const int idx[3]) {
    if (!gpu_ws_native_wide_projection_correction(nullptr) || !ws_native_wide_active() || ws_nw_offset() <= 0 ||
        gr_backend() != 1)
        return false;
    const uint32_t *words = nullptr;
    const uint32_t src = command_source(&words);
    if (src == kNoSource || !words) return false;
    const uint32_t op = words[0] >> 24;
    // Words per vertex: the position, one more when textured and one more when shaded.
    const int s = ((op & 4) ? 2 : 1) + ((op & 0x10) ? 1 : 0);
    for (int k = 0; k < 3; k++) {
        const int word = 1 + idx[k] * s;
        if (!precise_vertex_agrees(src + 4u * (uint32_t)word, words[word], xs[idx[k]], ys[idx[k]])) return false;
    }
    return true;
}

}  // namespace

// The checks run from the most to the least specific: world role, HUD role, explicit anchor, then
// position. The last applies only when corner handling is on or the packet lies in the left HUD
// address range, whose end is exclusive.
int ws_nw_hud_shift(int x, int w) {
    if (!ws_native_wide_active()) return 0;
    const uint32_t src = command_source();
    const WsPrimitiveRole *role = src != kNoSource ? ws_role_lookup() : nullptr;
    if (ws_bg2d_state().g_bg2d_host_size && role && role->world) return 0;
    const int off = ws_nw_offset();
    if (off <= 0) return 0;
    if (role && role->hud_side != 0) {
        WsView v;
        ws_view_current(&v);
        // Subtracting the view's shift keeps the piece at its edge when the view is uneven.
        return role->hud_side * off - v.shift;
    }
    int side = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) return sign(side) * off;
    const uint32_t a = src & 0x1FFFFFFFu, lo = ws_nw_left_hud_packet_lo, hi = ws_nw_left_hud_packet_hi;
    if (!ws_nw_hud_corners && !(src != kNoSource && lo < hi && a >= lo && a < hi)) return 0;
    if (ws_anchor_addr && !ws_nw_hud_tag_rects && ws_mode != 0 && psx_ws_prim_is_tagged()) return 0;
    // t is six times the piece's centre relative to the display, so thirds compare without
    // division. At width 320, x 16 with width 32 gives 192, below 640, and moves left; x 150 with
    // width 20 gives 960 and stays.
    const int64_t V = ws_disp_x(), W = ws_disp_w(), t = 6 * ((int64_t)x - V) + 3 * (int64_t)w;
    return t < 2 * W ? -off : t > 4 * W ? off : 0;
}

void ws_nw_hud_shift_vertices(int *xs, int n) {
    int side = 0, shift;
    if (ws_native_wide_active() && ws_explicit_hud_anchor_ex(&side, nullptr)) {
        const int off = ws_nw_offset();
        shift = off > 0 ? sign(side) * off : 0;
    } else if (ws_anchor_addr) {
        return;
    } else {
        // The side is chosen from the whole extent and one shift goes to every vertex, so the
        // shape is kept.
        int lo = xs[0], hi = xs[0];
        for (int i = 1; i < n; i++) {
            lo = xs[i] < lo ? xs[i] : lo;
            hi = xs[i] > hi ? xs[i] : hi;
        }
        shift = ws_nw_hud_shift(lo, hi - lo);
    }
    for (int i = 0; i < n; i++) xs[i] += shift;
}

void ws_nw_backdrop_stretch_quad(int *xs, int *ys) {
    if (!ws_nw_backdrop || !ws_native_wide_active() || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return;
    const int64_t e = 2 * (int64_t)ws_nw_offset();
    if (e <= 0) return;
    const int64_t V = ws_disp_x(), W = ws_disp_w();
    const auto [lx, hx, ly, hy] = ws_quad_box(xs, ys);
    // The quad has to reach within 24 pixels of both display edges and be at least 64 high.
    if (W <= 0 || lx > V + 24 || hx < V + W - 24 || hy - ly <= 63) return;
    for (int i = 0; i < 4; i++) {
        const bool corner_x = xs[i] - lx <= 24 || hx - xs[i] <= 24, corner_y = ys[i] - ly <= 24 || hy - ys[i] <= 24;
        // Each vertex has to lie near a corner of the bounding box, which rules out rotated or
        // skewed quads.
        if (!corner_x || !corner_y) return;
    }
    const int64_t m = V + W / 2;
    // Scales about the display's middle: at width 320 with 106 extra, 0 becomes -53 and 320
    // becomes 373.
    for (int i = 0; i < 4; i++) xs[i] = (int)(m + round_div(((int64_t)xs[i] - m) * (W + e), W));
}

int ws_nw_radial_mask_transform(int *xs, int *ys) {
    if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || command_source() == kNoSource) return 0;
    const WsRadialMaskTag *tag = ws_radial_mask_lookup();
    if (!tag) return 0;
    const int h = visible_height(), w = ws_disp_w();
    const double f = tag->radius_factor;
    // The result is 1 although nothing moves, because it reports that a tag was found, not that it
    // was applied.
    if (w <= 0 || h < 0 || !std::isfinite(f) || f < 1.0 || f > 64.0) return 1;
    const double cx = 0.5 * w, cy = 0.5 * h;
    for (int i = 0; i < 4; i++) {
        // Scaling about the centre: factor 1.5 at width 320 takes x 0 to -80.
        xs[i] = (int)std::llround((xs[i] - cx) * f + cx);
        ys[i] = (int)std::llround((ys[i] - cy) * f + cy);
    }
    return 1;
}

// Vertex 1 belongs to every triangle tested here; the caller names the other two.
int gpu_triangle_rejected(const int *xs, const int *ys, int i1, int i2) {
    const int idx[3] = {i1, 1, i2};
    int lx = xs[idx[0]], hx = lx, ly = ys[idx[0]], hy = ly;
    for (int k = 1; k < 3; k++) {
        const int x = xs[idx[k]], y = ys[idx[k]];
        lx = x < lx ? x : lx;
        hx = x > hx ? x : hx;
        ly = y < ly ? y : ly;
        hy = y > hy ? y : hy;
    }
    // Spans up to 1023 by 511 pass. A larger triangle is rejected unless its precise vertices can
    // be drawn.
    if (hx - lx <= 1023 && hy - ly <= 511) return 0;
    return kept_for_precise_path(xs, ys, idx) ? 0 : 1;
}

int ws_projected_hud_shift(int anchor) {
    // How far the narrowing moves a coordinate toward 0.
    auto narrow0 = [](int64_t v) { return v - round_div(v * ws_xnum, ws_xden); };
    int left = 0;
    if (g_ws_lv.on && ws_mode == 2 && ws_wider_than_43() && ws_split_recent() && ws_lv_gate_passes())
        ws_local_viewport_layout(&left, nullptr, nullptr, nullptr);
    const int64_t m = ws_disp_w() / 2 + left;
    // Taking the middle's own movement away leaves the shift about the middle. At ratio 3/4 and
    // width 320, anchor 20 gives 5 - 40 = -35: the projection had put it at 55, and it returns to
    // 20.
    return (int)(narrow0(anchor) - narrow0(m));
}
