#include "host_vblank.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "cdrom.h"
#include "debug_frame_history.h"
#include "debug_server.h"
#include "debug_server_input.h"
#include "disc_tray.h"
#include "dynres.h"
#include "frame_diag.h"
#include "frame_pacing.h"
#include "frame_present.h"
#include "fntrace.h"
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "host_fast_forward.h"
#include "host_frame_gen.h"
#include "host_game_window.h"
#include "host_settings.h"
#include "host_keymap.h"
#include "host_osd.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "host_prompt.h"
#include "host_span.h"
#include "host_time.h"
#include "host_ws_projection.h"
#include "latency_ring.h"
#include "local_mouse.h"
#include "mod_runtime_disc.h"
#include "mod_host_functions.h"
#include "pad_ext.h"
#include "pad_rumble.h"
#include "post_load_probe.h"
#include "player_devices.h"
#include "psx_interp.h"
#include "psx_machine.h"
#include "netplay_barrier.h"
#include "openxr_ready_receipt.h"
#include "overlay_autocapture.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_run_loop.h"
#include "psx_runtime_menu.h"
#include "psx_selfcheck.h"
#include "psx_menu_host.h"
#include "vblank_input.h"

uint64_t s_frame_pacer;

namespace {

VblankStats s_stats;

// Leaves the body whichever way it ends: the end time for the accounting, and the post-load
// probe's VBlank with the load-turbo flag (once known) and whether a present happened.
struct BodyScope {
    int turbo = 0, presented = 0;
    ~BodyScope() {
        frame_diag_body_end();
        post_load_probe_on_vblank(turbo, presented);
    }
};

// The game's disc request (through the mod runtime), tried once per requested disc.
void poll_disc_request(void) {
    int32_t disc = 0;
    const int requested = mod_runtime_disc_request(&disc);
    if (psx_disc_tray_auto_poll(disc, requested) > 0)
        host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
}

void pace(void) {
    const uint64_t t0 = psx_host_counter();
    frame_pacer_wait(&s_frame_pacer, g_cadence.frame_period_ms, debug_server_poll);   // a request waits no frame
    const uint64_t dt = psx_host_counter() - t0;
    g_frame_report_wait_ticks += dt;
    dynres_add_pacer_wait(dt);
    if (g_runtime_perf.enabled) g_runtime_perf.pacer_ticks += dt;
    s_stats.paced++;
}

// The overlay work of a frame: the autocapture's step, then the code provider's main-thread step
// (a published module registered), each a host span and a share of the frame's accounting.
void overlay_frame_work(void) {
    const bool perf = g_runtime_perf.enabled;
    uint64_t t0 = perf ? psx_host_counter() : 0;
    uint64_t span = host_span_begin();
    overlay_autocapture_tick();
    host_span_end(HOST_SPAN_AUTOCAPTURE_TICK, span, 0);
    if (perf) {
        const uint64_t t1 = psx_host_counter();
        g_runtime_perf.autocapture_ticks += t1 - t0;
        t0 = t1;
    }
    span = host_span_begin();
    code_provider_active()->poll_main();
    host_span_end(HOST_SPAN_PROVIDER_POLL, span, 0);
    if (perf) g_runtime_perf.provider_poll_ticks += psx_host_counter() - t0;
}

// The modal loops that hold the guest while their menu is open, then the host pause loop.
void hold_for_menus(bool with_runtime_menu) {
    if (!host_settings().headless) {
        if (with_runtime_menu && psx_runtime_menu_is_open()) runtime_menu_host_loop();
        if (savestate_menu_is_open()) savestate_menu_host_pause_loop();
        if (psx_rewind_is_open()) rewind_host_pause_loop();
    }
    if (psx_host_pause_depth() > 0) host_pause_loop();
}

// The pads again right before the present; false when a netplay soft exit ended the frame.
bool low_latency_resample(int override1, int override2) {
    if (!host_settings().low_latency_input || psx_selfcheck_input_locked()) return true;
    SDL_UpdateGamepads();
    if (psx_local_mouse_installed()) {
        // A mouse policy reads events itself: the whole event step runs again.
        psx_local_mouse_begin(g_game_window.sdl_window, local_mouse_live(override1));
        if (!drain_host_events()) return false;
        host_pause_service();
        hold_for_menus(false);
        psx_local_mouse_begin(g_game_window.sdl_window, local_mouse_live(override1));
    } else {
        SDL_PumpEvents();
    }
    vblank_offline_pads(override1, override2, 0);
    latency_ring_restamp_input();
    return true;
}

void gather_speed_keys(FrameSpeedInput *in) {
    const HostSettings &set = host_settings();
    SDL_Gamepad *g = g_players[0].gamepad;
    SDL_Window *window = g_game_window.sdl_window;
    const bool focused = !window || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
    in->ff_key = !set.headless && focused &&
                 host_keymap_down(HOST_KEYMAP_TURBO, SDL_GetKeyboardState(nullptr), SDL_GetModState());
    in->ff_pad = g && hotkey_shortcut_down(2, (int)set.hotkey_pad_fast_forward);
    in->ff_toggle_pad = g && hotkey_shortcut_down(3, (int)set.hotkey_pad_fast_forward_toggle);
    in->netplay = psx_netplay_active();
    in->resimulating = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    in->depth24 = gpu_display_is_depth24();
}

}  // namespace

static VblankFrameOutcome sdl_vblank_present_body(void) {
    const HostSettings &set = host_settings();
    VblankFrameOutcome out{0, 0, -1};
    BodyScope scope;
    s_stats.bodies++;
    psx_scheduler_top_level_resume_clear();
    // The core advances the frame counter at the VBlank that runs this body.
    debug_server_poll();
    debug_server_record_frame();
    const uint64_t frame = psx_frame_count();
    const int ov1 = debug_server_get_input_override(), ov2 = debug_server_get_input_override_port2();
    host_frame_stamp((int)frame, (int)g_dirty_ram_insns_run, 0);
    openxr_ready_report_tick(frame);
    frame_diag_tick(frame, __builtin_frame_address(0), 0);
    poll_disc_request();
    if (set.headless && psx_runtime_menu_is_open()) runtime_menu_host_loop();
    vblank_claim_buttons();
    if (!set.headless && !vblank_interactive_input(g_game_window.sdl_window)) return out;
    hold_for_menus(true);
    out.input_override = ov1;
    out.netplay = psx_netplay_active();
    latency_ring_frame_begin();
    // Under netplay the barrier stages the local pad itself.
    if (!out.netplay) vblank_offline_pads(ov1, ov2, set.headless);
    else psx_netplay_finish_frame();
    pad_rumble_vblank(set.headless);
    const int resim = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    if (!resim) cdrom_savestate_boost_vblank();
    FrameSpeedInput speed;
    frame_speed_gather(&speed);
    frame_speed_gather_pacer(&speed, s_frame_pacer, g_cadence.frame_period_ms, present_should_wall_pace());
    gather_speed_keys(&speed);
    frame_speed_update(&speed, frame);
    scope.turbo = frame_speed_turbo();
    mod_run_frame_hooks();
    overlay_frame_work();
    // The widescreen projection follows the game from its start on.
    if (!g_video_session.ws_engaged && fntrace_is_game_started()) {
        g_video_session.ws_engaged = 1;
        g_ws_projection.mode = -1;
    }
    if (g_video_session.ws_engaged) refresh_widescreen_projection();
    if (set.headless) {
        out.skip = 1;
        s_stats.skipped++;
        return out;
    }
    refresh_host_display_cadence(0, 0);
    int paced = 0;
    const int decision = frame_speed_present_step(&s_frame_pacer, g_cadence.frame_period_ms, &paced);
    if (decision == FRAME_SKIP) {
        out.skip = 1;
        s_stats.skipped++;
        return out;
    }
    if (frame_speed_netplay_movie_step(&speed) == FRAME_DROP) return out;
    if (!out.netplay && !psx_selfcheck_resim_active()) {
        if (!paced && present_should_wall_pace()) pace();
        latency_ring_mark(1);
        if (!low_latency_resample(ov1, ov2)) return out;
    }
    if (gpu_depth24_present_hold_tick()) return out;
    if (present_frame()) {
        s_stats.presented++;
        scope.presented = 1;
    }
    return out;
}

void vblank_try_render_thread(void) { host_render_thread_try_start(host_settings(), g_video_session.gl_active); }

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    const VblankFrameOutcome outcome = sdl_vblank_present_body();
    if (host_settings().render_thread) host_render_thread_frame(host_settings(), g_video_session.gl_active);
    psx_selfcheck_flush_load();
    dynres_tick();
    if (!outcome.netplay) return;   // offline frames were paced in the body
    if (!psx_return_to_lobby_requested() && psx_netplay_active()) netplay_barrier_admit(outcome.input_override);
    if (outcome.skip || psx_return_to_lobby_requested() || psx_netplay_is_resimulating()) return;
    // Behind the peers: run the budget's frames unpaced to catch up.
    if (psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    if (g_cadence.frame_period_ms > 0) pace();
    latency_ring_mark(1);
}

void present_session_reset(void) {
    host_render_thread_reset();   // each session tries the render thread afresh
    s_frame_pacer = 0;
    present_state_reset();
    frame_speed_reset_presentation();
    frame_diag_fps_reset();
    // A leave for the lobby from inside a deferred present left it half-way: the next session's
    // presents, and under netplay its frames, must not wait behind it.
    gpu_vblank_clear_deferred_present();
}

void vblank_after_pause(void) {
    present_state_reset();
    frame_diag_fps_reset();
    s_frame_pacer = 0;
    frame_speed_reset_presentation();
    gpu_vblank_clear_deferred_present();
    psx_local_mouse_reset();
}

void vblank_stats(VblankStats *out) { *out = s_stats; }

void vblank_reset_for_test(void) {
    s_stats = VblankStats{};
    s_frame_pacer = 0;
    host_render_thread_reset();
}
