// Flat quads (28..2B), textured quads (2C..2F) and textured rectangles (64..67): the GP0 cases
// the widescreen engine treats specially. Sprite quads become rectangles, screen-mask bars and
// full-screen fills reach across the wide margins, tagged rectangles are tiled, squeezed,
// cleared behind, repeated or replayed into the margins.
#include <cstdlib>

#include "gp0_primitive_parts.h"
#include "gpu.h"
#include "gpu_draw_options.h"
#include "gpu_internal.h"
#include "pgxp_render.h"
#include "psx_mod_arena.h"
#include "ws_engine.h"

namespace {
bool native_wide_frame(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

void flat_rect_at(int x, int y, int w, int h, uint16_t colour) {
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
}

// Margin rectangles of a tagged screen-mask quad; false when no mask tag applies (a valid tag
// with no margin to fill still counts as applied).
bool screen_mask_bars(const int *xs, const int *ys, uint16_t colour) {
    if (!native_wide_frame() || !gpu_packet_known()) return false;
    // The five words are the command with its colour and the four vertices, so a change to any of
    // them since tagging alters the hash and the tag no longer matches.
    if (!gpu_ws_tag_lookup(ws_screen_mask_tags, 4096, psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr), 5)) return false;
    const int o = gpu_draws_to_wide_framebuffer() ? ws_nw_offset() : 0, H = gp0_visible_height(), W = ws_disp_w();
    if (o <= 0 || H <= 0 || W <= 0) return true;
    const int semi = gp0_semi_bit();
    const bool aligned = gp0_corner_order(xs, ys);
    // A horizontal bar must span the visible width and touch exactly one of top and bottom; a quad
    // touching both is left to the caller's full-screen fill. With W 320, H 240 and o 52, a bar
    // 0..320 by 0..24 adds -52..0 and 320..372 on the same rows.
    if (aligned && xs[0] <= 0 && xs[1] >= W && ys[0] < ys[2] && ((ys[0] <= 0) != (ys[2] >= H))) {
        gp0_blend(semi);
        if (xs[0] > -o) flat_rect_at(-o, ys[0], xs[0] + o, ys[2] - ys[0], colour);
        if (xs[1] < W + o) flat_rect_at(xs[1], ys[0], W + o - xs[1], ys[2] - ys[0], colour);
    } else if (ys[0] == 0 && ys[1] == 0 && ys[2] == H && ys[3] == H &&
               !(xs[0] == xs[2] && xs[0] <= 0 && xs[1] == xs[3] && xs[1] >= W)) {
        gp0_blend(semi);
        // For a full-height mask only a side whose outer edge is vertical and at or past the
        // screen edge is extended; the inner edge may slant, since the added margin strip is a
        // plain rectangle.
        if (xs[0] == xs[2] && xs[0] <= 0 && xs[0] < xs[1] && xs[0] < xs[3]) {
            if (xs[0] > -o) flat_rect_at(-o, 0, xs[0] + o, H, colour);
        } else if (xs[1] == xs[3] && xs[1] >= W && xs[0] < xs[1] && xs[2] < xs[1]) {
            if (xs[1] < W + o) flat_rect_at(xs[1], 0, W + o - xs[1], H, colour);
        }
    }
    return true;
}

void bounds(const int *xs, const int *ys, int *lx, int *ly, int *hx, int *hy) {
    *lx = *hx = xs[0];
    *ly = *hy = ys[0];
    for (int k = 1; k < 4; k++) {
        *lx = xs[k] < *lx ? xs[k] : *lx;
        *hx = xs[k] > *hx ? xs[k] : *hx;
        *ly = ys[k] < *ly ? ys[k] : *ly;
        *hy = ys[k] > *hy ? ys[k] : *hy;
    }
}

// A sprite quad keeps its two triangles only when all four corners carry stored precise data.
bool sprite_keeps_triangles(void) {
    if (!(gte_geometry_correction_enabled() || gpu_texture_correction_enabled()) || !gpu_packet_known()) return false;
    int stored = 0;
    for (int w = 1; w <= 7; w += 2) {
        int x, y;
        const uint32_t word = g_gpu.gp0_cmd_buf[w];
        parse_vertex(word, &x, &y);
        // Precise data is looked up by the RAM address of each vertex word. Vertices sit at words
        // 1, 3, 5 and 7, with texture words between them.
        stored += pgxp_probe_precise_vertex(g_gpu.gp0_cmd_source_addr + 4u * (uint32_t)w, word, x, y) == 2;
    }
    if (stored == 4) {
        pgxp_note_rect_bypass(1);
        return true;
    }
    if (stored) pgxp_note_rect_bypass(0);
    return false;
}
}  // namespace

void gp0_exec_mono_quad(void) {
    Gp0Poly p = gp0_decode_poly(0x28);
    const uint16_t colour = gpu_c15(g_gpu.gp0_cmd_buf[0]);
    if (gp0_corner_order(p.x, p.y) && ws_local_viewport_divider(p.x[0], p.y[0], p.x[1], p.y[2], colour, gp0_semi_bit())) {
        // The divider is drawn between these two target calls and with the semi bit forced to 0.
        // The early return must stay after ws_nw_sync_target.
        gr_wide_disable_target();
        gp0_blend(0);
        flat_rect_at(p.x[0], p.y[0], p.x[1] - p.x[0], p.y[2] - p.y[0], colour);
        ws_nw_sync_target();
        return;
    }
    // Rejection is judged on the decoded corners, before any widescreen transform moves them, so
    // stretching cannot change which triangles are dropped.
    const bool first = !gpu_triangle_rejected(p.x, p.y, 0, 2), second = !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first && !second) return;
    const int r = ws_nw_radial_mask_transform(p.x, p.y);
    const bool masked = screen_mask_bars(p.x, p.y, colour);
    // A quad matched by a mask tag skips the auto-UI placement here and the backdrop stretch and
    // HUD shift below; a nonzero radial result skips the same three.
    if (masked) {
        ws_screen_transform_quad(p.x);
    } else {
        if (!r) ws_auto_ui_transform_quad(p.x, p.y);
        ws_screen_transform_quad(p.x);
    }
    const int H = gp0_visible_height();
    if (gp0_corner_order(p.x, p.y) && p.y[0] < p.y[2] && p.x[0] < p.x[1] && p.x[0] <= 0 && p.x[1] >= ws_disp_w() &&
        p.y[0] <= 0 && p.y[2] >= H) {
        int x0 = p.x[0], w = p.x[1] - p.x[0];
        const bool scene_43 = s_ws_native_scene_predicate && s_ws_native_scene_predicate();
        // Coordinates still lack the drawing offset here, because flat_rect_at adds it. With o 52,
        // a fill of 0..320 becomes x0 -52 and width 424, reaching both margins.
        if (native_wide_frame() && !scene_43 && x0 <= ws_disp_x() && p.x[1] >= ws_disp_x() + ws_disp_w()) {
            const int o = ws_nw_offset();
            x0 -= o;
            w += 2 * o;
        }
        gp0_blend(gp0_semi_bit());
        flat_rect_at(x0, p.y[0], w, p.y[2] - p.y[0], colour);
        return;
    }
    if (!masked && !r) {
        ws_nw_backdrop_stretch_quad(p.x, p.y);
        ws_nw_hud_shift_vertices(p.x, 4);
    }
    gp0_add_offset(p.x, p.y, 4);
    if (draw_area_out_bbox(p.x, p.y, 4)) return;
    gp0_blend(gp0_semi_bit());
    // One rectangle blends each pixel once, whereas two triangles depend on how their shared
    // diagonal is rasterised. An empty box falls through to the triangles.
    if (gp0_semi_bit() && ws_axis_aligned_quad(p.x, p.y)) {
        int lx, ly, hx, hy;
        bounds(p.x, p.y, &lx, &ly, &hx, &hy);
        if (hx > lx && hy > ly) {
            gr_draw_flat_rect(lx, ly, hx - lx, hy - ly, colour);
            return;
        }
    }
    if (first) gp0_draw_poly_triangle(0x28, p, 0, 1, 2, 0, 0, 0);
    if (second) gp0_draw_poly_triangle(0x28, p, 2, 1, 3, 0, 0, 0);
}

void gp0_exec_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    Gp0Poly p = gp0_decode_poly(0x2C);
    int clut_x, clut_y;
    gp0_clut_of(g_gpu.gp0_cmd_buf[2], &clut_x, &clut_y);
    // The page comes from the packet itself and is handled before the early returns below, so a
    // rejected quad still goes through this step.
    const int page = gp0_store_page(g_gpu.gp0_cmd_buf[4]);
    const bool first = !gpu_triangle_rejected(p.x, p.y, 0, 2), second = !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first && !second) return;
    int a;
    if (ws_tagged_anchor(&a))
        for (int k = 0; k < 4; k++) p.x[k] = gpu_ws_squeeze_x(a, p.x[k]);
    ws_auto_ui_transform_quad(p.x, p.y);
    ws_nw_backdrop_stretch_quad(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 4);
    gp0_add_offset(p.x, p.y, 4);
    if (draw_area_out_bbox(p.x, p.y, 4)) return;
    const uint32_t c = gp0_colour24(0);
    gr_set_color_modulation((int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)(c >> 16), gp0_raw_bit());
    gp0_blend(gp0_semi_bit());
    // With these equalities u depends on the column alone and v on the row alone, which a
    // rectangle can reproduce; any skew or rotation of the texture keeps the triangles.
    const bool sprite = gp0_corner_order(p.x, p.y) && p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] &&
                        p.v[2] == p.v[3];
    if (sprite && !sprite_keeps_triangles()) {
        const int w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
        if (w && h) {
            // Corners are reordered to a top-left origin and the texture ends swap with them.
            // Corners x 100 to 68 with u 0 to 32 give x 68, w 32, u0 32, u1 0; the span of -32
            // differs from w, so the scaled call draws it mirrored.
            const bool lr = p.x[0] < p.x[1], tb = p.y[0] < p.y[2];
            const int x = lr ? p.x[0] : p.x[1], y = tb ? p.y[0] : p.y[2];
            const int u0 = lr ? p.u[0] : p.u[1], u1 = lr ? p.u[1] : p.u[0];
            const int v0 = tb ? p.v[0] : p.v[2], v1 = tb ? p.v[2] : p.v[0];
            if (u1 - u0 == w && v1 - v0 == h) gr_draw_textured_rect(x, y, w, h, u0, v0, clut_x, clut_y, page);
            else gr_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
            return;
        }
    }
    if (first) gp0_draw_poly_triangle(0x2C, p, 0, 1, 2, clut_x, clut_y, page);
    if (second) gp0_draw_poly_triangle(0x2C, p, 2, 1, 3, clut_x, clut_y, page);
}

namespace {
// The wide target x of a reveal clear, or false without one.
bool reveal_clear_target(int *x) {
    if (ws_local_viewport_draw_target(x)) return true;
    if (ws_display_viewport_draw_target(x)) return true;
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == (int)g_gpu.draw_area_left) {
            *x = ws_fb_base[i];
            return true;
        }
    return false;
}

void reveal_clear(int y, int h) {
    if (!native_wide_frame() || h <= 0) return;
    const uint32_t key = gpu_packet_ram_key();
    if (!key || !gpu_ws_tag_lookup(ws_reveal_clear_tags, 4096, key, 4)) return;
    int target;
    if (!reveal_clear_target(&target)) return;
    const int top = (int)g_gpu.draw_area_top, bottom = (int)g_gpu.draw_area_bottom + 1;
    // Rows are clipped to the drawing area as a half-open range, hence the +1 on the inclusive
    // bottom. With top 0 and no offset, y -8 and h 32 clear rows 0 to 23.
    const int r0 = y + g_gpu.draw_offset_y > top ? y + g_gpu.draw_offset_y : top;
    const int r1 = y + g_gpu.draw_offset_y + h < bottom ? y + g_gpu.draw_offset_y + h : bottom;
    if (r0 < r1) gr_wide_clear_margins(target, r0, r1 - r0, 0, 3);
}

// Projection-scale tiling of a screen-tagged rectangle across the visible region; false when it
// does not apply (the fixed-width substitution may still have changed x, u and w).
bool tile(int *x, int y, int *w, int h, int *u, int v, int clut_x, int clut_y) {
    const WsScreenTag *tag = ws_screen_tag();
    if (!tag || tag->period <= 0 || !*w || !h || !ws_xnum || !ws_xden) return false;
    // Moving x left by u keeps texel u at its old place while the copy now starts at texel 0: x
    // 100, u 32 becomes x 68, u 0.
    if (tag->fixed_width > 0) {
        *x -= *u;
        *u = 0;
        *w = tag->fixed_width;
    }
    const int64_t a = tag->anchor_x, p = tag->period;
    // L and R are the visible edges mapped back through the squeeze, so tiles can be counted in
    // unsqueezed coordinates. For scale 3/4, anchor 160 and a display of 0..320, they are -53 and
    // 373.
    const int64_t L = a + (ws_disp_x() - a) * ws_xden / ws_xnum;
    const int64_t R = a + (ws_disp_x() + ws_disp_w() - a) * ws_xden / ws_xnum;
    // The extra -1 covers truncation toward zero and a copy that starts left of L but reaches into
    // view. With x 0, period 64 and the edges above, k runs from -1 to 5.
    const int64_t k0 = (L - *x) / p - 1, k1 = (R - *x) / p;
    if (k1 - k0 + 1 > 128) return false;
    setup_textured_draw(gp0_colour24(0), gp0_semi_bit(), gp0_raw_bit());
    const int page = gp0_state_page();
    for (int64_t k = k0; k <= k1; k++) {
        const int64_t xk = *x + k * p;
        if (xk >= R || xk + *w <= L) continue;
        // Both edges are squeezed instead of the width, so copies that touch before scaling share
        // one rounded edge after it. At scale 3/4 about 160, 0..64 becomes 40..88 and 64..128
        // becomes 88..136.
        const int x0 = gpu_ws_squeeze_x((int)a, (int)xk), x1 = gpu_ws_squeeze_x((int)a, (int)xk + *w);
        if (x1 - x0 <= 0) continue;
        const int sx = x0 + g_gpu.draw_offset_x, sy = y + g_gpu.draw_offset_y;
        if (draw_area_out_rect(sx, sy, x1 - x0, h)) continue;
        gr_draw_textured_rect_scaled(sx, sy, x1 - x0, h, *u, v, *u + *w, v + h, clut_x, clut_y, page);
    }
    return true;
}

// Squeeze of projection-scale mode: a tag anchor, the auto-UI placement, or the HUD-sprite third.
void squeeze(int *x, int *y, int w, int *ws, int *hs) {
    if (ws_xnum == ws_xden || gpu_ws_present_native_43() || w <= 0 || !ws_xden) return;
    int a;
    bool anchored = ws_tagged_anchor(&a) != 0;
    if (!anchored) {
        int nx = *x, ny = *y, nw = *ws, nh = *hs;
        const int changed = ws_auto_ui_transform_rect(&nx, &ny, &nw, &nh);
        // A moved position is accepted even when the call returns 0, but the new size is taken
        // only with a nonzero result. Either way the HUD fallback below is skipped.
        if (changed || nx != *x || ny != *y) {
            *x = nx;
            *y = ny;
            if (changed) {
                *ws = nw;
                *hs = nh;
            }
            return;
        }
        if (!ws_hud_sprt) return;
        int base = 0, lx;
        if (ws_mode == 2 && ws_local_viewport_layout(&lx, nullptr, nullptr, nullptr)) base = lx;
        // The value is six times the sprite's centre, so comparing it with 2W and 4W splits the
        // screen into thirds without division. For W 320, x 16 and w 32 it is 192, below 640, so
        // the left edge is the anchor.
        const int W = ws_disp_w(), third = 3 * (2 * *x + w);
        a = third < 2 * W ? base : third > 4 * W ? base + W : base + W / 2;
    }
    *x = gpu_ws_squeeze_x(a, *x);
    // Width is rounded to nearest and kept at 1 or more, so a thin sprite does not vanish; the
    // height is left alone.
    const int64_t sw = ((int64_t)w * ws_xnum + ws_xden / 2) / ws_xden;
    *ws = sw < 1 ? 1 : (int)sw;
}
}  // namespace

void gp0_exec_textured_rect(void) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    int x, y, clut_x, clut_y;
    parse_vertex(buf[1], &x, &y);
    int u = (int)(buf[2] & 0xFF);
    const int v = (int)((buf[2] >> 8) & 0xFF);
    gp0_clut_of(buf[2], &clut_x, &clut_y);
    int w = (int)(buf[3] & 1023);
    const int h = (int)((buf[3] >> 16) & 511);
    // The clear must precede the tiles and the rectangle, which may draw into the same margins,
    // and it uses y before any transform.
    reveal_clear(y, h);
    if (tile(&x, y, &w, h, &u, v, clut_x, clut_y)) return;
    int ws = w, hs = h;
    squeeze(&x, &y, w, &ws, &hs);
    x += ws_nw_hud_shift(x, w);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (ws < 1 || hs < 1 || draw_area_out_rect(x, y, ws, hs)) return;
    setup_textured_draw(gp0_colour24(0), gp0_semi_bit(), gp0_raw_bit());
    const int page = gp0_state_page();
    // The texture span stays the original w by h when the destination is resized, so a squeezed
    // sprite still shows its whole image.
    if (ws == w && hs == h) gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    else gr_draw_textured_rect_scaled(x, y, ws, hs, u, v, u + w, v + h, clut_x, clut_y, page);
    // Both margin passes take the final framebuffer position and size, and are reached only if the
    // rectangle passed the drawing-area test above.
    ws_repeat_textured_rect_reveal(x, y, ws, hs, u, v, clut_x, clut_y);
    gp0_wide_feedback_replay(x, y, ws, hs, u, v);
}
