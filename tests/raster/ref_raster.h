// A slow reference model of the software rasteriser, written independently of it: every pixel
// is decided on its own, edges use 128-bit arithmetic. The differential tests compare the two.
#pragma once
#include <cstdint>
#include <vector>

// Models the rasteriser as one plain struct that owns its pixel memory and its drawing state. The
// draw methods take only geometry, colours and texture position; clip, blending, mask and window
// settings have no parameter there, so they have to be in the fields before the call. State stays
// from one call to the next, and two instances share no pixels.
struct RefWide {
    std::vector<uint16_t> px;
    int base = -1;
};

struct RefRaster {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    int scale = 1;
    std::vector<uint16_t> hr;   // empty at scale 1
    // Left, top, right, bottom, all inclusive: 1023 and 511 are the last column and row of the
    // 1024 by 512 vram, so the default covers all of it.
    int clip[4] = {0, 0, 1023, 511};
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int semi_on = 0, semi_mode = 0, mask_set = 0, mask_check = 0;
    int mod_r = 16, mod_g = 16, mod_b = 16, raw = 0, filter = 0;
    int uv_lim[4] = {0, 0, 255, 255};
    // One entry per triangle vertex; the zeros are placeholders, hence the flag starts at 0.
    int precise_valid = 0, px[3] = {}, py[3] = {};
    int persp_valid = 0;
    float q[3] = {};
    int wide_w = 0, wide_off = 0, view_shift = 0, pad_l = 0, pad_r = 0;
    RefWide wide[4];
    // -1 lies outside wide's indices 0 to 3, so check cur before indexing with it.
    int cur = -1, cur_base = 0;
    int backdrop = 0, stretch_on = 1, stretch_pct = 0;   // the widescreen engine's answers

    void set_scale(int s);
    void set_window(uint32_t w);
    void configure_wide(int width, int offset);
    void set_target(int base);
    void upload(int x, int y, int w, int h, const uint16_t *p);

    void flat_triangle(const int x[3], const int y[3], uint16_t c);
    void gouraud_triangle(const int x[3], const int y[3], const uint16_t c[3]);
    void textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3], int clut_x,
                           int clut_y, int page);
    // Vertex colours are 32-bit here but 16-bit in gouraud_triangle, so the arrays are not
    // interchangeable.
    void shaded_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3],
                                  const uint32_t c[3], int clut_x, int clut_y, int page, int raw_arg);
    void flat_rect(int x, int y, int w, int h, uint16_t c);
    void textured_rect(int x, int y, int w, int h, int u0, int v0, int clut_x, int clut_y, int page);
    void scaled_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                     int page);
    void line(int x0, int y0, int x1, int y1, uint16_t c0, uint16_t c1, int shaded);
    void fill(int x, int y, int w, int h, uint16_t c);
    void copy(int sx, int sy, int dx, int dy, int w, int h);
};
