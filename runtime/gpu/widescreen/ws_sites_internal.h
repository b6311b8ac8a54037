// Inside the widescreen engine: the site tables the lookups and evaluators read.
#pragma once
#include <cstdint>

#include "ws_internal.h"

// Each table is a fixed array with its fill count beside it, held together in the one g_ws_sites,
// so readers scan up to the count and the storage past it means nothing. An evaluator starts with
// WS_FAKE, which returns a test's scripted answer when there is one.
struct PsxWsSiteFake;

// The values index WsSiteTables::lists, so WS_L_COUNT has to stay last.
enum WsListId {
    WS_L_SCREEN_X, WS_L_BIAS, WS_L_SLTI, WS_L_RANGE, WS_L_SLTI_LOWER, WS_L_BIAS_LOWER, WS_L_NEGSUB, WS_L_VXRANGE,
    WS_L_DEPTH, WS_L_PLANE_NX, WS_L_XCLIP_LOAD, WS_L_BLTZ, WS_L_BGEZ, WS_L_BRANCH_KEEP, WS_L_CLIP_EDGE_X_LOAD,
    WS_L_COUNT
};

struct WsKeyed {
    uint32_t pc, word;
};
struct WsMaskedReject {
    uint32_t pc, word, mask;
};
struct WsCullKeep {
    uint32_t pc, word, result;
};
struct WsCullScale {
    uint32_t pc, word, operand;
    int32_t half_extent;
};
struct WsNclipSite {
    uint32_t pc, word, previous;
};
// kind, 3 or 4, says how many of the four slots are in use.
struct WsSxySite {
    uint32_t kind;
    uint32_t fold_pc[4], fold_word[4], reg[4];
    uint32_t consumer_pc, consumer_word;
};

struct WsSiteTables {
    WsExplicitList lists[WS_L_COUNT];
    // Replaced through gpu_ws_set_clip_edge_x_load_sites, which turns 0 back into 320.
    uint32_t clip_edge_width = 320;
    WsMaskedReject masked_reject[256];
    int masked_reject_n;
    WsKeyed packed_x[256];
    int packed_x_n;
    WsCullKeep cull_keep[256];
    int cull_keep_n;
    WsCullScale cull_scale[256];
    int cull_scale_n;
    WsKeyed signed_bound[64];
    int signed_bound_n;
    WsSxySite sxy[64];
    int sxy_n;
    WsNclipSite nclip_zero[256], nclip_branch[256];
    int nclip_zero_n, nclip_branch_n;
    uint64_t nclip_rescues;
    uint32_t lv_width[16];
    int lv_width_n;
    uint32_t backdrop[16];
    int backdrop_n;
    WsKeyed angle[256];
    int angle_n;
    uint32_t w_imm[8] = {320, 321};
    uint32_t h_imm[8] = {224, 241};
    int w_imm_n = 2, h_imm_n = 2;
};
extern WsSiteTables g_ws_sites;
extern const PsxWsSiteFake *g_ws_fake;

// A test's scripted answer for an evaluator, when it scripts one.
#define WS_FAKE(field, ...) \
    if (const PsxWsSiteFake *f = g_ws_fake; f && f->field) return f->field(__VA_ARGS__)
