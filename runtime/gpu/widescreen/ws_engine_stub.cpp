// Stand-in for the widescreen engine until it exists: widescreen is off, nothing is tagged and
// every transform leaves its primitive as the console draws it.
#include <cstring>

#include "psx_demand_zero.h"
#include "ws_engine.h"
#include "psx_ws_interp.h"
#include "psx_ws_sites.h"

int ws_mode = 0;
int ws_clear_reveal = 0;
int ws_xnum = 1, ws_xden = 1;
int ws_view_camera_addr = 0, ws_view_manual = 0;
int ws_hud_sprt = 0;
int ws_precise_nclip_cfg = 0;
uint32_t ws_anchor_addr = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
int ws_nw_offset_setting = 0;
int (*s_ws_native_scene_predicate)(void) = nullptr;
int g_bg2d_host_size = 0, g_bg2d_host_generation = 0;
uint32_t g_bg2d_host_base = 0;
const uint32_t ws_bg2d_host_markers[2] = {0x3244484Bu, 0x3244484Cu};
WsTag ws_screen_mask_tags[4096], ws_reveal_clear_tags[4096], ws_feedback_rect_tags[256], ws_repeat_rect_tags[256];
WsPrimitiveRole ws_primitive_roles[4096];
WsViewLayer ws_view_layers[8];
WsSplitTrace split_trace_this, split_trace_last;
uint16_t split_recent_display_w, split_recent_display_h;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
uint32_t s_bg_phase_frame;
int s_bg_phase_over;
uint32_t ws_last_3d_stamp;
int32_t ws_ovh_frame = -1;
int ws_ovh_count, ws_ovh_prev;
uint32_t ws_last_ovh_stamp, ws_sust_ovh_stamp;

void ws_reset_frame_trackers(uint32_t frame) {
    ws_last_3d_stamp = ws_last_ovh_stamp = ws_sust_ovh_stamp = frame - 1000;
    ws_ovh_frame = -1;
    ws_ovh_count = ws_ovh_prev = 0;
}
void ws_clear_frame_tag_tables(void) {
    psx_demand_zero(ws_screen_mask_tags, sizeof ws_screen_mask_tags);
    psx_demand_zero(ws_reveal_clear_tags, sizeof ws_reveal_clear_tags);
    std::memset(ws_feedback_rect_tags, 0, sizeof ws_feedback_rect_tags);
    std::memset(ws_repeat_rect_tags, 0, sizeof ws_repeat_rect_tags);
    std::memset(ws_primitive_roles, 0, sizeof ws_primitive_roles);
}

int gpu_ws_present_native_43(void) { return 0; }
// The widescreen projection counter, grid and precise-NCLIP switch: off.
void psx_ws_note_gte_project(uint32_t) {}
void gpu_ws_note_gte_sxy(int32_t, int32_t) {}
int gpu_ws_precise_nclip_enabled(void) { return 0; }
int ws_nw_configured_offset(void) { return ws_nw_offset_setting > 0 ? ws_nw_offset_setting : 0; }
int ws_nw_offset(void) { return ws_mode == 2 ? ws_nw_configured_offset() : 0; }
int ws_disp_w(void) { return 320; }
int ws_disp_x(void) { return 0; }
int ws_view_enabled(void) { return 0; }
void ws_view_current(WsView *out) { *out = WsView{}; }
void ws_nw_sync_target(void) {}
void split_trace_note_draw_area(void) {}
int psx_ws_prim_is_tagged(void) { return 0; }
int ws_explicit_hud_anchor_ex(int *, int) { return 0; }
int ws_local_viewport_draw_target(int *) { return 0; }
int ws_display_viewport_draw_target(int) { return 0; }
int ws_local_viewport_divider(int, int, int, int) { return 0; }
// Kept for the widescreen engine's 2D background packets.
uint32_t ws_bg2d_host_packet(void) { return 0; }
const WsScreenTag *ws_screen_tag(void) { return nullptr; }
int ws_tagged_anchor(int *) { return 0; }
int ws_local_viewport_layout(int *, int *) { return 0; }

int gpu_triangle_rejected(const int *xs, const int *ys, int i1, int i2) {
    const int ix[3] = {i1, 1, i2};
    int lx = xs[ix[0]], hx = lx, ly = ys[ix[0]], hy = ly;
    for (int k = 1; k < 3; k++) {
        int x = xs[ix[k]], y = ys[ix[k]];
        if (x < lx) lx = x;
        if (x > hx) hx = x;
        if (y < ly) ly = y;
        if (y > hy) hy = y;
    }
    return hx - lx >= 1024 || hy - ly >= 512;
}

int native_wide_projective_draw(void) { return 0; }

int ws_axis_aligned_quad(const int *xs, const int *ys) {
    if (xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3]) return 1;
    if (xs[0] == xs[1] && xs[2] == xs[3] && ys[0] == ys[2] && ys[1] == ys[3]) return 2;
    return 0;
}

void ws_screen_transform_quad(int *) {}
void ws_auto_ui_transform_part(int *, int *) {}
void ws_auto_ui_transform_quad(int *, int *) {}
int ws_auto_ui_transform_rect(int *, int *, int *, int *) { return 0; }
int ws_sprt_fixed_transform(int *, int *, int, int *) { return 0; }
int ws_nw_hud_shift(int, int) { return 0; }
void ws_nw_hud_shift_vertices(int *, int) {}
int ws_nw_radial_mask_transform(int *, int *) { return 0; }
void ws_nw_backdrop_stretch_quad(int *, int *) {}

// Title settings: the stand-in keeps none of them (the engine stays off).
void gpu_ws_set_local_viewport_native_wide(int) {}
void gpu_ws_set_auto_ui_squash(int) {}
void gpu_ws_set_auto_ui_in_place(int) {}
void gpu_ws_set_auto_ui_proportional(int) {}
void gpu_ws_set_local_view_only(int) {}
void gpu_ws_set_full_2d(int) {}
void gpu_ws_set_gte_game_mode(int) {}
void gpu_ws_set_precise_nclip(int) {}
void gpu_ws_set_nw_hud_corners(int) {}
void gpu_ws_set_nw_backdrop(int) {}
void gpu_ws_set_nw_flat_backdrop(int) {}
void gpu_ws_set_nw_phase_backdrop(int) {}
void gpu_ws_set_clear_reveal(int) {}
void gpu_ws_set_cull_guard_pixels(int) {}
void gpu_ws_set_activation_guard_pixels(int) {}
void gpu_ws_set_local_viewport_width_sites(const uint32_t *, size_t) {}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t *, size_t) {}
void gpu_ws_set_bias_lower_cull_sites(const uint32_t *, size_t) {}
void gpu_ws_set_negsub_cull_sites(const uint32_t *, size_t) {}
void gpu_ws_set_vxrange_cull_sites(const uint32_t *, size_t) {}
void gpu_ws_set_depth_cull_sites(const uint32_t *, size_t) {}
void gpu_ws_set_plane_nx_sites(const uint32_t *, size_t) {}
void gpu_ws_set_xclip_load_sites(const uint32_t *, size_t) {}
void gte_ws_configure_dome_sites(const uint32_t *, size_t) {}
void gpu_ws_set_cull_screen_x_sites(const uint32_t *, size_t) {}
void psx_ws_set_backdrop_sites(const uint32_t *, size_t) {}
void gpu_ws_set_signed_x_bound_sites(const PSXZorvekV4::WidescreenSignedBoundSite *, size_t) {}
void gpu_ws_set_cull_keep_sites(const PSXZorvekV4::WidescreenCullKeepSite *, size_t) {}
void gpu_ws_set_sxy_cull_sites(const PSXZorvekV4::WidescreenSxyCullSite *, size_t) {}
void gpu_ws_set_packed_x_sites(const PSXZorvekV4::WidescreenPackedXSite *, size_t) {}
void gpu_ws_set_masked_reject_sites(const PSXZorvekV4::WidescreenMaskedRejectSite *, size_t) {}
void gpu_ws_set_cull_scale_sites(const PSXZorvekV4::WidescreenCullScaleSite *, size_t) {}
void gpu_ws_set_angle_sites(const PSXZorvekV4::WidescreenAngleSite *, size_t) {}
void gpu_ws_set_local_viewport_state_gate(uint32_t, const uint32_t *, size_t) {}
void gpu_ws_set_gameplay_state_gate(uint32_t, const uint32_t *, size_t) {}
void gpu_ws_bg2d_configure(const uint32_t *) {}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
void gpu_ws_set_nw_textured_edges(int, int) {}
void gpu_ws_set_explicit_cull_sites(const uint32_t *, size_t, const uint32_t *, size_t, const uint32_t *, size_t) {}
void gpu_ws_set_branch_cull_sites(const uint32_t *, size_t, const uint32_t *, size_t, const uint32_t *, size_t) {}
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t *, size_t, uint32_t) {}
void gpu_ws_set_aspect_cone(const PSXZorvekV4::WidescreenAspectConeSite *, size_t, uint32_t, int) {}
void gpu_ws_set_auto_hooks(int, int) {}
void gpu_ws_set_cull_imms(const uint32_t *, size_t, const uint32_t *, size_t) {}

// What the interpreter's widescreen hooks ask (psx_ws_sites.h): no site, no recognised cull,
// the plain value of every evaluator (the margin is 0), no trace; or a test's scripted answers.
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
int g_psx_ws_sxy_cull_n = 0;

namespace {
const PsxWsSiteFake *s_fake;
}  // namespace

void psx_ws_sites_install_fake(const PsxWsSiteFake *fake) {
    s_fake = fake;
    psx_interp_set_ws_step(fake ? psx_ws_interp_step : nullptr, fake ? 1 : 0);
}

// The fake's answer when it scripts one, else the plain answer.
#define WS_ANSWER(field, plain, ...) (s_fake && s_fake->field ? s_fake->field(__VA_ARGS__) : (plain))

extern "C" {
int psx_ws_x_margin(void) { return s_fake && s_fake->x_margin ? s_fake->x_margin() : 0; }
int psx_ws_activation_margin(void) { return s_fake && s_fake->activation_margin ? s_fake->activation_margin() : 0; }
int psx_ws_auto_cull_on(void) { return s_fake && s_fake->auto_cull_on ? s_fake->auto_cull_on() : 0; }
int psx_ws_backdrop_preload(void) { return s_fake && s_fake->backdrop_preload ? s_fake->backdrop_preload() : 0; }

int psx_ws_is_cull_negsub_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_NEGSUB, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_BLTZ, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_BGEZ, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_BRANCH_KEEP, pc); }
int psx_ws_is_cull_screen_x_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_SCREEN_X, pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_BIAS, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_BIAS_LOWER, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_DEPTH, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_SLTI, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_SLTI_LOWER, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_VXRANGE, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_RANGE, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_PLANE_NX, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_XCLIP_LOAD, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_CLIP_EDGE_X_LOAD, pc); }
int psx_ws_is_local_viewport_width_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_LOCAL_VIEWPORT_WIDTH, pc); }
int psx_ws_is_backdrop_site(uint32_t pc) { return WS_ANSWER(is_site, 0, PSX_WS_BACKDROP, pc); }
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) { return WS_ANSWER(is_signed_x_bound_site, 0, pc, word); }
int psx_ws_is_cull_w_imm(uint32_t imm16) { return WS_ANSWER(is_cull_w_imm, 0, imm16); }

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *result) {
    return WS_ANSWER(cull_scale_site, 0, pc, word, rs, rt, result);
}
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *result) {
    return WS_ANSWER(cull_packed_x_site, 0, pc, word, rs, rt, result);
}
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t *result) {
    return WS_ANSWER(cull_keep_site, 0, pc, word, plain, result);
}
int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t plain, uint32_t *result) {
    return WS_ANSWER(aspect_cone_site, 0, cpu, pc, word, plain, result);
}
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *result) { return WS_ANSWER(angle_site, 0, pc, word, result); }
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*reader)(uint32_t)) {
    return WS_ANSWER(sxy_cull_vertex_reg, 0u, pc, word, reader);
}
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b) { return WS_ANSWER(cull_sxy_and, a & b, a, b); }

int psx_ws_cull_bltz(uint32_t value) { return WS_ANSWER(cull_bltz, (int32_t)value < 0, value); }
int psx_ws_cull_bltz_hi(uint32_t value) { return WS_ANSWER(cull_bltz_hi, (int32_t)value < 0, value); }
int psx_ws_cull_bgez(uint32_t value, int plain) { return WS_ANSWER(cull_bgez, plain, value, plain); }
uint32_t psx_ws_cull_slti(uint32_t value, uint32_t imm16) {
    return WS_ANSWER(cull_slti, (int32_t)value < (int16_t)imm16, value, imm16);
}
uint32_t psx_ws_cull_slti_lower(uint32_t value, uint32_t imm16) {
    return WS_ANSWER(cull_slti_lower, (int32_t)value < (int16_t)imm16, value, imm16);
}
uint32_t psx_ws_cull_sltiu(uint32_t value, uint32_t imm16) {
    return WS_ANSWER(cull_sltiu, value < (uint32_t)(int32_t)(int16_t)imm16, value, imm16);
}
uint32_t psx_ws_cull_vxrange(uint32_t value, uint32_t imm16) {
    return WS_ANSWER(cull_vxrange, (value & 0xFFFFu) < (uint32_t)(int32_t)(int16_t)imm16, value, imm16);
}
uint32_t psx_ws_cull_sltu_band(uint32_t value, uint32_t bound) { return WS_ANSWER(cull_sltu_band, value < bound, value, bound); }
uint32_t psx_ws_cull_lui_hi(uint32_t imm16) { return WS_ANSWER(cull_lui_hi, imm16 << 16, imm16); }
int32_t psx_ws_screen_x_bound(int32_t bound) { return WS_ANSWER(screen_x_bound, bound, bound); }
uint32_t psx_ws_player_x_bound(uint32_t bound) { return WS_ANSWER(player_x_bound, bound, bound); }
int32_t psx_ws_depth_bound(int32_t value) { return WS_ANSWER(depth_bound, value, value); }
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int plain) {
    return WS_ANSWER(masked_reject_site, plain, pc, word, value, plain);
}
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t nclip, int plain) {
    return WS_ANSWER(nclip_branch, plain, pc, word, nclip, plain);
}

uint32_t psx_ws_local_viewport_width(uint32_t width) { return WS_ANSWER(local_viewport_width, width, width); }
uint32_t psx_ws_plane_nx(uint32_t value) { return WS_ANSWER(plane_nx, value, value); }
uint32_t psx_ws_xclip_bound(uint32_t value) { return WS_ANSWER(xclip_bound, value, value); }
uint32_t psx_ws_clip_edge_width(void) { return s_fake && s_fake->clip_edge_width ? s_fake->clip_edge_width() : 320u; }
uint32_t psx_ws_clip_edge_x(uint32_t value, uint32_t right_edge) { return WS_ANSWER(clip_edge_x, value, value, right_edge); }
uint32_t psx_ws_backdrop_x(int32_t x) { return WS_ANSWER(backdrop_x, (uint32_t)x & 0xFFFFu, x); }

int psx_ws_func_has_screen_cull(const uint32_t *words, int count) {
    return WS_ANSWER(func_has_screen_cull, 0, words, count);
}
int psx_ws_cull_bltz_at(const uint32_t *words, int count, int index) {
    return WS_ANSWER(cull_bltz_at, 0, words, count, index);
}
uint32_t psx_ws_backdrop_value(uint32_t value, int side, int step) {
    return WS_ANSWER(backdrop_value, value, value, side, step);
}
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int step, uint32_t in, uint32_t out, int32_t s7_half,
                               uint32_t camera_half, uint32_t byte, uint32_t s4, uint32_t s0) {
    if (s_fake && s_fake->backdrop_ring_note)
        s_fake->backdrop_ring_note(pc, kind, step, in, out, s7_half, camera_half, byte, s4, s0);
}
}
