// Writing settings.toml, the relative form of stored paths, and the in-place edit of the
// title's [controller] table. Both files are published atomically.
#include "psx_atomic_file.h"
#include "user_settings.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

// TOML basic string with its backslash escapes.
std::string basic_string_literal(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out += (char)c;
            }
        }
    }
    return out + "\"";
}

std::string real(double v) {
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

class Writer {
public:
    explicit Writer(fs::path folder) : m_folder(std::move(folder)) {}

    void table(const char *name, bool written) {
        if (written) m_out << "\n[" << name << "]\n";
    }
    void line(const char *key, int spaces, const std::string &value) {
        m_out << key << std::string((size_t)spaces, ' ') << "= " << value << "\n";
    }
    void flag(const char *key, int spaces, bool has, bool v) {
        if (has) line(key, spaces, v ? "true" : "false");
    }
    void integer(const char *key, int spaces, bool has, long long v) {
        if (has) line(key, spaces, std::to_string(v));
    }
    void text(const char *key, int spaces, bool has, const std::string &v) {
        if (has) line(key, spaces, basic_string_literal(v));
    }
    void path(const char *key, int spaces, bool has, const fs::path &p) {
        if (!has) return;
        std::string s = relative_to_folder(p, m_folder).string();
        for (char &c : s)
            if (c == '\\') c = '/';
        line(key, spaces, basic_string_literal(s));
    }
    std::string str() const { return m_out.str(); }
    std::ostringstream &raw() { return m_out; }

private:
    fs::path m_folder;
    std::ostringstream m_out;
};

double clamp_speed(double v) {
    if (!std::isfinite(v)) return 4.0;
    if (v < 1.0) return 1.0;
    if (v > 5.0) v = 5.0;
    return std::trunc(v * 10.0 + 0.5) / 10.0;
}

std::string settings_text(const fs::path &file, const UserSettings &s) {
    Writer w(file.parent_path());
    w.raw() << "# psxzorvek user settings - written by the launcher. Safe to hand-edit.\n"
               "# Overrides the bundled game.toml; the command line overrides this file.\n"
               "\n"
               "[video]\n";
    if (s.has_renderer) w.line("renderer", 10, basic_string_literal(s.renderer == 2 ? "vulkan" : s.renderer == 1 ? "opengl" : "software"));
    w.integer("window_width", 6, s.has_window_width, s.window_width);
    if (s.has_fov_scale) w.line("fov_scale", 9, real(s.fov_scale));
    w.flag("auto_skip_fmv", 5, s.has_auto_skip_fmv, s.auto_skip_fmv);
    w.flag("fast_boot", 9, s.has_fast_boot, s.fast_boot);
    w.flag("bios_hle", 10, s.has_bios_hle, s.bios_hle);
    w.integer("fullscreen", 8, s.has_fullscreen, s.fullscreen);
    w.flag("low_latency_input", 1, s.has_low_latency_input, s.low_latency_input);
    w.flag("render_thread", 1, s.has_render_thread, s.render_thread);
    w.flag("present_thread", 1, s.has_present_thread, s.present_thread);
    w.flag("frame_generation", 1, s.has_frame_generation, s.frame_generation);
    if (s.has_vsync)
        w.line("vsync", 13, basic_string_literal(s.vsync == 0 ? "immediate" : s.vsync < 0 ? "adaptive" : s.vsync == 2 ? "vrr" : "on"));
    w.flag("frame_interpolation", 1, s.has_frame_interpolation, s.frame_interpolation);
    w.integer("frame_interpolation_fps", 1, s.has_frame_interpolation_fps, s.frame_interpolation_fps);
    if (s.has_aspect_ratio)
        w.line("aspect_ratio", 6, basic_string_literal(std::to_string(s.aspect_ratio_w) + ":" + std::to_string(s.aspect_ratio_h)));
    w.flag("adaptive_view", 5, s.has_adaptive_view, s.adaptive_view);

    w.table("hotkeys", s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed ||
                           s.has_fast_forward_mode || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad);
    w.integer("rewind_pad", 1, s.has_rewind_pad, s.rewind_pad);
    w.integer("save_state_menu_pad", 1, s.has_save_state_menu_pad, s.save_state_menu_pad);
    if (s.has_fast_forward_speed) w.line("fast_forward_speed", 1, real(clamp_speed(s.fast_forward_speed)));
    if (s.has_fast_forward_mode) w.line("fast_forward_mode", 1, basic_string_literal(s.fast_forward_mode ? "toggle" : "hold"));
    w.integer("fast_forward_pad", 1, s.has_fast_forward_pad, s.fast_forward_pad);
    w.integer("fast_forward_toggle_pad", 1, s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad);

    w.table("launcher", s.has_skip_launcher);
    w.flag("skip_launcher", 1, s.has_skip_launcher, s.skip_launcher);

    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    w.table("netplay", name || lobby);
    w.text("player_name", 1, name, s.player_name);
    w.text("lobby_url", 1, lobby, s.lobby_url);

    w.table("bios", s.has_bios_path);
    w.path("path", 1, s.has_bios_path, s.bios_path);

    w.table("disc", s.has_disc_path || s.has_disc_selected);
    w.path("path", 1, s.has_disc_path, s.disc_path);
    w.integer("selected", 1, s.has_disc_selected, s.disc_selected);

    w.table("memcard", s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2);
    w.path("dir", 5, s.has_memcard_dir, s.memcard_dir);
    w.path("card1", 3, s.has_card1, s.card1);
    w.path("card2", 3, s.has_card2, s.card2);
    w.flag("enable1", 1, s.has_enable1, s.enable1);
    w.flag("enable2", 1, s.has_enable2, s.enable2);

    bool controller = s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback;
    for (int p = 0; p < 5; p++) controller = controller || s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    w.table("controller", controller);
    for (int p = 0; p < 5; p++) {
        const std::string n = "p" + std::to_string(p + 1);
        w.text((n + "_device").c_str(), 1, s.has_pad_device[p], s.pad_device[p]);
        if (s.has_pad_mode[p]) w.line((n + "_mode").c_str(), 3, basic_string_literal(s.pad_mode[p] == 2 ? "digital" : "analog"));
        w.integer((n + "_deadzone").c_str(), 1, s.has_pad_deadzone[p], s.pad_deadzone[p]);
    }
    w.flag("multitap", 2, s.has_multitap, s.multitap);
    w.flag("multitap_analog", 1, s.has_multitap_analog, s.multitap_analog);
    w.flag("jogcon_force_feedback", 1, s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    // Only the shared value goes here: player 1's own dead zone already has its key, and
    // writing it as the shared one would hand it to every player at the next load.
    w.integer("deadzone", 2, s.has_deadzone, s.deadzone);

    w.table("localization", s.has_language);
    w.text("language", 1, s.has_language, s.language);

    w.table("quaddle_timing", s.has_quaddle_timing_mode || s.has_quaddle_timing_extra_early ||
                                  s.has_quaddle_timing_extra_late);
    w.text("mode", 1, s.has_quaddle_timing_mode, s.quaddle_timing_mode);
    w.integer("extra_early", 1, s.has_quaddle_timing_extra_early, s.quaddle_timing_extra_early);
    w.integer("extra_late", 1, s.has_quaddle_timing_extra_late, s.quaddle_timing_extra_late);
    return w.str();
}

size_t first_non_blank(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i;
}

bool is_header(const std::string &line) {
    const size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

bool is_controller_header(const std::string &line) {
    if (!is_header(line)) return false;
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    return close != std::string::npos && close > open && line.compare(open + 1, close - open - 1, "controller") == 0;
}

bool is_key_line(const std::string &line, const std::string &key) {
    size_t i = first_non_blank(line);
    if (line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i < line.size() && line[i] == '=';
}

bool publish(const fs::path &file, const std::string &text) {
    char err[256];
    return psx_atomic_write_file(file.string(), text, err, sizeof err) == 1;
}

}  // namespace

bool save_user_settings(const fs::path &file, const UserSettings &settings) {
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
    }
    return publish(file, settings_text(file, settings));
}

fs::path relative_to_folder(const fs::path &path, const fs::path &folder) {
    if (path.empty()) return fs::path();
    if (folder.empty() || !path.is_absolute()) return path;
    std::error_code ec;
    const fs::path canon_path = fs::weakly_canonical(path, ec);
    if (ec) return path;
    const fs::path abs_folder = fs::absolute(folder, ec);
    if (ec) return path;
    const fs::path canon_folder = fs::weakly_canonical(abs_folder, ec);
    if (ec) return path;
    const fs::path rel = canon_path.lexically_relative(canon_folder);
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
    return rel;
}

bool upsert_game_toml_controller_bool(const fs::path &game_toml, const char *key, bool value) {
    if (!key || !*key) return false;
    std::string text;
    std::error_code ec;
    if (fs::exists(game_toml, ec)) {
        // Only a regular file is read (a pipe would block), and a read error keeps the file as
        // it is rather than writing back the part that was read.
        if (!fs::is_regular_file(game_toml, ec)) return false;
        std::ifstream in(game_toml, std::ios::binary);
        if (!in) return false;
        std::string raw;
        char chunk[16384];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) raw.append(chunk, (size_t)in.gcount());
        if (in.bad()) return false;
        // Text-mode reading: a CR LF pair becomes one LF.
        for (char c : raw) {
            if (c == '\n' && !text.empty() && text.back() == '\r')
                text.back() = '\n';
            else
                text += c;
        }
    }
    const std::string entry = std::string(key) + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    const bool final_newline = !text.empty() && text.back() == '\n';

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); i++)
        if (is_controller_header(lines[i])) header = i;

    std::string out;
    if (header == lines.size()) {
        out = text;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "\n[controller]\n" + entry + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) end++;
        bool replaced = false;
        for (size_t i = header + 1; i < end && !replaced; i++) {
            const size_t nb = first_non_blank(lines[i]);
            if (nb == lines[i].size() || lines[i][nb] == '#') continue;
            if (is_key_line(lines[i], key)) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            size_t last = end;
            while (last > header + 1 && first_non_blank(lines[last - 1]) == lines[last - 1].size()) last--;
            lines.insert(lines.begin() + (std::ptrdiff_t)last, entry);
        }
        for (size_t i = 0; i < lines.size(); i++) {
            out += lines[i];
            if (i + 1 < lines.size() || final_newline) out += '\n';
        }
    }
    return publish(game_toml, out);
}

}  // namespace PSXZorvekV4
