// The host's install step: what the layers below tell and ask the host, which it answers
// (save-state outcomes and on-screen messages; the netplay session's sleeps, clock, start hook,
// snapshot loads and build identity; the debug server's diagnostics, input, pauses,
// presentation counters, message image and shots, the disc menu, the load switches and the tray).
#include "debug_host_hooks.h"
#include "debug_server.h"
#include "disc_selection.h"
#include "disc_tray.h"
#include "dynres.h"
#include "frame_present.h"
#include "host_diagnostics.h"
#include "host_enhancements.h"
#include "host_renderer_choice.h"
#include "host_video_settings.h"
#include "host_osd.h"
#include "host_overlay.h"
#include "host_ws_projection.h"
#include "host_present_cadence.h"
#include "input_guard.h"
#include "mod_host_functions.h"
#include "mod_pad_sources.h"
#include "psx_frontend_savestate.h"
#include "psx_host_audio.h"
#include "host_fast_forward.h"
#include "host_netplay_gpu.h"
#include "host_settings.h"
#include "host_startup.h"
#include "host_time.h"
#include "psx_install.h"
#include "psx_lobby.h"
#include "psx_mod_host_hooks.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_selfcheck.h"
#include "render_pass.h"
#include "psx_runtime_menu.h"
#include "savestate_frontend.h"

namespace {
unsigned present_slow_count(void) { return g_present_slow_count; }
int present_vsync_disabled(void) { return g_present_vsync_disabled; }

uint64_t tray_events(void) { return psx_disc_tray_log(nullptr); }

void clear_hud_draw(void) { (void)psx_host_set_hud_draw_cb(nullptr, nullptr); }

// The netplay session's start hook; the hook's arguments carry nothing for the host.
void netplay_force_sw_gpu(int, int) { (void)psx_frontend_netplay_force_sw_gpu(); }

// A plug-in's resolution change: the host takes the value from the request record it just set.
int apply_resolution_live(int) { return host_resolution_apply_live(); }

int present_record(uint64_t n, DebugPresentRecord *out) {
    PresentRecord r{};
    if (!out || !present_ring_get(n, &r)) return 0;
    *out = DebugPresentRecord{r.frame,
                              {r.display_width, r.output_height, r.presented_width, r.native_wide_offset},
                              r.kind,
                              {r.wide_fallback, r.ws_game_mode, r.ws_native43},
                              r.frames_since_ws_tag,
                              {r.gte_vertices, r.overlays},
                              r.background_2d};
    return 1;
}

void debug_video_info(int resolution[8], int dynres[3]) {
    psx_video_resolution_info(&resolution[0], &resolution[1], &resolution[2], &resolution[3], &resolution[4],
                              &resolution[5], &resolution[6], &resolution[7]);
    psx_dynres_summary(&dynres[0], &dynres[1], &dynres[2], nullptr);
}

// The load switches are settings: a request of 0 or 1 goes through the settings' apply.
int turbo_loads(int set) {
    if (set == 0 || set == 1) host_settings_update([&](HostSettings &s) { s.turbo_loads_enabled = set; });
    return host_settings().turbo_loads_enabled;
}
int audio_sink(int set) {
    if (set == 0 || set == 1) host_settings_update([&](HostSettings &s) { s.turbo_audio_sink_enabled = set; });
    return host_settings().turbo_audio_sink_enabled;
}
uint64_t audio_sink_frames(void) { return g_host_audio.turbo_audio_sink_frames; }

int load_transition(uint64_t n, DebugLoadTransition *out) {
    LoadTransition t{};
    if (!out || !load_transition_get(n, &t)) return 0;
    *out = DebugLoadTransition{t.frame, t.ms, t.load_run, t.data_read, t.loading, t.turbo};
    return 1;
}

int tray_event(uint64_t n, DebugTrayEvent *out) {
    const PsxDiscTrayLogEntry *ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    if (!out || !ring || n >= total || total - n > PSX_DISC_TRAY_LOG_SIZE) return 0;
    const PsxDiscTrayLogEntry &e = ring[n % PSX_DISC_TRAY_LOG_SIZE];
    *out = DebugTrayEvent{e.sequence, e.cycle, e.origin, e.requested, e.before, e.after, e.result, e.discarded};
    return 1;
}

int tray_last_result(void) {
    const PsxDiscTrayLogEntry *ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    return total && ring ? ring[(total - 1) % PSX_DISC_TRAY_LOG_SIZE].result : 0;
}
// The debug server's resolution change: the host's current video settings with the given
// fields replaced, applied through the video settings' live apply.
int video_apply_resolution(const int *internal_res, const int *ss_milli, int *requested_ir, int *requested_ss) {
    PsxHostVideoSettings wanted{};
    psx_video_current(&wanted);
    if (internal_res) wanted.internal_res = *internal_res;
    if (ss_milli) wanted.ss_milli = *ss_milli;
    if (requested_ir) *requested_ir = wanted.internal_res;
    if (requested_ss) *requested_ss = wanted.ss_milli;
    return psx_video_apply_live(&wanted);
}
}  // namespace

void psx_host_install(void) {
    const PsxSavestateFrontend frontend = {.refused = psx_frontend_on_savestate_refused,
                                           .notify = psx_frontend_on_savestate_notify,
                                           .loaded = psx_frontend_on_savestate_loaded,
                                           .rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
                                           .message = host_osd_push};
    savestate_set_frontend(&frontend);
    const PsxNetplayHostHooks netplay = {.sleep_ms = psx_host_sleep_ms,
                                         .mono_ms = psx_host_mono_ms,
                                         .force_sw_gpu = netplay_force_sw_gpu,
                                         .rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
                                         .build_identity = host_build_identity};
    psx_netplay_set_host_hooks(&netplay);
    const PsxModHostHooks mods = {.clear_hud_draw = clear_hud_draw,
                                  .lobby_match_caps = psx_lobby_match_caps,
                                  .set_load_acceleration = psx_mod_set_load_acceleration,
                                  .set_bezel_artwork = psx_mod_set_bezel_artwork,
                                  .set_disc_speed = psx_mod_set_disc_speed,
                                  .debug_server_request = debug_server_request,
                                  .set_frame_interpolation = psx_mod_set_frame_interpolation,
                                  .set_frame_interpolation_blend = psx_mod_set_frame_interpolation_blend,
                                  .set_frame_interpolation_source = psx_mod_set_frame_interpolation_source};
    psx_mod_set_host_hooks(&mods);
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(apply_resolution_live);
    const DebugHostHooks debug = {.display_timing_json = psx_display_timing_json,
                                  .menu_host_json = psx_debug_menu_host_json,
                                  .stack_profile_json = stack_profile_json,
                                  .dynres_status_json = psx_dynres_status_json,
                                  .dynres_force = psx_dynres_force,
                                  .push_key = psx_debug_push_host_key,
                                  .push_button = psx_debug_push_host_button,
                                  .push_mouse = psx_debug_push_host_mouse,
                                  .pause_push = psx_host_pause_push,
                                  .pause_pop = psx_host_pause_pop,
                                  .pause_depth = psx_host_pause_depth,
                                  .present_slow_count = present_slow_count,
                                  .present_vsync_disabled = present_vsync_disabled,
                                  .osd_image = host_osd_image,
                                  .present_shot_request = present_shot_request,
                                  .present_shot_request_pair = present_shot_request_pair,
                                  .present_shot_seq = present_shot_seq,
                                  .present_ring_total = present_ring_total,
                                  .present_ring_get = present_record,
                                  .display_aspect = psx_debug_display_aspect,
                                  .window_size = psx_debug_window_size,
                                  .controller_source_present = mod_controller_source_present,
                                  .video_info = debug_video_info,
                                  .ws_set_native_wide = psx_ws_set_native_wide,
                                  .ws_native_wide = psx_ws_get_native_wide,
                                  .fmv_config = debug_get_fmv_config,
                                  .present_shot_ok = present_shot_ok,
                                  .audio_out_stats = psx_audio_out_stats,
                                  .video_apply_resolution = video_apply_resolution,
                                  .video_resolution_applied = psx_video_resolution_applied,
                                  .set_scanlines = psx_video_set_scanlines,
                                  .scanlines = psx_video_get_scanlines,
                                  .disc_menu = {.open = psx_runtime_menu_open,
                                                .close = psx_runtime_menu_close,
                                                .select = psx_runtime_menu_select_disc,
                                                .insert = psx_runtime_menu_insert,
                                                .input = psx_runtime_menu_input,
                                                .is_open = psx_runtime_menu_is_open,
                                                .selected = psx_runtime_menu_selected_disc,
                                                .mounted = psx_disc_tray_mounted_disc,
                                                .tray_events = tray_events,
                                                .tray_last_result = tray_last_result},
                                  .load = {.turbo_loads = turbo_loads,
                                           .turbo_frames = frame_speed_turbo_frames,
                                           .audio_sink = audio_sink,
                                           .audio_sink_active = frame_speed_audio_sink_active,
                                           .audio_sink_frames = audio_sink_frames,
                                           .transition_total = load_transition_total,
                                           .transition_get = load_transition,
                                           .tray_cycle = psx_disc_tray_cycle,
                                           .tray_event = tray_event,
                                           .tray_origin_name = psx_disc_tray_origin_name,
                                           .tray_result_name = psx_disc_tray_result_name}};
    debug_server_set_host_hooks(&debug);
    const RenderPassSessionFacts passes = {.netplay_resimulating = psx_netplay_is_resimulating,
                                           .selfcheck_resimulating = psx_selfcheck_resim_active,
                                           .rewind_open = psx_rewind_is_open,
                                           .fast_forward = psx_presentation_fast_forward,
                                           .netplay_local_view_clear = psx_netplay_local_view_clear};
    render_pass_set_session_facts(&passes);
    render_pass_set_blend_switch(psx_mod_set_frame_interpolation_blend);
}
