// Module state of the software rasteriser and the draw-target record, shared by the sw_ files.
#pragma once
#include <cstddef>
#include <cstdint>

// A draw target: row-major pixels, stride = width. Writes are limited to the clip rectangle
// (inclusive, in this surface's pixels) and to the array.
struct SwSurface {
    uint16_t *pixels;
    uint32_t width;
    int height;
    uint32_t scale;
    int clip_x1, clip_y1, clip_x2, clip_y2;
};

struct SwState {
    uint16_t *vram;
    int clip_x1, clip_y1, clip_x2, clip_y2;
    uint8_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int semi_trans_enabled, semi_trans_mode;
    int mask_set_bit, mask_check_bit;
    uint8_t mod_r, mod_g, mod_b;
    int raw_texture;
    int texture_filter_req, texture_filter;
    int faithful_authority;
    int precise_valid;
    int precise_x16[3], precise_y16[3];
    int perspective_valid;
    float perspective_q[3];
    int perspective_triangles;
    int uv_lim[4];   // u min, v min, u max, v max
    int scale;
    uint16_t *hr;
    int hr_w, hr_h;
    uint16_t *wide_surf[4];
    int wide_base[4];
    uint16_t *wide_cur;
    int wide_cur_base;
    int wide_w, wide_off;
    int view_enabled, view_shift, view_pad_left, view_pad_right;
};

extern SwState g_sw;

// Targets of the fan-out. The hi-res and wide ones answer 0 when absent.
SwSurface sw_target_vram(void);
int sw_target_hires(SwSurface *t);
int sw_target_wide(SwSurface *t);

// round(s * p / 65536), halves away from zero, for 16.16 precise coordinates.
int sw_precise_scaled(int p, int s);
// Horizontal shift of VRAM x onto the current wide surface, in console pixels.
int sw_wide_shift(void);
// Backdrop stretch of the current primitive on the wide target: 1 when it applies.
int sw_backdrop_stretch_applies(void);
int sw_backdrop_stretch_x(int x);   // stretched x, rounded half away from zero

// Row y of target t changed; marks it when t is the bound VRAM and tracking is on.
void sw_note_row_written(const SwSurface &t, int y);

// Sample offset of filtered texturing on a target of the given scale.
float sw_filter_offset(uint32_t scale);

void sw_wide_free_all(void);

// 15-bit pixels to 0xFFRRGGBB.
void sw_convert_row(uint32_t *dst, const uint16_t *src, int n);

