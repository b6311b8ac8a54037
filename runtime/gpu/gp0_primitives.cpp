// GP0 drawing primitives: triangles and quads (flat, shaded, textured), lines and rectangles.
// Each case decodes its packet, drops what the console would not draw, lets the widescreen
// engine move what it must, applies the drawing offset, rejects what lies outside the drawing
// area and hands the primitive to the back end.
#include <cstdlib>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_neighbours.h"
#include "mod_runtime_gpu.h"
#include "ws_engine.h"

namespace {
const uint32_t *cmd_buf(void) { return g_gpu.gp0_cmd_buf; }
int semi_bit(void) { return (int)((cmd_buf()[0] >> 25) & 1); }
int raw_bit(void) { return (int)((cmd_buf()[0] >> 24) & 1); }
uint16_t colour15(int word) { return gpu_c15(cmd_buf()[word]); }
uint32_t colour24(int word) { return cmd_buf()[word] & 0xFFFFFF; }
void blend(int semi) { gr_set_semi_transparency(semi, (int)g_gpu.semi_transparency); }

void clut_of(uint32_t word, int *cx, int *cy) {
    *cx = (int)((word >> 16) & 0x3F) * 16;
    *cy = (int)((word >> 22) & 0x1FF);
}

// A textured polygon's page becomes the drawing state's page.
int store_page(uint32_t word) {
    const uint32_t page = (word >> 16) & 0x1FF;
    g_gpu.texpage_x = page & 0xF;
    g_gpu.texpage_y = (page >> 4) & 1;
    g_gpu.semi_transparency = (page >> 5) & 3;
    g_gpu.texpage_colors = (page >> 7) & 3;
    return (int)page;
}

// Rectangles carry no page: it is rebuilt from the drawing state.
int state_page(void) {
    return (int)(g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 | g_gpu.texpage_colors << 7);
}

// Vertices of one packet, with texture coordinates and colours where the packet has them.
struct Poly {
    int n;
    int word[4];   // packet word index of each vertex
    int x[4], y[4], u[4], v[4];
    uint32_t c[4];
};

Poly decode_poly(uint8_t op) {
    Poly p{};
    const bool shaded = op & 0x10, quad = op & 8, textured = op & 4;
    const int step = 1 + shaded + textured;
    p.n = quad ? 4 : 3;
    for (int k = 0; k < p.n; k++) {
        const int w = 1 + k * step;
        p.word[k] = w;
        parse_vertex(cmd_buf()[w], &p.x[k], &p.y[k]);
        p.c[k] = shaded ? colour24(w - 1) : colour24(0);
        if (textured) {
            p.u[k] = (int)(cmd_buf()[w + 1] & 0xFF);
            p.v[k] = (int)((cmd_buf()[w + 1] >> 8) & 0xFF);
        }
    }
    return p;
}

void add_offset(int *xs, int *ys, int n) {
    for (int k = 0; k < n; k++) {
        xs[k] += g_gpu.draw_offset_x;
        ys[k] += g_gpu.draw_offset_y;
    }
}

// Draws triangle (a, b, c) of the packet in the back end's form for its opcode.
void draw_triangle(uint8_t op, const Poly &p, int a, int b, int c, int clut_x, int clut_y, int page) {
    const int xs[3] = {p.x[a], p.x[b], p.x[c]}, ys[3] = {p.y[a], p.y[b], p.y[c]};
    prepare_precise_triangle(p.word[a], p.word[b], p.word[c], xs, ys);
    const bool shaded = op & 0x10, textured = op & 4;
    if (textured) prepare_texture_triangle(p.word[a], p.word[b], p.word[c]);
    if (textured && shaded)
        gr_draw_shaded_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], p.c[a], xs[1], ys[1], p.u[b], p.v[b], p.c[b],
                                         xs[2], ys[2], p.u[c], p.v[c], p.c[c], clut_x, clut_y, page, raw_bit());
    else if (textured)
        gr_draw_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], xs[1], ys[1], p.u[b], p.v[b], xs[2], ys[2], p.u[c],
                                  p.v[c], clut_x, clut_y, page);
    else if (shaded)
        gr_draw_gouraud_triangle(xs[0], ys[0], gpu_c15(p.c[a]), xs[1], ys[1], gpu_c15(p.c[b]), xs[2], ys[2],
                                 gpu_c15(p.c[c]));
    else
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], colour15(0));
}

void triangle(uint8_t op) {
    if ((op & 4) && native_wide_projective_draw()) return;
    Poly p = decode_poly(op);
    int clut_x = 0, clut_y = 0, page = 0;
    if (op & 4) {
        clut_of(cmd_buf()[p.word[0] + 1], &clut_x, &clut_y);
        page = store_page(cmd_buf()[p.word[1] + 1]);
    }
    if (gpu_triangle_rejected(p.x, p.y, 0, 2)) return;
    ws_auto_ui_transform_part(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 3);
    add_offset(p.x, p.y, 3);
    if (draw_area_out_bbox(p.x, p.y, 3)) return;
    if (op == 0x34 || op == 0x35 || op == 0x36 || op == 0x37) {
        const uint16_t bank = mod_texture_packet_bank(g_gpu.gp0_cmd_source_addr, cmd_buf(), 9);
        if (bank) {
            // A bank exists only on the OpenGL renderer; elsewhere the triangle is not drawn.
            if (gr_backend() != 1 || !gl_renderer_select_texture_bank(bank)) return;
            blend(semi_bit());
            draw_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
            gl_renderer_select_texture_bank(0);
            return;
        }
    }
    if ((op & 0x14) == 0x04) setup_textured_draw(colour24(0), semi_bit(), raw_bit());
    else blend(semi_bit());
    draw_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
}

void shaded_quad(uint8_t op) {
    if ((op & 4) && native_wide_projective_draw()) return;
    Poly p = decode_poly(op);
    int clut_x = 0, clut_y = 0, page = 0;
    if (op & 4) {
        clut_of(cmd_buf()[2], &clut_x, &clut_y);
        page = store_page(cmd_buf()[5]);
    }
    const bool first = !gpu_triangle_rejected(p.x, p.y, 0, 2), second = !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first && !second) return;
    if (op & 4) {
        ws_screen_transform_quad(p.x);
        ws_auto_ui_transform_quad(p.x, p.y);
    } else if (!ws_nw_radial_mask_transform(p.x, p.y)) {
        ws_screen_transform_quad(p.x);
        ws_auto_ui_transform_quad(p.x, p.y);
        ws_nw_backdrop_stretch_quad(p.x, p.y);
    }
    ws_nw_hud_shift_vertices(p.x, 4);
    add_offset(p.x, p.y, 4);
    if (draw_area_out_bbox(p.x, p.y, 4)) return;
    if (!(op & 4)) gpu_diag_shaded_quad(p.x, p.y, p.c);
    blend(semi_bit());
    if (first) draw_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
    if (second) draw_triangle(op, p, 2, 1, 3, clut_x, clut_y, page);
}

int visible_height(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.visible_height ? (int)info.visible_height : 240;
}

bool corner_order(const int *xs, const int *ys) {
    return xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
}

void flat_quad(uint8_t op) {
    Poly p = decode_poly(op);
    const uint16_t colour = colour15(0);
    const bool first = !gpu_triangle_rejected(p.x, p.y, 0, 2), second = !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first && !second) return;
    const int r = ws_nw_radial_mask_transform(p.x, p.y);
    if (!r) ws_auto_ui_transform_quad(p.x, p.y);
    ws_screen_transform_quad(p.x);
    // A full-screen fill drawn as a quad is one rectangle.
    if (corner_order(p.x, p.y) && p.y[0] < p.y[2] && p.x[0] < p.x[1] && p.x[0] <= 0 && p.x[1] >= ws_disp_w() &&
        p.y[0] <= 0 && p.y[2] >= visible_height()) {
        int x0 = p.x[0], w = p.x[1] - p.x[0];
        if (ws_mode == 2 && !gpu_ws_present_native_43() && x0 <= ws_disp_x() && p.x[1] >= ws_disp_x() + ws_disp_w()) {
            const int o = ws_nw_offset();
            x0 -= o;
            w += 2 * o;
        }
        blend(semi_bit());
        gr_draw_flat_rect(x0 + g_gpu.draw_offset_x, p.y[0] + g_gpu.draw_offset_y, w, p.y[2] - p.y[0], colour);
        return;
    }
    if (!r) {
        ws_nw_backdrop_stretch_quad(p.x, p.y);
        ws_nw_hud_shift_vertices(p.x, 4);
    }
    add_offset(p.x, p.y, 4);
    if (draw_area_out_bbox(p.x, p.y, 4)) return;
    blend(semi_bit());
    if (semi_bit() && ws_axis_aligned_quad(p.x, p.y)) {
        int lx = p.x[0], hx = p.x[0], ly = p.y[0], hy = p.y[0];
        for (int k = 1; k < 4; k++) {
            lx = p.x[k] < lx ? p.x[k] : lx;
            hx = p.x[k] > hx ? p.x[k] : hx;
            ly = p.y[k] < ly ? p.y[k] : ly;
            hy = p.y[k] > hy ? p.y[k] : hy;
        }
        if (hx > lx && hy > ly) {
            gr_draw_flat_rect(lx, ly, hx - lx, hy - ly, colour);
            return;
        }
    }
    if (first) draw_triangle(op, p, 0, 1, 2, 0, 0, 0);
    if (second) draw_triangle(op, p, 2, 1, 3, 0, 0, 0);
}

void textured_quad(uint8_t op) {
    if (native_wide_projective_draw()) return;
    Poly p = decode_poly(op);
    int clut_x, clut_y;
    clut_of(cmd_buf()[2], &clut_x, &clut_y);
    const int page = store_page(cmd_buf()[4]);
    const bool first = !gpu_triangle_rejected(p.x, p.y, 0, 2), second = !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first && !second) return;
    ws_auto_ui_transform_quad(p.x, p.y);
    ws_nw_backdrop_stretch_quad(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 4);
    add_offset(p.x, p.y, 4);
    if (draw_area_out_bbox(p.x, p.y, 4)) return;
    const uint32_t c = colour24(0);
    gr_set_color_modulation((int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)(c >> 16), raw_bit());
    blend(semi_bit());
    // Sprite quads (axis-aligned in position and texture) are one rectangle.
    if (corner_order(p.x, p.y) && p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3]) {
        const int w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
        if (w && h) {
            const int x = p.x[0] < p.x[1] ? p.x[0] : p.x[1], y = p.y[0] < p.y[2] ? p.y[0] : p.y[2];
            const int u0 = p.x[0] < p.x[1] ? p.u[0] : p.u[1], u1 = p.x[0] < p.x[1] ? p.u[1] : p.u[0];
            const int v0 = p.y[0] < p.y[2] ? p.v[0] : p.v[2], v1 = p.y[0] < p.y[2] ? p.v[2] : p.v[0];
            if (u1 - u0 == w && v1 - v0 == h) gr_draw_textured_rect(x, y, w, h, u0, v0, clut_x, clut_y, page);
            else gr_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
            return;
        }
    }
    if (first) draw_triangle(op, p, 0, 1, 2, clut_x, clut_y, page);
    if (second) draw_triangle(op, p, 2, 1, 3, clut_x, clut_y, page);
}

void line(uint8_t op) {
    const bool shaded = op & 0x10;
    int xs[2], ys[2];
    parse_vertex(cmd_buf()[1], &xs[0], &ys[0]);
    parse_vertex(cmd_buf()[shaded ? 3 : 2], &xs[1], &ys[1]);
    if (std::abs(xs[1] - xs[0]) >= 1024 || std::abs(ys[1] - ys[0]) >= 512) return;
    if (!shaded && xs[0] == xs[1]) {
        const int lo = ys[0] < ys[1] ? ys[0] : ys[1], hi = ys[0] < ys[1] ? ys[1] : ys[0];
        if (ws_local_viewport_divider(xs[0], lo, xs[0] + 1, hi + 1)) {
            gr_wide_disable_target();
            blend(0);
            gr_draw_line(xs[0] + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, xs[1] + g_gpu.draw_offset_x,
                         ys[1] + g_gpu.draw_offset_y, colour15(0));
            ws_nw_sync_target();
            return;
        }
    }
    ws_nw_hud_shift_vertices(xs, 2);
    add_offset(xs, ys, 2);
    if (draw_area_out_bbox(xs, ys, 2)) return;
    blend(semi_bit());
    if (shaded) gr_draw_shaded_line(xs[0], ys[0], colour15(0), xs[1], ys[1], colour15(2));
    else gr_draw_line(xs[0], ys[0], xs[1], ys[1], colour15(0));
}

void variable_rect(void) {
    int x, y;
    parse_vertex(cmd_buf()[1], &x, &y);
    const uint32_t size = cmd_buf()[2];
    int w = (size & 0xFC00) ? 1023 : (int)(size & 0xFFFF);
    int h = (size >> 16) < 512 ? (int)(size >> 16) : 511;
    const uint16_t colour = colour15(0);
    if (ws_local_viewport_divider(x, y, x + w, y + h)) {
        gr_wide_disable_target();
        blend(0);
        gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
        ws_nw_sync_target();
        return;
    }
    if (ws_mode == 2 && !gpu_ws_present_native_43() && x <= ws_disp_x() && x + w >= ws_disp_x() + ws_disp_w() &&
        y <= 0 && y + h >= visible_height()) {
        const int o = ws_nw_offset();
        x -= o;
        w += 2 * o;
    }
    if (ws_xnum != ws_xden && w > 0 && !gpu_ws_present_native_43()) {
        int nx = x, ny = y, nw = w, nh = h;
        if (ws_auto_ui_transform_rect(&nx, &ny, &nw, &nh)) {
            w = nw;
            h = nh;
        }
        x = nx;
        y = ny;
    }
    x += ws_nw_hud_shift(x, w);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, w, h)) return;
    blend(semi_bit());
    gr_draw_flat_rect(x, y, w, h, colour);
}

void textured_variable_rect(void) {
    int x, y, clut_x, clut_y;
    parse_vertex(cmd_buf()[1], &x, &y);
    const int u = (int)(cmd_buf()[2] & 0xFF), v = (int)((cmd_buf()[2] >> 8) & 0xFF);
    clut_of(cmd_buf()[2], &clut_x, &clut_y);
    const int w = (int)(cmd_buf()[3] & 1023), h = (int)((cmd_buf()[3] >> 16) & 511);
    x += ws_nw_hud_shift(x, w);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (w < 1 || h < 1 || draw_area_out_rect(x, y, w, h)) return;
    setup_textured_draw(colour24(0), semi_bit(), raw_bit());
    gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, state_page());
}

// 1x1, 8x8 and 16x16 rectangles, flat or textured.
void fixed_rect(uint8_t op) {
    static const int kSize[4] = {0, 1, 8, 16};
    const int size = kSize[(op >> 3) & 3];
    const bool textured = op & 4;
    int x, y;
    parse_vertex(cmd_buf()[1], &x, &y);
    int h = size;
    int w = ws_sprt_fixed_transform(&x, &y, size, &h);
    if (w == 0 || w == size) w = size;
    if (size == 1) w = h = 1;
    x += ws_nw_hud_shift(x, size);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (size == 1 && !textured) {
        int left, right;
        draw_area_host_x_bounds(&left, &right);
        if (x < left || x > right || y < (int)g_gpu.draw_area_top || y > (int)g_gpu.draw_area_bottom) return;
    } else if ((size == 8 || (size == 16 && textured)) && draw_area_out_rect(x, y, w, h)) {
        return;
    }
    if (!textured) {
        blend(semi_bit());
        gr_draw_flat_rect(x, y, w, h, colour15(0));
        return;
    }
    int clut_x, clut_y;
    const int u = (int)(cmd_buf()[2] & 0xFF), v = (int)((cmd_buf()[2] >> 8) & 0xFF);
    clut_of(cmd_buf()[2], &clut_x, &clut_y);
    setup_textured_draw(colour24(0), semi_bit(), raw_bit());
    if (w == size && h == size) gr_draw_textured_rect(x, y, size, size, u, v, clut_x, clut_y, state_page());
    else gr_draw_textured_rect_scaled(x, y, w, h, u, v, u + size, v + size, clut_x, clut_y, state_page());
}
}  // namespace

void gp0_draw_primitive(uint8_t op) {
    if (op < 0x40) {
        if (!(op & 8)) triangle(op);
        else if (op & 0x10) shaded_quad(op);
        else if (op & 4) textured_quad(op);
        else flat_quad(op);
    } else if (op < 0x60) {
        line(op);
    } else if (op < 0x64) {
        variable_rect();
    } else if (op < 0x68) {
        textured_variable_rect();
    } else {
        fixed_rect(op);
    }
}
