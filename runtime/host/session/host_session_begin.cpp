/*
 * Puts the host back to its own settings at the start of each session and then lets the session's
 * mods change them. The order carries the design: reset and restore first, then plug-in
 * activation, then the checks and choices that depend on what the plug-ins set. The shared record
 * g_mod_session keeps the host's baseline between sessions and the load acceleration a mod asked
 * for. A failure at any step returns false at once and leaves the state partly set, so the caller
 * must not go on to run the guest.
 */
#include "host_session_begin.h"

#include <cstdio>
#include <exception>
#include <string>

#include "controller_policy.h"
#include "debug_server.h"
#include "disc_selection.h"
#include "func_override.h"
#include "gpu_backend.h"
#include "gpu_draw_options.h"
#include "host_fast_forward.h"
#include "host_settings.h"
#include "host_netplay_glue.h"
#include "host_pause.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "local_mouse.h"
#include "mod_host_functions.h"
#include "memcard.h"
#include "mod_pad_sources.h"
#include "host_enhancements.h"
#include "mod_runtime_session.h"
#include "pad_rumble.h"
#include "openxr_ready_receipt.h"
#include "pgxp.h"
#include "player_devices.h"
#include "psx_cycle_freeze.h"
#include "psx_host_audio.h"
#include "psx_keybinds.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_sites.h"
#include "psx_rewind.h"
#include "savestate.h"
#include "text_xlate.h"
#include "starvation_ring.h"
#include "ws_engine.h"

HostModSession g_mod_session;

namespace {
// Counts sessions begun, including ones that later failed. It is raised after restore_baseline, so
// a value above 0 there means an earlier session has been through.
int s_begun;
}  // namespace

namespace {

// Everything a mod may have set in the last session, back to nothing chosen.
void reset_mod_session_state(void) {
    // -1 means no override. begin_game_session tests for values of 0 or more after activation, so
    // 0 is a real mode and could not serve as the empty value.
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    mod_controller_source_reset();
    mod_pad_transform_reset();
    g_direct_shortcut_allowed = 0;
    g_mod_rumble[0] = g_mod_rumble[1] = PadModRumble{};
    g_p1_claimed_buttons = 0;
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    controller_policy_reset();
    // Both values are negative for "not chosen", because a wall multiplier of 0 is a valid choice
    // meaning uncapped.
    g_mod_session.load_acceleration = {-1, -1};
    psx_mod_disc_speed_reset();
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    host_settings_update([](HostSettings &s) {
        // The live switch is reloaded from its configured twin, since take_mod_load_acceleration
        // overwrites the live one.
        s.turbo_audio_sink_enabled = s.turbo_audio_sink_config_enabled;
        s.turbo_loads_enabled = 0;
    });
    psx_mod_internal_resolution_reset();
    memcard_set_extension_codec(nullptr, nullptr);
    debug_server_request(0);
    psx_local_mouse_reset();
    psx_keybinds_clear_session_players();
}

// The first session saves the host's values before a plug-in of that session can run, and later
// sessions write them back. The saved copy is not refreshed, so changes made to these settings
// between sessions are undone at the next begin.
void restore_baseline(void) {
    HostModOwnedBaseline &b = g_mod_session.owned_baseline;
    if (!b.captured) {
        const HostSettings &set = host_settings();
        b = HostModOwnedBaseline{1,
                                 set.video_vsync,
                                 set.frame_interpolation,
                                 set.frame_interpolation_fps,
                                 set.auto_skip_fmv,
                                 g_cadence.guest_frame_period_ms,
                                 g_cadence.frame_period_ms};
    } else {
        host_settings_update([&](HostSettings &s) {
            s.video_vsync = b.vsync;
            s.frame_interpolation = b.frame_interpolation;
            s.frame_interpolation_fps = b.interpolation_rate;
            s.auto_skip_fmv = b.auto_skip_fmv;
        });
        // The two periods go back only if a mod had taken over the vblank rate; otherwise the
        // current ones stand. The flag is cleared after this test, since clearing it sooner would
        // leave a mod's rate in place.
        if (g_cadence.mod_native_vblank_rate) {
            g_cadence.guest_frame_period_ms = b.guest_frame_period_ms;
            g_cadence.frame_period_ms = b.host_frame_period_ms;
        }
    }
    g_cadence.mod_native_vblank_rate = 0;
    g_video_session.mod_texfilter = -1;
    mod_host_functions_session_reset();
    gr_set_texture_filter(host_settings().video_texfilter);
    // Skipped for the first session, which has no earlier session's requests to undo.
    if (s_begun > 0) {
        psx_ram_reset_size_request();
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
}

// Clears the predicates and view options that mods install, so that callbacks from the last
// session's plug-ins are not called in this one. It must run before activation, or it would wipe
// what the new plug-ins register.
void reset_widescreen_hooks(void) {
    g_video_session.ws_adaptive_view = 0;
    gpu_ws_set_auto_ui_proportional(host_settings().ws_auto_ui_proportional_cfg);
    psx_mod_set_world_scene_predicate(nullptr);
    s_ws_native_scene_predicate = nullptr;
    psx_mod_set_native_wide_projection_correction(0);
    psx_mod_set_retained_scene_predicate(nullptr);
    psx_mod_set_adaptive_backdrop_preload(0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    g_mod_session.interpolation_blend = g_mod_session.interpolation_source = 0;
    psx_pgxp_session_reset();
    psx_host_enh_reset();
}

// Both steps must succeed: the plan yields a scope and the save-state code accepts it. On failure
// the scope is set to "invalid", so the previous session's scope does not stay in force.
bool establish_savestate_scope(void) {
    std::string scope, error;
    if (PSXZorvekV4::mod_runtime_savestate_scope(scope, &error) && savestate_set_content_scope(scope.c_str())) return true;
    savestate_set_content_scope("invalid");
    std::fprintf(stderr, "psxzorvek: cannot establish save-state scope: %s\n",
                 error.empty() ? "the plan's scope is not a digest" : error.c_str());
    return false;
}

// A title netplay profile that offers aspects fixes the one the session chose, the same on every
// peer.
void apply_netplay_profile_aspect(void) {
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    // A profile without aspect modes leaves the display aspect as the plug-ins set it.
    if (!profile || !profile->aspect_modes) return;
    const uint32_t aspect = psx_mod_netplay_aspect();
    if (aspect == 2)
        psx_mod_set_fixed_display_aspect(21, 9);
    else if (aspect == 1)
        psx_mod_set_fixed_display_aspect(16, 9);
    else
        psx_mod_set_fixed_display_aspect(4, 3);
}

// A mod's load acceleration chosen while its plug-in was activated.
void take_mod_load_acceleration(void) {
    const HostModLoadAcceleration &m = g_mod_session.load_acceleration;
    // Negative means no mod asked, and the reset values stand. Otherwise loads are accelerated,
    // and the audio sink goes on only above 1. A multiplier of 2 with release frames of -1 turns
    // both on and keeps the 6 frames from the reset, while 0 runs uncapped with the sink off.
    if (m.wall_multiplier < 0) return;
    g_turbo_load_wall_multiplier = m.wall_multiplier;
    if (m.release_frames >= 0) g_turbo_load_release_frames = m.release_frames;
    host_settings_update([&](HostSettings &s) {
        s.turbo_loads_enabled = 1;
        s.turbo_audio_sink_enabled = m.wall_multiplier > 1;
    });
    if (m.wall_multiplier > 0)
        std::printf("psxzorvek: mod selected %dx load acceleration (%d release frames)\n", m.wall_multiplier,
                    g_turbo_load_release_frames);
    else
        std::printf("psxzorvek: mod selected uncapped load acceleration (%d release frames)\n",
                    g_turbo_load_release_frames);
}

}  // namespace

// Fills in the record's audio target and pad modes for the caller to use. On false the caller ends
// the launch, and host_session_run then shuts netplay down and gives the mods back.
bool begin_game_session(HostSessionBeginRecord *rec, bool netplay) {
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    psx_audio_sync_set_enabled(0);
    reset_mod_session_state();
    restore_baseline();
    host_pause_clear_posts();
    ++s_begun;
    ++g_openxr_ready_execution_generation;
    reset_widescreen_hooks();
    // Mod texture banks and memory are emptied before activation, so plug-ins start with nothing
    // held over.
    if (!mod_texture_banks_begin_session(0) || !psx_mod_memory_begin_session(0)) {
        std::fprintf(stderr, "psxzorvek: cannot reset enhancement resources at session start\n");
        return false;
    }
    // Needs both conditions: an offline session must clear the restriction a netplay session may
    // have left.
    gpu_ws_set_local_view_only(netplay && PSXZorvekV4::mod_runtime_netplay_view_active() ? 1 : 0);
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    try {
        mod_runtime_activate_plugins();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "psxzorvek: %s\n", e.what());
        return false;
    }
    // Activation can fail in two ways, by throwing or by leaving an error text, and both must be
    // checked.
    if (const char *e = mod_runtime_activation_error()) {
        std::fprintf(stderr, "psxzorvek: %s\n", e);
        return false;
    }
    rec->audio_sync_target_ms = psx_audio_sync_target(rec->audio_buffer_ms);
    func_override_install();
    // Asked after activation, because only then is it known what the plug-ins selected; the
    // session was told above whether it is netplay.
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "psxzorvek: immediate-selector enhancements are offline-only\n");
        return false;
    }
    if (!establish_savestate_scope()) return false;
    // The codec was cleared by reset_mod_session_state, so one found here was installed since
    // then, not left from an earlier session.
    if (netplay && memcard_extension_codec_active()) {
        std::fprintf(stderr, "psxzorvek: selected mod uses extended memory cards, which are unsupported in netplay\n");
        return false;
    }
    if (netplay) apply_netplay_profile_aspect();
    // Comes after the profile's aspect because both use the same setter, and an active local view
    // is meant to be the later call. Offline it sets no aspect but still clears the viewport flag.
    apply_netplay_local_viewport_aspect(netplay);
    // Only players with an override are changed; the others keep the mode the caller put in the
    // record.
    for (int i = 0; i < 2; ++i)
        if (g_mod_controller_mode_override[i] >= 0) rec->pad_mode[i] = g_mod_controller_mode_override[i];
    take_mod_load_acceleration();
    text_xlate_set_language(rec->language);
    return true;
}

int host_session_begin_count(void) { return s_begun; }

// Makes the next begin act as the first: the baseline is captured anew and the steps for later
// sessions are skipped. Settings already changed are not put back, so they would become the new
// baseline.
void host_session_begin_reset_for_test(void) {
    g_mod_session.owned_baseline = HostModOwnedBaseline{};
    g_mod_session.load_acceleration = {-1, -1};
    s_begun = 0;
}
