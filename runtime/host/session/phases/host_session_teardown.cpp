// The session's services ended: for the process's end, or for a return to the lobby that keeps
// SDL and the process.
#include "autocompile.h"
#include "debug_server.h"
#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "host_game_window.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "host_session_end.h"
#include "host_session_phases.h"
#include "memcard.h"
#include "mod_runtime_netplay.h"
#include "overlay_autocapture.h"
#include "overlay_capture.h"
#include "player_devices.h"
#include "psx_host_audio.h"
#include "psx_menu_host.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_run_loop.h"
#include "sw_renderer.h"

// The overlay machinery's end: a compile still running ends first (its whole process group),
// then the autocapture's write; the capture's pending writes then finish and a last snapshot is
// taken. shutdown_runtime runs it, and so does a quit that ends the process at once (the debug
// server's "quit", the soft exit after a signal), through the exit hooks.
void host_session_shutdown_overlays(void) {
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
}

namespace {

// What every end of a game session stops: netplay, rewind, the cards written out, audio, the pads.
// The process's end also gives the player's own mods back from a netplay session.
void end_play_services(void) {
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    psx_host_audio_close();
    close_player(g_players[0]);
    close_player(g_players[1]);
}

}  // namespace

void shutdown_runtime(void) {
    host_session_shutdown_overlays();
    end_play_services();
    PSXZorvekV4::mod_runtime_end_netplay();
    debug_server_shutdown();
}

void teardown_game_session_keep_lobby(void) {
    if (g_cadence.netplay_vsync_forced_off) {
        g_cadence.netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    end_play_services();
    if (g_video_session.vk_active) vk_renderer_shutdown();
    if (g_video_session.gl_active) {
        zorvek_overlay_teardown();   // its GL objects go while the context is still there
        gl_renderer_shutdown();
    }
    g_video_session.gl_active = g_video_session.vk_active = 0;
    gr_set_backend(0);   // the shut-down renderer's table answers no one after its session
    host_frontend_destroy_window();
    host_renderer_session_clear();
    gl_renderer_set_cpu_auth_dual(0);
    sw_set_faithful_authority(0);
    psx_clear_return_to_lobby();
}
