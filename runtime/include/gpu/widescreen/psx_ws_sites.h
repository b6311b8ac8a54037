// What the interpreter's widescreen hooks use of the widescreen engine: the site lists, the
// evaluators that widen a compare, bound or branch at a site, the code recognisers' judgements
// and the backdrop evaluator with its trace. Emulation thread.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_interp_services.h"   // g_psx_ws_interp, the gate the interpreter tests

extern "C" {
extern int g_ws_bd_from_interp;  // the interpreter applied the backdrop rule at least once
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;
extern int g_psx_ws_sxy_cull_n;  // number of screen-XY fold sites

int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int psx_ws_auto_cull_on(void);
int psx_ws_backdrop_preload(void);

// Membership of pc & 0x1FFFFFFF in one configured site list.
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t imm16);

// Known-site evaluators: 1 with the widened result in *result, 0 (result untouched) elsewhere.
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *result);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *result);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t *result);
int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t plain, uint32_t *result);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *result);

// The screen-XY fold: the vertex register the fold at pc reads (0: none), judged through reader.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*reader)(uint32_t position));
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b);

// Widened compares and bounds (the plain ones while the margin is 0).
int psx_ws_cull_bltz(uint32_t value);
int psx_ws_cull_bltz_hi(uint32_t value);
int psx_ws_cull_bgez(uint32_t value, int plain);
uint32_t psx_ws_cull_slti(uint32_t value, uint32_t imm16);
uint32_t psx_ws_cull_slti_lower(uint32_t value, uint32_t imm16);
uint32_t psx_ws_cull_sltiu(uint32_t value, uint32_t imm16);
uint32_t psx_ws_cull_vxrange(uint32_t value, uint32_t imm16);
uint32_t psx_ws_cull_sltu_band(uint32_t value, uint32_t bound);
uint32_t psx_ws_cull_lui_hi(uint32_t imm16);
int32_t psx_ws_screen_x_bound(int32_t bound);
uint32_t psx_ws_player_x_bound(uint32_t bound);
int32_t psx_ws_depth_bound(int32_t value);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int plain);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t nclip, int plain);

// Loaded and stored values at their sites.
uint32_t psx_ws_local_viewport_width(uint32_t width);
uint32_t psx_ws_plane_nx(uint32_t value);
uint32_t psx_ws_xclip_bound(uint32_t value);
uint32_t psx_ws_clip_edge_width(void);
uint32_t psx_ws_clip_edge_x(uint32_t value, uint32_t right_edge);
uint32_t psx_ws_backdrop_x(int32_t x);

// 1 when the code words hold the compares of a screen cull.
int psx_ws_func_has_screen_cull(const uint32_t *words, int count);
// 1 when words[index] is a BLTZ of such a cull.
int psx_ws_cull_bltz_at(const uint32_t *words, int count, int index);
// The backdrop value moved toward side (1 or 2 from the recogniser's kind, here as kind == 2).
uint32_t psx_ws_backdrop_value(uint32_t value, int side, int step);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int step, uint32_t in, uint32_t out, int32_t s7_half,
                               uint32_t camera_half, uint32_t byte, uint32_t s4, uint32_t s0);
}

// A test's scripted answers: every non-null entry replaces the engine's own answer; installing
// a table makes g_psx_ws_interp live, installing null puts the engine's answers back.
enum PsxWsSiteList {
    PSX_WS_NEGSUB, PSX_WS_BLTZ, PSX_WS_BGEZ, PSX_WS_BRANCH_KEEP, PSX_WS_SCREEN_X, PSX_WS_BIAS,
    PSX_WS_BIAS_LOWER, PSX_WS_DEPTH, PSX_WS_SLTI, PSX_WS_SLTI_LOWER, PSX_WS_VXRANGE, PSX_WS_RANGE,
    PSX_WS_PLANE_NX, PSX_WS_XCLIP_LOAD, PSX_WS_CLIP_EDGE_X_LOAD, PSX_WS_LOCAL_VIEWPORT_WIDTH, PSX_WS_BACKDROP,
};
struct PsxWsSiteFake {
    int (*x_margin)(void);
    int (*activation_margin)(void);
    int (*auto_cull_on)(void);
    int (*backdrop_preload)(void);
    int (*is_site)(PsxWsSiteList list, uint32_t pc);
    int (*is_signed_x_bound_site)(uint32_t pc, uint32_t word);
    int (*is_cull_w_imm)(uint32_t imm16);
    int (*cull_scale_site)(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *result);
    int (*cull_packed_x_site)(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *result);
    int (*cull_keep_site)(uint32_t pc, uint32_t word, uint32_t plain, uint32_t *result);
    int (*aspect_cone_site)(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t plain, uint32_t *result);
    int (*angle_site)(uint32_t pc, uint32_t word, uint32_t *result);
    uint32_t (*sxy_cull_vertex_reg)(uint32_t pc, uint32_t word, uint32_t (*reader)(uint32_t position));
    uint32_t (*cull_sxy_and)(uint32_t a, uint32_t b);
    int (*cull_bltz)(uint32_t value);
    int (*cull_bltz_hi)(uint32_t value);
    int (*cull_bgez)(uint32_t value, int plain);
    uint32_t (*cull_slti)(uint32_t value, uint32_t imm16);
    uint32_t (*cull_slti_lower)(uint32_t value, uint32_t imm16);
    uint32_t (*cull_sltiu)(uint32_t value, uint32_t imm16);
    uint32_t (*cull_vxrange)(uint32_t value, uint32_t imm16);
    uint32_t (*cull_sltu_band)(uint32_t value, uint32_t bound);
    uint32_t (*cull_lui_hi)(uint32_t imm16);
    int32_t (*screen_x_bound)(int32_t bound);
    uint32_t (*player_x_bound)(uint32_t bound);
    int32_t (*depth_bound)(int32_t value);
    int (*masked_reject_site)(uint32_t pc, uint32_t word, uint32_t value, int plain);
    int (*nclip_branch)(uint32_t pc, uint32_t word, uint32_t nclip, int plain);
    uint32_t (*local_viewport_width)(uint32_t width);
    uint32_t (*plane_nx)(uint32_t value);
    uint32_t (*xclip_bound)(uint32_t value);
    uint32_t (*clip_edge_width)(void);
    uint32_t (*clip_edge_x)(uint32_t value, uint32_t right_edge);
    uint32_t (*backdrop_x)(int32_t x);
    int (*func_has_screen_cull)(const uint32_t *words, int count);
    int (*cull_bltz_at)(const uint32_t *words, int count, int index);
    uint32_t (*backdrop_value)(uint32_t value, int side, int step);
    void (*backdrop_ring_note)(uint32_t pc, int kind, int step, uint32_t in, uint32_t out, int32_t s7_half,
                               uint32_t camera_half, uint32_t byte, uint32_t s4, uint32_t s0);
};
void psx_ws_sites_install_fake(const PsxWsSiteFake *fake);
