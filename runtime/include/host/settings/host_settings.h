// The host's settings: one record with one owner. Start-up fills it from the command line,
// "game.toml", "settings.toml", "input.ini" and the environment; the session start, the menus,
// hotkeys and mods change it while the program runs. Readers take it by const reference
// (host_settings()) or keep a copy for a frame; every change goes through host_settings_apply,
// which refuses or corrects values out of range as the loaders always have, reports which
// settings changed and whether each applies live or at the next session start, and then tells
// the listeners, in the order they registered. Main thread: another thread takes a copy that
// the main thread hands it.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

// The title's look, as "game.toml" gives it before the plug-ins' requests are merged over it.
struct HostTitleLook {
    int screen_model;
    int scanlines;
    int scanline_percent;
    int antialiasing;
    int texture_filter;
    int fmv_filter;
    int spu_hq;
    bool operator==(const HostTitleLook &) const = default;
};

struct HostSettings {
    // The command line as the process received it, and what start-up settles from it.
    int main_argc = 0;
    char **main_argv = nullptr;
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    const char *active_config_path = nullptr;  // the title configuration in use, or null

    // Video.
    int video_renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    int video_vsync = 1;
    int video_aspect_num = 4, video_aspect_den = 3;
    double fov_scale = 1.0;  // above 0, at most 8
    int video_scale = 1, title_scale = 1;
    int video_ss_milli = 1000, title_ss_milli = 1000;  // 1000..4000
    int video_internal_res = 0;
    int title_resolution[2] = {0, 0};  // internal resolution, dynamic-resolution switch
    int video_dynres = 0, video_dynres_min = 720;
    int video_ref_lines = 240, video_match_max_lines = 0, video_ss_disable_at_lines = 0;
    int video_depth24_trailing_margin = 8;
    int video_win_w = 0;
    int video_aa = 1, video_post_aa = 0;
    float video_bloom = 0;
    std::string video_post_shader;
    int video_texfilter = 0, video_fmv_filter = 0;
    int video_geometry_correction = 0, video_perspective_texturing = 0, video_pgxp_cpu_mode = 0;
    double video_pgxp_tolerance = 0.5;
    int video_pgxp_tolerance_set = 0;
    int video_pgxp_position_fallback = 1, video_pgxp_position_fallback_set = 0;
    int video_pgxp_preserve_projection = 0, video_pgxp_mod_only = 0, video_pgxp_depth_buffer = 0;
    int video_fmv_chroma = 0, video_texture_lod = 0, video_aniso = 1;
    double video_pgxp_depth_threshold = 4096.0;
    int video_accurate_blending = 1;
    double video_scanline_strength = 0.5;  // 0..1
    int video_dithering = 1, video_pgxp_color_correction = 0, video_pgxp_seam = 0;
    int video_screen = 0, video_scanlines = 0;
    // The environment's video overrides.
    int video_internal_res_env = 0;  // 0 none
    int video_dynres_env = -1;       // negative unset, 0 off, positive on
    int video_dynres_min_env = 0;    // 0 none
    int session_aa_mode = 0;         // post anti-aliasing: 0 off, 1 FXAA, 2 high-quality FXAA
    int low_latency_input = 1, render_thread = 0, offer_render_pipeline = 1, launcher_quick_controls = 0;
    int frame_generation = 0, frame_generation_method = 0;
    int present_thread = 0, frame_interpolation = 0, frame_interpolation_fps = 0;
    // The player's thread and frame-generation choices before the environment changed them.
    int render_thread_pref = 0, present_thread_pref = 0, frame_generation_pref = 0;
    int present_thread_slots = 3;  // at least 1
    int render_thread_frames = 2;  // at least 1
    uint32_t fmv_skip_total_table = 0, fmv_skip_movie_id = 0;
    int fmv_skip_end_total = 3, fmv_skip_no_xa = 0, fmv_skip_no_xa_hold = 4;
    int fullscreen = 0, smooth_60fps = 0;
    int gl_fbo_present = 1;

    // Look and sound.
    HostTitleLook title_look = {0, 0, 50, 1, 0, 0, 0};
    int audio_spu_hq = 0, auto_skip_fmv = 0;
    int jogcon_ffb = 0;  // the title's default; the player's own choice: jogcon_ffb.h
    uint8_t jogcon_ffb_invert = 0;
    int turbo_loads_enabled = 0;

    // Widescreen values the host keeps.
    uint32_t ws_anchor_addr = 0;
    int ws_hud_sprt = 0, ws_native_wide = 1, ws_auto_ui_proportional_cfg = 0;

    // Netplay values of the title.
    int netplay_local_viewport = 0, netplay_local_viewport_aspect = 0, netplay_local_viewport_projection = 0;
    int netplay_content_negotiation = 0;

    // Timing and idle skip.
    int turbo_audio_sink_config_enabled = 0, turbo_audio_sink_enabled = 0;
    int idle_skip_enabled = 0;

    // Pad hotkeys (pad hotkey codes, see host_valid_pad_hotkey) and the title's direct shortcut.
    uint32_t hotkey_pad_rewind = 1272, hotkey_pad_save_state_menu = 2040, hotkey_pad_fast_forward = 1528,
             hotkey_pad_fast_forward_toggle = 0;
    int title_direct_shortcut = -1, title_direct_button = -1;
    double fast_forward_preference = 4.0;  // above 0
    int fast_forward_toggle_mode = 0;

    // Controllers.
    int controller_deadzone = 3277;     // raw stick units, 0..32767
    int controller_anti_deadzone = 0;   // 0..32767
    int offline_pad_count = 2;
    int lnch_multitap_analog = 1, force_digital_pads = 0;

    // Where the launcher bridge and the in-game menu write "settings.toml", and the lobby.
    std::string lnch_settings_path, overlay_settings_path, lnch_lobby_url;
};

// Every member above with when a change takes effect: live (the running session reads it again,
// or a listener applies it) or restart (read when a session or the program starts). A member
// added above is added here too.
#define HOST_SETTINGS_LIST(X)                  \
    X(main_argc, restart)                      \
    X(main_argv, restart)                      \
    X(headless, restart)                       \
    X(headless_opengl, restart)                \
    X(hidden_window, restart)                  \
    X(active_config_path, restart)             \
    X(video_renderer, restart)                 \
    X(video_vsync, live)                       \
    X(video_aspect_num, live)                  \
    X(video_aspect_den, live)                  \
    X(fov_scale, live)                         \
    X(video_scale, restart)                    \
    X(title_scale, restart)                    \
    X(video_ss_milli, live)                    \
    X(title_ss_milli, restart)                 \
    X(video_internal_res, live)                \
    X(title_resolution, restart)               \
    X(video_dynres, live)                      \
    X(video_dynres_min, restart)               \
    X(video_ref_lines, restart)                \
    X(video_match_max_lines, restart)          \
    X(video_ss_disable_at_lines, restart)      \
    X(video_depth24_trailing_margin, live)     \
    X(video_win_w, restart)                    \
    X(video_aa, live)                          \
    X(video_post_aa, restart)                  \
    X(video_bloom, restart)                    \
    X(video_post_shader, restart)              \
    X(video_texfilter, live)                   \
    X(video_fmv_filter, live)                  \
    X(video_geometry_correction, restart)      \
    X(video_perspective_texturing, restart)    \
    X(video_pgxp_cpu_mode, restart)            \
    X(video_pgxp_tolerance, restart)           \
    X(video_pgxp_tolerance_set, restart)       \
    X(video_pgxp_position_fallback, restart)   \
    X(video_pgxp_position_fallback_set, restart) \
    X(video_pgxp_preserve_projection, restart) \
    X(video_pgxp_mod_only, restart)            \
    X(video_pgxp_depth_buffer, restart)        \
    X(video_fmv_chroma, restart)               \
    X(video_texture_lod, restart)              \
    X(video_aniso, restart)                    \
    X(video_pgxp_depth_threshold, restart)     \
    X(video_accurate_blending, restart)        \
    X(video_scanline_strength, live)           \
    X(video_dithering, restart)                \
    X(video_pgxp_color_correction, restart)    \
    X(video_pgxp_seam, restart)                \
    X(video_screen, live)                      \
    X(video_scanlines, live)                   \
    X(video_internal_res_env, restart)         \
    X(video_dynres_env, restart)               \
    X(video_dynres_min_env, restart)           \
    X(session_aa_mode, restart)                \
    X(low_latency_input, live)                 \
    X(render_thread, restart)                  \
    X(offer_render_pipeline, restart)          \
    X(launcher_quick_controls, restart)        \
    X(frame_generation, live)                  \
    X(frame_generation_method, restart)        \
    X(present_thread, restart)                 \
    X(frame_interpolation, restart)            \
    X(frame_interpolation_fps, restart)        \
    X(render_thread_pref, restart)             \
    X(present_thread_pref, restart)            \
    X(frame_generation_pref, restart)          \
    X(present_thread_slots, restart)           \
    X(render_thread_frames, restart)           \
    X(fmv_skip_total_table, live)              \
    X(fmv_skip_movie_id, live)                 \
    X(fmv_skip_end_total, live)                \
    X(fmv_skip_no_xa, live)                    \
    X(fmv_skip_no_xa_hold, live)               \
    X(fullscreen, live)                        \
    X(smooth_60fps, live)                      \
    X(gl_fbo_present, restart)                 \
    X(title_look, restart)                     \
    X(audio_spu_hq, restart)                   \
    X(auto_skip_fmv, live)                     \
    X(jogcon_ffb, restart)                     \
    X(jogcon_ffb_invert, live)                 \
    X(turbo_loads_enabled, live)               \
    X(ws_anchor_addr, restart)                 \
    X(ws_hud_sprt, restart)                    \
    X(ws_native_wide, live)                    \
    X(ws_auto_ui_proportional_cfg, restart)    \
    X(netplay_local_viewport, live)            \
    X(netplay_local_viewport_aspect, restart)  \
    X(netplay_local_viewport_projection, live) \
    X(netplay_content_negotiation, restart)    \
    X(turbo_audio_sink_config_enabled, restart) \
    X(turbo_audio_sink_enabled, live)          \
    X(idle_skip_enabled, restart)              \
    X(hotkey_pad_rewind, live)                 \
    X(hotkey_pad_save_state_menu, live)        \
    X(hotkey_pad_fast_forward, live)           \
    X(hotkey_pad_fast_forward_toggle, live)    \
    X(title_direct_shortcut, restart)          \
    X(title_direct_button, restart)            \
    X(fast_forward_preference, live)           \
    X(fast_forward_toggle_mode, live)          \
    X(controller_deadzone, live)               \
    X(controller_anti_deadzone, live)          \
    X(offline_pad_count, live)                 \
    X(lnch_multitap_analog, restart)           \
    X(force_digital_pads, restart)             \
    X(lnch_settings_path, restart)             \
    X(overlay_settings_path, restart)          \
    X(lnch_lobby_url, restart)

enum class HostSetting : uint8_t {
#define HOST_SETTING_ID(name, when) name,
    HOST_SETTINGS_LIST(HOST_SETTING_ID)
#undef HOST_SETTING_ID
        count
};
constexpr size_t kHostSettingCount = (size_t)HostSetting::count;

// What one apply did. changed: the settings whose value differs from before; restart: of those,
// the ones that take effect when the next session starts (the rest apply live); refused: values
// asked for that were out of range, so the old value was kept, or the default where the loaders
// always put it (the refused setting may still be in changed).
struct HostSettingsChange {
    std::bitset<kHostSettingCount> changed, restart, refused;
    bool any(void) const { return changed.any(); }
    bool has(HostSetting s) const { return changed[(size_t)s]; }
    bool needs_restart(HostSetting s) const { return restart[(size_t)s]; }
    bool was_refused(HostSetting s) const { return refused[(size_t)s]; }
};

const HostSettings &host_settings(void);
// Takes next as the settings, after the range rules; when anything changed, every listener hears
// of it before this returns.
HostSettingsChange host_settings_apply(const HostSettings &next);
// host_settings_apply of the current settings as edit(HostSettings &) leaves them.
template <class Edit>
HostSettingsChange host_settings_update(Edit &&edit) {
    HostSettings next = host_settings();
    edit(next);
    return host_settings_apply(next);
}

// Listeners hear of every apply that changed something, in the order they registered, with the
// change and the settings now in force; a listener neither registers nor removes listeners.
// 0 registered; 1 the list is full, 2 a null function, 3 the function with this user is
// registered already.
typedef void (*HostSettingsListener)(const HostSettingsChange &change, const HostSettings &now, void *user);
int host_settings_listen(HostSettingsListener fn, void *user);
// Removes the function registered with this user; no effect when none is.
void host_settings_unlisten(HostSettingsListener fn, void *user);

// A pad hotkey code kept as it is (0, 1..26, 100..111, above 1000), else the fallback.
uint32_t host_valid_pad_hotkey(uint32_t code, uint32_t fallback);
// A field-of-view scale the settings take: finite, above 0, at most 8.
bool host_fov_scale_valid(double scale);

// Tests only: every setting back to its initial value (no listener hears of it).
void host_settings_reset_for_test(void);
