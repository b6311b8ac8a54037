// Split-screen local view: the vertical split recognised from the game's draw areas, the local
// player's half and its wide layout, the draw target and the divider between the halves, the
// projection-mode viewport width, and the adaptive view anchor. Emulation thread.
#include <algorithm>
#include <cstdint>

#include "gpu.h"
#include "gpu_backend.h"
#include "psx_ws_sites.h"
#include "ws_bg2d.h"
#include "ws_engine.h"
#include "ws_internal.h"
#include "ws_sites_internal.h"

// Recognises a vertical split from the draw areas and lays out the local player's half, then
// separately keeps the view that shares the extra width between left and right.
// split_trace_note_draw_area marks which halves were drawn, the two ages tell how recent a split
// is, and ws_lv_in_force combines them with the gate, mode and display into the layout that the
// target, divider and width queries use. For the view, ws_view_sample or the manual anchor stores
// a result stamped with its frame, and ws_view_current hands it out only while it is fresh.
WsLocalViewCfg g_ws_lv;
WsSplitTrace split_trace_this, split_trace_last;
uint16_t split_recent_display_w, split_recent_display_h;
// 255 lies beyond the limit of 8 frames, so no split counts as recent at the start.
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;

namespace {

// Four guest addresses to sample from, an optional override of the bounds, and the last computed
// view with the frame it belongs to.
struct ViewAnchor {
    uint32_t camera, min, max, active;
    int bounds_on, bounds_min, bounds_max;
    WsView view;
    int64_t frame;
};
ViewAnchor s_view = {.frame = -1};

// A 15-bit, enabled display of even width with rows shown.
bool display_qualifies(const GpuDisplayInfo &d) {
    return !d.depth24 && !d.disabled && d.width > 1 && d.width % 2 == 0 && d.visible_height != 0;
}

// The half is widened to the width the whole display would have at the configured aspect. At 320
// and 16:9 the half is 160 and the widened width 427, so 267 extra gives 133 per side and a local
// width of 426. An odd extra pixel is dropped to keep both sides equal, and an extra below 2 is
// refused because it leaves nothing per side.
bool layout_of(const GpuDisplayInfo &d, WsLocalLayout *out) {
    const int64_t w = d.width, num = g_ws_cfg.cfg_num, den = g_ws_cfg.cfg_den;
    const int64_t half = w / 2, widened = (w * num * 3 + den * 2) / (den * 4);
    const int64_t extra = (widened > half ? widened : half) - half, per_side = extra / 2;
    out->half = (int)half;
    out->per_side = (int)per_side;
    out->local_width = (int)(half + 2 * per_side);
    out->left_x = (int)d.x + (g_ws_lv.slot ? (int)half : 0);
    return extra > 1;
}

// A view stays valid through the frame it was stored in and the next one.
bool view_is_current(void) {
    const int64_t now = ws_frame();
    return s_view.frame == now || s_view.frame == now - 1;
}

}  // namespace

int ws_lv_gate_passes(void) {
    const WsLocalViewCfg &c = g_ws_lv;
    // Without an address or values the gate is open. Otherwise the whole aligned word has to equal
    // one of the values, and an unmapped address reads as 0.
    if (c.gate_addr == 0 || c.gate_count == 0) return 1;
    const uint32_t w = ws_peek_word(c.gate_addr);
    for (int i = 0; i < c.gate_count; i++)
        if (c.gate_values[i] == w) return 1;
    return 0;
}

// Both halves have to be recent, so a game that draws only one of them does not count as split.
int ws_split_recent(void) { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

int gpu_last_frame_vertical_split_screen(void) { return ws_split_recent() && ws_lv_gate_passes(); }

void gpu_vertical_split_debug(int *active, int *left_age, int *right_age) {
    if (active) *active = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}

// The layout is written only when the result is 1, so callers must not read it after a 0.
int ws_lv_in_force(WsLocalLayout *out) {
    if (!g_ws_lv.on || ws_mode != 2 || !ws_wider_than_43() || !gpu_last_frame_vertical_split_screen()) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    WsLocalLayout l;
    if (!display_qualifies(d) || !layout_of(d, &l)) return 0;
    if (out) *out = l;
    return 1;
}

int ws_local_viewport_layout(int *left_x, int *half, int *local_width, int *per_side) {
    WsLocalLayout l;
    if (!ws_lv_in_force(&l)) return 0;
    if (left_x) *left_x = l.left_x;
    if (half) *half = l.half;
    if (local_width) *local_width = l.local_width;
    if (per_side) *per_side = l.per_side;
    return 1;
}

void split_trace_note_draw_area(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int64_t w = d.width, h = d.visible_height > 512 ? 512 : d.visible_height;
    if (d.depth24 || d.disabled || w < 256 || d.visible_height < 128 || w % 2 != 0) return;
    // The display has to lie wholly within the 1024 by 512 video memory for its halves to be
    // compared with draw areas.
    if (d.x + w > 1024 || d.y + h > 512) return;
    int32_t area[6];
    gpu_get_draw_area(area);
    const int64_t left = area[0], top = area[1], right = area[2], bottom = area[3];
    if (left >= right || top >= bottom) return;
    // The tolerance is a 32nd of the width, at least 8. At width 320 and x 0 it is 10: a left half
    // starts at 10 or less and ends at 149 to 169, a right half starts at 150 to 170 and ends at
    // 309 or more.
    const int64_t t = w > 287 ? w / 32 : 8, m = (int64_t)d.x + w / 2;
    WsSplitTrace &s = split_trace_this;
    // Halves seen under another display size cannot be paired with this one, so they are
    // forgotten.
    if (s.display_w != 0 && (s.display_w != w || s.display_h != h)) s.left = s.right = 0;
    s.display_w = (uint16_t)w;
    s.display_h = (uint16_t)h;
    if (left <= (int64_t)d.x + t && right >= m - 1 - t && right <= m - 1 + t) s.left = 1;
    if (left >= m - t && left <= m + t && right >= (int64_t)d.x + w - 1 - t) s.right = 1;
}

int ws_local_viewport_draw_target(int *x_out) {
    WsLocalLayout l;
    if (!ws_lv_in_force(&l) || l.half <= 0) return 0;
    int32_t area[6];
    gpu_get_draw_area(area);
    // Any overlap with the local half is enough. The area's right edge is inclusive, the half's
    // end is not.
    if (l.left_x > area[2] || area[0] >= l.left_x + l.half || area[1] > area[3]) return 0;
    if (x_out) *x_out = l.left_x;
    return 1;
}

int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint32_t colour15, int semi) {
    if ((colour15 & 0xFFFF) != 0 || semi || ws_mode != 2 || ws_native_scene_claims() || gpu_ws_present_native_43())
        return 0;
    if (!ws_lv_in_force(nullptr)) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int32_t area[6];
    gpu_get_draw_area(area);
    const int64_t mid = (int64_t)d.x + d.width / 2, off = area[4];
    // The box has to stay within one pixel of the middle and span the full height. At width 320
    // and x 0 that allows x from 159 to 161 after the draw offset is added.
    return x0 + off >= mid - 1 && x1 + off <= mid + 1 && x0 < x1 && y0 <= 0 && y1 >= (int64_t)d.visible_height;
}

void gpu_ws_set_netplay_local_viewport(int enable, int slot) {
    g_ws_lv.on = enable != 0;
    g_ws_lv.slot = slot == 1;
    // The target depends on the setting, so it is brought up to date at once.
    ws_nw_sync_target();
}
void gpu_ws_set_local_viewport_native_wide(int value) { g_ws_lv.native = value != 0; }
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t *values, size_t count) {
    WsLocalViewCfg &c = g_ws_lv;
    // Cleared first, so a null or empty list leaves the gate open.
    c.gate_addr = 0;
    c.gate_count = 0;
    if (!values || count == 0) return;
    c.gate_addr = addr;
    // Values beyond the array's 16 are ignored.
    c.gate_count = count > 16 ? 16 : (int)count;
    for (int i = 0; i < c.gate_count; i++) c.gate_values[i] = values[i];
}

int gpu_ws_netplay_local_viewport_width(void) {
    WsLocalLayout l;
    return ws_lv_in_force(&l) ? l.local_width : 0;
}
// 0 can also be a real left edge, so the width query is the one that tells whether the view is in
// force.
int gpu_ws_netplay_local_viewport_base_x(void) {
    WsLocalLayout l;
    return ws_lv_in_force(&l) ? l.left_x : 0;
}

extern "C" uint32_t psx_ws_local_viewport_width(uint32_t width) {
    WS_FAKE(local_viewport_width, width);
    if (!g_ws_lv.on || ws_mode != 1 || !gpu_last_frame_vertical_split_screen() || (int32_t)width <= 0) return width;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Only a viewport of exactly half the display is widened; other widths pass through unchanged.
    if (2 * (uint64_t)width != d.width) return width;
    // Rounded up so the widened viewport never falls short: 160 at ratio 3/4 gives (640 + 2) / 3 =
    // 214.
    return (uint32_t)(((uint64_t)width * (uint64_t)ws_xden + (uint64_t)ws_xnum - 1) / (uint64_t)ws_xnum);
}

// Kept for the 2D background streaming that follows the camera it names.
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr) {
    // Replaces the whole record, including a bounds override, so an override has to be set after
    // the anchor.
    s_view = ViewAnchor{camera_addr, min_addr, max_addr, active_addr, 0, 0, 0, WsView{}, -1};
    ws_view_manual = 0;
    ws_view_camera_addr = (int)camera_addr;
    gr_wide_set_view(0, 0, 0, 0);
}

// Kept for the 2D background streaming's per-title view bounds.
int gpu_ws_set_view_bounds_override(int enable, int min, int max) {
    s_view.bounds_min = min;
    s_view.bounds_max = max;
    // An inverted range switches the override off, and sampling then reads the bounds from guest
    // memory.
    s_view.bounds_on = enable != 0 && max >= min;
    return s_view.bounds_on;
}

void gpu_ws_set_manual_view_anchor(int enable, int shift) {
    if (enable) {
        const int per = ws_nw_configured_offset();
        // Clamped so neither side goes negative: with 53 per side, a shift of 20 leaves 73 on the
        // left and 33 on the right.
        shift = shift < -per ? -per : shift > per ? per : shift;
        s_view.view = WsView{per + shift, per - shift, shift, 0, 0};
        s_view.frame = ws_frame();
        ws_view_manual = 1;
        gr_wide_set_view(ws_native_wide_active() && ws_disp_w() <= 384, shift, 0, 0);
        return;
    }
    if (!ws_view_manual) return;
    ws_view_manual = 0;
    // With a camera anchor the stored view is kept, to be replaced by the next sample or to go
    // stale.
    if (s_view.camera) return;
    s_view.frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

// A camera anchor counts only with all four addresses set, and either kind of view needs a display
// of at most 384 pixels.
int ws_view_enabled(void) {
    const bool camera = s_view.camera && s_view.min && s_view.max && s_view.active;
    return (ws_view_manual || camera) && ws_native_wide_active() && ws_disp_w() <= 384;
}

void ws_view_current(WsView *out) {
    if (ws_view_enabled() && view_is_current()) {
        *out = s_view.view;
        return;
    }
    // Without a fresh view the extension is even on both sides, and 0 when native-wide drawing is
    // inactive.
    const int per = ws_nw_offset();
    *out = WsView{per, per, 0, 0, 0};
}

void ws_view_sample(void) {
    const ViewAnchor &a = s_view;
    int lo = a.bounds_min, hi = a.bounds_max;
    if (!a.bounds_on) {
        // Bounds and camera are signed 16-bit values, so positions below 0 compare correctly.
        lo = (int16_t)ws_peek_half(a.min);
        hi = (int16_t)ws_peek_half(a.max);
    }
    const int cam = (int16_t)ws_peek_half(a.camera);
    const bool wide = ws_native_wide_active();
    const int off = ws_nw_configured_offset();
    WsView v{};
    if (wide) v = WsView{off, off, 0, 0, 0};
    // Pushed toward the side that still has level left; what neither side can use becomes pads.
    if (wide && off > 0 && lo <= hi && cam >= lo && cam <= hi) {
        // Shares out twice the offset by the room left on each side. With offset 53, 10 left and
        // 500 right give 10 and 96 with shift -43. With only 20 on the right, the sides are 10 and
        // 20, the remaining 76 becomes two pads of 38, and the shift is -5.
        const int dl = cam - lo, dr = hi - cam;
        const int right = std::min(2 * off - std::min(dl, off), dr);
        const int left = std::min(2 * off - right, dl);
        const int rest = 2 * off - left - right, pad_left = rest / 2;
        v = WsView{left, right, left + pad_left - off, pad_left, rest - pad_left};
    }
    // A zero active byte discards the camera's result in favour of the even view.
    if (a.active && ws_peek_byte(a.active) == 0) v = wide ? WsView{off, off, 0, 0, 0} : WsView{};
    s_view.view = v;
    s_view.frame = ws_frame();
}
