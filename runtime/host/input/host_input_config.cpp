// input.ini: the default mapping, its per-GUID copies, the file's rules and the source tokens.
#include "host_input_config.h"

#include <SDL3/SDL_gamepad.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "host_paths.h"
#include "host_settings.h"
#include "player_devices.h"
#include "psx_atomic_file.h"
#include "psx_keybinds.h"
#include "psx_log.h"

PsxControllerMap controller_map;
std::unordered_map<std::string, PsxControllerMap> controller_maps_by_guid;

// The default input.ini, byte for byte.
const char *const k_input_ini_default =
    "; PSXZorvek input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

namespace {

struct InputRow {
    const char *key;
    uint16_t pad_bits;
    uint16_t stick_dpad_bits;
    const char *sources;
};

const InputRow kRows[PSX_MAP_INPUTS] = {
    {"up", 0x0010, 0, "dpup"},          {"down", 0x0040, 0, "dpdown"},          {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},    {"cross", 0x4000, 0, "a"},              {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},         {"triangle", 0x1000, 0, "y"},           {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"}, {"l2", 0x0100, 0, "lefttrigger"},       {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},     {"r3", 0x0004, 0, "rightstick"},        {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},      {"ls_up", 0, 0x0010, "lefty-"},         {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},   {"ls_right", 0, 0x0020, "leftx+"},      {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},       {"rs_left", 0, 0, "rightx-"},           {"rs_right", 0, 0, "rightx+"},
};

struct Token {
    const char *name;
    int kind;   // 1 button, 4 trigger axis, 5 stick axis needing a sign, 6 fixed axis half
    int index;
    uint32_t half;
};

const Token kTokens[] = {
    {"a", 1, 0, 0},           {"b", 1, 1, 0},          {"x", 1, 2, 0},            {"y", 1, 3, 0},
    {"back", 1, 4, 0},        {"view", 1, 4, 0},       {"select", 1, 4, 0},       {"guide", 1, 5, 0},
    {"start", 1, 6, 0},       {"menu", 1, 6, 0},       {"leftstick", 1, 7, 0},    {"rightstick", 1, 8, 0},
    {"leftshoulder", 1, 9, 0}, {"lb", 1, 9, 0},        {"l1", 1, 9, 0},           {"rightshoulder", 1, 10, 0},
    {"rb", 1, 10, 0},         {"r1", 1, 10, 0},        {"dpup", 1, 11, 0},        {"dpadup", 1, 11, 0},
    {"dpdown", 1, 12, 0},     {"dpaddown", 1, 12, 0},  {"dpleft", 1, 13, 0},      {"dpadleft", 1, 13, 0},
    {"dpright", 1, 14, 0},    {"dpadright", 1, 14, 0}, {"lefttrigger", 4, 4, 0},  {"lt", 4, 4, 0},
    {"l2", 4, 4, 0},          {"righttrigger", 4, 5, 0}, {"rt", 4, 5, 0},         {"r2", 4, 5, 0},
    {"leftx", 5, 0, 0},       {"lefty", 5, 1, 0},      {"rightx", 5, 2, 0},       {"righty", 5, 3, 0},
    {"lsright", 6, 0, PSX_SOURCE_AXIS_POS}, {"lsleft", 6, 0, PSX_SOURCE_AXIS_NEG},
    {"lsdown", 6, 1, PSX_SOURCE_AXIS_POS},  {"lsup", 6, 1, PSX_SOURCE_AXIS_NEG},
    {"rsright", 6, 2, PSX_SOURCE_AXIS_POS}, {"rsleft", 6, 2, PSX_SOURCE_AXIS_NEG},
    {"rsdown", 6, 3, PSX_SOURCE_AXIS_POS},  {"rsup", 6, 3, PSX_SOURCE_AXIS_NEG},
};

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b])) b++;
    while (e > b && isspace((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// One token; false when it names no source.
bool token_source(const std::string &tok_in, PsxInputSource *out) {
    std::string tok = tok_in;
    int sign = 0;
    if (tok.size() >= 2 && (tok.back() == '+' || tok.back() == '-') &&
        (isalnum((unsigned char)tok[tok.size() - 2]) || tok[tok.size() - 2] == '_')) {
        sign = tok.back() == '+' ? 1 : -1;
        tok.pop_back();
    }
    for (const Token &t : kTokens) {
        if (tok != t.name) continue;
        switch (t.kind) {
        case 1: *out = {PSX_SOURCE_BUTTON, t.index}; return true;
        case 4: *out = {sign == -1 ? PSX_SOURCE_AXIS_NEG : PSX_SOURCE_AXIS_POS, t.index}; return true;
        case 5:
            if (sign == 0) return false;
            *out = {sign > 0 ? PSX_SOURCE_AXIS_POS : PSX_SOURCE_AXIS_NEG, t.index};
            return true;
        default: *out = {t.half, t.index}; return true;
        }
    }
    SDL_GamepadButton b = SDL_GetGamepadButtonFromString(tok.c_str());
    if (b != SDL_GAMEPAD_BUTTON_INVALID) {
        *out = {PSX_SOURCE_BUTTON, (int32_t)b};
        return true;
    }
    SDL_GamepadAxis a = SDL_GetGamepadAxisFromString(tok.c_str());
    if (a != SDL_GAMEPAD_AXIS_INVALID) {
        *out = {sign == -1 ? PSX_SOURCE_AXIS_NEG : PSX_SOURCE_AXIS_POS, (int32_t)a};
        return true;
    }
    return false;
}

void build_default_map(void) {
    for (int i = 0; i < PSX_MAP_INPUTS; i++) {
        controller_map[i].pad_bits = kRows[i].pad_bits;
        controller_map[i].key = kRows[i].key;
        controller_map[i].sources.clear();
        controller_map[i].stick_dpad_bits = kRows[i].stick_dpad_bits;
    }
    for (const InputRow &r : kRows) apply_sources_to_map(controller_map, r.key, r.sources);
}

// Applies a mapping line when its key is one of the inputs; false otherwise.
bool apply_mapping_line(PsxControllerMap &map, const std::string &key, const std::string &value) {
    for (PsxButtonMap &m : map)
        if (key == m.key) {
            m.sources = parse_source_list(value);
            return true;
        }
    return false;
}

void warn(const std::string &path, int line_no, const std::string &line, const char *what) {
    psx_log_line(stderr, "input", "WARNING: %s line %d: \"%s\": %s", path.c_str(), line_no, line.c_str(), what);
}

// Tokens that name no source, for the warning.
bool has_unknown_token(const std::string &value) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string tok = lower(trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        PsxInputSource s;
        if (!tok.empty() && tok != "none" && tok != "disabled" && !token_source(tok, &s)) return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

void read_input_ini(std::ifstream &in, const std::string &path) {
    std::string section;
    PsxControllerMap *guid_map = nullptr;
    bool enabled = true;
    std::string raw;
    int line_no = 0;
    while (std::getline(in, raw)) {
        line_no++;
        if (raw.size() > 4096) {
            warn(path, line_no, raw.substr(0, 40) + "...", "line too long, skipped");
            continue;
        }
        std::string line = raw;
        size_t c = line.find_first_of(";#");
        if (c != std::string::npos) line.erase(c);
        line = trimmed(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trimmed(line.substr(1, line.size() - 2)));
            guid_map = nullptr;
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                const std::string guid = section.substr(8);
                auto it = controller_maps_by_guid.find(guid);
                if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
                guid_map = &it->second;
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trimmed(line.substr(0, eq)));
        const std::string value = trimmed(line.substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                const std::string v = lower(value);
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                else if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
                else warn(path, line_no, raw, "not an on/off value, ignored");
            } else if (key == "deadzone") {
                char *end = nullptr;
                long n = strtol(value.c_str(), &end, 10);
                if (end == value.c_str()) warn(path, line_no, raw, "not a number, read as 0");
                n = atoi(value.c_str());
                const int dead_zone = n < 0 ? 0 : n > 32767 ? 32767 : (int)n;
                host_settings_update([dead_zone](HostSettings &s) { s.controller_deadzone = dead_zone; });
            }
            continue;
        }
        PsxControllerMap *target = section == "mapping" ? &controller_map : guid_map;
        if (!target) continue;
        // The launcher's profile of the pad, beside its sources.
        if (guid_map && (key == "deadzone" || key == "name_custom" || key == "name")) continue;
        if (has_unknown_token(value)) warn(path, line_no, raw, "a source name is unknown and left out");
        apply_mapping_line(*target, key, value);
    }
    if (!enabled) {
        for (PsxButtonMap &m : controller_map) m.sources.clear();
        for (auto &kv : controller_maps_by_guid)
            for (PsxButtonMap &m : kv.second) m.sources.clear();
    }
}

void load_dir(const std::filesystem::path &dir, const char *keybinds_arg) {
    build_default_map();
    controller_maps_by_guid.clear();
    const std::string path = (dir / "input.ini").string();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            char err[512];
            if (!psx_atomic_create_file(path.c_str(), k_input_ini_default, strlen(k_input_ini_default), 0666, err,
                                        sizeof err))
                psx_log_line(stderr, "input", "WARNING: cannot create %s: %s", path.c_str(), err);
        } else {
            psx_log_line(stderr, "input", "ERROR: cannot read %s: %s; using the default mapping", path.c_str(),
                         strerror(errno));
        }
    } else if (S_ISDIR(st.st_mode)) {
        psx_log_line(stderr, "input", "ERROR: cannot read %s: it is a folder; using the default mapping", path.c_str());
    } else {
        std::ifstream in(path);
        if (!in) psx_log_line(stderr, "input", "ERROR: cannot open %s; using the default mapping", path.c_str());
        else read_input_ini(in, path);
    }
    psx_keybinds_init(keybinds_arg);
}

}  // namespace

std::vector<PsxInputSource> parse_source_list(const std::string &value) {
    std::vector<PsxInputSource> out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string tok = lower(trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        PsxInputSource s;
        if (!tok.empty() && tok != "none" && tok != "disabled" && token_source(tok, &s)) out.push_back(s);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

void apply_sources_to_map(PsxControllerMap &map, const char *key, const char *value) {
    if (key && value) apply_mapping_line(map, key, value);
}

PsxControllerMap &controller_map_for_guid(const char *guid) {
    if (!guid || !*guid || controller_maps_by_guid.empty()) return controller_map;
    static std::string s_key;   // reused: no allocation per lookup once grown
    s_key.assign(guid);
    for (char &c : s_key) c = (char)tolower((unsigned char)c);
    auto it = controller_maps_by_guid.find(s_key);
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

PsxControllerMap &controller_map_for(const PlayerInput &player) { return controller_map_for_guid(player.device_guid); }

void load_input_config(const char *argv0) { load_dir(exe_dir_from_argv(argv0), argv0); }

void load_input_config_dir(const std::filesystem::path &dir) {
    const std::string arg = dir.string() + "/";
    load_dir(dir, arg.c_str());
}
