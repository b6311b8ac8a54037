// Widescreen modes and display geometry: the configured aspect, the projection ratio, the
// visible width and per-side extension, the widening margin every evaluator applies, and the
// hand-over of the native-wide geometry to the renderer. Emulation thread.
#include <cstdint>

#include "gpu.h"
#include "gpu_backend.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "ws_engine.h"
#include "ws_internal.h"

// Turns the configured aspect and the current display into the widths, offsets and margins that
// the rest of the engine asks for. gpu_ws_configure stores the aspect, derives the ratio that mode
// 1 narrows by, and ends in ws_nw_sync_target, which passes the mode 2 geometry to the renderer.
// Mode 2 works from a per-side pixel offset instead and leaves the ratio at 1/1. While the
// split-screen local view is in force, the width helpers answer for the local half rather than the
// whole display.
int ws_mode = 0;
int ws_xnum = 1, ws_xden = 1;
int ws_hud_sprt = 0;
uint32_t ws_anchor_addr = 0;
int ws_view_camera_addr = 0, ws_view_manual = 0;
int (*s_ws_native_scene_predicate)(void) = nullptr;

WsSettings g_ws_cfg = {.cfg_num = 4, .cfg_den = 3, .margin_override = -1};

namespace {

// Euclid's algorithm. Both inputs come from positive aspect terms, so the divisor is at least 1
// and the caller can divide by it.
int gcd(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return (int)a;
}

int display_width(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width ? (int)d.width : 320;
}

}  // namespace

// Cross-multiplied form of num/den > 4/3: 16:9 gives 48 > 36, while 4:3 gives 12 > 12 and is not
// wider.
int ws_wider_than_43(void) { return 3 * g_ws_cfg.cfg_num > 4 * g_ws_cfg.cfg_den; }

int ws_native_scene_claims(void) { return s_ws_native_scene_predicate && s_ws_native_scene_predicate() != 0; }

uint32_t ws_peek_word(uint32_t address) {
    uint32_t w = 0;
    return psx_peek_word(address & ~3u, &w) ? w : 0;
}
// The aligned word is shifted before it is masked: an address ending in 2 takes the upper 16 bits.
uint32_t ws_peek_half(uint32_t address) { return ws_peek_word(address) >> (8 * (address & 2)) & 0xFFFFu; }
uint32_t ws_peek_byte(uint32_t address) { return ws_peek_word(address) >> (8 * (address & 3)) & 0xFFu; }

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    ws_mode = mode;
    // Each term falls back on its own, and a positive denominator is what the later divisions rely
    // on.
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    g_ws_cfg.cfg_num = num;
    g_ws_cfg.cfg_den = den;
    ws_xnum = ws_xden = 1;
    if (mode == 1) {
        // The ratio is 4:3 divided by the aspect, in lowest terms: 16:9 gives 36 and 48, divisor
        // 12, so 3/4. The 64-bit products keep large terms from overflowing.
        const int64_t a = 4 * (int64_t)den, b = 3 * (int64_t)num;
        const int g = gcd(a, b);
        ws_xnum = (int)(a / g);
        ws_xden = (int)(b / g);
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    // Must come last, since it reads the mode and aspect stored above.
    ws_nw_sync_target();
}

// Under the split-screen local view the visible region is the local player's half.
int ws_disp_w(void) {
    WsLocalLayout l;
    return g_ws_lv.on && ws_lv_in_force(&l) ? l.half : display_width();
}
// Kept for the presenter's native-wide composite and the backdrop stretch, which ask it once they exist.
int gpu_ws_display_width(void) { return ws_disp_w(); }
int ws_disp_x(void) {
    WsLocalLayout l;
    return g_ws_lv.on && ws_lv_in_force(&l) ? l.left_x : 0;
}
int ws_cull_half_width(void) {
    WsLocalLayout l;
    const int w = g_ws_lv.on && ws_lv_in_force(&l) ? l.half : display_width();
    // Widths under 64 count as 320, so the half is 160 and callers can divide by it.
    return w < 64 ? 160 : w / 2;
}

int ws_nw_configured_offset(void) {
    if (ws_mode != 2 || !ws_wider_than_43()) return 0;
    WsLocalLayout l;
    if (g_ws_lv.on && ws_lv_in_force(&l)) return l.per_side;
    const int64_t num = g_ws_cfg.cfg_num, den = g_ws_cfg.cfg_den;
    // Half of the added width, rounded to nearest: 16:9 at 320 gives (12 * 320 + 36) / 72 = 53.
    return (int)(((3 * num - 4 * den) * display_width() + 4 * den) / (8 * den));
}
// Kept for the presenter's native-wide composite and the backdrop stretch, which ask it once they exist.
int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

int ws_native_wide_active(void) { return ws_mode == 2 && !ws_native_scene_claims() && !gpu_ws_present_native_43(); }
int ws_nw_offset(void) { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }
int ws_nw_extra(void) { return 2 * ws_nw_offset(); }
int ws_nw_present_width(void) {
    WsLocalLayout l;
    // The local width already includes both extensions, so nothing is added to it.
    if (g_ws_lv.on && ws_lv_in_force(&l)) return l.local_width;
    return ws_disp_w() + ws_nw_extra();
}

// The order decides: a local-view-only setup outside its scope gives 0 even against an override,
// and an override of 0 or more replaces the automatic value together with its guard.
int ws_margin(void) {
    const WsSettings &c = g_ws_cfg;
    if (c.local_view_only && !c.local_view_scope) return 0;
    if (c.margin_override >= 0) return c.margin_override;
    if (ws_mode == 2 && ws_wider_than_43()) {
        // An adaptive view can put the whole extension on one side, so the margin has to cover
        // twice the offset.
        const int adaptive = ws_view_manual || ws_view_camera_addr;
        return ws_nw_configured_offset() * (adaptive ? 2 : 1) + c.cull_guard;
    }
    if (ws_xnum == ws_xden) return 0;
    if (ws_mode == 1 && (ws_native_scene_claims() || gpu_ws_present_native_43())) return 0;
    const int hw = ws_cull_half_width();
    // Extra half width that the narrowed projection reveals, rounded: ratio 3/4 with half width
    // 160 gives (160 + 1) / 3 = 53, plus the guard.
    return ((ws_xden - ws_xnum) * hw + ws_xnum / 2) / ws_xnum + c.cull_guard;
}

int ws_margin_320(int m) {
    const int hw = ws_cull_half_width();
    if (hw == 160) return m;
    // Rescales to a half width of 160: a margin of 85 at half width 256 becomes 53.
    return (int)(((int64_t)m * 160 + hw / 2) / hw);
}

int ws_display_viewport_draw_target(int *x_out) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.depth24 || d.disabled || d.visible_height == 0) return 0;
    int32_t area[6];
    gpu_get_draw_area(area);
    const int64_t dx = d.x, dy = d.y, h = d.visible_height > 512 ? 512 : d.visible_height;
    // The draw area's right and bottom edges are inclusive, the display's are exclusive, hence the
    // mix of comparisons.
    if (area[2] < dx || area[0] >= dx + d.width || area[3] < dy || area[1] >= dy + h) return 0;
    if (x_out) *x_out = (int)d.x;
    return 1;
}

void ws_nw_sync_target(void) {
    if (ws_mode != 2 || ws_native_scene_claims() || gpu_ws_present_native_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    WsLocalLayout l;
    const bool lv = g_ws_lv.on && ws_lv_in_force(&l);
    // The size is configured before a target is chosen, and on the paths below that end without a
    // target as well.
    gr_wide_configure(lv ? l.local_width : ws_disp_w() + 2 * ws_nw_offset(), ws_nw_configured_offset());
    int x = 0;
    if (lv && ws_local_viewport_draw_target(&x)) {
        gr_wide_set_target(x);
        return;
    }
    // With the local view on but not in force, the full-display tests below are skipped and the
    // target is dropped.
    if (g_ws_lv.on && !lv) {
        gr_wide_disable_target();
        return;
    }
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int32_t area[6];
    gpu_get_draw_area(area);
    const int32_t dx = (int32_t)d.x, dy = (int32_t)d.y, dw = (int32_t)d.width, dh = (int32_t)d.visible_height;
    if (area[0] < dx + dw && area[2] >= dx && area[1] < dy + dh && area[3] >= dy) {
        gr_wide_set_target(dx);
        return;
    }
    // A draw area away from the shown rectangle still gets a target when its left edge equals one
    // of the first four known bases.
    for (int i = 0; i < ws_fb_n && i < 4; i++) {
        if (ws_fb_base[i] == area[0]) {
            gr_wide_set_target(ws_fb_base[i]);
            return;
        }
    }
    gr_wide_disable_target();
}
