// GP0 drawing primitives: triangles and quads (flat, shaded, textured), lines and rectangles.
// Each case decodes its packet, drops what the console would not draw, lets the widescreen
// engine move what it must, applies the drawing offset, rejects what lies outside the drawing
// area and hands the primitive to the back end.
#include <cstdlib>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_mod_hooks.h"
#include "gp0_primitive_parts.h"
#include "ws_engine.h"

// Draws the polygon, line and rectangle packets left in gp0_cmd_buf, with gp0_draw_primitive
// choosing the handler from the opcode. Polygons are decoded into a Gp0Poly, tested for size on
// the packet's own coordinates, moved for widescreen, offset, tested against the drawing area and
// drawn as one or two triangles. A textured polygon stores its page in g_gpu, and later rectangles
// rebuild their page from there, so the order of commands matters. The page also carries the blend
// mode, so it must be stored before blending is set up.
int gp0_store_page(uint32_t word) {
    const uint32_t page = (word >> 16) & 0x1FF;
    g_gpu.texpage_x = page & 0xF;
    g_gpu.texpage_y = (page >> 4) & 1;
    g_gpu.semi_transparency = (page >> 5) & 3;
    g_gpu.texpage_colors = (page >> 7) & 3;
    return (int)page;
}

// The shift puts the page where a texture word carries it, in the upper half.
void gpu_set_texture_page_state(uint32_t page) { gp0_store_page(page << 16); }

// The inverse of gp0_store_page: x 5, y 1, blend 0 and colours 1 give 5 + 16 + 128 = 149.
int gp0_state_page(void) {
    return (int)(g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 | g_gpu.texpage_colors << 7);
}

Gp0Poly gp0_decode_poly(uint8_t op) {
    Gp0Poly p{};
    const bool shaded = op & 0x10, quad = op & 8, textured = op & 4;
    // A vertex takes one word, plus one if shaded and one if textured.
    const int step = 1 + shaded + textured;
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    p.n = quad ? 4 : 3;
    for (int k = 0; k < p.n; k++) {
        const int w = 1 + k * step;
        p.word[k] = w;
        parse_vertex(buf[w], &p.x[k], &p.y[k]);
        // In a shaded packet the colour is the word before the position; for the first vertex that
        // is the command word itself. Unshaded vertices all share the command colour.
        p.c[k] = shaded ? gp0_colour24(w - 1) : gp0_colour24(0);
        if (textured) {
            // The texture word follows the position. Its upper half, not decoded here, holds the
            // CLUT for vertex 0 and the page for vertex 1.
            p.u[k] = (int)(buf[w + 1] & 0xFF);
            p.v[k] = (int)((buf[w + 1] >> 8) & 0xFF);
        }
    }
    return p;
}

void gp0_add_offset(int *xs, int *ys, int n) {
    for (int k = 0; k < n; k++) {
        xs[k] += g_gpu.draw_offset_x;
        ys[k] += g_gpu.draw_offset_y;
    }
}

// a, b and c index the decoded vertices, while the preparation calls need packet word indices,
// hence p.word. Positions must already include the drawing offset.
void gp0_draw_poly_triangle(uint8_t op, const Gp0Poly &p, int a, int b, int c, int clut_x, int clut_y, int page) {
    const int xs[3] = {p.x[a], p.x[b], p.x[c]}, ys[3] = {p.y[a], p.y[b], p.y[c]};
    prepare_precise_triangle(p.word[a], p.word[b], p.word[c], xs, ys);
    const bool shaded = op & 0x10, textured = op & 4;
    // Has to follow prepare_precise_triangle, which switches perspective off.
    if (textured) prepare_texture_triangle(p.word[a], p.word[b], p.word[c]);
    if (textured && shaded)
        gr_draw_shaded_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], p.c[a], xs[1], ys[1], p.u[b], p.v[b], p.c[b],
                                         xs[2], ys[2], p.u[c], p.v[c], p.c[c], clut_x, clut_y, page, gp0_raw_bit());
    else if (textured)
        gr_draw_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], xs[1], ys[1], p.u[b], p.v[b], xs[2], ys[2], p.u[c],
                                  p.v[c], clut_x, clut_y, page);
    else if (shaded)
        gr_draw_gouraud_triangle(xs[0], ys[0], gpu_c15(p.c[a]), xs[1], ys[1], gpu_c15(p.c[b]), xs[2], ys[2],
                                 gpu_c15(p.c[c]));
    else
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_c15(g_gpu.gp0_cmd_buf[0]));
}

int gp0_visible_height(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.visible_height ? (int)info.visible_height : 240;
}

namespace {
void triangle(uint8_t op) {
    // A true result ends the command here, before the page is stored or any vertex decoded.
    if ((op & 4) && native_wide_projective_draw()) return;
    Gp0Poly p = gp0_decode_poly(op);
    int clut_x = 0, clut_y = 0, page = 0;
    if (op & 4) {
        gp0_clut_of(g_gpu.gp0_cmd_buf[p.word[0] + 1], &clut_x, &clut_y);
        // Stored even if the triangle is rejected below, so a following rectangle still uses this
        // page.
        page = gp0_store_page(g_gpu.gp0_cmd_buf[p.word[1] + 1]);
    }
    // Judged before any widescreen move, so widening cannot change which triangles are dropped for
    // their size.
    if (gpu_triangle_rejected(p.x, p.y, 0, 2)) return;
    ws_auto_ui_transform_part(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 3);
    gp0_add_offset(p.x, p.y, 3);
    if (draw_area_out_bbox(p.x, p.y, 3)) return;
    if (op == 0x34 || op == 0x35 || op == 0x36 || op == 0x37) {
        const GpuModHooks &mods = gpu_mod_hooks();
        // 9 is the packet length in words of 34..37. A result of 0 means no bank, and the triangle
        // takes the normal path.
        const uint16_t bank = mods.texture_bank ? mods.texture_bank(g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, 9) : 0;
        if (bank) {
            // A bank exists only on the OpenGL renderer; elsewhere the triangle is not drawn.
            if (gr_backend() != 1 || !gr_gl_select_texture_bank(bank)) return;
            gp0_blend(gp0_semi_bit());
            float q[3], xy[6];
            const bool precise = mods.texture_precision && mods.texture_precision(g_gpu.gp0_cmd_source_addr, q, xy);
            // The override and the bank cover this one draw. Both are reset afterwards, or the
            // next triangles would inherit them.
            if (precise) gp0_set_mod_precision(q, xy);
            gp0_draw_poly_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
            if (precise) gp0_set_mod_precision(nullptr, nullptr);
            gr_gl_select_texture_bank(0);
            return;
        }
    }
    // Only textured triangles without shading are modulated by the command colour; shaded ones
    // pass a colour per vertex.
    if ((op & 0x14) == 0x04) setup_textured_draw(gp0_colour24(0), gp0_semi_bit(), gp0_raw_bit());
    else gp0_blend(gp0_semi_bit());
    gp0_draw_poly_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
}

void shaded_quad(uint8_t op) {
    if ((op & 4) && native_wide_projective_draw()) return;
    Gp0Poly p = gp0_decode_poly(op);
    int clut_x = 0, clut_y = 0, page = 0;
    if (op & 4) {
        // With three words per vertex, the texture words of vertices 0 and 1 are words 2 and 5.
        gp0_clut_of(g_gpu.gp0_cmd_buf[2], &clut_x, &clut_y);
        page = gp0_store_page(g_gpu.gp0_cmd_buf[5]);
    }
    // The halves (0, 1, 2) and (2, 1, 3) are judged separately, so a quad with one oversized half
    // still draws the other.
    const bool first = !gpu_triangle_rejected(p.x, p.y, 0, 2), second = !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first && !second) return;
    if (op & 4) {
        ws_screen_transform_quad(p.x);
        ws_auto_ui_transform_quad(p.x, p.y);
    } else if (!ws_nw_radial_mask_transform(p.x, p.y)) {
        // Reached only if the radial mask transform declined the quad; otherwise its result
        // replaces all three steps.
        ws_screen_transform_quad(p.x);
        ws_auto_ui_transform_quad(p.x, p.y);
        ws_nw_backdrop_stretch_quad(p.x, p.y);
    }
    ws_nw_hud_shift_vertices(p.x, 4);
    gp0_add_offset(p.x, p.y, 4);
    // Tests the box around all four corners, even if only one half will be drawn.
    if (draw_area_out_bbox(p.x, p.y, 4)) return;
    if (!(op & 4)) gpu_diag_shaded_quad(p.x, p.y, p.c);
    gp0_blend(gp0_semi_bit());
    if (first) gp0_draw_poly_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
    if (second) gp0_draw_poly_triangle(op, p, 2, 1, 3, clut_x, clut_y, page);
}

void line(uint8_t op) {
    const bool shaded = op & 0x10;
    int xs[2], ys[2];
    parse_vertex(g_gpu.gp0_cmd_buf[1], &xs[0], &ys[0]);
    // In a shaded line, word 2 is the second colour, which moves the second vertex to word 3.
    parse_vertex(g_gpu.gp0_cmd_buf[shaded ? 3 : 2], &xs[1], &ys[1]);
    // A line from x 0 to 1023 is drawn; one to 1024 is dropped whole, not clipped.
    if (std::abs(xs[1] - xs[0]) >= 1024 || std::abs(ys[1] - ys[0]) >= 512) return;
    if (!shaded && xs[0] == xs[1]) {
        const int lo = ys[0] < ys[1] ? ys[0] : ys[1], hi = ys[0] < ys[1] ? ys[1] : ys[0];
        // Describes the vertical line as a rectangle one pixel wide with exclusive ends: rows 0 to
        // 239 become 0 to 240.
        if (ws_local_viewport_divider(xs[0], lo, xs[0] + 1, hi + 1, gpu_c15(g_gpu.gp0_cmd_buf[0]), gp0_semi_bit())) {
            // The wide target is off only for this opaque draw; ws_nw_sync_target must follow
            // before the return so that later primitives are not affected.
            gr_wide_disable_target();
            gp0_blend(0);
            gr_draw_line(xs[0] + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, xs[1] + g_gpu.draw_offset_x,
                         ys[1] + g_gpu.draw_offset_y, gpu_c15(g_gpu.gp0_cmd_buf[0]));
            ws_nw_sync_target();
            return;
        }
    }
    ws_nw_hud_shift_vertices(xs, 2);
    gp0_add_offset(xs, ys, 2);
    if (draw_area_out_bbox(xs, ys, 2)) return;
    gp0_blend(gp0_semi_bit());
    if (shaded) gr_draw_shaded_line(xs[0], ys[0], gpu_c15(g_gpu.gp0_cmd_buf[0]), xs[1], ys[1], gpu_c15(g_gpu.gp0_cmd_buf[2]));
    else gr_draw_line(xs[0], ys[0], xs[1], ys[1], gpu_c15(g_gpu.gp0_cmd_buf[0]));
}

void variable_rect(void) {
    int x, y;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    const uint32_t size = g_gpu.gp0_cmd_buf[2];
    // Oversized values are clamped, not wrapped: a width of 1024 becomes 1023 and a height of 512
    // becomes 511.
    int w = (size & 0xFC00) ? 1023 : (int)(size & 0xFFFF);
    int h = (size >> 16) < 512 ? (int)(size >> 16) : 511;
    const uint16_t colour = gpu_c15(g_gpu.gp0_cmd_buf[0]);
    if (ws_local_viewport_divider(x, y, x + w, y + h, colour, gp0_semi_bit())) {
        gr_wide_disable_target();
        gp0_blend(0);
        gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
        ws_nw_sync_target();
        return;
    }
    // A rectangle covering the whole display is extended over both margins: x 0 and width 320 with
    // offset 53 become x -53 and width 426.
    if (ws_mode == 2 && !gpu_ws_present_native_43() && x <= ws_disp_x() && x + w >= ws_disp_x() + ws_disp_w() &&
        y <= 0 && y + h >= gp0_visible_height()) {
        const int o = ws_nw_offset();
        x -= o;
        w += 2 * o;
    }
    if (ws_xnum != ws_xden && w > 0 && !gpu_ws_present_native_43()) {
        // Works on copies because the position is taken whatever the result, but the size only
        // when the call reports a change.
        int nx = x, ny = y, nw = w, nh = h;
        if (ws_auto_ui_transform_rect(&nx, &ny, &nw, &nh)) {
            w = nw;
            h = nh;
        }
        x = nx;
        y = ny;
    }
    // Uses the x and width left by the steps above, so it has to come after them.
    x += ws_nw_hud_shift(x, w);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, w, h)) return;
    gp0_blend(gp0_semi_bit());
    gr_draw_flat_rect(x, y, w, h, colour);
}

// A textured 16x16 sprite of a 2D-background host packet (slot at s): placed where the host put
// it (its view is the packet's own, so no sprite transform or HUD shift), read from the texture
// bank the slot names with the CLUT from live VRAM (OpenGL only; elsewhere not drawn), and
// mirrored when the marker's bit 31 is set.
void host_sprite16(uint32_t s) {
    int x, y;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, 16, 16)) return;
    // Both start at 0, which selects no bank and no mirroring if a read stores nothing.
    uint32_t marker = 0, view = 0;
    gpu_guest_word(s + 28, &marker);
    gpu_guest_word(s + 16, &view);
    // Bit 31 is masked off for the comparison because it is the mirror flag. The bank number is
    // the upper half of the word at slot + 16.
    const int bank = (marker & 0x7FFFFFFFu) == ws_bg2d_host_markers[1] ? (int)(view >> 16) : 0;
    if (bank && (gr_backend() != 1 || !gr_gl_select_texture_bank_live_clut(bank))) return;
    int clut_x, clut_y;
    const int u = (int)(g_gpu.gp0_cmd_buf[2] & 0xFF), v = (int)((g_gpu.gp0_cmd_buf[2] >> 8) & 0xFF);
    gp0_clut_of(g_gpu.gp0_cmd_buf[2], &clut_x, &clut_y);
    setup_textured_draw(gp0_colour24(0), gp0_semi_bit(), gp0_raw_bit());
    // Mirroring runs the texture backwards with an exclusive end: for u 32 it goes from 47 down
    // towards 31, still 16 texels.
    if (marker >> 31) gr_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y, gp0_state_page());
    else gr_draw_textured_rect(x, y, 16, 16, u, v, clut_x, clut_y, gp0_state_page());
    // Back to no bank, so later textured draws do not read from this one.
    if (bank) gr_gl_select_texture_bank(0);
}

// 1x1, 8x8 and 16x16 rectangles, flat or textured.
void fixed_rect(uint8_t op) {
    // Index 0 belongs to the variable-size opcodes 60..67, which gp0_draw_primitive sends
    // elsewhere.
    static const int kSize[4] = {0, 1, 8, 16};
    const int size = kSize[(op >> 3) & 3];
    const bool textured = op & 4;
    if (size == 16 && textured)
        if (const uint32_t slot = ws_bg2d_host_packet()) return host_sprite16(slot);
    int x, y;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    int h = size;
    // May change x, y and h through the pointers and returns the new width; 0 means the nominal
    // size is kept.
    int w = ws_sprt_fixed_transform(&x, &y, size, &h);
    if (w == 0 || w == size) w = size;
    // A 1x1 rectangle stays one pixel, whatever the transform returned.
    if (size == 1) w = h = 1;
    x += ws_nw_hud_shift(x, size);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (size == 1 && !textured) {
        int left, right;
        // A single pixel is tested against inclusive limits, with the left and right ones taken
        // from the helper and not from the registers.
        draw_area_host_x_bounds(&left, &right);
        if (x < left || x > right || y < (int)g_gpu.draw_area_top || y > (int)g_gpu.draw_area_bottom) return;
    } else if ((size == 8 || (size == 16 && textured)) && draw_area_out_rect(x, y, w, h)) {
        return;
    }
    if (!textured) {
        gp0_blend(gp0_semi_bit());
        gr_draw_flat_rect(x, y, w, h, gpu_c15(g_gpu.gp0_cmd_buf[0]));
        return;
    }
    int clut_x, clut_y;
    const int u = (int)(g_gpu.gp0_cmd_buf[2] & 0xFF), v = (int)((g_gpu.gp0_cmd_buf[2] >> 8) & 0xFF);
    gp0_clut_of(g_gpu.gp0_cmd_buf[2], &clut_x, &clut_y);
    setup_textured_draw(gp0_colour24(0), gp0_semi_bit(), gp0_raw_bit());
    // A resized sprite still covers its original 8 or 16 texels, stretched over the new size.
    if (w == size && h == size) gr_draw_textured_rect(x, y, size, size, u, v, clut_x, clut_y, gp0_state_page());
    else gr_draw_textured_rect_scaled(x, y, w, h, u, v, u + size, v + size, clut_x, clut_y, gp0_state_page());
}
}  // namespace

// Expects op in 20..7F without the polyline opcodes, as the dispatch arranges; there is no check
// here, and anything from 68 up is treated as a fixed-size rectangle.
void gp0_draw_primitive(uint8_t op) {
    if (op < 0x40) {
        // Bit 3 separates quads from triangles. Shaded quads share one handler whether textured or
        // not, while unshaded ones split on the texture bit.
        if (!(op & 8)) triangle(op);
        else if (op & 0x10) shaded_quad(op);
        else if (op & 4) gp0_exec_textured_quad();
        else gp0_exec_mono_quad();
    } else if (op < 0x60) {
        line(op);
    } else if (op < 0x64) {
        variable_rect();
    } else if (op < 0x68) {
        gp0_exec_textured_rect();
    } else {
        fixed_rect(op);
    }
}
