// Vertex decoding, the per-triangle preparation of the back end, and the drawing-area tests of
// the GP0 primitives.
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "ws_engine.h"

namespace {
// Texture-correction counters: calls, applied, correction disabled, packet unknown, depth missing.
uint64_t s_texcorr[5];

int32_t sign_extend11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

bool wide_target(void) {
    int x = 0;
    if (ws_local_viewport_draw_target(&x) || ws_display_viewport_draw_target(0)) return true;
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == (int)g_gpu.draw_area_left) return true;
    return false;
}
}  // namespace

void parse_vertex(uint32_t word, int *x, int *y) {
    *x = sign_extend11(word & 0x7FF);
    *y = sign_extend11((word >> 16) & 0x7FF);
}

// Precise geometry is not kept in this build: every triangle reaches the back end with its
// integer vertices, and the per-triangle extras of the previous triangle are withdrawn.
void prepare_precise_triangle(int, int, int, const int *, const int *) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle(int, int, int) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    s_texcorr[0]++;
    s_texcorr[2]++;
}

void setup_textured_draw(uint32_t colour24, int semi, int raw) {
    gr_set_color_modulation((int)(colour24 & 0xFF), (int)((colour24 >> 8) & 0xFF), (int)(colour24 >> 16), raw);
    gr_set_semi_transparency(semi, (int)g_gpu.semi_transparency);
}

void draw_area_host_x_bounds(int *left, int *right) {
    int l = (int)g_gpu.draw_area_left, r = (int)g_gpu.draw_area_right;
    const int o = ws_nw_offset();
    if (ws_mode == 2 && !gpu_ws_present_native_43() && o > 0 && wide_target()) {
        WsView v;
        ws_view_current(&v);
        const int base = (int)g_gpu.draw_area_left;
        const int wl = base - o - (v.shift > 0 ? v.shift : 0);
        const int wr = base + o - 1 + ws_disp_w() - (v.shift < 0 ? v.shift : 0);
        if (wl < l) l = wl;
        if (wr > r) r = wr;
    }
    *left = l;
    *right = r;
}

int draw_area_out_bbox(const int *xs, const int *ys, int n) {
    int lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int k = 1; k < n; k++) {
        if (xs[k] < lx) lx = xs[k];
        if (xs[k] > hx) hx = xs[k];
        if (ys[k] < ly) ly = ys[k];
        if (ys[k] > hy) hy = ys[k];
    }
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return hx < left || lx > right || hy < (int)g_gpu.draw_area_top || ly > (int)g_gpu.draw_area_bottom;
}

int draw_area_out_rect(int x, int y, int w, int h) {
    if (w < 1 || h < 1) return 1;
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return x + w <= left || x > right || y + h <= (int)g_gpu.draw_area_top || y > (int)g_gpu.draw_area_bottom;
}
