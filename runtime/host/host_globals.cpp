#include "host_globals.h"

#include "host_input_config.h"
#include "jogcon_ffb.h"
#include "player_devices.h"
#include "psx_idle_skip.h"

// Every value is set by host_globals_assign, before main and again for tests.
int g_main_argc;
char **g_main_argv;
bool g_headless_opengl;
int g_video_renderer;
int g_title_resolution[2];
uint32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward, g_hotkey_pad_fast_forward_toggle;
const char *g_active_config_path;
int g_video_vsync;
int g_video_aspect_num;
int g_video_aspect_den;
double g_fov_scale;
int g_video_scale;
int g_title_scale;
int g_video_ss_milli;
int g_title_ss_milli;
int g_video_internal_res;
int g_video_dynres;
int g_video_dynres_min;
int g_video_ref_lines;
int g_video_match_max_lines;
int g_video_ss_disable_at_lines;
int g_video_depth24_trailing_margin;
int g_video_win_w;
int g_video_aa;
int g_video_post_aa;
float g_video_bloom;
std::string g_video_post_shader;
int g_video_texfilter;
int g_video_fmv_filter;
int g_video_geometry_correction;
int g_video_perspective_texturing;
int g_video_pgxp_cpu_mode;
double g_video_pgxp_tolerance;
int g_video_pgxp_tolerance_set;
int g_video_pgxp_position_fallback;
int g_video_pgxp_position_fallback_set;
int g_video_pgxp_preserve_projection;
int g_video_pgxp_mod_only;
int g_video_pgxp_depth_buffer;
int g_video_fmv_chroma;
int g_video_texture_lod;
int g_video_aniso;
double g_video_pgxp_depth_threshold;
int g_video_accurate_blending;
double g_video_scanline_strength;
int g_video_dithering;
int g_video_pgxp_color_correction;
int g_video_pgxp_seam;
int g_video_screen;
int g_video_scanlines;
int g_low_latency_input;
int g_render_thread;
int g_offer_render_pipeline;
int g_launcher_quick_controls;
int g_frame_generation;
int g_frame_generation_method;
int g_present_thread;
int g_frame_interpolation;
int g_frame_interpolation_fps;
uint32_t g_fmv_skip_total_table;
uint32_t g_fmv_skip_movie_id;
int g_fmv_skip_end_total;
int g_fmv_skip_no_xa;
int g_fmv_skip_no_xa_hold;
int g_fullscreen;
int g_smooth_60fps;
HostTitleLook g_title_look;
int g_audio_spu_hq;
int g_auto_skip_fmv;
int g_jogcon_ffb;
int g_turbo_loads_enabled;
uint32_t g_ws_anchor_addr;
int g_ws_hud_sprt;
int g_ws_native_wide;
int g_ws_auto_ui_proportional_cfg;
int g_netplay_local_viewport;
int g_netplay_local_viewport_aspect;
int g_netplay_local_viewport_projection;
int g_netplay_content_negotiation;
int g_turbo_audio_sink_config_enabled;
int g_turbo_audio_sink_enabled;
int g_idle_skip_enabled;

int g_title_direct_shortcut;
int g_title_direct_button;
double g_fast_forward_preference;
int g_fast_forward_toggle_mode;
int g_lnch_multitap_analog;
int g_force_digital_pads;
int g_gl_fbo_present;
std::string g_lnch_settings_path;
std::string g_overlay_settings_path;
std::string g_lnch_lobby_url;

namespace {

void host_globals_assign(void) {
    g_video_renderer = 1;
    g_title_resolution[0] = g_title_resolution[1] = 0;
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_hotkey_pad_fast_forward = 1528;
    g_hotkey_pad_fast_forward_toggle = 0;
    g_headless_opengl = false;
    g_active_config_path = nullptr;
    g_video_vsync = 1;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_fov_scale = 1.0;
    g_video_scale = 1;
    g_title_scale = 1;
    g_video_ss_milli = 1000;
    g_title_ss_milli = 1000;
    g_video_internal_res = 0;
    g_video_dynres = 0;
    g_video_dynres_min = 720;
    g_video_ref_lines = 240;
    g_video_match_max_lines = 0;
    g_video_ss_disable_at_lines = 0;
    g_video_depth24_trailing_margin = 8;
    g_video_win_w = 0;
    g_video_aa = 1;
    g_video_post_aa = 0;
    g_video_bloom = 0;
    g_video_post_shader.clear();
    g_video_texfilter = 0;
    g_video_fmv_filter = 0;
    g_video_geometry_correction = 0;
    g_video_perspective_texturing = 0;
    g_video_pgxp_cpu_mode = 0;
    g_video_pgxp_tolerance = 0.5;
    g_video_pgxp_tolerance_set = 0;
    g_video_pgxp_position_fallback = 1;
    g_video_pgxp_position_fallback_set = 0;
    g_video_pgxp_preserve_projection = 0;
    g_video_pgxp_mod_only = 0;
    g_video_pgxp_depth_buffer = 0;
    g_video_fmv_chroma = 0;
    g_video_texture_lod = 0;
    g_video_aniso = 1;
    g_video_pgxp_depth_threshold = 4096.0;
    g_video_accurate_blending = 1;
    g_video_scanline_strength = 0.5;
    g_video_dithering = 1;
    g_video_pgxp_color_correction = 0;
    g_video_pgxp_seam = 0;
    g_video_screen = 0;
    g_video_scanlines = 0;
    g_low_latency_input = 1;
    g_render_thread = 0;
    g_offer_render_pipeline = 1;
    g_launcher_quick_controls = 0;
    g_frame_generation = 0;
    g_frame_generation_method = 0;
    g_present_thread = 0;
    g_frame_interpolation = 0;
    g_frame_interpolation_fps = 0;
    g_fmv_skip_total_table = 0;
    g_fmv_skip_movie_id = 0;
    g_fmv_skip_end_total = 3;
    g_fmv_skip_no_xa = 0;
    g_fmv_skip_no_xa_hold = 4;
    g_fullscreen = 0;
    g_smooth_60fps = 0;
    g_title_look = HostTitleLook{0, 0, 50, 1, 0, 0, 0};
    g_audio_spu_hq = 0;
    g_auto_skip_fmv = 0;
    g_jogcon_ffb = 0;
    g_jogcon_ffb_invert = 0;
    g_turbo_loads_enabled = 0;
    g_ws_anchor_addr = 0;
    g_ws_hud_sprt = 0;
    g_ws_native_wide = 1;
    g_ws_auto_ui_proportional_cfg = 0;
    g_netplay_local_viewport = 0;
    g_netplay_local_viewport_aspect = 0;
    g_netplay_local_viewport_projection = 0;
    g_netplay_content_negotiation = 0;
    g_turbo_audio_sink_config_enabled = 0;
    g_turbo_audio_sink_enabled = 0;
    g_idle_skip_enabled = 0;
    g_idle_skip.ext = 0;
    g_title_direct_shortcut = -1;
    g_title_direct_button = -1;
    g_fast_forward_preference = 4.0;
    g_fast_forward_toggle_mode = 0;
    g_offline_pad_count = 2;
    controller_deadzone = 3277;
    controller_anti_deadzone = 0;
    g_lnch_multitap_analog = 1;
    g_force_digital_pads = 0;
    g_gl_fbo_present = 1;
    g_lnch_settings_path.clear();
    g_overlay_settings_path.clear();
    g_lnch_lobby_url.clear();
}

struct HostGlobalsInit {
    HostGlobalsInit() { host_globals_assign(); }
} s_host_globals_init;

}  // namespace

void host_globals_reset_for_test(void) { host_globals_assign(); }
