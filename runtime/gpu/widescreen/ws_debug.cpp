// The widescreen engine's debug record: what it decides this frame and why, gathered from its
// rooms for the debug server, the host's present ring and psxrun. Emulation thread.
#include <cstdarg>
#include <cstdio>

#include "psx_machine.h"
#include "psx_ws_sites.h"
#include "ws_bdx.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

// Appends to a bounded buffer; once a piece does not fit nothing more is written.
struct Out {
    char *buf;
    size_t size, len;
    bool full;
    // Counting this as argument one, the format attribute finds fmt at two and the values at
    // three, so mismatched types show at compile time. The terminator needs a byte too: with size
    // 10 and len 6, a piece of three characters fits and one of four does not.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (full) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n < 0 || (size_t)n >= size - len) {
            full = true;
            // vsnprintf may already have written part of the piece, so the string is cut back to
            // the end of the last whole one.
            buf[len] = 0;
            return;
        }
        // len stays below size, so size - len cannot reach zero or wrap as long as the buffer
        // starts with at least one byte.
        len += (size_t)n;
    }
};

}  // namespace

// Builds the record in a zeroed local and copies it out at the end, so fields not set here read as
// zero. A null out does nothing.
void gpu_ws_get_debug(WidescreenDebugInfo *out) {
    if (!out) return;
    WidescreenDebugInfo d{};
    d.configured = ws_xnum != ws_xden;
    // This runs the real decision, which can update the latch, the hold and the stamps in
    // g_ws_decision. The stamps copied further down are therefore read after it.
    d.present_native_43 = gpu_ws_present_native_43();
    d.active = d.configured && !d.present_native_43;
    d.game_mode = ws_game_mode();
    d.x_margin = psx_ws_x_margin();
    // The guard is added only to a positive margin, as in psx_ws_activation_margin: margin 53 with
    // guard 16 gives 69, while margin 0 stays 0.
    d.activation_margin = d.x_margin > 0 ? d.x_margin + g_ws_cfg.activation_guard : 0;
    d.squash[0] = ws_xnum;
    d.squash[1] = ws_xden;
    d.mode = ws_mode;
    d.nw_extra = ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0;
    d.view_anchor = ws_view_enabled();
    WsView v;
    ws_view_current(&v);
    d.view_left = v.extra_left;
    d.view_right = v.extra_right;
    d.view_shift = v.shift;
    d.view_padding[0] = v.pad_left;
    d.view_padding[1] = v.pad_right;
    d.cur_frame = psx_frame_count();
    d.bg2d_generations = (uint32_t)ws_bg2d_state().g_bg2d_host_generation;
    d.last_tag_frame = g_ws_decision.tag_last;
    d.last_3d_frame = ws_last_3d_stamp;
    // The total of the last finished frame. The running count of the current frame is still
    // growing and would depend on when the record is read.
    d.gte_verts = g_ws_decision.gte_prev_verts;
    // The sustained stamp, which moves only when two consecutive frames qualify, so a single 3D
    // frame does not show here.
    d.last_world3d_frame = g_ws_decision.world3d_sust;
    d.ovh_prims = (uint32_t)ws_ovh_prev;
    d.last_ovh_frame = ws_sust_ovh_stamp;
    ws_auto_ui_debug(&d);
    uint64_t cone[8];
    gpu_ws_get_aspect_cone_counters(cone, d.aspect_cone.queue_highwater);
    auto &c = d.aspect_cone;
    // The counters are taken by position, so this order has to match the order in which
    // gpu_ws_get_aspect_cone_counters fills the array.
    c.calls = cone[0], c.identity_43 = cone[1], c.vanilla_keep = cone[2], c.visible_keep = cone[3];
    c.guard_keep = cone[4], c.hysteresis_keep = cone[5], c.outside_reject = cone[6], c.queue_reject = cone[7];
    auto &a = d.terrain_angle;
    gpu_ws_get_angle_counters(&a.calls, &a.identity_43, &a.max_vanilla, &a.max_widened);
    const WsBdx &t = ws_bdx;
    auto &b = d.backdrop;
    // True while the newest incomplete backdrop was also a repeated one and is at most six frames
    // old. For an incomplete frame 100 it holds through frame 106 and ends at 107.
    b.veto = t.repeated && t.repeated_frame == t.incomplete_frame && ws_frame() - t.incomplete_frame <= 6;
    b.eval_frame = t.result_frame;
    b.rects = t.result_count;
    b.last_short = t.incomplete_frame;
    b.full = t.extend;
    b.short_ = t.incomplete;
    // With no rectangles counted, the stored extents belong to no result, so zero is reported.
    b.x[0] = t.result_count ? t.result_min_x : 0;
    b.x[1] = t.result_count ? t.result_max_x : 0;
    b.reveal = t.result_offset;
    b.canon_pct = (uint32_t)t.coverage_pct;
    b.left_pct = (uint32_t)t.left_pct;
    b.right_pct = (uint32_t)t.right_pct;
    b.evaluations = t.evaluations;
    b.short_frames = t.incompletes;
    *out = d;
}

// Writes the record as one JSON object and returns its length without the terminator. The text is
// whole or absent: if it does not fit, the buffer holds an empty string and the result is 0.
int psx_ws_debug_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    WidescreenDebugInfo d;
    gpu_ws_get_debug(&d);
    Out o{buf, size, 0, false};
    o.add("{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
          "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
          "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],",
          d.configured, d.active, d.game_mode, d.present_native_43, d.x_margin, d.activation_margin, d.squash[0],
          d.squash[1], d.mode, d.nw_extra, d.view_anchor, d.view_left, d.view_right, d.view_shift, d.view_padding[0],
          d.view_padding[1]);
    // Each piece but the last ends in a comma and the last closes the outer object, so a new group
    // belongs before the backdrop one. The casts make the 64-bit counters match %llu on platforms
    // where uint64_t is unsigned long.
    o.add("\"bg2d_generations\":%u,\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
          "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
          d.bg2d_generations, (unsigned long long)d.cur_frame, d.last_tag_frame, d.last_3d_frame, d.gte_verts, d.last_world3d_frame, d.ovh_prims,
          d.last_ovh_frame);
    const auto &u = d.auto_ui;
    o.add("\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%d,\"candidates\":%llu,"
          "\"transforms\":%llu},",
          u.configured, u.in_place, u.dense, u.ot_rank, (unsigned long long)u.candidates,
          (unsigned long long)u.transforms);
    const auto &c = d.aspect_cone;
    o.add("\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
          "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
          "\"queue_highwater\":[%u,%u,%u]},",
          (unsigned long long)c.calls, (unsigned long long)c.identity_43, (unsigned long long)c.vanilla_keep,
          (unsigned long long)c.visible_keep, (unsigned long long)c.guard_keep,
          (unsigned long long)c.hysteresis_keep, (unsigned long long)c.outside_reject,
          (unsigned long long)c.queue_reject, c.queue_highwater[0], c.queue_highwater[1], c.queue_highwater[2]);
    const auto &a = d.terrain_angle;
    o.add("\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},",
          (unsigned long long)a.calls, (unsigned long long)a.identity_43, a.max_vanilla, a.max_widened);
    const auto &b = d.backdrop;
    o.add("\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,"
          "\"x\":[%d,%d],\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
          "\"evaluations\":%llu,\"short_frames\":%llu}}",
          b.veto, b.eval_frame, b.rects, b.full, b.short_, b.x[0], b.x[1], b.reveal, b.canon_pct,
          b.left_pct, b.right_pct, b.last_short, (unsigned long long)b.evaluations, (unsigned long long)b.short_frames);
    // One check at the end is enough, because full stays set after the first piece that fails.
    if (o.full) {
        buf[0] = 0;
        return 0;
    }
    return (int)o.len;
}
