#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

RuntimeConfig read_block(const std::string &text) { return parse_runtime_block(config_test_doc(text), "/proj"); }

std::string repeat(const std::string &item, int n, const std::string &sep = ", ") {
    std::string out;
    for (int i = 0; i < n; i++) out += (i ? sep : "") + item;
    return out;
}

std::string routes(int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
    return out;
}

TEST(RuntimeBlock, DefaultsMatchTheTable) {
    const RuntimeConfig rc;
    EXPECT_EQ(read_block(""), rc);
    EXPECT_FALSE(rc.has_debug_port);
    EXPECT_EQ(rc.language, "en");
    EXPECT_TRUE(rc.openbios);
    EXPECT_TRUE(rc.bios_hle);
    EXPECT_TRUE(rc.hle_scheduler);
    EXPECT_FALSE(rc.fast_boot);
    EXPECT_EQ(rc.quaddle_timing_mode, "stock");
    EXPECT_EQ(rc.supersampling, 1u);
    EXPECT_EQ(rc.depth24_trailing_margin, 8u);
    EXPECT_EQ(rc.internal_resolution, 0);
    EXPECT_EQ(rc.dynamic_resolution_min, 720);
    EXPECT_EQ(rc.resolution_reference_lines, 240u);
    EXPECT_TRUE(rc.antialiasing);
    EXPECT_EQ(rc.supersample_milli, 1000);
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_DOUBLE_EQ(rc.pgxp_tolerance, 0.5);
    EXPECT_TRUE(rc.pgxp_position_fallback);
    EXPECT_EQ(rc.anisotropic_filtering, 1);
    EXPECT_TRUE(rc.accurate_blending);
    EXPECT_EQ(rc.dithering, 1);
    EXPECT_DOUBLE_EQ(rc.pgxp_depth_threshold, 4096.0);
    EXPECT_TRUE(rc.offer_render_pipeline);
    EXPECT_EQ(rc.frame_generation_method, 1);
    EXPECT_EQ(rc.guest_cycle_scale, 1u);
    EXPECT_TRUE(rc.low_latency_input);
    EXPECT_EQ(rc.vsync, 1);
    EXPECT_TRUE(rc.offer_frame_interpolation);
    EXPECT_DOUBLE_EQ(rc.scanline_strength, 0.5);
    EXPECT_TRUE(rc.offer_skip_fmv);
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(rc.aspect_ratio_w, 4);
    EXPECT_EQ(rc.aspect_ratio_h, 3);
    EXPECT_EQ(rc.audio_buffer_ms, 180u);
    EXPECT_EQ(rc.p1_mode, 1);
    EXPECT_EQ(rc.p2_mode, 1);
    EXPECT_EQ(rc.multitap_port, 1u);
    EXPECT_TRUE(rc.multitap_analog);
    EXPECT_TRUE(rc.multitap);
    EXPECT_EQ(rc.deadzone, 0u);
    EXPECT_EQ(rc.anti_deadzone, 0u);
}

struct ErrorCase {
    const char *name;
    std::string text;
    std::string message;
};

class RuntimeBlockError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RuntimeBlockError, FailsWithMessage) {
    EXPECT_EQ(config_test_error([&] { read_block(GetParam().text); }), GetParam().message);
}

const std::string kFloor =
    "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
const std::string kRoute = "[[runtime.warm_cd_routes]] entry ";
const std::string kAspect =
    "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): ";
const std::string kIr = "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                        "display, auto, or a number of lines";
const std::string kHybrid = "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
                            "not a game.toml value. Use \"analog\" or \"digital\" here.";

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeBlockError,
    ::testing::Values(
        ErrorCase{"debug_port_negative", "[runtime]\ndebug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
        ErrorCase{"debug_port_large", "[runtime]\ndebug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
        ErrorCase{"controller_word", "[runtime]\ncontroller = \"Analog\"",
                  "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        ErrorCase{"instant_zero", "[runtime]\ninstant_max_per_frame = 0",
                  "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        ErrorCase{"routes_empty", "[runtime]\nwarm_cd_routes = []", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        ErrorCase{"routes_17", routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        ErrorCase{"routes_not_array", "[runtime]\nwarm_cd_routes = 3", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        ErrorCase{"routes_not_tables", "[runtime]\nwarm_cd_routes = [1]", "[[runtime.warm_cd_routes]] entries must be tables"},
        ErrorCase{"route_missing_lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1", kRoute + "0 arm_lba and lbas are required"},
        ErrorCase{"route_arm_negative", "[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]",
                  kRoute + "0 arm_lba out of range: -1"},
        ErrorCase{"route_65_lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [" + repeat("1", 65) + "]",
                  kRoute + "0 lbas must contain 1..64 entries"},
        ErrorCase{"route_no_lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []", kRoute + "0 lbas must contain 1..64 entries"},
        ErrorCase{"route_lba_range", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5, 2147483648]",
                  kRoute + "0 LBA out of range: 2147483648"},
        ErrorCase{"route_instant_zero", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 0",
                  kRoute + "0 instant_max_per_frame out of range (1..4096): 0"},
        ErrorCase{"route_duplicate",
                  "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200]\n[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 7]",
                  kRoute + "1 duplicates route arm 100 / first LBA 200"},
        ErrorCase{"route_single_then_array_duplicate",
                  "[runtime.warm_cd_route]\narm_lba = 5\nlbas = [6]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [6]",
                  kRoute + "0 duplicates route arm 5 / first LBA 6"},
        ErrorCase{"single_route_label", "[runtime.warm_cd_route]\nlbas = [6]",
                  "[runtime.warm_cd_route] arm_lba and lbas are required"},
        ErrorCase{"persist_absolute", "[runtime]\noverlay_capture_persist_dir = \"/tmp\"",
                  "runtime.overlay_capture_persist_dir must be project-relative"},
        ErrorCase{"persist_drive", "[runtime]\noverlay_capture_persist_dir = \"D:x\"",
                  "runtime.overlay_capture_persist_dir must be project-relative"},
        ErrorCase{"persist_backslash", "[runtime]\noverlay_capture_persist_dir = '\\x'",
                  "runtime.overlay_capture_persist_dir must be project-relative"},
        ErrorCase{"persist_dotdot", "[runtime]\noverlay_capture_persist_dir = \"a/../b\"",
                  "runtime.overlay_capture_persist_dir must stay inside the project"},
        ErrorCase{"persist_nul", "[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"",
                  "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        ErrorCase{"floor_hex_physical", "[runtime]\noverlay_region_floor = \"0x00800000\"", kFloor + "0x00800000"},
        ErrorCase{"floor_low", "[runtime]\noverlay_region_floor = 0x8000FFFF", kFloor + "0x8000FFFF"},
        ErrorCase{"floor_int_wide", "[runtime]\noverlay_region_floor = 0x100000000", kFloor + "4294967296"},
        ErrorCase{"floor_bad_hex", "[runtime]\noverlay_region_floor = \"zz\"",
                  "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (stoul)"},
        ErrorCase{"counter_sites_hex", "[runtime]\nidle_skip_store_counter_sites = [\"80010000\", \"q\"]",
                  "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'q' (stoul)"},
        ErrorCase{"native_block_hex", "[runtime]\noverlay_native_block = [\"\"]",
                  "config field 'runtime.overlay_native_block': expected hex string, got '' (stoul)"},
        ErrorCase{"quaddle_early", "[quaddle_timing]\nextra_early = 61", "[quaddle_timing] extra_early out of range (0..60): 61"},
        ErrorCase{"quaddle_late", "[quaddle_timing]\nextra_late = -1", "[quaddle_timing] extra_late out of range (0..60): -1"},
        ErrorCase{"scale_zero", "[timing]\nguest_cycle_scale = 0", "[timing] guest_cycle_scale must be 1..64"},
        ErrorCase{"scale_65", "[timing]\nguest_cycle_scale = 65", "[timing] guest_cycle_scale must be 1..64"},
        ErrorCase{"gate_nine", "[timing]\nguest_cycle_scale_gate = [" + repeat("{addr = 0x80010000, value = 1}", 9) + "]",
                  "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        ErrorCase{"gate_outside_ram", "[timing]\nguest_cycle_scale_gate = {addr = 0x00800000, value = 1}",
                  "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        ErrorCase{"gate_unaligned", "[timing]\nguest_cycle_scale_gate = {addr = 0x80010002, value = 1}",
                  "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        ErrorCase{"gate_size_3", "[timing]\nguest_cycle_scale_gate = {addr = 0x80010000, value = 1, size = 3}",
                  "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        ErrorCase{"gate_size_0", "[timing]\nguest_cycle_scale_gate = {addr = 0x80010000, value = 1, size = 0}",
                  "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        ErrorCase{"gate_mask", "[timing]\nguest_cycle_scale_gate = {addr = 0x80010000, value = 1, mask = -1}",
                  "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        ErrorCase{"gate_value_wide", "[timing]\nguest_cycle_scale_gate = {addr = 0x80010000, value = 0x100000000}",
                  "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
        ErrorCase{"supersampling", "[video]\nsupersampling = 33", "[video] supersampling out of range (1..32): 33"},
        ErrorCase{"depth24", "[video]\ndepth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
        ErrorCase{"ir_text_1", "[video]\ninternal_resolution = \"1\"", kIr},
        ErrorCase{"ir_int_1", "[video]\ninternal_resolution = 1", kIr},
        ErrorCase{"ir_empty", "[video]\ninternal_resolution = \"\"", kIr},
        ErrorCase{"ir_480p", "[video]\ninternal_resolution = \"480p\"", kIr},
        ErrorCase{"ir_8641", "[video]\ninternal_resolution = 8641", kIr},
        ErrorCase{"ir_long_digits", "[video]\ninternal_resolution = \"000000000000000000000000000480\"", ""},
        ErrorCase{"ir_huge_digits", "[video]\ninternal_resolution = \"99999999999999999999\"", kIr},
        ErrorCase{"ir_bool", "[video]\ninternal_resolution = true", kIr},
        ErrorCase{"drm_auto", "[video]\ndynamic_resolution_min = \"auto\"",
                  "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
                  "a number of lines"},
        ErrorCase{"reference_lines", "[video]\nresolution_reference_lines = 119",
                  "[video] resolution_reference_lines out of range (120..1024): 119"},
        ErrorCase{"match_display_239", "[video]\nmatch_display_max_lines = 239",
                  "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        ErrorCase{"match_display_8641", "[video]\nmatch_display_max_lines = 8641",
                  "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 8641"},
        ErrorCase{"ss_disable", "[video]\nsupersample_disable_at_lines = 239",
                  "[video] supersample_disable_at_lines must be 0 or 240..8640: 239"},
        ErrorCase{"window_width", "[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
        ErrorCase{"aa_mode", "[video]\nantialiasing_mode = \"FXAA\"",
                  "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
        ErrorCase{"bloom", "[video]\nbloom = 2.5", "[video] bloom out of range (0.0..2.0): 2.5"},
        ErrorCase{"bloom_nan", "[video]\nbloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
        ErrorCase{"supersample_high", "[video]\nsupersample = 4.01", "[video] supersample out of range (1.0..4.0): 4.01"},
        ErrorCase{"supersample_low", "[video]\nsupersample = 0.5", "[video] supersample out of range (1.0..4.0): 0.5"},
        ErrorCase{"texture_filtering", "[video]\ntexture_filtering = \"trilinear\"",
                  "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": trilinear"},
        ErrorCase{"fmv_filter", "[video]\nfmv_filter = \"x\"",
                  "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": x"},
        ErrorCase{"renderer", "[video]\nrenderer = \"d3d\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"},
        ErrorCase{"texture_lod", "[video]\ntexture_lod = \"on\"", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        ErrorCase{"anisotropic", "[video]\nanisotropic_filtering = 0", "[video] anisotropic_filtering must be 1..16: 0"},
        ErrorCase{"anisotropic_wide", "[video]\nanisotropic_filtering = 4294967297",
                  "[video] anisotropic_filtering must be 1..16: 4294967297"},
        ErrorCase{"dithering", "[video]\ndithering = \"coarse\"", "[video] dithering must be \"on\", \"fine\" or \"off\": coarse"},
        ErrorCase{"pgxp_seam", "[video]\npgxp_seam = \"x\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        ErrorCase{"crt_filter", "[video]\ncrt_filter = \"lcd\"",
                  "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": lcd"},
        ErrorCase{"fg_method", "[video]\nframe_generation_method = \"x\"",
                  "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
        ErrorCase{"vsync_case", "[video]\nvsync = \"VSync\"",
                  "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": VSync"},
        ErrorCase{"fi_fps_60", "[video]\nframe_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        ErrorCase{"fi_fps_negative", "[video]\nframe_interpolation_fps = -5",
                  "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        ErrorCase{"no_xa_hold_3", "[video]\nfmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        ErrorCase{"no_xa_hold_wide", "[video]\nfmv_skip_no_xa_hold = 4294967300",
                  "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        ErrorCase{"aspect_narrow", "[video]\naspect_ratio = \"3:4\"", kAspect + "3:4"},
        ErrorCase{"aspect_wide", "[video]\naspect_ratio = \"33:9\"", kAspect + "33:9"},
        ErrorCase{"aspect_100", "[video]\naspect_ratio = \"100:56\"", kAspect + "100:56"},
        ErrorCase{"aspect_three_terms", "[video]\naspect_ratio = \"16:9:1\"", kAspect + "16:9:1"},
        ErrorCase{"aspect_no_width", "[video]\naspect_ratio = \":9\"", kAspect + ":9"},
        ErrorCase{"aspect_no_height", "[video]\naspect_ratio = \"16:\"", kAspect + "16:"},
        ErrorCase{"aspect_space_before_colon", "[video]\naspect_ratio = \"16 :9\"", kAspect + "16 :9"},
        ErrorCase{"buffer_ms", "[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
        ErrorCase{"hybrid", "[controller]\np1_mode = \"HYBRID\"", kHybrid},
        ErrorCase{"deadzone_high", "[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
        ErrorCase{"deadzone_negative", "[controller]\ndeadzone = -1", "[controller] deadzone out of range (0..32767): -1"},
        ErrorCase{"multitap_port_0", "[controller]\nmultitap_port = 0", "[controller] multitap_port must be 1 or 2, got 0"},
        ErrorCase{"multitap_port_3", "[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
        ErrorCase{"shortcut_case", "[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"l3\"",
                  "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, "
                  "got 'Rewind'"},
        ErrorCase{"shortcut_button", "[controller]\ndirect_shortcut = \"rewind\"",
                  "[controller] direct_shortcut needs direct_shortcut_button"},
        ErrorCase{"anti_deadzone", "[controller]\nanti_deadzone = -1", "[controller] anti_deadzone out of range (0..32767): -1"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RuntimeBlock, WrongTomlTypeRaisesTheLibraryError) {
    EXPECT_THROW(read_block("[runtime]\nfast_boot = 1"), toml::type_error);
    EXPECT_THROW(read_block("[video]\nbloom = \"x\""), toml::type_error);
    EXPECT_THROW(read_block("[runtime]\noverlay_region_floor = true"), toml::type_error);
    EXPECT_THROW(read_block("[timing]\nguest_cycle_scale_gate = {addr = 0x80010000}"), std::out_of_range);
}

struct ReadCase {
    const char *name;
    std::string text;
    std::function<void(const RuntimeConfig &)> check;
};

class RuntimeBlockRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RuntimeBlockRead, Members) {
    RuntimeConfig rc;
    const std::string err = config_test_error([&] { rc = read_block(GetParam().text); });
    ASSERT_EQ(err, "");
    GetParam().check(rc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeBlockRead,
    ::testing::Values(
        ReadCase{"language_order",
                 "[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"es\"",
                 [](const RuntimeConfig &rc) { EXPECT_EQ(rc.language, "es"); }},
        ReadCase{"languages",
                 "[localization]\ndefault = \"de\"\nlanguages = [{label = \"x\"}, {code = \"\"}, {code = \"fr\"}, "
                 "{code = \"ja\", label = \"Japanese\"}]",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.language, "de");
                     ASSERT_EQ(rc.languages.size(), 2u);
                     EXPECT_EQ(rc.languages[0], (RuntimeConfig::LanguageOption{"fr", "fr"}));
                     EXPECT_EQ(rc.languages[1], (RuntimeConfig::LanguageOption{"ja", "Japanese"}));
                 }},
        ReadCase{"runtime_keys",
                 "[runtime]\ndebug_port = 65535\ncontroller = \"DualShock\"\nmemcard_dir = \"cards\"\nwindow_title = "
                 "\"T\"\ndisc_speed = \"2x\"\ninstant_max_per_frame = 4096\nopenbios = false\nturbo_loads = "
                 "false\noverlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc = \"tcc\"\noverlay_region_floor "
                 "= \"80010000\"\noverlay_native_block = [\"80020000\"]\noverlay_capture_persist_dir = \"a//b\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_TRUE(rc.has_debug_port);
                     EXPECT_EQ(rc.debug_port, 65535);
                     EXPECT_EQ(rc.controller, "dualshock");
                     EXPECT_EQ(rc.memcard_dir, fs::path("/proj/cards"));
                     EXPECT_EQ(rc.window_title, "T");
                     EXPECT_EQ(rc.disc_speed, "2x");
                     EXPECT_EQ(rc.instant_max_per_frame, 4096u);
                     EXPECT_FALSE(rc.openbios);
                     EXPECT_TRUE(rc.turbo_loads_set);
                     EXPECT_FALSE(rc.turbo_loads);
                     EXPECT_FALSE(rc.offer_turbo_loads_set);
                     EXPECT_FALSE(rc.has_overlay_autocompile_cmd);
                     EXPECT_TRUE(rc.has_overlay_autocompile_cmd_tcc);
                     EXPECT_TRUE(rc.has_overlay_region_floor);
                     EXPECT_EQ(rc.overlay_region_floor, 0x80010000u);
                     EXPECT_EQ(rc.overlay_native_block, std::vector<uint32_t>{0x80020000});
                     EXPECT_EQ(rc.overlay_capture_persist_dir, "a//b");
                 }},
        ReadCase{"empty_memcard_dir_is_root", "[runtime]\nmemcard_dir = \"\"",
                 [](const RuntimeConfig &rc) { EXPECT_EQ(rc.memcard_dir, fs::path("/proj")); }},
        ReadCase{"floor_integer", "[runtime]\noverlay_region_floor = 0x80010000",
                 [](const RuntimeConfig &rc) { EXPECT_EQ(rc.overlay_region_floor, 0x80010000u); }},
        ReadCase{"routes",
                 "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = "
                 "[200]\n[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [201, 5]\ninstant_max_per_frame = 8",
                 [](const RuntimeConfig &rc) {
                     ASSERT_EQ(rc.warm_cd_routes.size(), 3u);
                     EXPECT_EQ(rc.warm_cd_routes[0].arm_lba, 1u);
                     EXPECT_EQ(rc.warm_cd_routes[1].instant_max_per_frame, 32u);
                     EXPECT_EQ(rc.warm_cd_routes[2].lbas, (std::vector<uint32_t>{201, 5}));
                     EXPECT_EQ(rc.warm_cd_routes[2].instant_max_per_frame, 8u);
                 }},
        ReadCase{"sixteen_routes", routes(16), [](const RuntimeConfig &rc) { EXPECT_EQ(rc.warm_cd_routes.size(), 16u); }},
        ReadCase{"quaddle", "[quaddle_timing]\nmode = \"Medium\"\nextra_early = 60",
                 [](const RuntimeConfig &rc) {
                     EXPECT_TRUE(rc.has_quaddle_timing);
                     EXPECT_EQ(rc.quaddle_timing_mode, "medium");
                     EXPECT_EQ(rc.quaddle_timing_extra_early, 60u);
                 }},
        ReadCase{"empty_quaddle", "[quaddle_timing]",
                 [](const RuntimeConfig &rc) {
                     EXPECT_TRUE(rc.has_quaddle_timing);
                     EXPECT_EQ(rc.quaddle_timing_mode, "stock");
                 }},
        ReadCase{"gate_single_table", "[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gate = {addr = 0x80010000, value = 1}",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.guest_cycle_scale, 64u);
                     ASSERT_EQ(rc.guest_cycle_scale_gate.size(), 1u);
                     EXPECT_EQ(rc.guest_cycle_scale_gate[0], (GuestCycleScaleGatePredicate{0x80010000, 4, 0xFFFFFFFF, 1}));
                 }},
        ReadCase{"gate_half_aligned",
                 "[timing]\nguest_cycle_scale_gate = [{addr = 0xA0010002, value = 3, size = 2, mask = 0xFF}]",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.guest_cycle_scale_gate.at(0), (GuestCycleScaleGatePredicate{0xA0010002, 2, 0xFF, 3}));
                 }},
        ReadCase{"gate_empty_array", "[timing]\nguest_cycle_scale_gate = []",
                 [](const RuntimeConfig &rc) { EXPECT_TRUE(rc.guest_cycle_scale_gate.empty()); }},
        ReadCase{"resolutions",
                 "[video]\ninternal_resolution = \"4K\"\ndynamic_resolution_min = \"32x\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.internal_resolution, 2160);
                     EXPECT_EQ(rc.dynamic_resolution_min, -132);
                 }},
        ReadCase{"resolution_display", "[video]\ninternal_resolution = \"Display\"\ndynamic_resolution_min = \"1x\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.internal_resolution, -1);
                     EXPECT_EQ(rc.dynamic_resolution_min, -101);
                 }},
        ReadCase{"resolution_auto_native", "[video]\ninternal_resolution = \"AUTO\"\ndynamic_resolution_min = \"native\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.internal_resolution, -2);
                     EXPECT_EQ(rc.dynamic_resolution_min, 1);
                 }},
        ReadCase{"resolution_lines", "[video]\ninternal_resolution = \"480\"\ndynamic_resolution_min = 480",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.internal_resolution, 480);
                     EXPECT_EQ(rc.dynamic_resolution_min, 480);
                 }},
        ReadCase{"video_numbers",
                 "[video]\nbloom = 2\nsupersample = 2.25\nscanline_strength = -0.5\nmatch_display_max_lines = "
                 "8640\nsupersample_disable_at_lines = 0\nanisotropic_filtering = 16\npgxp_tolerance = 3\n"
                 "fmv_skip_no_xa_hold = 3600\nframe_interpolation_fps = 90\nfmv_skip_end_total = -2\n"
                 "fmv_skip_total_table = 0x1FFFFFFFF\npost_shader = \"fx/crt.glsl\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.bloom, 2.0f);
                     EXPECT_EQ(rc.supersample_milli, 2250);
                     EXPECT_EQ(rc.scanline_strength, 0.0);
                     EXPECT_EQ(rc.match_display_max_lines, 8640u);
                     EXPECT_EQ(rc.anisotropic_filtering, 16);
                     EXPECT_TRUE(rc.pgxp_tolerance_set);
                     EXPECT_EQ(rc.pgxp_tolerance, 3.0);
                     EXPECT_EQ(rc.fmv_skip_no_xa_hold, 3600u);
                     EXPECT_EQ(rc.frame_interpolation_fps, 90);
                     EXPECT_EQ(rc.fmv_skip_end_total, -2);
                     EXPECT_EQ(rc.fmv_skip_total_table, 0xFFFFFFFFu);
                     EXPECT_EQ(rc.post_shader, fs::path("/proj/fx/crt.glsl"));
                 }},
        ReadCase{"supersample_int_and_clamp", "[video]\nsupersample = 4\nscanline_strength = 3\npost_shader = \"\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.supersample_milli, 4000);
                     EXPECT_EQ(rc.scanline_strength, 1.0);
                     EXPECT_TRUE(rc.post_shader.empty());
                 }},
        ReadCase{"video_words",
                 "[video]\ntexture_filtering = \"xbr\"\nvsync = \"adaptive\"\ndithering = \"scaled\"\nrenderer = "
                 "\"vulkan\"\nfmv_filter = \"bicubic\"\ncrt_filter = \"trinitron\"\npgxp_seam = \"wide\"\n"
                 "frame_generation_method = \"redraw\"\nantialiasing_mode = \"fxaa_hq\"\ntexture_lod = \"mipmap\"\n"
                 "aspect_ratio = \" 16:9\"\npgxp_position_fallback = false",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.texture_filtering, 3);
                     EXPECT_EQ(rc.vsync, -1);
                     EXPECT_EQ(rc.dithering, 1);
                     EXPECT_EQ(rc.renderer, 2);
                     EXPECT_EQ(rc.fmv_filter, 3);
                     EXPECT_EQ(rc.crt_filter, 3);
                     EXPECT_EQ(rc.pgxp_seam, 2);
                     EXPECT_EQ(rc.frame_generation_method, 0);
                     EXPECT_EQ(rc.antialiasing_mode, 2);
                     EXPECT_EQ(rc.texture_lod, 1);
                     EXPECT_EQ(rc.aspect_ratio_w, 16);
                     EXPECT_EQ(rc.aspect_ratio_h, 9);
                     EXPECT_FALSE(rc.pgxp_position_fallback);
                     EXPECT_TRUE(rc.pgxp_position_fallback_set);
                 }},
        ReadCase{"vsync_vrr", "[video]\nvsync = \"vrr\"", [](const RuntimeConfig &rc) { EXPECT_EQ(rc.vsync, 2); }},
        ReadCase{"launcher_audio", "[launcher]\nquick_controls = true\n[audio]\nbuffer_ms = 500\nspu_hq = true",
                 [](const RuntimeConfig &rc) {
                     EXPECT_TRUE(rc.quick_controls);
                     EXPECT_EQ(rc.audio_buffer_ms, 500u);
                     EXPECT_TRUE(rc.spu_hq);
                 }},
        ReadCase{"pad_modes",
                 "[controller]\ndefault_analog = false\np1_mode = \"analog\"\np2_mode = \"whatever\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_TRUE(rc.has_pad_modes);
                     EXPECT_EQ(rc.p1_mode, 1);
                     EXPECT_EQ(rc.p2_mode, 1);
                 }},
        ReadCase{"pad_modes_digital", "[controller]\ndefault_analog = false\np1_analog = true\np2_mode = \"DIGITAL\"",
                 [](const RuntimeConfig &rc) {
                     EXPECT_EQ(rc.p1_mode, 1);
                     EXPECT_EQ(rc.p2_mode, 2);
                 }},
        ReadCase{"controller_keys",
                 "[controller]\np1_device = \"\"\np2_device = \"pad0\"\ndeadzone = 32767\nmultitap_port = 2\n"
                 "multitap = false\nmultitap_analog = false\ndirect_shortcut = \"fast_forward_toggle\"\n"
                 "direct_shortcut_button = \"select\"\nanti_deadzone = 0\nlock_mode = true",
                 [](const RuntimeConfig &rc) {
                     EXPECT_FALSE(rc.has_p1_device);
                     EXPECT_TRUE(rc.has_p2_device);
                     EXPECT_EQ(rc.p2_device, "pad0");
                     EXPECT_TRUE(rc.has_deadzone);
                     EXPECT_EQ(rc.deadzone, 32767u);
                     EXPECT_EQ(rc.multitap_port, 2u);
                     EXPECT_TRUE(rc.has_multitap);
                     EXPECT_FALSE(rc.multitap);
                     EXPECT_FALSE(rc.multitap_analog);
                     EXPECT_EQ(rc.direct_shortcut_button, "select");
                     EXPECT_TRUE(rc.has_anti_deadzone);
                     EXPECT_TRUE(rc.lock_mode);
                 }}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RuntimeAspect, AcceptedRatios) {
    const char *good[] = {"4:3", "16:9", "21:9", "32:9", " 16:9", "+16:9"};
    for (const char *t : good) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(parse_aspect_ratio(t, w, h)) << t;
    }
    int32_t w = 7, h = 8;
    EXPECT_FALSE(parse_aspect_ratio("16:9 ", w, h));
    EXPECT_FALSE(parse_aspect_ratio("0:1", w, h));
    EXPECT_FALSE(parse_aspect_ratio("99999999999:1", w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 8);
}

TEST(RuntimePadModes, SettingsAndNames) {
    EXPECT_EQ(pad_mode_from_settings_string("hybrid", 1), 1);
    EXPECT_EQ(pad_mode_from_settings_string("Analog", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("DIGITAL", 1), 2);
    EXPECT_EQ(pad_mode_from_settings_string("x", 7), 7);
    EXPECT_EQ(pad_mode_from_string("x", 7), 7);
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
}

TEST(RuntimePresets, TableShape) {
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
    EXPECT_EQ(k_psx_ir_presets[31].code, -132);
    EXPECT_STREQ(k_psx_ir_presets[31].key, "32x");
    EXPECT_STREQ(k_psx_ir_presets[36].label, "4K");
    EXPECT_EQ(k_psx_ir_presets[40].code, -2);
}

}  // namespace
