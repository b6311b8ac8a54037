#include "host_ws_projection.h"

#include <cmath>

#include "fntrace.h"
#include "gpu.h"
#include "gte_projection.h"
#include "host_settings.h"
#include "host_renderer_choice.h"
#include "psx_netplay_facts.h"
#include "ws_engine.h"

HostWsProjection g_ws_projection;

namespace {

int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// A vertical split shown as the netplay local view, in projection mode, on a display that can show it.
bool split_half_frame(const HostSettings &set, int num, int den) {
    if (!set.netplay_local_viewport || !g_psx_netplay_active || !gpu_last_frame_vertical_split_screen()) return false;
    if (num * 3 <= den * 4) return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return !d.depth24 && !d.disabled && d.width > 1 && d.visible_height != 0;
}

}  // namespace

WsProjection ws_projection_for(int num, int den, bool native_wide, bool local_view_only, bool split_half) {
    if (num * 3 == den * 4) return {0, 4, 3};
    if (native_wide) return {2, 4, 3};  // the geometry stays 4:3; widening happens at present
    if (local_view_only) return {0, 4, 3};
    if (split_half) {
        const int g = gcd(2 * num, den);
        return {1, 2 * num / g, den / g};
    }
    return {1, num, den};
}

void refresh_widescreen_projection(void) {
    const HostSettings &set = host_settings();
    if (g_video_session.ws_engaged && !fntrace_is_game_started()) {
        g_video_session.ws_engaged = 0;
        g_ws_projection.mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, set.ws_anchor_addr, 0, 0);
    }
    if (set.fov_scale > 0.0 && set.fov_scale != 1.0) {
        const long v = (long)std::trunc(set.fov_scale * 1000.0 + 0.5);
        gte_set_fov_scale(1000, (int32_t)(v < 1 ? 1 : v));
    } else {
        gte_set_fov_scale(1, 1);
    }
    if (!g_video_session.ws_engaged) return;
    const int num = set.video_aspect_num, den = set.video_aspect_den;
    // A netplay match's native-wide local view widens only the frames that are split.
    bool native = set.ws_native_wide != 0;
    if (set.netplay_local_viewport == 1 && !set.netplay_local_viewport_projection && g_psx_netplay_active)
        native = gpu_last_frame_vertical_split_screen() != 0;
    else if (set.netplay_local_viewport == 1 && set.netplay_local_viewport_projection)
        native = false;
    const WsProjection p =
        ws_projection_for(num, den, native, gpu_ws_local_view_only() != 0, split_half_frame(set, num, den));
    const int ws_num = p.mode == 1 ? p.gte_num : num, ws_den = p.mode == 1 ? p.gte_den : den;
    if (p.mode == g_ws_projection.mode && ws_num == g_ws_projection.num && ws_den == g_ws_projection.den) return;
    g_ws_projection.mode = p.mode;
    g_ws_projection.num = ws_num;
    g_ws_projection.den = ws_den;
    gte_set_display_aspect(p.gte_num, p.gte_den);
    gpu_ws_configure(ws_num, ws_den, set.ws_anchor_addr, set.ws_hud_sprt, p.mode);
}

void psx_ws_set_native_wide(int on) {
    host_settings_update([on](HostSettings &s) { s.ws_native_wide = on ? 1 : 0; });
    g_ws_projection.mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return host_settings().ws_native_wide; }
