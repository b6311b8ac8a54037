// The engine's share of a render-pass checkpoint: a pass re-runs guest drawing, which tags
// packets and moves the scene trackers again, so both are copied aside before the pass and put
// back after it, and the frame's tag lookups and 4:3 decisions come out as if it never ran.
// The tables are copied only when they changed since the copy was taken or put back.
#include <cstring>

#include "ws_auto_ui.h"
#include "ws_bdx.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

struct Tables {
    WsScreenTag tags[4096];
    WsPacketTag hud_anchor[4096], background[4096];
    WsRadialMaskTag radial_mask[4096];
    WsTag screen_mask[4096], reveal_clear[4096], feedback_rect[256], repeat_rect[256];
    WsPrimitiveRole roles[4096];
    uint32_t background_used, background_frame, background_last_tag;
    uint32_t phase_frame;
    int phase_over;
};

struct Trackers {
    WsDecisionState decision;
    uint32_t last_3d;
    int32_t ovh_frame;
    int ovh_count, ovh_prev;
    uint32_t last_ovh, sust_ovh;
    WsBdx bdx;
};

Tables s_pass_tables;
Trackers s_pass_trackers;
bool s_tables_saved = false;
uint64_t s_tables_writes;   // ws_tag_table_writes() when the tables last equalled the copy

template <class T, size_t N>
void copy(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

}  // namespace

void ws_pass_checkpoint_save(void) {
    Tables &t = s_pass_tables;
    if (!s_tables_saved || ws_tag_table_writes() != s_tables_writes) {
        copy(t.tags, ws_tags);
        copy(t.hud_anchor, ws_hud_anchor_tags);
        copy(t.background, ws_background_tags);
        copy(t.radial_mask, ws_radial_screen_mask_tags);
        copy(t.screen_mask, ws_screen_mask_tags);
        copy(t.reveal_clear, ws_reveal_clear_tags);
        copy(t.feedback_rect, ws_feedback_rect_tags);
        copy(t.repeat_rect, ws_repeat_rect_tags);
        copy(t.roles, ws_primitive_roles);
        s_tables_saved = true;
        s_tables_writes = ws_tag_table_writes();
    }
    t.background_used = ws_background_tags_used;
    t.background_frame = ws_background_tag_frame;
    t.background_last_tag = ws_background_tag_stats.last_tag_frame;
    t.phase_frame = s_bg_phase_frame;
    t.phase_over = s_bg_phase_over;
    ws_ui_checkpoint_save();
    s_pass_trackers = Trackers{g_ws_decision, ws_last_3d_stamp, ws_ovh_frame,      ws_ovh_count,
                               ws_ovh_prev,   ws_last_ovh_stamp, ws_sust_ovh_stamp, ws_bdx};
}

void ws_pass_checkpoint_restore_tables(void) {
    const Tables &t = s_pass_tables;
    if (ws_tag_table_writes() != s_tables_writes) {
        copy(ws_tags, t.tags);
        copy(ws_hud_anchor_tags, t.hud_anchor);
        copy(ws_background_tags, t.background);
        copy(ws_radial_screen_mask_tags, t.radial_mask);
        copy(ws_screen_mask_tags, t.screen_mask);
        copy(ws_reveal_clear_tags, t.reveal_clear);
        copy(ws_feedback_rect_tags, t.feedback_rect);
        copy(ws_repeat_rect_tags, t.repeat_rect);
        copy(ws_primitive_roles, t.roles);
        ws_tag_tables_rewritten();
        s_tables_writes = ws_tag_table_writes();
    }
    ws_background_tags_used = t.background_used;
    ws_background_tag_frame = t.background_frame;
    ws_background_tag_stats.last_tag_frame = t.background_last_tag;
    s_bg_phase_frame = t.phase_frame;
    s_bg_phase_over = t.phase_over;
    ws_ui_checkpoint_restore();
}

void gpu_pass_scene_transfer(void) {
    const Trackers &k = s_pass_trackers;
    g_ws_decision = k.decision;
    ws_last_3d_stamp = k.last_3d;
    ws_ovh_frame = k.ovh_frame;
    ws_ovh_count = k.ovh_count;
    ws_ovh_prev = k.ovh_prev;
    ws_last_ovh_stamp = k.last_ovh;
    ws_sust_ovh_stamp = k.sust_ovh;
    ws_bdx = k.bdx;
}
