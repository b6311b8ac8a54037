#include "host_title_setters.h"

#include "game_options.h"
#include "gpu_services.h"
#include "projection_scale.h"
#include "psx_cycle_freeze.h"
#include "psx_dirty_dispatch.h"
#include "psx_hle_threads.h"
#include "psx_idle_skip.h"
#include "psx_mod_runtime.h"
#include "sio.h"
#include "text_xlate.h"
#include "ws_engine.h"

namespace {

HostTitleSetters make_default(void) {
    HostTitleSetters s{};
#define BIND(name) s.name = ::name;
    HOST_TITLE_INT_SETTERS(BIND)
    HOST_TITLE_SITE_SETTERS(BIND)
    BIND(gpu_ws_set_local_viewport_state_gate)
    BIND(gpu_ws_set_gameplay_state_gate)
    BIND(psx_mod_netplay_profile_wants_negotiation)
    BIND(text_xlate_init)
    BIND(psx_idle_skip_set_host_writer)
    BIND(psx_idle_skip_set_store_tracker)
    BIND(psx_idle_skip_set_store_counter_sites)
    BIND(psx_build_idle_wait_configure)
    BIND(psx_projection_scale_load_config)
    BIND(psx_guest_cycle_scale_ram_gate_clear)
    BIND(psx_guest_cycle_scale_set_ram_reader)
    BIND(psx_guest_cycle_scale_ram_gate_add)
    BIND(psx_guest_cycle_scale_set)
    BIND(psx_guest_cycle_scale_config)
    BIND(gpu_ws_bg2d_configure)
    BIND(gpu_ws_set_nw_left_hud_packet_range)
    BIND(gpu_ws_set_nw_textured_edges)
    BIND(gpu_ws_set_signed_x_bound_sites)
    BIND(gpu_ws_set_explicit_cull_sites)
    BIND(gpu_ws_set_branch_cull_sites)
    BIND(gpu_ws_set_clip_edge_x_load_sites)
    BIND(gpu_ws_set_cull_keep_sites)
    BIND(gpu_ws_set_sxy_cull_sites)
    BIND(gpu_ws_set_packed_x_sites)
    BIND(gpu_ws_set_masked_reject_sites)
    BIND(gpu_ws_set_cull_scale_sites)
    BIND(gpu_ws_set_angle_sites)
    BIND(psx_draw_distance_set_clamp_sites)
    BIND(psx_mod_immediate_set_sites)
    BIND(gpu_ws_set_aspect_cone)
    BIND(gpu_ws_set_auto_hooks)
    BIND(gpu_ws_set_cull_imms)
    BIND(psx_jogcon_ffb_set_player_enabled)
    BIND(game_options_configure)
#undef BIND
    s.psx_precise_slice_init_from_env = [] { psx_precise_slice_init_from_env(); };
    return s;
}

}  // namespace

const HostTitleSetters &host_title_setters_default(void) {
    static const HostTitleSetters s = make_default();
    return s;
}
