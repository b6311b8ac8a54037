/*
 * Spreads a parsed title configuration over three targets: the start-up state, the engine through
 * a table of setters and some direct calls, and the host settings. host_apply_title_config edits
 * one private copy of the settings, passes it through the helpers above it and publishes it once
 * at the end, so listeners see a single change. Engine setters, by contrast, take effect as each
 * helper runs. Several values can be overridden by environment variables, which are read here and
 * win over the title. The cycle scale is also remembered, so that it can be set again for a later
 * machine.
 */
#include "host_title_config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL3/SDL_gamepad.h>

#include "disc_content.h"
#include "bios_choice.h"
#include "disc_selection.h"
#include "host_settings.h"
#include "host_input_config.h"
#include "jogcon_ffb.h"
#include "player_devices.h"
#include "host_paths.h"
#include "psx_dirty_dispatch.h"
#include "psx_idle_skip.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_translated_helpers.h"

namespace fs = std::filesystem;
using PSXZorvekV4::GameConfig;
using PSXZorvekV4::RuntimeConfig;

namespace {

// The index in this list is the action number stored in the settings. The hotkey pointer array in
// apply_look_and_controller must keep the same order.
const char *const kDirectShortcuts[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};

// data() of an empty vector may or may not be null; this makes an empty list reach the setters as
// null with a count of 0.
const uint32_t *data_or_null(const std::vector<uint32_t> &v) { return v.empty() ? nullptr : v.data(); }

void apply_identity(const GameConfig &g, HostStartupState *st, HostSettings &next) {
    st->game_name = g.name;
    st->game_id = g.id;
    st->game_region = g.region;
    st->players = g.players;
    // Clamped to 1 or 2: a title with 0 players gets one pad and one with 4 gets two. The start-up
    // state keeps the number as the title gave it.
    next.offline_pad_count = g.players < 1 ? 1 : g.players > 2 ? 2 : g.players;
    // A title that says nothing about the multitap gets it enabled.
    st->multitap = g.runtime.has_multitap ? g.runtime.multitap : true;
    st->has_disc_crc = g.has_disc_crc;
    st->disc_crc = g.disc_crc;
}

// These lists and expectations are process-wide. Each is assigned without a condition, so a title
// that leaves one empty also wipes what an earlier title had put there.
void apply_disc_lists(const GameConfig &g, HostStartupState *st) {
    PSXZorvekV4::required_disc_sha256() = g.required_disc_sha256;
    PSXZorvekV4::required_disc_fps() = g.required_disc_fps;
    st->audio_buffer_ms = g.runtime.audio_buffer_ms;
    g_netplay_disc_expect.require_cue = g.netplay_require_cue;
    g_netplay_disc_expect.required_tracks = g.netplay_required_tracks;
    g_netplay_disc_expect.has_required_leadout_lba = g.netplay_has_required_leadout_lba;
    g_netplay_disc_expect.required_leadout_lba = g.netplay_required_leadout_lba;
    g_netplay_disc_expect.required_disc_fp = g.netplay_required_disc_fp;
}

void apply_netplay_view(const GameConfig &g, const HostTitleSetters &s, HostSettings &next) {
    const bool split = g.netplay_local_viewport == "vertical_split";
    const std::string &a = g.netplay_local_viewport_aspect;
    next.netplay_local_viewport = split;
    // The setting is a number: 1 to 4 for the four known words, and 0 for everything else,
    // including an empty or misspelt one.
    next.netplay_local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : a == "fixed" ? 4 : 0;
    next.netplay_local_viewport_projection = g.netplay_local_viewport_renderer == "projection";
    s.gpu_ws_set_local_viewport_width_sites(data_or_null(g.netplay_local_viewport_width_sites),
                                            g.netplay_local_viewport_width_sites.size());
    // Native wide applies to a vertical split only while the projection renderer is not chosen, so
    // the two ways of widening the view are never both on.
    s.gpu_ws_set_local_viewport_native_wide(split && !next.netplay_local_viewport_projection);
    s.gpu_ws_set_local_viewport_state_gate(g.netplay_local_viewport_state_addr,
                                           data_or_null(g.netplay_local_viewport_state_values),
                                           g.netplay_local_viewport_state_values.size());
    // Either the title or the mod profile can ask for negotiation. The combined answer goes to the
    // settings and to the mod runtime, which keeps the two in agreement.
    next.netplay_content_negotiation = g.netplay_content_negotiation || s.psx_mod_netplay_profile_wants_negotiation();
    s.mod_runtime_set_netplay_content_negotiation(next.netplay_content_negotiation);
}

void apply_roster(const GameConfig &g, HostStartupState *st) {
    st->roster = g.disc_paths;
    disc_serials_assign(g.disc_paths, g.disc_serials);
    // Cleared first so that fingerprints of a previous roster do not survive under their disc
    // keys.
    g_disc_netplay_fps.clear();
    // Fingerprints pair with discs by position, and the list may be shorter than the roster. With
    // three discs and two fingerprints the third disc gets no entry, and neither does a disc whose
    // fingerprint is empty.
    for (size_t i = 0; i < g.disc_paths.size() && i < g.netplay_required_disc_fps.size(); i++)
        if (!g.netplay_required_disc_fps[i].empty())
            g_disc_netplay_fps[disc_stem_key(g.disc_paths[i])] = g.netplay_required_disc_fps[i];
    // The first disc of the roster is the starting one; an empty roster leaves current_disc as it
    // was.
    if (!st->roster.empty()) st->current_disc = st->roster.front();
}

void apply_runtime_block(const GameConfig &g, const HostTitleSetters &s, HostStartupState *st,
                         HostSettings &next) {
    const RuntimeConfig &r = g.runtime;
    if (r.has_memcard_dir) st->memcard_dir = r.memcard_dir;
    // The window carries the title's own name unless the title names its window.
    if (r.has_window_title) st->window_title = r.window_title;
    else if (!g.name.empty()) st->window_title = g.name;
    st->debug_port = r.has_debug_port ? r.debug_port : 4370;
    // parent_path() returns a temporary, so the folder pointer is valid only until this call
    // returns.
    s.text_xlate_init(g.config_path.parent_path().c_str(), r.language.c_str());
    st->language = r.language;
    st->languages = r.languages;
    st->disc_speed = r.has_disc_speed ? r.disc_speed : std::string();
    st->instant_max_per_frame = r.has_instant_max_per_frame ? r.instant_max_per_frame : 0;
    st->warm_cd_routes = r.warm_cd_routes;
    // Both keys are only reported, never applied. When both are set, the message joins their names
    // with a slash.
    if (r.turbo_loads_set || r.offer_turbo_loads_set)
        std::printf("psxzorvek: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    r.turbo_loads_set ? "turbo_loads" : "", r.turbo_loads_set && r.offer_turbo_loads_set ? " / " : "",
                    r.offer_turbo_loads_set ? "offer_turbo_loads" : "");
    // Works in one direction: a title can turn the sink on, but a false value leaves both settings
    // as they were.
    if (r.turbo_audio_sink) {
        next.turbo_audio_sink_config_enabled = next.turbo_audio_sink_enabled = 1;
        std::printf("psxzorvek: turbo_audio_sink enabled (opt-in)\n");
    }
}

void apply_idle_skip(const RuntimeConfig &r, const HostTitleSetters &s, HostSettings &next) {
    const char *env = std::getenv("PSX_IDLE_SKIP");
    const char *env_ext = std::getenv("PSX_IDLE_SKIP_EXT");
    // When the variable exists it decides alone, and only a value beginning with 1 means on.
    // PSX_IDLE_SKIP=yes therefore turns idle skipping off even if the title asks for it.
    next.idle_skip_enabled = env ? env[0] == '1' : r.idle_skip;
    s.psx_idle_skip_set_host_writer(psx_host_write_word);
    // Passes the addresses of the last-store fields, not their present values.
    s.psx_idle_skip_set_store_tracker(&g_last_store.track, &g_last_store.addr, &g_last_store.val);
    const int ext = env_ext ? env_ext[0] == '1' : r.idle_skip_store_counters;
    psx_idle_skip_set_ext(ext);
    s.psx_idle_skip_set_store_counter_sites(data_or_null(r.idle_skip_store_counter_sites),
                                            (int32_t)r.idle_skip_store_counter_sites.size());
    // The result steers the messages below: zero or more is reported as a build-selected family,
    // and a negative number means the title's own site list is the one counted.
    const int w = s.psx_build_idle_wait_configure();
    std::printf("psxzorvek: idle_skip %s%s\n", next.idle_skip_enabled ? "enabled" : "disabled",
                w >= 0 ? " (build-selected wait family)" : env ? " (environment override)" : "");
    if (next.idle_skip_enabled && ext) {
        // Three cases: a result of 5 reports 5 sites, 0 reports none, and a negative result
        // reports the length of the title's list.
        size_t count = w > 0 ? (size_t)w : w < 0 ? r.idle_skip_store_counter_sites.size() : 0;
        std::printf("psxzorvek: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    env_ext ? " (environment override)" : "", count,
                    count == 0 ? " -- none listed, so nothing is skipped" : "");
    }
}

// Some values are stored twice, in a video_ field and in a title_ field, so that the title's own
// choice remains known after the video_ one changes. Nothing is range-checked here;
// host_settings_apply does that when the copy is published.
void apply_video(const RuntimeConfig &r, HostSettings &next) {
    next.video_scale = next.title_scale = (int)r.supersampling;
    next.video_depth24_trailing_margin = (int)r.depth24_trailing_margin;
    next.video_internal_res = next.title_resolution[0] = r.internal_resolution;
    // An internal resolution of -2 implies dynamic resolution even if the title's separate switch
    // is off.
    next.video_dynres = r.dynamic_resolution || r.internal_resolution == -2;
    // The second element holds the dynamic flag, not a height; the first holds the internal
    // resolution.
    next.title_resolution[1] = next.video_dynres;
    next.video_dynres_min = r.dynamic_resolution_min;
    next.video_ref_lines = (int)r.resolution_reference_lines;
    next.video_match_max_lines = (int)r.match_display_max_lines;
    next.video_ss_disable_at_lines = (int)r.supersample_disable_at_lines;
    // A width of zero means the title gave none, and the width already in the settings stays.
    if (r.window_width > 0) next.video_win_w = (int)r.window_width;
    next.video_aa = r.antialiasing;
    next.video_post_aa = r.antialiasing_mode;
    next.video_bloom = r.bloom;
    next.video_post_shader = r.post_shader.string();
    next.video_ss_milli = next.title_ss_milli = r.supersample_milli;
    next.video_texfilter = r.texture_filtering;
    next.video_fmv_filter = r.fmv_filter;
    next.video_renderer = r.renderer;
    next.video_geometry_correction = r.geometry_correction;
    next.video_perspective_texturing = r.perspective_texturing;
    next.video_pgxp_cpu_mode = r.pgxp_cpu_mode;
    next.video_pgxp_tolerance = r.pgxp_tolerance;
    next.video_pgxp_tolerance_set = r.pgxp_tolerance_set;
    next.video_pgxp_position_fallback = r.pgxp_position_fallback;
    next.video_pgxp_position_fallback_set = r.pgxp_position_fallback_set;
    next.video_pgxp_preserve_projection = r.pgxp_preserve_projection;
    next.video_pgxp_mod_only = r.pgxp_mod_only;
    next.video_pgxp_depth_buffer = r.pgxp_depth_buffer;
    next.video_fmv_chroma = r.fmv_chroma_smoothing;
    next.video_texture_lod = r.texture_lod;
    next.video_aniso = r.anisotropic_filtering;
    next.video_pgxp_depth_threshold = r.pgxp_depth_threshold;
    next.video_accurate_blending = r.accurate_blending;
    next.video_scanline_strength = r.scanline_strength;
    next.video_dithering = r.dithering;
    next.video_pgxp_color_correction = r.pgxp_color_correction;
    next.video_pgxp_seam = r.pgxp_seam;
    next.video_screen = r.crt_filter;
    next.video_scanlines = r.scanlines;
    next.video_aspect_num = r.aspect_ratio_w;
    next.video_aspect_den = r.aspect_ratio_h;
}

// The title's cycle scale as start-up applied it; every machine start resets the scale to the
// console's, so each session's machine takes it again.
struct TitleCycleScale {
    bool applied = false;
    int32_t gated = 0, batch = 0;
    uint32_t scale = 1;
    std::vector<GuestCycleScaleGatePredicate> gates;
};
TitleCycleScale s_title_cycle_scale;

// Sets up the cycle scale in the engine, then records what was really set. The gate list is
// emptied before the title's predicates are added, otherwise those of an earlier title would add
// up with these.
void apply_cycle_scale(const RuntimeConfig &r, const HostTitleSetters &s) {
    s.psx_guest_cycle_scale_set_gated(r.guest_cycle_scale_gated);
    const char *batch = std::getenv("PSX_GCS_BATCH");
    psx_guest_cycle_scale_set_batch(batch ? batch[0] == '1' : r.guest_cycle_scale_batch);
    s.psx_guest_cycle_scale_ram_gate_clear();
    s.psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const GuestCycleScaleGatePredicate &p : r.guest_cycle_scale_gate)
        s.psx_guest_cycle_scale_ram_gate_add(p.addr, p.size, p.mask, p.value);
    s.psx_guest_cycle_scale_set((uint32_t)r.guest_cycle_scale);
    // Replaces the title's scale only with a positive number. Text without leading digits converts
    // to 0 and is ignored; with a title scale of 2 and the variable set to 3, the setter runs
    // twice and 3 is the last value.
    if (const char *v = std::getenv("PSX_GUEST_CYCLE_SCALE"))
        if (std::atoi(v) > 0) s.psx_guest_cycle_scale_set((uint32_t)std::atoi(v));
    // Read back from the engine instead of taken from the title, so the remembered scale includes
    // the override above. The batch flag below is read back for the same reason.
    const unsigned scale = (unsigned)s.psx_guest_cycle_scale_config();
    s_title_cycle_scale = {true, r.guest_cycle_scale_gated ? 1 : 0, (int32_t)g_psx_gcs_batch, scale,
                           r.guest_cycle_scale_gate};
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, r.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     r.guest_cycle_scale_gated ? ", mod gate" : "", scale);
}

void apply_presentation(const RuntimeConfig &r, HostSettings &next) {
    next.present_thread = r.present_thread;
    next.video_vsync = r.vsync;
    next.frame_interpolation = r.frame_interpolation;
    next.frame_interpolation_fps = r.frame_interpolation_fps;
    next.fmv_skip_total_table = r.fmv_skip_total_table;
    next.fmv_skip_movie_id = r.fmv_skip_movie_id;
    // Zero stands for not given and keeps the value already in the settings.
    if (r.fmv_skip_end_total != 0) next.fmv_skip_end_total = r.fmv_skip_end_total;
    next.fmv_skip_no_xa = r.fmv_skip_no_xa;
    next.fmv_skip_no_xa_hold = (int)r.fmv_skip_no_xa_hold;
}

// Passes the title's widescreen data to the engine and puts a few fields into the settings copy.
// It is shared by full start-up and by host_apply_title_widescreen, so it must not depend on other
// helpers having run.
void apply_widescreen(const GameConfig &g, const HostTitleSetters &s, HostSettings &next) {
    next.ws_anchor_addr = g.ws_sprite_anchor_addr;
    next.ws_hud_sprt = g.ws_hud_sprt_squash;
    s.gpu_ws_set_auto_ui_squash(g.ws_auto_ui_squash);
    s.gpu_ws_set_auto_ui_in_place(g.ws_auto_ui_in_place);
    next.ws_auto_ui_proportional_cfg = g.ws_auto_ui_proportional;
    s.gpu_ws_set_auto_ui_proportional(g.ws_auto_ui_proportional);
    s.gpu_ws_set_full_2d(g.ws_full_2d);
    // The engine receives eight bare words, so their meaning lies in their position alone.
    // Reordering them would compile and silently swap addresses with counts.
    const uint32_t bg2d[8] = {g.ws_bg2d_layer_base,        g.ws_bg2d_ring_base,   g.ws_bg2d_map_size_addr,
                              g.ws_bg2d_layer_stride_addr, g.ws_bg2d_ring_cols,   g.ws_bg2d_layer_count,
                              g.ws_bg2d_layer_struct_stride, g.ws_bg2d_packet_cap};
    s.gpu_ws_bg2d_configure(bg2d);
    s.gpu_ws_set_gte_game_mode(g.ws_gte_game_mode);
    s.gpu_ws_set_precise_nclip(g.ws_precise_nclip);
    s.gpu_ws_set_gameplay_state_gate(g.ws_gameplay_state_addr, data_or_null(g.ws_gameplay_state_values),
                                     g.ws_gameplay_state_values.size());
    next.ws_native_wide = g.ws_native_wide;
    s.gpu_ws_set_nw_hud_corners(g.ws_nw_hud_corners);
    s.gpu_ws_set_nw_left_hud_packet_range(g.ws_nw_left_hud_packet_lo, g.ws_nw_left_hud_packet_hi);
    s.gpu_ws_set_nw_backdrop(g.ws_nw_backdrop);
    s.gpu_ws_set_nw_flat_backdrop(g.ws_nw_flat_backdrop);
    s.gpu_ws_set_nw_phase_backdrop(g.ws_nw_phase_backdrop);
    s.gpu_ws_set_nw_textured_edges(g.ws_nw_textured_edges, g.ws_nw_textured_edge_scale);
    // The sense is inverted: a title that asks for the full mirror turns the fast wide path off.
    s.gl_renderer_set_wide_fast(!g.ws_nw_full_mirror);

    // Lists of structures go to adapters in the default table, which split them into one array per
    // field. Plain address lists go through data_or_null instead.
    s.gpu_ws_set_signed_x_bound_sites(g.ws_signed_x_bound_sites.data(), g.ws_signed_x_bound_sites.size());
    s.gpu_ws_set_clear_reveal(g.ws_clear_reveal);
    s.gpu_ws_set_cull_guard_pixels(g.ws_cull_guard_pixels);
    s.gpu_ws_set_activation_guard_pixels(g.ws_cull_activation_guard_pixels);
    s.gpu_ws_set_explicit_cull_sites(data_or_null(g.ws_cull_bias_sites), g.ws_cull_bias_sites.size(),
                                     data_or_null(g.ws_cull_slti_sites), g.ws_cull_slti_sites.size(),
                                     data_or_null(g.ws_cull_range_sites), g.ws_cull_range_sites.size());
    const struct {
        void (*set)(const uint32_t *, size_t);
        const std::vector<uint32_t> &list;
    } lists[] = {{s.gpu_ws_set_slti_lower_cull_sites, g.ws_cull_slti_lower_sites},
                 {s.gpu_ws_set_bias_lower_cull_sites, g.ws_cull_bias_lower_sites},
                 {s.gpu_ws_set_negsub_cull_sites, g.ws_cull_negsub_sites},
                 {s.gpu_ws_set_vxrange_cull_sites, g.ws_cull_vxrange_sites},
                 {s.gpu_ws_set_depth_cull_sites, g.ws_cull_depth_sites},
                 {s.gpu_ws_set_plane_nx_sites, g.ws_cull_plane_nx_sites},
                 {s.gpu_ws_set_xclip_load_sites, g.ws_cull_xclip_load_sites}};
    // Each setter is called even when its list is empty, then with null and 0, so the engine is
    // told about the absence of sites too.
    for (const auto &l : lists) l.set(data_or_null(l.list), l.list.size());
    s.gpu_ws_set_branch_cull_sites(data_or_null(g.ws_cull_bltz_sites), g.ws_cull_bltz_sites.size(),
                                   data_or_null(g.ws_cull_bgez_sites), g.ws_cull_bgez_sites.size(),
                                   data_or_null(g.ws_cull_branch_keep_sites), g.ws_cull_branch_keep_sites.size());
    // The clip edge is the title's explicit width, else the first screen-width immediate, else
    // 320. A width of 0 with immediates starting at 368 gives 368.
    uint32_t edge = g.ws_cull_clip_edge_width;
    if (edge == 0) edge = g.ws_cull_screen_w_imms.empty() ? 320 : g.ws_cull_screen_w_imms.front();
    s.gpu_ws_set_clip_edge_x_load_sites(data_or_null(g.ws_cull_clip_edge_x_load_sites),
                                        g.ws_cull_clip_edge_x_load_sites.size(), edge);
    s.gpu_ws_set_cull_keep_sites(g.ws_cull_keep_sites.data(), g.ws_cull_keep_sites.size());
    s.gpu_ws_set_sxy_cull_sites(g.ws_cull_sxy_sites.data(), g.ws_cull_sxy_sites.size());
    s.gpu_ws_set_packed_x_sites(g.ws_cull_packed_x_sites.data(), g.ws_cull_packed_x_sites.size());
    s.gpu_ws_set_masked_reject_sites(g.ws_cull_masked_reject_sites.data(), g.ws_cull_masked_reject_sites.size());
    s.gpu_ws_set_cull_scale_sites(g.ws_cull_scale_sites.data(), g.ws_cull_scale_sites.size());
    s.gpu_ws_set_angle_sites(g.ws_cull_angle_sites.data(), g.ws_cull_angle_sites.size());
    s.psx_draw_distance_set_clamp_sites(g.draw_distance_clamps.data(), g.draw_distance_clamps.size());
    s.psx_mod_immediate_set_sites(g.mod_immediate_sites.data(), g.mod_immediate_sites.size());
    s.gpu_ws_set_aspect_cone(g.ws_cone_sites.data(), g.ws_cone_sites.size(), g.ws_cone_forward_addr,
                             g.ws_cone_hysteresis_pixels);
    s.gte_ws_configure_dome_sites(data_or_null(g.ws_dome_call_sites), g.ws_dome_call_sites.size());
    s.gpu_ws_set_auto_hooks(g.ws_cull_auto_screen_x, g.ws_cull_auto_backdrop);
    s.gpu_ws_set_cull_screen_x_sites(data_or_null(g.ws_cull_screen_x_sites), g.ws_cull_screen_x_sites.size());
    // Called when at least one of the two lists has entries; the empty one is passed as null and
    // 0. With both empty the engine's immediates are left alone.
    if (!g.ws_cull_screen_w_imms.empty() || !g.ws_cull_screen_h_imms.empty())
        s.gpu_ws_set_cull_imms(data_or_null(g.ws_cull_screen_w_imms), g.ws_cull_screen_w_imms.size(),
                               data_or_null(g.ws_cull_screen_h_imms), g.ws_cull_screen_h_imms.size());
    if (!g.ws_backdrop_x_sites.empty())
        s.psx_ws_set_backdrop_sites(g.ws_backdrop_x_sites.data(), g.ws_backdrop_x_sites.size());
}

void apply_look_and_controller(const GameConfig &g, const HostTitleSetters &s, HostStartupState *st,
                               HostSettings &next) {
    const RuntimeConfig &r = g.runtime;
    // Strength is stored as a rounded percentage: 0.125 becomes 12.5, plus 0.5 is 13. It is taken
    // from the title as written, before the range check on video_scanline_strength.
    next.title_look = HostTitleLook{r.crt_filter, r.scanlines, (int)(100.0 * r.scanline_strength + 0.5),
                                 r.antialiasing, r.texture_filtering, r.fmv_filter, r.spu_hq};
    next.audio_spu_hq = r.spu_hq;
    next.auto_skip_fmv = r.auto_skip_fmv;
    next.jogcon_ffb = r.experimental_jogcon_force_feedback;
    next.jogcon_ffb_invert = r.experimental_jogcon_force_feedback_invert;
    if (next.jogcon_ffb)
        std::printf("psxzorvek: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the "
                    "player setting overrides)\n");

    if (!r.direct_shortcut.empty()) {
        const int action = host_direct_shortcut_index(r.direct_shortcut.c_str());
        const int button = (int)SDL_GetGamepadButtonFromString(r.direct_shortcut_button.c_str());
        // SDL returns -1 for an unknown button name. The upper limit of 25 keeps the shift below
        // well inside 32 bits. If either name is bad, neither half of the shortcut is applied.
        if (action < 0 || button < 0 || button > 25) {
            std::fprintf(stderr, "psxzorvek: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                         r.direct_shortcut.c_str(), r.direct_shortcut_button.c_str());
        } else {
            next.title_direct_shortcut = action;
            next.title_direct_button = button;
            // Same order as kDirectShortcuts, since action indexes both. The stored code is 1000
            // plus one bit for the button: button 0 gives 1001 and button 4 gives 1016, which
            // host_valid_pad_hotkey accepts as codes above 1000.
            uint32_t *const hotkeys[] = {&next.hotkey_pad_rewind, &next.hotkey_pad_save_state_menu,
                                         &next.hotkey_pad_fast_forward, &next.hotkey_pad_fast_forward_toggle};
            *hotkeys[action] = 1000u + (1u << button);
        }
    }

    if (r.has_pad_modes) {
        // The title's mode is kept beside the active one, so a later change of pad_mode does not
        // lose it.
        st->pad_mode[0] = st->title_pad_mode[0] = r.p1_mode;
        st->pad_mode[1] = st->title_pad_mode[1] = r.p2_mode;
    }
    if (r.has_p1_device) st->pad_device[0] = r.p1_device;
    if (r.has_p2_device) st->pad_device[1] = r.p2_device;
    st->lock_mode = r.lock_mode;
    st->lock_device = r.lock_device;
    // One deadzone serves both pads and the settings; without one in the title, all three keep
    // their values.
    if (r.has_deadzone) st->pad_deadzone[0] = st->pad_deadzone[1] = next.controller_deadzone = r.deadzone;
    next.controller_anti_deadzone = r.anti_deadzone;
    // Only the number 2 selects the second port; every other value gives false.
    s.sio_set_multitap_port(r.multitap_port == 2);
    s.sio_set_multitap_analog(r.multitap_analog);
    next.lnch_multitap_analog = r.has_multitap_analog ? r.multitap_analog : 1;
    s.sio_set_legacy_cfg(r.legacy_pad_config);
}

// Picks the lowest address of the overlay region. The sources are tried in rising priority: the
// end of the game's text, the title's own floor, then the environment variable.
void apply_overlay_floor(const GameConfig &g, HostStartupState *st) {
    // Masking drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x10000 and compare
    // as physical addresses.
    const uint32_t load = g.load_address & 0x1FFFFFFFu;
    const uint32_t text_end = load + g.text_size;
    uint32_t floor = 0, lo = 0;
    if (text_end > 0x10000) floor = text_end;
    // Set only for images loaded above 0x10000. Load 0x80020000 with size 0x50000 gives a floor of
    // 0x70000 and lo 0x20000; load 0x80010000 gives lo 0. It is worked out before the overrides,
    // which change the floor alone.
    if (load > 0x10000 && load < floor) lo = load;
    // An override counts only if it reaches 0x10000 after masking; 0x8000 is ignored.
    if (g.runtime.has_overlay_region_floor && (g.runtime.overlay_region_floor & 0x1FFF0000u))
        floor = g.runtime.overlay_region_floor & 0x1FFFFFFFu;
    if (const char *v = std::getenv("PSX_OVERLAY_REGION_FLOOR"))
        if (*v) {
            // Base 0 accepts decimal and 0x-prefixed text. Text that is not a number yields 0,
            // fails the test below and leaves the floor unchanged.
            const uint32_t env = (uint32_t)std::strtoul(v, nullptr, 0) & 0x1FFFFFFFu;
            if (env & 0x1FFF0000u) floor = env;
        }
    st->overlay_region_floor = floor;
    st->text_image_lo = lo;
    std::printf("psxzorvek: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", floor, lo);
}

void keep_overlay_inputs(const GameConfig &g, HostStartupState *st) {
    const RuntimeConfig &r = g.runtime;
    st->overlay_cache = r.overlay_cache;
    // With the cache off, the remaining inputs are not filled in and the configuration hash is not
    // computed, so readers must check overlay_cache first.
    if (!r.overlay_cache) return;
    OverlayStartupInputs &in = st->overlay_inputs;
    in.project_root = g.project_root;
    in.game_id = g.id;
    in.config_path = g.config_path;
    in.native_block = r.overlay_native_block;
    in.config_hash = PSXZorvekV4::overlay_codegen_config_hash(g);
    in.backend = r.overlay_backend;
    in.has_autocompile_cmd = r.has_overlay_autocompile_cmd;
    in.autocompile_cmd = r.overlay_autocompile_cmd;
    in.has_autocompile_cmd_tcc = r.has_overlay_autocompile_cmd_tcc;
    in.autocompile_cmd_tcc = r.overlay_autocompile_cmd_tcc;
    in.capture_history = r.overlay_capture_history;
    in.capture_persist_dir = r.overlay_capture_persist_dir;
}

}  // namespace

// Runs the widescreen step alone, with the default setters. The whole copied record is written
// back, so a setting changed elsewhere between the read and the update would be overwritten.
void host_apply_title_widescreen(const GameConfig &game) {
    HostSettings next = host_settings();
    apply_widescreen(game, host_title_setters_default(), next);
    host_settings_update([&next](HostSettings &s) { s = next; });
}

int host_direct_shortcut_index(const char *name) {
    // The match is exact and case-sensitive, and name must not be null. The bound of 4 is the
    // length of kDirectShortcuts and has to grow with it.
    for (int i = 0; i < 4; i++)
        if (std::strcmp(name, kDirectShortcuts[i]) == 0) return i;
    return -1;
}

// Repeats the steps of apply_cycle_scale from the remembered values, calling the engine directly.
// It does nothing until a title has been applied. The gates are cleared first here too, so
// repeated calls do not pile them up.
void host_title_cycle_scale_reapply(void) {
    const TitleCycleScale &t = s_title_cycle_scale;
    if (!t.applied) return;
    psx_guest_cycle_scale_set_gated(t.gated);
    psx_guest_cycle_scale_set_batch(t.batch);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const GuestCycleScaleGatePredicate &p : t.gates)
        psx_guest_cycle_scale_ram_gate_add(p.addr, p.size, p.mask, p.value);
    psx_guest_cycle_scale_set(t.scale);
}

// Assembles up to four bytes in little-endian order: bytes 34 12 with a count of 2 give 0x1234.
// Without RAM, with a zero mask or with a zero count the result is 0.
uint32_t gcs_gate_read_ram(uint32_t addr, uint32_t count) {
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t size = g_psx_ram_mask + 1;
    if (!ram || g_psx_ram_mask == 0 || count == 0) return 0;
    uint32_t v = 0;
    // Each byte address is masked separately, so a read across the end of RAM wraps to its start.
    // With a mask of 0x1FFFFF, address 0x80010000 reads offset 0x10000.
    for (uint32_t k = 0; k < count && k < 4; k++) v |= (uint32_t)ram[(addr + k) & (size - 1)] << (8 * k);
    return v;
}

void host_apply_title_config(const GameConfig &g, const HostTitleSetters &s, HostStartupState *st) {
    const RuntimeConfig &r = g.runtime;
    // Starts from the settings in force, so the conditional assignments in the helpers can leave a
    // field alone and keep its current value.
    HostSettings next = host_settings();
    st->has_config = true;
    st->config_path = g.config_path;
    st->offer_vulkan = g.offer_vulkan || r.offer_vulkan;
    apply_identity(g, st, next);
    apply_disc_lists(g, st);
    apply_netplay_view(g, s, next);
    apply_roster(g, st);
    apply_runtime_block(g, s, st, next);
    apply_idle_skip(r, s, next);
    s.psx_precise_slice_init_from_env();
    st->vsync_query = psx_vsync_query_config(g);
    apply_video(r, next);
    next.fov_scale = s.psx_projection_scale_load_config(g.config_path);
    next.low_latency_input = r.low_latency_input;
    s.gl_renderer_set_texture_window_batching(r.texture_window_batching);
    next.render_thread = r.render_thread;
    next.offer_render_pipeline = r.offer_render_pipeline;
    next.launcher_quick_controls = r.quick_controls;
    next.frame_generation = r.frame_generation;
    next.frame_generation_method = r.frame_generation_method;
    apply_cycle_scale(r, s);
    apply_presentation(r, next);
    apply_widescreen(g, s, next);
    apply_look_and_controller(g, s, st, next);
    // Can only switch the setting off. An unset or empty variable, or one beginning with 0,
    // changes nothing.
    if (const char *v = std::getenv("PSX_GL_FORCE_CPU_PRESENT"))
        if (*v && *v != '0') next.gl_fbo_present = 0;
    st->entry_pc = g.entry_pc;
    st->fast_boot = r.fast_boot;
    st->bios_hle = r.bios_hle;
    st->bios_hle_keep_intro = r.bios_hle_keep_intro;
    s.mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
    bios_choice_set_openbios_allowed(r.openbios);
    st->exe_path = g.exe_path;
    st->load_address = g.load_address;
    st->text_size = g.text_size;
    s.psx_hle_scheduler_set_default(r.hle_scheduler);
    apply_overlay_floor(g, st);
    keep_overlay_inputs(g, st);
    // Ranges are checked and listeners called here, once, for everything collected above. A field
    // written to next after this call would be lost.
    host_settings_apply(next);
    std::printf("psxzorvek: loaded game config %s (%s, %s)\n", g.config_path.c_str(), g.name.c_str(), g.id.c_str());
}
