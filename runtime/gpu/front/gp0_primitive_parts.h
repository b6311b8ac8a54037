// Pieces shared by the GP0 primitive handlers: packet fields of gp0_cmd_buf, vertex decoding of
// polygon packets, texture pages and the per-triangle draw in the back end's form.
#pragma once
#include <cstdint>

#include "gpu_backend.h"
#include "gpu_internal.h"

inline int gp0_semi_bit(void) { return (int)((g_gpu.gp0_cmd_buf[0] >> 25) & 1); }
inline int gp0_raw_bit(void) { return (int)((g_gpu.gp0_cmd_buf[0] >> 24) & 1); }
inline uint32_t gp0_colour24(int word) { return g_gpu.gp0_cmd_buf[word] & 0xFFFFFF; }
inline void gp0_blend(int semi) { gr_set_semi_transparency(semi, (int)g_gpu.semi_transparency); }

inline void gp0_clut_of(uint32_t word, int *cx, int *cy) {
    *cx = (int)((word >> 16) & 0x3F) * 16;
    *cy = (int)((word >> 22) & 0x1FF);
}

// A textured polygon's page becomes the drawing state's page.
int gp0_store_page(uint32_t word);
// Rectangles carry no page: it is rebuilt from the drawing state.
int gp0_state_page(void);

// Vertices of one polygon packet, with texture coordinates and colours where it has them.
struct Gp0Poly {
    int n;
    int word[4];   // packet word index of each vertex
    int x[4], y[4], u[4], v[4];
    uint32_t c[4];
};
Gp0Poly gp0_decode_poly(uint8_t op);
void gp0_add_offset(int *xs, int *ys, int n);
// Triangle (a, b, c) of the packet with its precise and texture preparation.
void gp0_draw_poly_triangle(uint8_t op, const Gp0Poly &p, int a, int b, int c, int clut_x, int clut_y, int page);
int gp0_visible_height(void);   // 240 when unknown
// xy0 top-left, xy1 top-right, xy2 bottom-left, xy3 bottom-right (either orientation).
inline bool gp0_corner_order(const int *xs, const int *ys) {
    return xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
}
