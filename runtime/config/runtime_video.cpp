// [video] of the runtime block, the resolution coding and the aspect-ratio reader.
#include "config_toml.h"
#include "config_values.h"
#include "psx_path_resolve.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <stdexcept>

namespace PSXZorvekV4 {

const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},   {"8k", "8K", 4320},   {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

double toml_number(const toml::value &table, const char *key) {
    const toml::value &v = *toml_child(table, key);
    if (v.is_integer()) return (double)v.as_integer();
    return v.as_floating();
}

namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

// strtol-style reading of a whole part: leading blanks and a sign allowed, nothing after.
bool whole_int(const std::string &part, long &out) {
    if (part.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(part.c_str(), &end, 10);
    if (end == part.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = v;
    return true;
}

// Resolution preset, a number of lines or a refusal (0).
int32_t resolution_code(const toml::value &v, bool allow_auto) {
    if (v.is_integer()) {
        const int64_t n = v.as_integer();
        return (n >= 2 && n <= 8640) ? (int32_t)n : 0;
    }
    if (!v.is_string()) return 0;
    const std::string text = config_lower(toml_str(v));
    for (const PsxIrPreset &p : k_psx_ir_presets)
        if (text == p.key) return (p.code == -2 && !allow_auto) ? 0 : p.code;
    if (text.empty()) return 0;
    int32_t lines = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        lines = lines * 10 + (c - '0');
        if (lines > 8640) return 0;
    }
    return lines >= 2 ? lines : 0;
}

struct Word {
    const char *text;
    int32_t value;
};

// An enumerated key: the exact word gives its number, anything else fails with `message`.
template <size_t N>
void read_word(const toml::value &t, const char *key, const Word (&words)[N], int32_t &member, const char *message,
               bool show_value = true) {
    const toml::value *v = toml_child(t, key);
    if (!v) return;
    const std::string text = toml_str(*v);
    for (const Word &w : words)
        if (text == w.text) {
            member = w.value;
            return;
        }
    fail(show_value ? std::string(message) + text : std::string(message));
}

std::string number_text(const toml::value &v) {
    return v.is_integer() ? fmt::format("{}", v.as_integer()) : fmt::format("{}", v.as_floating());
}

}  // namespace

bool parse_aspect_ratio(const std::string &text, int32_t &w, int32_t &h) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    long a, b;
    if (!whole_int(text.substr(0, colon), a) || !whole_int(text.substr(colon + 1), b)) return false;
    if (a < 1 || a > 99 || b < 1 || b > 99) return false;
    if (a * 3 < b * 4 || a * 9 > b * 32) return false;
    w = (int32_t)a;
    h = (int32_t)b;
    return true;
}

void runtime_read_video(const toml::value &t, const std::filesystem::path &root, RuntimeConfig &rc) {
    const toml::value *v;
    auto flag = [&](const char *key, bool &member) {
        if (const toml::value *b = toml_child(t, key)) member = toml_bool(*b);
    };
    // An integer key checked on its 64-bit value before it is narrowed.
    auto ranged = [&](const char *key, int64_t lo, int64_t hi, uint32_t &member, const char *message) {
        if (const toml::value *n = toml_child(t, key)) {
            const int64_t x = toml_int(*n);
            if (x < lo || x > hi) fail(fmt::format("{}{}", message, x));
            member = (uint32_t)x;
        }
    };
    auto zero_or = [&](const char *key, uint32_t &member, const char *message) {
        if (const toml::value *n = toml_child(t, key)) {
            const int64_t x = toml_int(*n);
            if (x != 0 && (x < 240 || x > 8640)) fail(fmt::format("{}{}", message, x));
            member = (uint32_t)x;
        }
    };

    ranged("supersampling", 1, 32, rc.supersampling, "[video] supersampling out of range (1..32): ");
    ranged("depth24_trailing_margin", 0, 64, rc.depth24_trailing_margin,
           "[video] depth24_trailing_margin out of range (0..64): ");
    if ((v = toml_child(t, "internal_resolution"))) {
        const int32_t code = resolution_code(*v, true);
        if (code == 0)
            fail("[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, "
                 "or a number of lines");
        rc.internal_resolution = code;
    }
    flag("dynamic_resolution", rc.dynamic_resolution);
    if ((v = toml_child(t, "dynamic_resolution_min"))) {
        const int32_t code = resolution_code(*v, false);
        if (code == 0)
            fail("[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                 "or a number of lines");
        rc.dynamic_resolution_min = code;
    }
    ranged("resolution_reference_lines", 120, 1024, rc.resolution_reference_lines,
           "[video] resolution_reference_lines out of range (120..1024): ");
    zero_or("match_display_max_lines", rc.match_display_max_lines,
            "[video] match_display_max_lines must be 0 (no cap) or 240..8640: ");
    zero_or("supersample_disable_at_lines", rc.supersample_disable_at_lines,
            "[video] supersample_disable_at_lines must be 0 or 240..8640: ");
    ranged("window_width", 640, 7680, rc.window_width, "[video] window_width out of range (640..7680): ");
    flag("antialiasing", rc.antialiasing);
    static const Word aa[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
    read_word(t, "antialiasing_mode", aa, rc.antialiasing_mode,
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": ");
    if ((v = toml_child(t, "bloom"))) {
        const double b = toml_number(t, "bloom");
        if (!(b >= 0.0 && b <= 2.0)) fail("[video] bloom out of range (0.0..2.0): " + number_text(*v));
        rc.bloom = (float)b;
    }
    if ((v = toml_child(t, "post_shader"))) {
        const std::string text = toml_str(*v);
        if (!text.empty()) rc.post_shader = host_resolve(root, std::filesystem::path(text));
    }
    if ((v = toml_child(t, "supersample"))) {
        const double s = toml_number(t, "supersample");
        if (!(s >= 1.0 && s <= 4.0)) fail("[video] supersample out of range (1.0..4.0): " + number_text(*v));
        rc.supersample_milli = (int32_t)(s * 1000.0 + 0.5);
    }
    static const Word tf[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
    read_word(t, "texture_filtering", tf, rc.texture_filtering,
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": ");
    static const Word ff[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    read_word(t, "fmv_filter", ff, rc.fmv_filter,
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": ");
    static const Word rr[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    read_word(t, "renderer", rr, rc.renderer, "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": ");
    flag("offer_vulkan", rc.offer_vulkan);
    flag("geometry_correction", rc.geometry_correction);
    flag("perspective_texturing", rc.perspective_texturing);
    flag("pgxp_cpu_mode", rc.pgxp_cpu_mode);
    if (toml_child(t, "pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.pgxp_tolerance_set = true;
    }
    if ((v = toml_child(t, "pgxp_position_fallback"))) {
        rc.pgxp_position_fallback = toml_bool(*v);
        rc.pgxp_position_fallback_set = true;
    }
    flag("pgxp_preserve_projection", rc.pgxp_preserve_projection);
    flag("fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    static const Word lod[] = {{"off", 0}, {"mipmap", 1}};
    read_word(t, "texture_lod", lod, rc.texture_lod, "[video] texture_lod must be \"off\" or \"mipmap\": ");
    if ((v = toml_child(t, "anisotropic_filtering"))) {
        const int64_t a = toml_int(*v);
        if (a < 1 || a > 16) fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", a));
        rc.anisotropic_filtering = (int32_t)a;
    }
    flag("accurate_blending", rc.accurate_blending);
    static const Word dith[] = {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}};
    read_word(t, "dithering", dith, rc.dithering, "[video] dithering must be \"on\", \"fine\" or \"off\": ");
    flag("pgxp_depth_buffer", rc.pgxp_depth_buffer);
    flag("pgxp_color_correction", rc.pgxp_color_correction);
    if (toml_child(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    static const Word seam[] = {{"off", 0}, {"fine", 1}, {"wide", 2}};
    read_word(t, "pgxp_seam", seam, rc.pgxp_seam, "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"", false);
    flag("pgxp_mod_only", rc.pgxp_mod_only);
    static const Word crt[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    read_word(t, "crt_filter", crt, rc.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": ");
    flag("scanlines", rc.scanlines);
    if (toml_child(t, "scanline_strength"))
        rc.scanline_strength = std::clamp(toml_number(t, "scanline_strength"), 0.0, 1.0);
    flag("auto_skip_fmv", rc.auto_skip_fmv);
    flag("offer_skip_fmv", rc.offer_skip_fmv);
    if ((v = toml_child(t, "fmv_skip_total_table"))) rc.fmv_skip_total_table = (uint32_t)toml_int(*v);
    if ((v = toml_child(t, "fmv_skip_movie_id"))) rc.fmv_skip_movie_id = (uint32_t)toml_int(*v);
    if ((v = toml_child(t, "fmv_skip_end_total"))) rc.fmv_skip_end_total = (int32_t)(uint32_t)toml_int(*v);
    flag("fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if ((v = toml_child(t, "fmv_skip_no_xa_hold"))) {
        // Checked on the value as written: a 64-bit value whose low half looks valid is refused.
        const int64_t hold = toml_int(*v);
        if (hold < 4 || hold > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = (uint32_t)hold;
    }
    flag("low_latency_input", rc.low_latency_input);
    flag("texture_window_batching", rc.texture_window_batching);
    flag("render_thread", rc.render_thread);
    flag("offer_render_pipeline", rc.offer_render_pipeline);
    flag("present_thread", rc.present_thread);
    flag("frame_generation", rc.frame_generation);
    static const Word fg[] = {{"redraw", 0}, {"reprojection", 1}};
    read_word(t, "frame_generation_method", fg, rc.frame_generation_method,
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": ");
    static const Word vs[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};
    read_word(t, "vsync", vs, rc.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": ");
    flag("frame_interpolation", rc.frame_interpolation);
    if ((v = toml_child(t, "frame_interpolation_fps"))) {
        const int64_t fps = toml_int(*v);
        if (fps > INT32_MAX || (fps != 0 && fps < 90))
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = (int32_t)fps;
    }
    flag("offer_frame_interpolation", rc.offer_frame_interpolation);
    if ((v = toml_child(t, "aspect_ratio"))) {
        const std::string text = toml_str(*v);
        if (!parse_aspect_ratio(text, rc.aspect_ratio_w, rc.aspect_ratio_h))
            fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
                 "\"16:9\"): " +
                 text);
    }
}

}  // namespace PSXZorvekV4
