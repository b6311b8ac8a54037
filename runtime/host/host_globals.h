// Host settings and shared state set at start-up from the command line, the title
// configuration, the user settings and the environment, and read by the session. Plain
// numbers start at their documented values before main runs; main thread.
#pragma once
#include <cstdint>
#include <string>

// The command line as the process received it.
extern int g_main_argc;
extern char **g_main_argv;
extern bool g_headless_opengl;
// The title configuration in use, or null.
extern const char *g_active_config_path;

// Video settings.
extern int g_video_renderer;  // 0 software, 1 OpenGL, 2 Vulkan
extern int g_video_vsync;
extern int g_video_aspect_num, g_video_aspect_den;
extern double g_fov_scale;
extern int g_video_scale, g_title_scale;
extern int g_video_ss_milli, g_title_ss_milli;
extern int g_video_internal_res;
extern int g_title_resolution[2];  // internal resolution, dynamic-resolution switch
extern int g_video_dynres, g_video_dynres_min;
extern int g_video_ref_lines, g_video_match_max_lines, g_video_ss_disable_at_lines;
extern int g_video_depth24_trailing_margin;
extern int g_video_win_w;
extern int g_video_aa, g_video_post_aa;
extern float g_video_bloom;
extern std::string g_video_post_shader;
extern int g_video_texfilter, g_video_fmv_filter;
extern int g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode;
extern double g_video_pgxp_tolerance;
extern int g_video_pgxp_tolerance_set;
extern int g_video_pgxp_position_fallback, g_video_pgxp_position_fallback_set;
extern int g_video_pgxp_preserve_projection, g_video_pgxp_mod_only, g_video_pgxp_depth_buffer;
extern int g_video_fmv_chroma, g_video_texture_lod, g_video_aniso;
extern double g_video_pgxp_depth_threshold;
extern int g_video_accurate_blending;
extern double g_video_scanline_strength;
extern int g_video_dithering, g_video_pgxp_color_correction, g_video_pgxp_seam;
extern int g_video_screen, g_video_scanlines;
extern int g_low_latency_input, g_render_thread, g_offer_render_pipeline, g_launcher_quick_controls;
extern int g_frame_generation, g_frame_generation_method;
extern int g_present_thread, g_frame_interpolation, g_frame_interpolation_fps;
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id;
extern int g_fmv_skip_end_total, g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
extern int g_fullscreen, g_smooth_60fps;

struct HostTitleLook {
    int screen_model;
    int scanlines;
    int scanline_percent;
    int antialiasing;
    int texture_filter;
    int fmv_filter;
    int spu_hq;
};
extern HostTitleLook g_title_look;
extern int g_audio_spu_hq, g_auto_skip_fmv, g_jogcon_ffb;   // g_jogcon_ffb_invert: jogcon_ffb.h
extern int g_turbo_loads_enabled;

// Widescreen values the host keeps.
extern uint32_t g_ws_anchor_addr;
extern int g_ws_hud_sprt, g_ws_native_wide, g_ws_auto_ui_proportional_cfg;

// Netplay values of the title.
extern int g_netplay_local_viewport, g_netplay_local_viewport_aspect, g_netplay_local_viewport_projection;
extern int g_netplay_content_negotiation;

// Timing and idle skip.
extern int g_turbo_audio_sink_config_enabled, g_turbo_audio_sink_enabled;
extern int g_idle_skip_enabled;

// Pad hotkeys (pad hotkey codes) and the title's direct shortcut.
extern uint32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern int g_title_direct_shortcut, g_title_direct_button;
extern double g_fast_forward_preference;
extern int g_fast_forward_toggle_mode;

// Controllers.
// controller_deadzone, controller_anti_deadzone: host_input_config.h
extern int g_lnch_multitap_analog, g_force_digital_pads;
extern int g_gl_fbo_present;

// Where the launcher bridge and the in-game menu write "settings.toml".
extern std::string g_lnch_settings_path, g_overlay_settings_path, g_lnch_lobby_url;

// Tests only: every value above back to its initial value.
void host_globals_reset_for_test(void);
