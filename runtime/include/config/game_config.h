// game.toml: the title's identity, executable facts, discs, netplay requirements,
// translation tables and runtime block, read once at start-up into one GameConfig.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime_config.h"

namespace PSXZorvekV4 {

// One [[recompiler.patch]] entry.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
    bool operator==(const RecompilerPatch &) const = default;
};

// One [[widescreen.signed_x_bound]] entry: a LUI, ADDIU or ORI loading a signed screen edge.
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    bool operator==(const WidescreenSignedBoundSite &) const = default;
};

// [[widescreen.cull.masked_reject]]: a BNE reg,$zero or BLTZ reg and the mask it rejects on.
struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
    bool operator==(const WidescreenMaskedRejectSite &) const = default;
};

// [[widescreen.cull.packed_x]]: an SLTU rd,rs,rt on packed screen X.
struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    bool operator==(const WidescreenPackedXSite &) const = default;
};

// [[widescreen.cull.keep]]: an SLT, SLTU, SLTI or SLTIU whose result is forced (0 or 1).
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t result = 0;
    bool operator==(const WidescreenCullKeepSite &) const = default;
};

// [[widescreen.cull.sxy]]: an AND fold of vertex registers and the branch that tests it.
struct WidescreenSxyCullSite {
    uint32_t kind = 0;  // 3 "tri", 4 "quad": the length of each vector
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
    bool operator==(const WidescreenSxyCullSite &) const = default;
};

// [[widescreen.cull.scale]]: an SLT or SLTU whose operand (0 rs, 1 rt) is scaled.
struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t operand = 0;
    uint32_t half_extent = 0;
    bool operator==(const WidescreenCullScaleSite &) const = default;
};

// [[widescreen.cull.angle]]: an ADDI or ADDIU rt,$zero,imm loading a cull angle.
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    bool operator==(const WidescreenAngleSite &) const = default;
};

// [[widescreen.cull.aspect_cone.sites]]: a signed SLTI or SLT against a cosine threshold.
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
    bool operator==(const WidescreenAspectConeSite &) const = default;
};

// [[mod_immediate.sites]]: an I-type instruction whose immediate a mod may replace.
struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t group = 0;             // selector group 0..63
    std::vector<uint16_t> values;  // 1..15 replacement immediates
    bool operator==(const ModImmediateSite &) const = default;
};

}  // namespace PSXZorvekV4

// [[draw_distance.clamp]]: an ALU instruction and the register clamped before it runs.
struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reg = 0;  // 1..31
    int32_t max = 0;   // signed limit
    bool operator==(const DrawDistanceClampSite &) const = default;
};

namespace PSXZorvekV4 {

// Paths are absolute; guest addresses, instruction words and sizes are u32. Site addresses are
// stored as written (not masked).
struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0;
    std::vector<std::filesystem::path> disc_paths;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // [netplay]
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout_lba = false;
    uint32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string netplay_local_viewport;
    std::string netplay_local_viewport_aspect;
    std::string netplay_local_viewport_renderer;
    std::vector<uint32_t> netplay_local_viewport_width_sites;
    uint32_t netplay_local_viewport_state_addr = 0;
    std::vector<uint32_t> netplay_local_viewport_state_values;
    bool netplay_content_negotiation = false;

    // [recompiler]
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen] sprite tagging and UI switches
    std::vector<uint32_t> ws_sprite_tag_funcs;
    uint32_t ws_sprite_anchor_addr = 0;
    bool ws_hud_sprt_squash = false;
    bool ws_auto_ui_squash = false;
    bool ws_auto_ui_in_place = false;
    bool ws_auto_ui_proportional = false;

    // Code-generation lists, [data_shards] and [load_accel.vsync_query]
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> vsync_query_event_horizon_sites;
    std::vector<uint32_t> vsync_query_event_horizon_extra_sites;
    bool vsync_query_event_horizon_any = false;

    // [widescreen.cull] plain site lists
    std::vector<uint32_t> ws_cull_bias_sites;
    std::vector<uint32_t> ws_cull_bias_lower_sites;
    std::vector<uint32_t> ws_cull_range_sites;
    std::vector<uint32_t> ws_cull_a1_sites;
    std::vector<uint32_t> ws_cull_screen_x_sites;
    std::vector<uint32_t> ws_cull_slti_sites;
    std::vector<uint32_t> ws_cull_slti_lower_sites;
    std::vector<uint32_t> ws_cull_bltz_sites;
    std::vector<uint32_t> ws_cull_negsub_sites;
    std::vector<uint32_t> ws_cull_vxrange_sites;
    std::vector<uint32_t> ws_cull_depth_sites;
    std::vector<uint32_t> ws_cull_plane_nx_sites;
    std::vector<uint32_t> ws_cull_xclip_load_sites;
    std::vector<uint32_t> ws_cull_nclip_keep_sites;
    std::vector<uint32_t> ws_cull_nclip_exact_sites;
    std::vector<uint32_t> ws_cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> ws_cull_keep_sites;
    std::vector<WidescreenSxyCullSite> ws_cull_sxy_sites;
    std::vector<WidescreenCullScaleSite> ws_cull_scale_sites;
    std::vector<WidescreenAngleSite> ws_cull_angle_sites;

    // [widescreen.cull.aspect_cone] and the cull guards
    std::vector<WidescreenAspectConeSite> ws_cone_sites;
    uint32_t ws_cone_forward_addr = 0;
    std::array<uint32_t, 3> ws_cone_forward_offsets = {0, 2, 4};  // X, Z, Y
    uint32_t ws_cone_object_type_offset = 0;
    int32_t ws_cone_object_reg = 0;
    int32_t ws_cone_x_reg = 0;
    int32_t ws_cone_z_reg = 0;
    int32_t ws_cone_y_reg = 0;
    int32_t ws_cone_hysteresis_pixels = 0;
    int32_t ws_cone_queue_reserve = 0;
    std::array<uint32_t, 3> ws_cone_queue_count_addrs = {0, 0, 0};
    std::array<uint32_t, 3> ws_cone_queue_capacities = {0, 0, 0};
    std::array<uint32_t, 3> ws_cone_queue_type_masks = {0, 0, 0};
    int32_t ws_cull_guard_pixels = 0;
    int32_t ws_cull_activation_guard_pixels = 0;
    std::vector<uint32_t> ws_cull_screen_w_imms = {0x140, 0x141};
    std::vector<uint32_t> ws_cull_screen_h_imms = {0xE0, 0xF1};

    // [widescreen.backdrop] and [widescreen.dome]
    std::vector<uint32_t> ws_backdrop_x_sites;
    std::vector<uint32_t> ws_backdrop_unsquash_funcs;
    std::vector<uint32_t> ws_dome_call_sites;

    bool ws_cull_auto_screen_x = false;
    bool ws_cull_auto_backdrop = false;

    // [widescreen] native-wide drawing and the gameplay gate
    bool ws_full_2d = false;
    bool ws_gte_game_mode = false;
    bool ws_precise_nclip = false;
    uint32_t ws_gameplay_state_addr = 0;
    std::vector<uint32_t> ws_gameplay_state_values;
    bool ws_native_wide = true;
    bool ws_nw_hud_corners = false;
    uint32_t ws_nw_left_hud_packet_lo = 0;
    uint32_t ws_nw_left_hud_packet_hi = 0;
    bool ws_nw_backdrop = false;
    bool ws_clear_reveal = false;
    bool ws_nw_flat_backdrop = false;
    bool ws_nw_phase_backdrop = false;
    bool ws_nw_textured_edges = false;
    int32_t ws_nw_textured_edge_scale = 0;
    bool ws_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> ws_signed_x_bound_sites;

    bool ws_offer = true;
    bool offer_vulkan = false;
    bool ws_adaptive_view = false;
    bool ws_offer_ultrawide = false;

    // [widescreen.bg2d]
    uint32_t ws_bg2d_count_site = 0;
    uint32_t ws_bg2d_startcol_site = 0;
    uint32_t ws_bg2d_startx_site = 0;
    uint32_t ws_bg2d_stream_left_site = 0;
    uint32_t ws_bg2d_stream_right_site = 0;
    uint32_t ws_bg2d_bufbase_site = 0;
    uint32_t ws_bg2d_cap_site = 0;
    uint32_t ws_bg2d_layer_base = 0x800971F8;
    uint32_t ws_bg2d_ring_base = 0x800A21B8;
    uint32_t ws_bg2d_map_size_addr = 0x800CD338;
    uint32_t ws_bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t ws_bg2d_ring_cols = 64;
    uint32_t ws_bg2d_layer_count = 3;
    uint32_t ws_bg2d_layer_struct_stride = 84;
    uint32_t ws_bg2d_init_func = 0;
    uint32_t ws_bg2d_packet_cap = 1000;

    // [widescreen.cull] clip edge and masked rejects
    std::vector<uint32_t> ws_cull_bgez_sites;
    std::vector<uint32_t> ws_cull_clip_edge_x_load_sites;
    uint32_t ws_cull_clip_edge_width = 0;  // 0: not set
    std::vector<WidescreenMaskedRejectSite> ws_cull_masked_reject_sites;

    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> ws_cull_packed_x_sites;

    bool operator==(const GameConfig &) const = default;
};

// Reads and validates game.toml. Throws std::runtime_error with a one-line message (or the
// TOML library's own exception); no partial record escapes.
GameConfig load_game_config(const std::filesystem::path &path);

// Whether `instruction` is an ALU instruction (immediate ALU, shift or register ALU) that
// reads general register `reg` (1..31); a draw-distance clamp needs one.
bool draw_distance_clamp_reads(uint32_t instruction, uint32_t reg);

// Empty when the mod immediate site is valid, else the reason.
std::string mod_immediate_site_error(const ModImmediateSite &site);

// The key of the overlay code cache: 32-bit FNV-1a over the configuration that shapes
// generated overlay code (site lists sorted, so file order does not matter).
uint32_t overlay_codegen_config_hash(const GameConfig &config);

// FNV-1a-32 over `size` bytes from `state` (start with kConfigHashBasis).
constexpr uint32_t kConfigHashBasis = 0x811C9DC5u;
uint32_t config_hash_bytes(uint32_t state, const void *bytes, size_t size);

}  // namespace PSXZorvekV4

// Module boundary: load_game_config without exceptions. Returns 1, or 0 with the message in err.
int config_load_game(const std::filesystem::path &path, PSXZorvekV4::GameConfig *out, char *err, size_t err_size);
