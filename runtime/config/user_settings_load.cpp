// Reading settings.toml. A bad key is skipped silently; a file the TOML reader refuses
// leaves every member at its initial value with parse_failed set.
#include "config_toml.h"
#include "config_values.h"
#include "user_settings.h"

#include <climits>
#include <cmath>
#include <system_error>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxHotkey = 2098151;  // 1000 + 2^21 - 1

// Runs `take` on the key's value; a wrong type (the library throws) skips the key.
template <class F>
void key(const toml::value *table, const char *name, F take) {
    if (!table) return;
    const toml::value *v = toml_child(*table, name);
    if (!v) return;
    try {
        take(*v);
    } catch (const std::exception &) {
    }
}

void flag(const toml::value *t, const char *name, bool &has, bool &member) {
    key(t, name, [&](const toml::value &v) {
        member = toml_bool(v);
        has = true;
    });
}

void text(const toml::value *t, const char *name, bool &has, std::string &member) {
    key(t, name, [&](const toml::value &v) {
        std::string s = toml_str(v);
        if (s.empty()) return;
        member = std::move(s);
        has = true;
    });
}

void path(const toml::value *t, const char *name, bool &has, fs::path &member) {
    std::string s;
    bool got = false;
    text(t, name, got, s);
    if (!got) return;
    member = fs::path(s);
    has = true;
}

void hotkey(const toml::value *t, const char *name, bool &has, uint32_t &member) {
    key(t, name, [&](const toml::value &v) {
        const uint64_t code = (uint64_t)toml_int(v);  // negative values wrap above the limit
        if (code > kMaxHotkey) return;
        member = (uint32_t)code;
        has = true;
    });
}

void word(const toml::value *t, const char *name, std::initializer_list<std::pair<const char *, int32_t>> words,
          bool &has, int32_t &member) {
    key(t, name, [&](const toml::value &v) {
        const std::string s = toml_str(v);
        for (const auto &w : words)
            if (s == w.first) {
                member = w.second;
                has = true;
                return;
            }
    });
}

void read_video(const toml::value *t, UserSettings &s) {
    word(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, s.has_renderer, s.renderer);
    key(t, "window_width", [&](const toml::value &v) {
        const int64_t w = toml_int(v);
        if (w < 640 || w > 7680) return;
        s.window_width = (uint32_t)w;
        s.has_window_width = true;
    });
    key(t, "fov_scale", [&](const toml::value &v) {
        s.fov_scale = v.is_integer() ? (double)v.as_integer() : v.as_floating();
        s.has_fov_scale = true;
    });
    flag(t, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    flag(t, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    flag(t, "fast_boot", s.has_fast_boot, s.fast_boot);
    flag(t, "bios_hle", s.has_bios_hle, s.bios_hle);
    key(t, "fullscreen", [&](const toml::value &v) {
        if (v.is_integer()) {
            const int64_t mode = v.as_integer();  // the whole value: 2^32 + 1 is not borderless
            s.fullscreen = (mode >= 0 && mode <= 2) ? (uint32_t)mode : 0;
        } else {
            s.fullscreen = toml_bool(v) ? 1 : 0;
        }
        s.has_fullscreen = true;
    });
    flag(t, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    flag(t, "render_thread", s.has_render_thread, s.render_thread);
    flag(t, "present_thread", s.has_present_thread, s.present_thread);
    flag(t, "frame_generation", s.has_frame_generation, s.frame_generation);
    word(t, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
         s.has_vsync, s.vsync);
    flag(t, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    key(t, "frame_interpolation_fps", [&](const toml::value &v) {
        const int64_t fps = toml_int(v);
        if (fps > INT32_MAX || (fps != 0 && fps < 90)) return;
        s.frame_interpolation_fps = (int32_t)fps;
        s.has_frame_interpolation_fps = true;
    });
    key(t, "aspect_ratio", [&](const toml::value &v) {
        if (parse_aspect_ratio(toml_str(v), s.aspect_ratio_w, s.aspect_ratio_h)) s.has_aspect_ratio = true;
    });
    flag(t, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
}

void read_hotkeys(const toml::value *t, UserSettings &s) {
    hotkey(t, "rewind_pad", s.has_rewind_pad, s.rewind_pad);
    hotkey(t, "save_state_menu_pad", s.has_save_state_menu_pad, s.save_state_menu_pad);
    key(t, "fast_forward_speed", [&](const toml::value &v) {
        const double speed = v.is_integer() ? (double)v.as_integer() : v.as_floating();
        if (!std::isfinite(speed) || speed < 1.0 || speed > 5.0) return;
        s.fast_forward_speed = std::trunc(speed * 10.0 + 0.5) / 10.0;
        s.has_fast_forward_speed = true;
    });
    key(t, "fast_forward_mode", [&](const toml::value &v) {
        const std::string m = toml_str(v);
        if (m != "hold" && m != "toggle") return;
        s.fast_forward_mode = m == "toggle";
        s.has_fast_forward_mode = true;
    });
    hotkey(t, "fast_forward_pad", s.has_fast_forward_pad, s.fast_forward_pad);
    hotkey(t, "fast_forward_toggle_pad", s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad);
}

void read_extra(const toml::value *t, const char *name, bool &has, uint32_t &member) {
    key(t, name, [&](const toml::value &v) {
        const uint64_t x = (uint64_t)toml_int(v);
        if (x > 60) return;
        member = (uint32_t)x;
        has = true;
    });
}

void read_controller(const toml::value *t, UserSettings &s) {
    static const char *const kDevKeys[5] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
    static const char *const kAnalogKeys[5] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};
    static const char *const kModeKeys[5] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
    static const char *const kDzKeys[5] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone", "p5_deadzone"};
    for (int p = 0; p < 5; p++) {
        text(t, kDevKeys[p], s.has_pad_device[p], s.pad_device[p]);
        key(t, kAnalogKeys[p], [&](const toml::value &v) {
            s.pad_mode[p] = toml_bool(v) ? 1 : 2;
            s.has_pad_mode[p] = true;
        });
        key(t, kModeKeys[p], [&](const toml::value &v) {
            s.pad_mode[p] = pad_mode_from_settings_string(toml_str(v), 1);
            s.has_pad_mode[p] = true;
        });
        key(t, kDzKeys[p], [&](const toml::value &v) {
            const int64_t dz = toml_int(v);
            if (dz < 0 || dz > 32767) return;
            s.pad_deadzone[p] = (uint32_t)dz;
            s.has_pad_deadzone[p] = true;
        });
    }
    flag(t, "multitap", s.has_multitap, s.multitap);
    flag(t, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    flag(t, "jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    key(t, "deadzone", [&](const toml::value &v) {
        const int64_t dz = toml_int(v);
        if (dz < 0 || dz > 32767) return;
        s.deadzone = (uint32_t)dz;
        s.has_deadzone = true;
        for (int p = 0; p < 5; p++)
            if (!s.has_pad_deadzone[p]) {
                s.pad_deadzone[p] = s.deadzone;
                s.has_pad_deadzone[p] = true;
            }
    });
}

}  // namespace

UserSettings load_user_settings(const fs::path &file) {
    UserSettings s;
    if (file.empty()) return s;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st)) return s;
    toml::value doc;
    try {
        doc = config_parse_toml_file(file);
    } catch (const ConfigFileUnreadable &e) {
        s.parse_failed = true;
        s.read_error = e.reason();
        return s;
    } catch (const std::exception &) {
        s.parse_failed = true;
        return s;
    }
    // A table name holding something else (video = 1) is skipped like a wrong-typed key.
    read_video(toml_child(doc, "video"), s);
    read_hotkeys(toml_child(doc, "hotkeys"), s);
    const toml::value *launcher = toml_child(doc, "launcher");
    flag(launcher, "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    const toml::value *netplay = toml_child(doc, "netplay");
    text(netplay, "player_name", s.has_player_name, s.player_name);
    text(netplay, "lobby_url", s.has_lobby_url, s.lobby_url);
    path(toml_child(doc, "bios"), "path", s.has_bios_path, s.bios_path);
    const toml::value *disc = toml_child(doc, "disc");
    path(disc, "path", s.has_disc_path, s.disc_path);
    key(disc, "selected", [&](const toml::value &v) {
        const int64_t n = toml_int(v);
        if (n > INT32_MAX) return;
        s.disc_selected = n < 1 ? 1 : (int32_t)n;
        s.has_disc_selected = true;
    });
    const toml::value *memcard = toml_child(doc, "memcard");
    path(memcard, "dir", s.has_memcard_dir, s.memcard_dir);
    path(memcard, "card1", s.has_card1, s.card1);
    path(memcard, "card2", s.has_card2, s.card2);
    flag(memcard, "enable1", s.has_enable1, s.enable1);
    flag(memcard, "enable2", s.has_enable2, s.enable2);
    text(toml_child(doc, "localization"), "language", s.has_language, s.language);
    const toml::value *qt = toml_child(doc, "quaddle_timing");
    key(qt, "mode", [&](const toml::value &v) {
        const std::string m = config_lower(toml_str(v));
        for (const char *w : {"stock", "off", "medium", "permissive", "easy", "custom"})
            if (m == w) {
                s.quaddle_timing_mode = m;
                s.has_quaddle_timing_mode = true;
            }
    });
    read_extra(qt, "extra_early", s.has_quaddle_timing_extra_early, s.quaddle_timing_extra_early);
    read_extra(qt, "extra_late", s.has_quaddle_timing_extra_late, s.quaddle_timing_extra_late);
    read_controller(toml_child(doc, "controller"), s);
    return s;
}

}  // namespace PSXZorvekV4
