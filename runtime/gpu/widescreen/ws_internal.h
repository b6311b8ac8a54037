// Inside the widescreen engine: the state its files share. Only this room includes it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_machine.h"

// The per-frame 4:3 decision state: stamps, the projection counter, the world latch, the scene
// hold and the FMV cache. A machine state carries it; a GPU reset clears it.
struct WsDecisionState {
    uint32_t heavy_last, heavy_sust;      // frames with at least 512 GTE projections
    uint32_t world3d_last, world3d_sust;  // frames with at least 48
    uint32_t gte_last;                    // GTE game mode: frames with at least 3
    uint32_t tag_last;                    // last frame with a tagged widescreen sprite
    uint32_t gte_count, gte_frame, gte_prev_verts;
    uint32_t latch_eval_frame, latch_refresh_frame;
    uint8_t latch_evaluated, latch_active;
    uint8_t hold_valid, hold_value, hold_armed;
    uint8_t fmv_cached;
    uint8_t pad[2];
    uint32_t hold_key;
    uint32_t fmv_frame;
};
extern WsDecisionState g_ws_decision;

// The engine's settings that several of its files read.
struct WsSettings {
    int cfg_num, cfg_den;
    int margin_override;          // -1 automatic
    int cull_guard, activation_guard;
    int local_view_only, local_view_scope;
    int full_2d, gte_game_mode;
    int precise_nclip;
    int auto_cull, auto_backdrop;
    uint32_t gate_addr;
    uint32_t gate_values[16];
    int gate_count;
    int (*world_scene)(void);
    int (*retained_scene)(void);
};
extern WsSettings g_ws_cfg;

// The split-screen local view's settings: on for a netplay match, the local player's slot (1:
// the right half), native-wide drawing, and the gameplay-state gate of up to 16 values.
struct WsLocalViewCfg {
    int on, slot, native;
    uint32_t gate_addr;
    uint32_t gate_values[16];
    int gate_count;
};
extern WsLocalViewCfg g_ws_lv;
// The local player's half of a split display and its widened width.
struct WsLocalLayout {
    int left_x, half, local_width, per_side;
};
// The split-screen local view is in force (the local half is the visible region); out may be null.
int ws_lv_in_force(WsLocalLayout *out);
int ws_lv_gate_passes(void);
// Both halves were set up as draw areas within the last 8 frames.
int ws_split_recent(void);

struct WidescreenDebugInfo;
// The auto-UI's share of the debug record.
void ws_auto_ui_debug(WidescreenDebugInfo *out);
// The bounding box of a quad's four vertices.
struct WsBox {
    int lx, hx, ly, hy;
};
WsBox ws_quad_box(const int *xs, const int *ys);
// Adds n to a named counter (the counter sink, ws_engine.h).
void ws_counter_add(const char *name, int64_t n);

// The machine's frame count, in the engine's 32 bits.
inline uint32_t ws_frame(void) { return (uint32_t)psx_frame_count(); }
// GP0 commands 0x20..0x3F with bit 2: the textured polygons.
inline bool ws_textured_polygon(uint32_t op) { return op >= 0x20 && op <= 0x3F && (op & 4); }
// The debug server's stretch selection: whether one is set, and its answer for the primitive
// (a its source address, w its n command words), counted when it selects and counted is set.
// The packets' source window of the frame now grows by a.
int ws_dbg_stretch_on(void);
int ws_dbg_stretch_decide(uint32_t a, const uint32_t *w, uint32_t n, bool counted);
void ws_dbg_note_source(uint32_t a, uint32_t now);
int ws_wider_than_43(void);
int ws_native_scene_claims(void);
// The margin M and its 320-pixel form.
int ws_margin(void);
int ws_margin_320(int m);
// Guest reads without side effects (0 where nothing is mapped).
uint32_t ws_peek_word(uint32_t address);
uint32_t ws_peek_half(uint32_t address);
uint32_t ws_peek_byte(uint32_t address);
// Initial decision state for frame.
void ws_decision_reset(uint32_t frame);

// Site storage: a sorted explicit list and its lookup.
struct WsExplicitList {
    uint32_t items[256];
    int n;
};
int ws_explicit_store(WsExplicitList *list, const uint32_t *values, long count, const char *name);
int ws_explicit_has(const WsExplicitList *list, uint32_t pc);
// The interpreter's consultation goes live while any site list or automatic hook is set.
void ws_sites_refresh_live(void);
int ws_sites_any(void);
void ws_cone_clear_state(void);
int ws_cone_any(void);
int ws_cone_has(uint32_t pc);
// The backdrop coverage tracker's repeated-incomplete signal at frame.
int ws_bdx_repeated_incomplete(uint32_t frame);
