#include "host_ws_projection.h"

#include <cmath>

#include "fntrace.h"
#include "gte_projection.h"
#include "host_settings.h"
#include "host_renderer_choice.h"
#include "ws_engine.h"

HostWsProjection g_ws_projection;

WsProjection ws_projection_for(int num, int den, bool native_wide, bool local_view_only) {
    if (num * 3 == den * 4) return {0, 4, 3};
    if (native_wide) return {2, 4, 3};  // the geometry stays 4:3; widening happens at present
    if (local_view_only) return {0, 4, 3};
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
    // No frame is split until the split-screen local view exists.
    const WsProjection p = ws_projection_for(set.video_aspect_num, set.video_aspect_den, set.ws_native_wide != 0,
                                             gpu_ws_local_view_only() != 0);
    if (p.mode == g_ws_projection.mode && set.video_aspect_num == g_ws_projection.num &&
        set.video_aspect_den == g_ws_projection.den)
        return;
    g_ws_projection.mode = p.mode;
    g_ws_projection.num = set.video_aspect_num;
    g_ws_projection.den = set.video_aspect_den;
    gte_set_display_aspect(p.gte_num, p.gte_den);
    gpu_ws_configure(set.video_aspect_num, set.video_aspect_den, set.ws_anchor_addr, set.ws_hud_sprt, p.mode);
}

void psx_ws_set_native_wide(int on) {
    host_settings_update([on](HostSettings &s) { s.ws_native_wide = on ? 1 : 0; });
    g_ws_projection.mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return host_settings().ws_native_wide; }
