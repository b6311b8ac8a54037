// The host's work after a state load and after a rollback snapshot load: the presentation state
// the load made stale, the renderers' VRAM staged again, and the post-load probe.
#include "cdrom.h"
#include "dynres.h"
#include "frame_diag.h"
#include "frame_present.h"
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "host_vblank.h"
#include "local_mouse.h"
#include "mdec.h"
#include "post_load_probe.h"
#include "psx_env.h"
#include "psx_frontend_savestate.h"
#include "psx_host_audio.h"
#include "psx_mod_runtime.h"
#include "psx_netplay.h"
#include "render_pass.h"

namespace {

// PSX_POST_LOAD_PROBE: on when its first character is "1".
bool probe_wanted(void) { return psx_env_text("PSX_POST_LOAD_PROBE", "")[0] == '1'; }

void restage_renderers(void) {
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

}  // namespace

void psx_frontend_on_savestate_loaded(void) {
    g_fmv_timeline_epoch++;
    psx_projection_reset_session();
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();

    // The picture after the load is shown at once, paced from a fresh anchor, unblended with
    // the one before, and its cost is not taken as render load.
    present_force_after_load();
    dynres_request_hold(2.0);
    present_smoothing_reset();
    s_frame_pacer = 0;
    frame_diag_fps_reset();
    g_host_audio.audio_cycle_resync = 1;

    gpu_depth24_on_savestate_loaded();
    const int depth24 = gpu_display_is_depth24();
    present_d24_after_load(1, depth24);

    restage_renderers();

    if (probe_wanted()) post_load_probe_arm();
    else post_load_probe_stop();
}

int psx_frontend_on_rb_snap_loaded(void) {
    g_fmv_timeline_epoch++;
    g_host_audio.audio_cycle_resync = 1;
    const int depth24 = gpu_display_is_depth24();
    const int movie = mdec_recently_active(8);
    if (depth24 || movie || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
        present_d24_after_load(1, depth24 || movie);
        present_force_after_load();
    } else {
        present_d24_after_load(0, 0);
    }
    restage_renderers();
    return psx_netplay_on_rb_snap_loaded();
}
