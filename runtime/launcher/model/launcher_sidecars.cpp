// The small files that remember the choice for the next start: "rom.cfg", "disc.cfg" and
// "bios.cfg", each one line "%s\n" (a multi-disc "disc.cfg": one path a line). Each is published
// whole (a crash leaves the old file or the new one); failures stay silent.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "host_paths.h"
#include "launcher_game_file.h"
#include "launcher_model_internal.h"
#include "psx_atomic_file.h"

namespace fs = std::filesystem;

namespace {

// A value of "" deletes the file; null leaves it as it is.
struct Sidecar {
    const char *name;
    const char *value;
    bool keep_empty;  // publish an empty line instead of deleting (the built-in BIOS)
};

void publish(const fs::path &file, const Sidecar &s) {
    if (!s.value) return;
    if (!s.value[0] && !s.keep_empty) {
        ::unlink(file.c_str());
        return;
    }
    const std::string line = std::string(s.value) + "\n";
    char err[256];
    psx_atomic_write_file(file.c_str(), line.data(), line.size(), err, sizeof err);
}

void publish_in(const fs::path &folder, const Sidecar *files, int count) {
    for (int i = 0; i < count; i++) publish(folder.empty() ? fs::path(files[i].name) : folder / files[i].name, files[i]);
}

bool multi_disc(const LauncherModel *m) { return m->disc_count > 1; }

// The disc value: every disc's path a line for a partly or wholly located multi-disc set,
// else the game path.
std::string disc_value(const LauncherModel *m) {
    if (!multi_disc(m) || launcher_model_discs_ready_count(m) == 0) return m->rom_path;
    std::string text;
    for (int i = 0; i < m->disc_count; i++) {
        if (i) text += "\n";
        text += launcher_model_disc_path(m, i);
    }
    return text.size() > 4159 ? std::string(m->rom_path) : text;
}

bool host_persists(const LauncherModel *m) {
    return m->host.persist_setup || (multi_disc(m) && m->host.persist_setup_discs);
}

}  // namespace

int lm_persist_setup_sidecars(LauncherModel *m) {
    if (!m) return 0;
    const ZorvekLauncherCGameInfo &h = m->host;
    const bool bios_choice = h.bios_choice_offered != 0;
    const std::string disc = disc_value(m);
    if (!host_persists(m)) {
        const Sidecar files[3] = {{"rom.cfg", m->rom_path, false},
                                  {"disc.cfg", disc.c_str(), false},
                                  {"bios.cfg", bios_choice ? m->settings.bios_path : "", bios_choice}};
        publish_in({}, files, 3);
        publish_in(exe_dir_from_argv(nullptr), files, 3);
        if (m->rebuilt_exe_path[0]) publish_in(fs::path(m->rebuilt_exe_path).parent_path(), files, 3);
    }
    const char *bios = bios_choice ? m->settings.bios_path : "";
    if (multi_disc(m) && h.persist_setup_discs) {
        const char *paths[8];
        for (int i = 0; i < m->disc_count; i++) paths[i] = launcher_model_disc_path(m, i);
        return h.persist_setup_discs(h.persist_user, m->rom_path, paths, m->disc_count, bios);
    }
    if (h.persist_setup) return h.persist_setup(h.persist_user, m->rom_path, bios);
    return 0;
}

void lm_persist_cart_rom(LauncherModel *m) {
    if (!m || m->host.generate || m->host.generate_available || multi_disc(m)) return;
    if ((m->profile && m->profile->disc_system) || !m->rom_selected || !lm_file_opens(m->rom_path)) return;
    if (launcher_model_rom_has_fingerprint(m) && !launcher_model_rom_verified(m)) return;
    std::error_code ec;
    const fs::path full = fs::absolute(m->rom_path, ec);
    if (ec || full.native().size() > 1023) return;
    const char *name = m->rom_cfg_name;
    const Sidecar file = {name, full.c_str(), false};
    // A name with a folder in it is used as it stands in both places.
    if (std::strchr(name, '/') || std::strchr(name, '\\') || (name[0] && name[1] == ':')) {
        publish(name, file);
        return;
    }
    publish(name, file);
    publish(exe_dir_from_argv(nullptr) / name, file);
}
