#include "launcher_panels.h"

#include <cstring>

#include "accessories.h"
#include "host_paths.h"
#include "launcher_bios.h"
#include "launcher_choices.h"

namespace {

int avail_identity(const LauncherModel *m) { return m->host.identity_offered != 0; }

// Memory cards on a disc system; a battery save when the host names its file.
int avail_save(const LauncherModel *m) {
    if (!m->profile) return 0;
    return m->profile->disc_system || (m->host.save_path && m->host.save_path[0]);
}

int avail_tpak(const LauncherModel *m) {
    const int ports = launcher_model_pak_ports(m);
    for (int port = 0; port < ports; ++port)
        if (launcher_model_tpak_enabled(m, port)) return 1;
    return 0;
}

int avail_input(const LauncherModel *m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

int avail_system(const LauncherModel *m) { return launcher_model_bios_applies(m); }

int avail_solar(const LauncherModel *m) { return m->host.solar_offered != 0; }

bool absolute(const std::string &name) {
    if (!name.empty() && name[0] == '/') return true;
    return name.size() >= 3 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
           name[1] == ':' && name[2] == '/';
}

// Rows ending with a null name.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

// Kept for the launcher's dashboard, settings page and page router.
const LauncherPanel *find_composed(const char *const *list, const char *name, const LauncherModel *m) {
    if (!list || !name) return nullptr;
    for (; *list; ++list) {
        if (std::strcmp(*list, name)) continue;
        const LauncherPanel *row = launcher_panel_find(name);
        return row && launcher_panel_available(row, m) ? row : nullptr;
    }
    return nullptr;
}

std::string lui_asset_in(const char *base, const char *name) {
    std::string n = name ? name : "";
    for (char &c : n)
        if (c == '\\') c = '/';
    if (absolute(n)) return n;
    return std::string(base ? base : "") + n;
}

// The executable's folder as the host's paths answer it (SDL's base path, unless a test moved it).
std::string asset(const char *name) { return lui_asset_in((exe_dir_from_argv(nullptr).string() + "/").c_str(), name); }

// Kept for other front ends over the launcher (no caller in this program).
const char *launcher_backend_name(void) { return "Dear ImGui"; }

// Kept for other front ends over the launcher (no caller in this program).
const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *name) {
    if (!name) return nullptr;
    for (const LauncherPanel *row = kPanelRegistry; row->name; ++row)
        if (!std::strcmp(row->name, name)) return row;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel *row, const LauncherModel *m) {
    if (!row) return 0;
    if (!row->available) return 1;
    return m && row->available(m) ? 1 : 0;
}
