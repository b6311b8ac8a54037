#include "host_netplay_glue.h"

#include "gpu_renderer_contexts.h"
#include "host_globals.h"
#include "host_renderer_choice.h"
#include "mod_host_functions.h"
#include "psx_netplay.h"

int g_netplay_local_viewport_active;

bool host_pause_refuse_netplay(void) { return psx_netplay_active() != 0; }

bool netplay_gl_dual_quality(void) {
    return s_netplay_gl_present && g_gl_active && g_gl_fbo_present && gl_renderer_cpu_auth_dual();
}

NetplayLocalView netplay_local_view_for(bool netplay, bool split, int choice, int num, int den) {
    NetplayLocalView v{};
    if (!netplay || !split || choice == 0) return v;
    v.viewport = 1;
    v.fixed_num = 16;
    v.fixed_den = 9;
    if (choice == 2 || (choice == 4 && num * 9 == den * 21)) v.fixed_num = 21;
    if (choice == 3) {
        v.adaptive_num = 21;
        v.adaptive_den = 9;
    }
    return v;
}

void apply_netplay_local_viewport_aspect(bool netplay) {
    const NetplayLocalView v = netplay_local_view_for(netplay, g_netplay_local_viewport != 0,
                                                      g_netplay_local_viewport_aspect, g_video_aspect_num,
                                                      g_video_aspect_den);
    g_netplay_local_viewport_active = v.viewport;
    // Through the mods' setters: the adaptive view keeps its upper limit, and without a local
    // view a mod's own aspect stays.
    if (v.fixed_num) psx_mod_set_fixed_display_aspect((unsigned)v.fixed_num, (unsigned)v.fixed_den);
    if (v.adaptive_num) psx_mod_set_adaptive_display_aspect((unsigned)v.adaptive_num, (unsigned)v.adaptive_den);
}
