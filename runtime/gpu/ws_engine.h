// The widescreen engine as the GPU front end sees it: its settings, per-frame trackers and the
// transforms the GP0 path applies. Until the engine exists, ws_engine_stub.cpp answers as
// "widescreen off" (every transform leaves its primitive alone).
#pragma once
#include <cstdint>

struct WsView {
    int extra_left, extra_right, shift, pad_left, pad_right;
};

// Split-screen trace of one frame, rolled over at VBlank.
struct WsSplitTrace {
    uint8_t left, right;
    uint16_t display_w, display_h;
};

extern int ws_mode;              // 0 off, 1 projection scale, 2 native-wide
extern int ws_clear_reveal;      // clear wide margins when the display turns off
extern int ws_xnum, ws_xden;     // squeeze ratio of projection-scale mode
extern int ws_fb_base[4];        // display-start x values kept by GP1(05h), oldest first
extern int ws_fb_n;
extern int ws_view_camera_addr, ws_view_manual;
extern int g_bg2d_host_size, g_bg2d_host_generation;
extern WsSplitTrace split_trace_this, split_trace_last;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern uint8_t split_recent_left_age, split_recent_right_age;
// Frame trackers written by the GP0 pre-pass.
extern uint32_t s_bg_phase_frame;
extern int s_bg_phase_over;
extern uint32_t ws_last_3d_stamp;
extern int32_t ws_ovh_frame;
extern int ws_ovh_count, ws_ovh_prev;
extern uint32_t ws_last_ovh_stamp, ws_sust_ovh_stamp;

// Per-frame trackers (stamps set to frame - 1000, markers -1, counts 0, scene hold initial)
// and the per-frame tag tables; a GPU reset and a snapshot load clear both.
void ws_reset_frame_trackers(uint32_t frame);
void ws_clear_frame_tag_tables(void);

int gpu_ws_present_native_43(void);
int ws_nw_configured_offset(void);
int ws_nw_offset(void);
int ws_disp_w(void);
int ws_disp_x(void);
int ws_view_enabled(void);
void ws_view_current(WsView *out);
void ws_nw_sync_target(void);
void split_trace_note_draw_area(void);
int psx_ws_prim_is_tagged(void);
int ws_explicit_hud_anchor_ex(int *side, int unused);
int ws_local_viewport_draw_target(int *x);
int ws_display_viewport_draw_target(int unused);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1);
uint32_t ws_bg2d_host_packet(void);

// 1 when the triangle (vertices i1, 1, i2 of xs/ys) is too large to draw.
int gpu_triangle_rejected(const int *xs, const int *ys, int i1, int i2);
int native_wide_projective_draw(void);
int ws_axis_aligned_quad(const int *xs, const int *ys);

// Transforms applied in place.
void ws_screen_transform_quad(int *xs);
void ws_auto_ui_transform_part(int *xs, int *ys);
void ws_auto_ui_transform_quad(int *xs, int *ys);
int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h);
int ws_sprt_fixed_transform(int *x, int *y, int size, int *h);
int ws_nw_hud_shift(int x, int w);
void ws_nw_hud_shift_vertices(int *xs, int n);
int ws_nw_radial_mask_transform(int *xs, int *ys);
void ws_nw_backdrop_stretch_quad(int *xs, int *ys);
