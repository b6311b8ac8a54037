// Room gpu/widescreen (runtime/gpu/widescreen): the widescreen engine. It owns the mode and
// display geometry, the 4:3 decision with its machine-state section, the site tables with their
// evaluators, angles and aspect cones, the backdrop sites, tags and roles, the split-screen local
// view and the native-wide transforms with the projective draw, the ordering-table tracking of
// linked-list DMA, the interpreter's site hooks, the auto-UI prepass and groups (ws_auto_ui.h),
// and the debug record, and 2D background streaming (ws_bg2d.h, inside the room). It uses the
// core (memory, the interpreter's services), the renderer seam and the platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
extern int ws_hud_sprt;          // anchor fixed HUD sprites to the left, middle or right third
extern int ws_precise_nclip_cfg; // non-zero keeps precise geometry enabled
extern uint32_t ws_anchor_addr;  // a configured HUD anchor address (0 = none)
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;   // left-side HUD packets
// A non-zero answer (a 4:3 scene) turns native-wide widening off; may be null.
extern int (*s_ws_native_scene_predicate)(void);

// 2D-background host packets: 32-byte slots from base + 4 whose last word carries a marker.
extern const uint32_t ws_bg2d_host_markers[2];   // bit 31 ignored; the second packs a 16-bit x

// Tag entry of the widescreen tag tables: valid for a packet with the same key, word count and
// content hash, stamped at most 2 frames ago.
struct WsTag {
    uint32_t key, frame;
    uint32_t mode;          // reveal, feedback mode or repeat period
    uint8_t active;
    uint32_t word_count;
    uint64_t hash;
};
extern WsTag ws_screen_mask_tags[4096];    // keyed by psx_gpu_packet_key
extern WsTag ws_reveal_clear_tags[4096];   // keyed by packet address & 0x1FFFFFFF
extern WsTag ws_feedback_rect_tags[256];
extern WsTag ws_repeat_rect_tags[256];

// Primitive roles that mods tag (keyed by psx_gpu_packet_key of the packet address - 4).
struct WsPrimitiveRole {
    uint32_t key, frame;
    int8_t hud_side;   // -1 left, 0 none or centre, +1 right
    uint8_t world;
};
extern WsPrimitiveRole ws_primitive_roles[4096];

// HUD anchor and background tags (keyed by the first command word's address).
struct WsPacketTag {
    uint32_t key, stamp;
    int8_t side;
    uint8_t used, projected;
    uint32_t word_count;
    uint64_t content_hash;
};
struct WsRadialMaskTag {
    uint32_t key, stamp;
    uint8_t used;
    uint32_t word_count;
    uint64_t content_hash;
    float radius_factor;
};
struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
};
extern WsPacketTag ws_hud_anchor_tags[4096], ws_background_tags[4096];
extern WsRadialMaskTag ws_radial_screen_mask_tags[4096];
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
extern uint32_t ws_background_tags_used, ws_background_tag_frame;
extern int ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop;
extern int ws_nw_textured_edges;

// View layers: packets in [lo, hi) stamped at most a frame ago take their view record.
struct WsViewLayer {
    uint32_t lo, hi, frame;
    WsView view;
};

// 2D-background streaming's state: the layer and ring tables in guest memory, the refill, the
// host packet area and the view layers.
struct WsBg2dState {
    uint32_t g_bg2d_layer_base = 0x800971F8, g_bg2d_ring_base = 0x800A21B8, g_bg2d_map_size_addr = 0x800CD338,
             g_bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t g_bg2d_ring_cols = 64, g_bg2d_layer_count = 3, g_bg2d_layer_struct_stride = 84, g_bg2d_packet_cap = 1000;
    int g_bg2d_parent_links = 1, g_bg2d_native_cols = 21, g_qelt_freshfix = 1;
    uint32_t g_qelt_refill_frame = 0xFFFFFFFFu, g_qelt_refill_cols = 0;
    int g_bg2d_host_size = 0, g_bg2d_host_generation = 0;   // size 0: no host packet area
    uint32_t g_bg2d_host_base = 0;
    WsViewLayer ws_view_layers[8] = {};
    int ws_view_layer = -1;   // the layer being drawn, -1 for none
    uint32_t ws_view_independent_mask = 0;
};
WsBg2dState &ws_bg2d_state(void);

// Screen tag of a packet (keyed by its header address): anchor x, tiling period and fixed tile
// width; a content tag also matches the command words; src_hi > src_lo marks a stretched span.
struct WsScreenTag {
    uint32_t key, stamp;
    int anchor_x;
    int period;
    int fixed_width;
    uint32_t content_check, word_count;
    uint64_t content_hash;
    int src_lo, src_hi, lo_anchor, hi_anchor;
};
extern WsScreenTag ws_tags[4096];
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
// Moves whenever an entry of the tag tables may have been written; a writer that stores into
// the tables itself (a checkpoint put back, a test) says so with ws_tag_tables_rewritten, so
// that the next clear does not take them for still cleared.
uint64_t ws_tag_table_writes(void);
void ws_tag_tables_rewritten(void);
// Render-pass checkpoint: the per-frame tag tables, the auto-UI prepass and the scene trackers
// copied aside, then put back (the scene trackers, with the 4:3 decision state, again after the
// draw target is re-selected).
void ws_pass_checkpoint_save(void);
void ws_pass_checkpoint_restore_tables(void);
void gpu_pass_scene_transfer(void);

// Mode, aspect, projection ratio (mode 1), HUD anchor and sprite option; then the renderer's
// native-wide geometry. (4, 3, anchor, 0, 0) switches widescreen off.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
// 1 when this frame is presented at 4:3 although widescreen is on (taken once per frame).
int gpu_ws_present_native_43(void);
int ws_native_wide_active(void);
int ws_game_mode(void);
int ws_nw_extra(void);
int ws_nw_present_width(void);
int gpu_ws_configured_x_reveal(void);
int gpu_ws_display_width(void);
int ws_cull_half_width(void);
// A tagged widescreen sprite was drawn in this frame (gameplay recognition).
void gpu_ws_note_tagged_sprite(void);
// What the GTE tells the engine: one call per RTPS (1) or RTPT (3), each projected SX2/SY2,
// and whether the culling-site evaluator wants precise NCLIP latches.
void psx_ws_note_gte_project(uint32_t vertex_count);
void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy);
int gpu_ws_precise_nclip_enabled(void);
int ws_nw_configured_offset(void);
int ws_nw_offset(void);
int ws_disp_w(void);
int ws_disp_x(void);
int ws_view_enabled(void);
void ws_view_current(WsView *out);
void ws_nw_sync_target(void);
void split_trace_note_draw_area(void);
int psx_ws_prim_is_tagged(void);
// The debug server's stretch selection of backdrop primitives: mode 0 off, 1 a source-address
// range [lo, hi], 2 textured with CLUT clut, 3 textured with texture page clut's low 9 bits,
// 4 tagged, 5 textured and untagged, 6 textured, 7 all, 8 untextured. A negative mode and null
// values leave theirs; the addresses keep 29 bits, the CLUT 16.
struct WsDbgStretch {
    int mode;
    uint32_t lo, hi;
    uint16_t clut;
    int matched, matched_tagged;   // of the last presented frame
};
void psx_ws_dbg_stretch_select(int mode, const uint32_t *lo, const uint32_t *hi, const uint32_t *clut);
void psx_ws_dbg_stretch_get(WsDbgStretch *out);
// At each present: the frame's match counts become the readout's, and count afresh.
void psx_ws_dbg_gate_frame_snapshot(void);
// The lowest and highest packet source address of the frame's primitives.
void psx_ws_backdrop_source_window(uint32_t *lo, uint32_t *hi);
int ws_explicit_hud_anchor_ex(int *side, int *projected);
int ws_local_viewport_draw_target(int *x);
// 1 with x_out = the display's VRAM X when the draw area overlaps the shown picture of an
// enabled 15-bit display.
int ws_display_viewport_draw_target(int *x_out);
// 1 when an opaque black rectangle or vertical line (x0..x1, y0..y1 before the draw offset) is
// the divider between the halves of a split display shown as the local view.
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint32_t colour15, int semi);
uint32_t ws_bg2d_host_packet(void);
const WsScreenTag *ws_screen_tag(void);
int ws_tagged_anchor(int *x);
// The local player's half in split-screen mode (VRAM X, width, widened width, extension per
// side); 0 when the local view is not in force. Any output may be null.
int ws_local_viewport_layout(int *left_x, int *half, int *local_width, int *per_side);

// The split-screen local view. A netplay match switches it on for its local player (slot 1:
// the right half); the split is recognised from the game's draw areas, aged at VBlank.
void gpu_ws_set_netplay_local_viewport(int enable, int slot);
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int *active, int *left_age, int *right_age);
// The local view's presented width and the VRAM X of its half; 0 when not in force.
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);
// The adaptive view of native-wide mode: camera-tracked (four guest addresses) or a manual shift.
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr);
int gpu_ws_set_view_bounds_override(int enable, int min, int max);
void gpu_ws_set_manual_view_anchor(int enable, int shift);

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
// Projection mode: the X correction that puts a GTE-projected HUD piece back at its anchor.
int ws_projected_hud_shift(int anchor);

// Tagging calls (refused silently) and the queries the front end asks per packet.
void gpu_ws_tag_hud_prim(uint32_t addr, int side);
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side);
void gpu_ws_tag_hud_primitive(uint32_t addr, int side);
void gpu_ws_tag_world_primitive(uint32_t addr, int world);
void gpu_ws_tag_background_prim(uint32_t addr);
void gpu_ws_tag_black_reveal_rect(uint32_t addr);
void gpu_ws_tag_repeat_rect(uint32_t addr, int period);
void gpu_ws_tag_feedback_rect(uint32_t addr);
void gpu_ws_tag_screen_mask_quad(uint32_t addr);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float factor);
void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int width);
void gpu_ws_tag_stretched_prim(uint32_t addr, int src_lo, int src_hi, int lo_anchor, int hi_anchor);
struct CPUState;
void psx_ws_sprite_tag(CPUState *cpu);
const WsPacketTag *ws_packet_tag_lookup(WsPacketTag *table, WsTagStats *stats);
const WsPrimitiveRole *ws_role_lookup(void);
const WsRadialMaskTag *ws_radial_mask_lookup(void);
int gpu_ws_background_requires_full_composite(void);
int gpu_ws_background_stretch_active(void);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_get_tag_stats(WsTagStats *hud, WsTagStats *background);
// The same counts for the primitive roles that mods tag: HUD sides and world primitives (a role
// has no content guard, so guard_mismatch stays 0).
void gpu_ws_get_role_stats(WsTagStats *hud, WsTagStats *world);
// Tracking of the GTE's screen points: while it is on, the GTE's table names
// gpu_ws_note_gte_sxy as its note of each (refreshed after the table is installed), else none.
int gpu_ws_set_gte_sxy_tracking(int on);
void gpu_ws_refresh_gte_sxy_note(void);
int gpu_ws_gte_sxy_recent(int x, int y);
int gpu_ws_set_nw_hud_tag_rects(int value);
void ws_bg_phase_note(int opcode);

// The title configuration's widescreen settings and site lists, set once at start-up before
// any guest code runs. Site addresses are masked to 29 bits; keyed sites also carry the
// expected instruction word. Explicit lists return the number of entries stored.
void gpu_ws_set_local_viewport_native_wide(int value);
void gpu_ws_set_auto_ui_squash(int value);
void gpu_ws_set_auto_ui_in_place(int value);
void gpu_ws_set_auto_ui_proportional(int value);
// A netplay session shows only the local player's own view of the wide picture.
void gpu_ws_set_local_view_only(int value);
void gpu_ws_set_local_view_scope(int value);
int gpu_ws_local_view_only(void);
void gpu_ws_set_full_2d(int value);
void gpu_ws_set_gte_game_mode(int value);
void gpu_ws_set_precise_nclip(int value);
void gpu_ws_set_margin_override(int px);
void gpu_ws_set_native_scene_predicate(int (*fn)(void));
void gpu_ws_set_world_scene_predicate(int (*fn)(void));
void gpu_ws_set_retained_scene_predicate(int (*fn)(void));
void gpu_ws_set_nw_hud_corners(int value);
void gpu_ws_set_nw_backdrop(int value);
void gpu_ws_set_nw_flat_backdrop(int value);
void gpu_ws_set_nw_phase_backdrop(int value);
void gpu_ws_set_clear_reveal(int value);
void gpu_ws_set_cull_guard_pixels(int value);
void gpu_ws_set_activation_guard_pixels(int value);
void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, size_t count);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_negsub_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_vxrange_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_depth_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_plane_nx_sites(const uint32_t *sites, int count);
int gpu_ws_set_xclip_load_sites(const uint32_t *sites, int count);
int gpu_ws_set_cull_screen_x_sites(const uint32_t *sites, int count);
void psx_ws_set_backdrop_sites(const uint32_t *sites, size_t count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *pcs, const uint32_t *expected, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *results, int count);
// kinds[n], fold_pcs/fold_words/regs[4 n], consumer_pcs/consumer_words[n]; kinds other than 3, 4 skipped.
void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_pcs, const uint32_t *fold_words,
                               const uint32_t *regs, const uint32_t *consumer_pcs, const uint32_t *consumer_words,
                               int count);
void gpu_ws_set_packed_x_sites(const uint32_t *pcs, const uint32_t *expected, int count);
// More than 256 records is a fatal configuration error.
void gpu_ws_set_masked_reject_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *masks,
                                    int count);
void gpu_ws_set_cull_scale_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *operand_flags,
                                 const int32_t *half_extents, int count);
void gpu_ws_set_angle_sites(const uint32_t *pcs, const uint32_t *expected, int count);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t *values, size_t count);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, size_t count);
// The 2D background layout: layer base, ring base, map-size and layer-stride addresses, ring
// columns, layer count, layer record stride and the packet cap (ws_bg2d.h has the rest).
void gpu_ws_bg2d_configure(const uint32_t values[8]);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_textured_edges(int on, int scale);
int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int nbias, const uint32_t *slti, int nslti,
                                   const uint32_t *range, int nrange);
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int nbltz, const uint32_t *bgez, int nbgez,
                                 const uint32_t *keep, int nkeep);
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *sites, int count, uint32_t width);
// Sites with their registers (low 5 bits) and queue guards, then the forward vector, object type
// offset, hysteresis and the three queues (count address, capacity, type mask). Absent arrays
// take their defaults.
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *words, const int32_t *cosines,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count, uint32_t forward_addr,
                            const uint32_t *forward_offsets, uint32_t object_type_offset, int hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs,
                            const uint32_t *queue_capacities, const uint32_t *queue_type_masks);
void gpu_ws_set_auto_hooks(int screen_x, int backdrop);
void gpu_ws_set_cull_imms(const uint32_t *w, size_t nw, const uint32_t *h, size_t nh);
int gpu_ws_set_adaptive_backdrop_preload(int on);

// NCLIP sites offered to mods: 1 stored, 0 refused (the tables stay as they were).
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *pcs, const uint32_t *words, int count);
int psx_mod_set_native_wide_nclip_sites(const uint32_t *pcs, const uint32_t *words, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t pc, uint32_t word);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

// Evaluators the interpreter does not call: offered to overlays, mods and the debug server.
struct GpuWsConeSiteDebug {
    uint32_t address;       // bit 31 set
    uint64_t counters[8];   // calls, 4:3 identity, vanilla, visible, guard, hysteresis, outside, queue
};
extern "C" {
int psx_ws_x_margin_320(void);
int psx_ws_masked_reject(uint32_t value, uint32_t mask);
int psx_ws_cull_keep_result(int vanilla, int keep);
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent);
int psx_ws_widen_angle_q12(int angle, int margin);
int psx_ws_angle_widen(int angle);
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int cosine, int margin);
int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int x, int z, int y);
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, GpuWsConeSiteDebug *out);
void gpu_ws_get_aspect_cone_counters(uint64_t out[8], uint32_t highwater[3]);
void gpu_ws_get_angle_counters(uint64_t *calls, uint64_t *identity, uint32_t *max_vanilla, uint32_t *max_widened);
// The backdrop ring as JSON members ("seq", "n", "ents"); never writes past size.
int psx_ws_backdrop_ring_json(char *buf, size_t size);
}
// The engine's state as one record, read fresh at each call: the decision, margin and view,
// the scene stamps, the auto-UI, aspect-cone, angle and backdrop-tracker figures.
struct WidescreenDebugInfo {
    int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin;
    int32_t squash[2];
    int32_t mode, nw_extra, view_anchor, view_left, view_right, view_shift;
    int32_t view_padding[2];
    uint64_t cur_frame;
    uint32_t bg2d_generations, last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims,
        last_ovh_frame;
    struct {
        int32_t configured, in_place, dense, ot_rank;
        uint64_t candidates, transforms;
    } auto_ui;
    struct {
        uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
            queue_reject;
        uint32_t queue_highwater[3];
    } aspect_cone;
    struct {
        uint64_t calls, identity_43;
        uint32_t max_vanilla, max_widened;
    } terrain_angle;
    struct {
        int32_t veto;
        uint32_t eval_frame, rects, last_short;
        int32_t full, short_, x[2], reveal;
        uint32_t canon_pct, left_pct, right_pct;
        uint64_t evaluations, short_frames;
    } backdrop;
};
void gpu_ws_get_debug(WidescreenDebugInfo *out);
// The primitive census, on from the start: one record per drawing command the front end
// executes; the camera half-words are read from the scratchpad when it is recorded.
struct WsCensusNote {
    uint32_t frame, src_addr;    // src_addr 0xFFFFFFFF: not from memory
    int x, y, xmin, xmax;        // first vertex; X extent of a polygon's vertices, else x
    int base_x;                  // the drawing area's left X
    uint8_t opcode, tagged;      // tagged: the packet carries a widescreen tag
};
int gpu_ws_census_set(int flag);
int gpu_ws_census_on(void);
uint64_t gpu_ws_census_seq(void);
void gpu_ws_census_note(const WsCensusNote &note);
// The records of frames first..last as CSV: the rows written, -1 when the file cannot be
// written, 0 before the first record.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path);
// The same CSV written into f (the header even before the first record): the rows, -1 on a
// failed write.
int gpu_ws_census_write(uint32_t first_frame, uint32_t last_frame, FILE *f);
// The record as one JSON object under its field names; never writes past size, returns the length.
int psx_ws_debug_json(char *buf, size_t size);
// The 2D-background streaming's once-per-frame column refill (on from the start), the columns its
// last refill wrote, and the check of every layer's ring against its tile map: the cells compared,
// with those that differ in out_bad (may be null).
void gpu_ws_qelt_set_freshfix(int flag);
int gpu_ws_qelt_freshfix_get(void);
uint32_t gpu_ws_qelt_refill_cols(void);
uint32_t gpu_ws_qelt_validate(int32_t *out_bad);

// The backdrop margin mode: -2 adaptive, 0 off, other negatives whole-row, positive widen-cols.
extern int g_ws_bd_margin;

// The 4:3 decision state as a machine-state section (with the GPU's), written while widescreen
// is on: a state without it loads, and the GPU's own load leaves the decision at its initial
// values.
size_t ws_state_size(void);
size_t ws_state_max_size(void);
int ws_state_write(uint8_t *out, size_t size);
int ws_state_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int ws_state_read(const uint8_t *in, size_t size, char *err, size_t err_size);

// The ordering-table tracking, kept in step by GPU linked-list DMA.
extern "C" {
extern uint16_t gp0_ot_rank;   // rank of the node being executed, 0xFFFF outside a walk

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(uint16_t rank);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t word_count);
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t word_count);
}

// The interpreter's hooks that recognise sites in the guest code itself: the automatic
// screen-cull tests of SLTI/SLTIU and BLTZ and the parallax backdrop rule, each cached per pc
// (valid while the pc, the code generation and the word there are unchanged). Emulation thread.
struct CPUState;
extern "C" {
// The automatic screen-cull test of an SLTI/SLTIU at pc.
int ws_cull_site(uint32_t pc);
// The automatic BLTZ test at pc.
int ws_bltz_site(uint32_t pc);
// The RAM word at position (masked), 0xFFFFFFFF above 0x7FFFFF.
uint32_t sxy_fold_word(uint32_t position);
// The backdrop rule for an ADDI, ADDIU, ADDU or OR at pc (word as executed): 1 when the
// instruction was a backdrop site and has been carried out here, 0 to execute it normally.
int psx_ws_backdrop_rule(CPUState *cpu, uint32_t pc, uint32_t word);
// Every cache entry forgotten (machine reset).
void psx_ws_interp_reset(void);
// The interpreter's widescreen consultation (PsxWsInterpStep, psx_interp_services.h).
int psx_ws_interp_step(CPUState *cpu, uint32_t pc, uint32_t word, int *result);
}
