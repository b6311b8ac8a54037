// The setters the title configuration is handed to, one table so that tests can put a
// recording fake in place of the owners. The lists name every setter by shape; the owners
// declare them in their own headers (widescreen engine, OpenGL renderer, text translation, mod
// runtime, idle skip, guest cycle scale, SIO).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "game_config.h"

// Setters taking one switch or number.
#define HOST_TITLE_INT_SETTERS(X)                                                                        \
    X(gpu_ws_set_local_viewport_native_wide) X(mod_runtime_set_netplay_content_negotiation)              \
    X(gl_renderer_set_texture_window_batching) X(psx_guest_cycle_scale_set_gated)                        \
    X(gpu_ws_set_auto_ui_squash) X(gpu_ws_set_auto_ui_in_place)            \
    X(gpu_ws_set_auto_ui_proportional) X(gpu_ws_set_full_2d) X(gpu_ws_set_gte_game_mode)                 \
    X(gpu_ws_set_precise_nclip) X(gpu_ws_set_nw_hud_corners) X(gpu_ws_set_nw_backdrop)                   \
    X(gpu_ws_set_nw_flat_backdrop) X(gpu_ws_set_nw_phase_backdrop) X(gl_renderer_set_wide_fast)          \
    X(gpu_ws_set_clear_reveal) X(gpu_ws_set_cull_guard_pixels) X(gpu_ws_set_activation_guard_pixels)     \
    X(sio_set_multitap_port) X(sio_set_multitap_analog) X(sio_set_legacy_cfg)                            \
    X(mod_runtime_set_hide_hidden_features) X(psx_hle_scheduler_set_default)

// Setters taking one list of guest addresses (or immediates).
#define HOST_TITLE_SITE_SETTERS(X)                                                                          \
    X(gpu_ws_set_local_viewport_width_sites)                                                                \
    X(gpu_ws_set_slti_lower_cull_sites) X(gpu_ws_set_bias_lower_cull_sites) X(gpu_ws_set_negsub_cull_sites) \
    X(gpu_ws_set_vxrange_cull_sites) X(gpu_ws_set_depth_cull_sites) X(gpu_ws_set_plane_nx_sites)            \
    X(gpu_ws_set_xclip_load_sites) X(gte_ws_configure_dome_sites) X(gpu_ws_set_cull_screen_x_sites)         \
    X(psx_ws_set_backdrop_sites)

struct HostTitleSetters {
#define HOST_TITLE_INT_FIELD(name) void (*name)(int value);
#define HOST_TITLE_SITE_FIELD(name) void (*name)(const uint32_t *sites, size_t count);
    HOST_TITLE_INT_SETTERS(HOST_TITLE_INT_FIELD)
    HOST_TITLE_SITE_SETTERS(HOST_TITLE_SITE_FIELD)
#undef HOST_TITLE_INT_FIELD
#undef HOST_TITLE_SITE_FIELD
    void (*gpu_ws_set_local_viewport_state_gate)(uint32_t addr, const uint32_t *values, size_t count);
    void (*gpu_ws_set_gameplay_state_gate)(uint32_t addr, const uint32_t *values, size_t count);
    int (*psx_mod_netplay_profile_wants_negotiation)(void);
    void (*text_xlate_init)(const char *config_folder, const char *default_language);
    void (*psx_idle_skip_set_host_writer)(void (*writer)(uint32_t addr, uint32_t value));
    void (*psx_idle_skip_set_store_tracker)(int *tracking, const uint32_t *last_addr, const uint32_t *last_value);
    void (*psx_idle_skip_set_store_counter_sites)(const uint32_t *pcs, int32_t count);
    int (*psx_build_idle_wait_configure)(void);
    void (*psx_precise_slice_init_from_env)(void);
    double (*psx_projection_scale_load_config)(const std::filesystem::path &game_toml);
    void (*psx_guest_cycle_scale_ram_gate_clear)(void);
    void (*psx_guest_cycle_scale_set_ram_reader)(uint32_t (*reader)(uint32_t addr, uint32_t count));
    int (*psx_guest_cycle_scale_ram_gate_add)(uint32_t addr, uint32_t width, uint32_t mask, uint32_t value);
    void (*psx_guest_cycle_scale_set)(uint32_t divisor);
    int (*psx_guest_cycle_scale_config)(void);
    void (*gpu_ws_bg2d_configure)(const uint32_t values[8]);
    void (*gpu_ws_set_nw_left_hud_packet_range)(uint32_t lo, uint32_t hi);
    void (*gpu_ws_set_nw_textured_edges)(int on, int scale);
    void (*gpu_ws_set_signed_x_bound_sites)(const PSXZorvekV4::WidescreenSignedBoundSite *sites, size_t count);
    void (*gpu_ws_set_explicit_cull_sites)(const uint32_t *bias, size_t nbias, const uint32_t *slti, size_t nslti,
                                           const uint32_t *range, size_t nrange);
    void (*gpu_ws_set_branch_cull_sites)(const uint32_t *bltz, size_t nbltz, const uint32_t *bgez, size_t nbgez,
                                         const uint32_t *keep, size_t nkeep);
    void (*gpu_ws_set_clip_edge_x_load_sites)(const uint32_t *sites, size_t count, uint32_t width);
    void (*gpu_ws_set_cull_keep_sites)(const PSXZorvekV4::WidescreenCullKeepSite *sites, size_t count);
    void (*gpu_ws_set_sxy_cull_sites)(const PSXZorvekV4::WidescreenSxyCullSite *sites, size_t count);
    void (*gpu_ws_set_packed_x_sites)(const PSXZorvekV4::WidescreenPackedXSite *sites, size_t count);
    void (*gpu_ws_set_masked_reject_sites)(const PSXZorvekV4::WidescreenMaskedRejectSite *sites, size_t count);
    void (*gpu_ws_set_cull_scale_sites)(const PSXZorvekV4::WidescreenCullScaleSite *sites, size_t count);
    void (*gpu_ws_set_angle_sites)(const PSXZorvekV4::WidescreenAngleSite *sites, size_t count);
    int (*psx_draw_distance_set_clamp_sites)(const DrawDistanceClampSite *sites, size_t count);
    int (*psx_mod_immediate_set_sites)(const PSXZorvekV4::ModImmediateSite *sites, size_t count);
    void (*gpu_ws_set_aspect_cone)(const PSXZorvekV4::WidescreenAspectConeSite *sites, size_t count,
                                   uint32_t forward_addr, int hysteresis_pixels);
    void (*gpu_ws_set_auto_hooks)(int screen_x, int backdrop);
    void (*gpu_ws_set_cull_imms)(const uint32_t *w, size_t nw, const uint32_t *h, size_t nh);
    void (*psx_jogcon_ffb_set_player_enabled)(int on);
    void (*game_options_configure)(const char *values_file, const uint32_t *addresses, const uint8_t *sizes,
                                   const char *const *names, const int32_t *minimums, const int32_t *maximums,
                                   int count);
};

// The owners' setters; the table start-up uses unless a test installs another.
const HostTitleSetters &host_title_setters_default(void);
