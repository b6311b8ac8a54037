#include "host_session_begin.h"

#include "debug_server.h"
#include "func_override.h"
#include "gpu_backend.h"
#include "host_globals.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "local_mouse.h"
#include "mod_host_functions.h"
#include "openxr_ready_receipt.h"
#include "player_devices.h"
#include "psx_host_audio.h"
#include "psx_memory.h"
#include "psx_rewind.h"
#include "savestate.h"

HostModOwnedBaseline g_mod_owned_baseline;

namespace {
int s_begun;
}  // namespace

bool begin_game_session(HostSessionBeginRecord *rec, bool) {
    psx_audio_sync_set_enabled(0);
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_turbo_loads_enabled = 0;
    debug_server_request(0);
    psx_local_mouse_reset();

    HostModOwnedBaseline &b = g_mod_owned_baseline;
    if (!b.captured) {
        b = HostModOwnedBaseline{1,
                                 g_video_vsync,
                                 g_frame_interpolation,
                                 g_frame_interpolation_fps,
                                 g_auto_skip_fmv,
                                 g_guest_frame_period_ms,
                                 g_frame_period_ms};
    } else {
        g_video_vsync = b.vsync;
        g_frame_interpolation = b.frame_interpolation;
        g_frame_interpolation_fps = b.interpolation_rate;
        g_auto_skip_fmv = b.auto_skip_fmv;
        if (g_mod_native_vblank_rate) {
            g_guest_frame_period_ms = b.guest_frame_period_ms;
            g_frame_period_ms = b.host_frame_period_ms;
        }
    }
    g_mod_native_vblank_rate = 0;
    g_mod_texfilter = -1;
    mod_host_functions_session_reset();
    gr_set_texture_filter(g_video_texfilter);
    if (s_begun > 0) psx_ram_reset_size_request();
    ++s_begun;
    ++g_openxr_ready_execution_generation;
    rec->audio_sync_target_ms = psx_audio_sync_target(rec->audio_buffer_ms);
    func_override_install();
    return true;
}

int host_session_begin_count(void) { return s_begun; }

void host_session_begin_reset_for_test(void) {
    g_mod_owned_baseline = HostModOwnedBaseline{};
    s_begun = 0;
}
