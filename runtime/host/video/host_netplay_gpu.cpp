#include "host_netplay_gpu.h"

#include <cstdio>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "host_game_window.h"
#include "host_renderer_choice.h"
#include "host_settings.h"
#include "latency_ring.h"
#include "sw_renderer.h"

namespace {

int session_scale(void) {
    const int s = host_settings().video_scale;
    return s < 1 ? 1 : s > 32 ? 32 : s;
}

// The software raster alone, presented through the SDL renderer at 1x. Headless there is no
// window to present to, which is not a failure.
void present_software(void) {
    HostVideoSession &vs = g_video_session;
    host_settings_update([](HostSettings &s) { s.gl_fbo_present = 0; });
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(0);
    gr_set_scale(1);
    vs.netplay_sim_native_scale = 1;
    vs.netplay_gl_present = 0;
    if (!host_settings().headless && ensure_sw_sdl_present() != 0) {
        vs.netplay_sw_gpu_locked = 0;
        std::fprintf(stderr, "psxzorvek: netplay SW GPU forced but present path failed (expect black/empty window — "
                             "will retry)\n");
    } else {
        vs.netplay_sw_gpu_locked = 1;
        latency_ring_set_backend("software");
        std::fprintf(stderr, "psxzorvek: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    }
    std::fflush(stderr);
}

// The software raster authoritative at 1x, OpenGL presenting at the session's scale.
void dual_raster_body(void) {
    HostVideoSession &vs = g_video_session;
    gr_set_backend(1);
    gl_renderer_set_cpu_auth_dual(1);
    const int scale = session_scale();
    gr_set_scale(scale);
    host_settings_update([](HostSettings &s) { s.gl_fbo_present = 1; });
    vs.netplay_gl_present = vs.netplay_sim_native_scale = 1;
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    vs.netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("opengl");
    std::fprintf(stderr, "psxzorvek: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                 scale);
    std::fflush(stderr);
}

// Vulkan does not present from the CPU's VRAM: its picture is taken back and it goes.
void leave_vulkan(void) {
    HostVideoSession &vs = g_video_session;
    vk_renderer_sync_cpu();
    vk_renderer_shutdown();
    vs.vk_active = 0;
    vs.netplay_gl_present = 0;
    if (vs.gl_active)
        dual_raster_body();
    else
        present_software();
}

void dual_raster(void) {
    const HostVideoSession &vs = g_video_session;
    if (gr_backend() == 1 && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
    if (vs.vk_active)
        leave_vulkan();
    else if (!vs.gl_active)
        present_software();
    else
        dual_raster_body();
}

// A second run keeps what the first set up where it still holds.
void run_again(void) {
    HostVideoSession &vs = g_video_session;
    if (vs.gl_active && host_settings().gl_fbo_present) {
        if (!vs.netplay_gl_present || !gl_renderer_cpu_auth_dual()) return dual_raster();
        gr_set_backend(1);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(session_scale());
        vs.netplay_sim_native_scale = 1;
    } else if (vs.gl_active) {
        gr_set_scale(1);
        vs.netplay_sim_native_scale = 1;
    } else if (vs.vk_active) {
        leave_vulkan();
    } else if (g_game_window.sdl_renderer && g_game_window.sdl_texture && g_game_window.sdl_pixel_buf) {
        gr_set_scale(1);
        vs.netplay_sim_native_scale = 1;
    } else {
        present_software();
    }
}

}  // namespace

int psx_frontend_netplay_force_sw_gpu(void) {
    sw_set_faithful_authority(1);
    const HostVideoSession &vs = g_video_session;
    if (vs.netplay_sw_gpu_locked)
        run_again();
    else if (vs.gl_active)
        dual_raster();
    else if (vs.vk_active)
        leave_vulkan();
    else
        present_software();
    return 0;
}
