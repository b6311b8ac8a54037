// The per-frame decision to present a plain 4:3 frame although widescreen is on (FMV, menus,
// 2D screens): gameplay recognition, the GTE projection counter, the world latch and the scene
// hold. Emulation thread; at most one guest word read per gate.
#include <cstdint>
#include <cstdlib>

#include "gpu.h"
#include "mdec.h"
#include "ws_bdx.h"
#include "ws_engine.h"
#include "ws_internal.h"

// Stamps in here are frame numbers, judged by their distance from the current frame. A stamp set
// 1000 frames back lies outside each window used in this code, the widest being 45 frames, and so
// means "not seen lately".
WsDecisionState g_ws_decision;

uint32_t ws_last_3d_stamp;
int32_t ws_ovh_frame = -1;
int ws_ovh_count, ws_ovh_prev;
uint32_t ws_last_ovh_stamp, ws_sust_ovh_stamp;

namespace {

bool force_2d(void) {
    // The environment is read once, on the first call, so a later change has no effect. Only the
    // first character counts.
    static const int on = [] {
        const char *v = std::getenv("PSX_WS_FORCE_2D");
        return v && v[0] == '1' ? 1 : 0;
    }();
    return on != 0;
}

// The unsigned difference stays right when the frame counter wraps. A stamp ahead of frame gives a
// huge difference and counts as too old: frame 100 with stamp 101 yields 0xFFFFFFFF.
bool within(uint32_t frame, uint32_t stamp, uint32_t age) { return frame - stamp <= age; }

// Steps a last/sustained stamp pair to frame: sustained only on the second consecutive frame.
void stamp_pair(uint32_t frame, uint32_t *last, uint32_t *sust) {
    // Further calls in the same frame change nothing, so callers may report as often as they like.
    // With last at 10, a call in frame 11 sets both stamps to 11; a next call in 13 moves last
    // alone and leaves sust at 11.
    if (*last == frame) return;
    if (*last == frame - 1) *sust = frame;
    *last = frame;
}

// An empty list never passes, so ws_game_mode consults this only when an address and at least one
// value are set.
bool gate_passes(void) {
    const WsSettings &c = g_ws_cfg;
    const uint32_t w = ws_peek_word(c.gate_addr);
    for (int i = 0; i < c.gate_count; i++)
        if (c.gate_values[i] == w) return true;
    return false;
}

// The answer is worked out on the first call of a frame and kept for the rest of it, so repeated
// queries agree and cost nothing more.
bool fmv_frame(uint32_t frame) {
    WsDecisionState &s = g_ws_decision;
    if (s.fmv_frame != frame) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        s.fmv_cached = d.depth24 || mdec_recently_active(30) ? 1 : 0;
        s.fmv_frame = frame;
    }
    return s.fmv_cached != 0;
}

// Decides whether a frame counts as a world scene. Sustained overlay primitives can set the latch,
// projection activity can only keep it alive, and without either it runs out.
bool latch_world(uint32_t frame) {
    WsDecisionState &s = g_ws_decision;
    if (ws_bdx_repeated_incomplete(frame)) {
        // When the backdrop keeps coming up incomplete, overlay evidence alone is not enough:
        // heavy projection must also have been sustained within two frames, or the latch drops.
        if (within(frame, ws_sust_ovh_stamp, 6) && within(frame, s.heavy_sust, 2)) {
            s.latch_evaluated = 1;
            s.latch_eval_frame = frame;
            s.latch_active = 1;
            s.latch_refresh_frame = frame;
            return true;
        }
        s.latch_active = 0;
        return false;
    }
    // The signed difference is negative when the frame number has gone backwards. A latch from
    // that other timeline must not carry over.
    if (s.latch_evaluated && (int32_t)(frame - s.latch_eval_frame) < 0) s.latch_active = 0;
    s.latch_evaluated = 1;
    s.latch_eval_frame = frame;
    if (within(frame, ws_sust_ovh_stamp, 6)) {
        s.latch_active = 1;
        s.latch_refresh_frame = frame;
        return true;
    }
    // 3D activity refreshes a latch that is already set but never starts one, so a 2D screen with
    // a few projected vertices stays 4:3.
    if (within(frame, s.world3d_last, 2)) {
        if (s.latch_active) s.latch_refresh_frame = frame;
        return s.latch_active != 0;
    }
    // Grace period without evidence: a latch refreshed at frame 200 holds through 206 and is
    // cleared at 207.
    if (s.latch_active && within(frame, s.latch_refresh_frame, 6)) return true;
    s.latch_active = 0;
    return false;
}

// A native-wide local view of a display split within the last 8 frames.
bool split_local_native(void) { return g_ws_lv.on && g_ws_lv.native && ws_split_recent(); }

// The earlier answers return before latch_world, so the latch is neither refreshed nor cleared on
// those frames.
bool world_scene(uint32_t frame) {
    const WsSettings &c = g_ws_cfg;
    if (ws_mode == 2 && c.world_scene && c.world_scene()) return true;
    if (split_local_native() && ws_lv_gate_passes()) return true;
    if (force_2d() || c.gte_game_mode || c.full_2d) return true;
    return latch_world(frame);
}

uint32_t display_key(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Video memory is 1024 pixels wide, so x stays below the factor and two display origins do not
    // share a key: x 0, y 240 gives 245760.
    return d.y * 1024 + d.x;
}

// Forgets the evidence for a world scene but keeps gte_last and tag_last, so ws_game_mode is not
// affected by it.
void restart_detection(uint32_t frame) {
    WsDecisionState &s = g_ws_decision;
    s.latch_active = 0;
    ws_ovh_count = 0;
    s.heavy_last = s.heavy_sust = frame - 1000;
    s.world3d_last = s.world3d_sust = frame - 1000;
    ws_last_ovh_stamp = ws_sust_ovh_stamp = frame - 1000;
}

}  // namespace

void ws_decision_reset(uint32_t frame) {
    WsDecisionState &s = g_ws_decision;
    s = WsDecisionState{};
    // Zeroed stamps would look recent in the first frames after a start, since frame 1 is within
    // two of stamp 0; hence the step back by 1000.
    s.heavy_last = s.heavy_sust = s.world3d_last = s.world3d_sust = frame - 1000;
    s.gte_last = s.tag_last = frame - 1000;
    s.gte_frame = 0xFFFFFFFFu;
    s.latch_eval_frame = s.latch_refresh_frame = 0;
    s.hold_value = 1;
    s.fmv_frame = 0xFFFFFFFFu;
}

void ws_reset_frame_trackers(uint32_t frame) {
    ws_last_3d_stamp = ws_last_ovh_stamp = ws_sust_ovh_stamp = frame - 1000;
    ws_ovh_frame = -1;
    ws_ovh_count = ws_ovh_prev = 0;
    ws_bdx_clear();
    ws_decision_reset(frame);
}

int ws_game_mode(void) {
    const WsSettings &c = g_ws_cfg;
    const uint32_t frame = ws_frame();
    if (ws_mode == 2 && c.world_scene && c.world_scene()) return 1;
    if (split_local_native() && ws_lv_gate_passes()) return 1;
    // A configured gate has the last word here: when it fails, neither the forced modes nor the
    // projection and sprite stamps are looked at.
    if (c.gate_addr != 0 && c.gate_count > 0) return gate_passes() ? 1 : 0;
    if (force_2d() || c.full_2d) return 1;
    const WsDecisionState &s = g_ws_decision;
    return (c.gte_game_mode && within(frame, s.gte_last, 45)) || within(frame, s.tag_last, 2) ? 1 : 0;
}

void psx_ws_note_gte_project(uint32_t n) {
    WsDecisionState &s = g_ws_decision;
    const uint32_t frame = ws_frame();
    if (frame != s.gte_frame) {
        // The old count is handed on only if it belongs to the frame just before. With 600
        // vertices in frame 20, a call in 21 stores 600, but a next call in 23 stores 0.
        s.gte_prev_verts = s.gte_frame + 1 == frame ? s.gte_count : 0;
        s.gte_count = 0;
        s.gte_frame = frame;
    }
    s.gte_count += n;
    // From 512 vertices a frame counts as heavy. Below that, 48 are needed to stamp the 3D world,
    // or just 3 when gte_game_mode is on.
    if (s.gte_count >= 512) {
        stamp_pair(frame, &s.heavy_last, &s.heavy_sust);
        if (g_ws_cfg.gte_game_mode) s.gte_last = frame;
    } else {
        if (g_ws_cfg.gte_game_mode) {
            if (s.gte_count < 3) return;
            s.gte_last = frame;
        }
        if (s.gte_count < 48) return;
    }
    stamp_pair(frame, &s.world3d_last, &s.world3d_sust);
}

// Returns 1 for a plain 4:3 frame. With a retained-scene predicate in a mode other than 1, the
// last live decision is held while the scene is retained; otherwise each frame is decided on its
// own.
int gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    if (ws_native_scene_claims()) return 1;
    WsDecisionState &s = g_ws_decision;
    const uint32_t frame = ws_frame();
    const WsSettings &c = g_ws_cfg;
    if (ws_mode == 1 || !c.retained_scene) {
        if (!ws_game_mode()) {
            s.latch_active = 0;
            return 1;
        }
        return world_scene(frame) ? (fmv_frame(frame) ? 1 : 0) : 1;
    }
    const int r_pred = c.retained_scene();
    const uint32_t key = display_key();
    // A held 4:3 scene has just ended. Detection restarts before world_scene reads the stamps, so
    // evidence from before or during the hold cannot widen the next scene at once.
    if (s.hold_valid && s.hold_value == 1 && s.hold_armed &&
        !(r_pred == 1 || (r_pred == 2 && key == s.hold_key)))
        restart_detection(frame);
    int r;
    if (!ws_game_mode()) {
        s.latch_active = 0;
        r = 1;
    } else {
        r = world_scene(frame) ? 0 : 1;
    }
    // Video overrides a hold and leaves a valid 4:3 value behind, so a retained scene that follows
    // directly starts out held at 4:3.
    if (fmv_frame(frame)) {
        s.hold_valid = 1;
        s.hold_value = 1;
        s.hold_armed = 0;
        return 1;
    }
    // Answer 1 arms the hold and records the display origin; answer 2 continues it only while that
    // origin is unchanged.
    if (r_pred == 1 || (r_pred == 2 && s.hold_armed && s.hold_key == key)) {
        if (r_pred == 1) {
            s.hold_armed = 1;
            s.hold_key = key;
        }
        // This frame's own decision is used only when nothing is stored yet, after a reset or a
        // new predicate.
        if (!s.hold_valid) {
            s.hold_valid = 1;
            s.hold_value = (uint8_t)r;
        }
        return s.hold_value;
    }
    // Outside a retained scene the stored value follows the live decision, which makes it the
    // value the next hold starts from.
    s.hold_armed = 0;
    s.hold_valid = 1;
    s.hold_value = (uint8_t)r;
    return r;
}

void gpu_ws_note_tagged_sprite(void) { g_ws_decision.tag_last = ws_frame(); }

void gpu_ws_set_full_2d(int value) { g_ws_cfg.full_2d = value != 0; }
void gpu_ws_set_gte_game_mode(int value) { g_ws_cfg.gte_game_mode = value != 0; }
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, size_t count) {
    g_ws_cfg.gate_addr = addr;
    // Values past the sixteenth are dropped. A null list sets the count to 0, which turns the gate
    // off.
    const size_t n = count > 16 ? 16 : count;
    g_ws_cfg.gate_count = values ? (int)n : 0;
    for (size_t i = 0; values && i < n; i++) g_ws_cfg.gate_values[i] = values[i];
}
void gpu_ws_set_native_scene_predicate(int (*fn)(void)) { s_ws_native_scene_predicate = fn; }
void gpu_ws_set_world_scene_predicate(int (*fn)(void)) { g_ws_cfg.world_scene = fn; }
void gpu_ws_set_retained_scene_predicate(int (*fn)(void)) {
    g_ws_cfg.retained_scene = fn;
    WsDecisionState &s = g_ws_decision;
    // A value held under the previous predicate says nothing about the new one, so the hold starts
    // empty.
    s.hold_valid = 0;
    s.hold_value = 1;
    s.hold_armed = 0;
    s.heavy_last = s.heavy_sust = ws_frame() - 1000;
}
void gpu_ws_set_margin_override(int px) { g_ws_cfg.margin_override = px < 0 ? -1 : px; }
void gpu_ws_set_cull_guard_pixels(int value) { g_ws_cfg.cull_guard = value < 0 ? 0 : value > 256 ? 256 : value; }
void gpu_ws_set_activation_guard_pixels(int value) {
    g_ws_cfg.activation_guard = value < 0 ? 0 : value > 256 ? 256 : value;
}
void gpu_ws_set_local_view_only(int value) { g_ws_cfg.local_view_only = value != 0; }
// Kept for the split-screen local view, which sets it once it exists.
void gpu_ws_set_local_view_scope(int value) { g_ws_cfg.local_view_scope = value != 0; }
int gpu_ws_local_view_only(void) { return g_ws_cfg.local_view_only; }
