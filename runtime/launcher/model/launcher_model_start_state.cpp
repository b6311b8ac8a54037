// What initialisation reads besides the host's records: the system profile by name, the game
// file (given, or named by a sidecar file), and the BIOS verdict.
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

#include "host_paths.h"
#include "launcher_model_internal.h"

namespace {

struct ProfileName {
    const char *name;
    const char *id;
};

const ProfileName kProfileNames[] = {
    {"PLAYSTATION", "psx"},        {"SUPER NINTENDO", "snes"},    {"NINTENDO 64", "n64"},
    {"SEGA GENESIS", "genesis"},   {"GENESIS", "genesis"},        {"GAME BOY ADVANCE", "gba"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes"}, {"NINTENDO", "nes"}, {"FAMICOM", "nes"},
    {"FAMICOM DISK SYSTEM", "nes"}, {"GAME BOY COLOR", "gbc"},    {"GAME BOY", "gb"},
    {"NINTENDO DS", "nds"},        {"MASTER SYSTEM", "smsgg"},    {"VIRTUAL BOY", "vb"},
};

// The first line of a sidecar file, its line end removed; false when it cannot be read.
bool first_line(const std::filesystem::path &file, char *out, size_t size) {
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    const bool got = std::fgets(out, (int)size, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    out[std::strcspn(out, "\r\n")] = 0;
    return out[0] != 0;
}

}  // namespace

const LauncherSystemProfile *lm_profile_by_name(const char *name) {
    if (!name) return nullptr;
    for (const ProfileName &p : kProfileNames)
        if (strcasecmp(name, p.name) == 0) return lm_profile_by_id(p.id);
    return nullptr;
}

// The working directory first, then beside the executable.
bool lm_read_sidecar(const char *name, char *out, size_t size) {
    if (!name || !*name) return false;
    if (first_line(name, out, size)) return true;
    return first_line(exe_dir_from_argv(nullptr) / name, out, size);
}

// Stands in for the game-file verdict of the file pages (hashes, known dumps, disc verdict)
// until they are built: the path, its file name and its size.
void lm_select_game_file(LauncherModel *m, const char *path) {
    lm_copy(m->rom_file_name, sizeof m->rom_file_name, "(none)");
    lm_copy(m->rom_size_text, sizeof m->rom_size_text, "--");
    m->rom_selected = path && *path;
    if (!m->rom_selected) return;
    lm_copy(m->rom_path, sizeof m->rom_path, path);
    lm_copy(m->rom_file_name, sizeof m->rom_file_name, std::filesystem::path(path).filename().c_str());
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
        std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.1f MB", (double)st.st_size / (1024.0 * 1024.0));
}

// Stands in for the BIOS page's status refresh until it is built: the host's verdict on the
// settings' BIOS path (the extended check first).
void lm_refresh_bios_status(LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = m->host;
    ZorvekLauncherCBiosVerify v{};
    int filled = 0;
    if (h.bios_verify_ex) filled = h.bios_verify_ex(h.bios_verify_user, m->settings.bios_path, m->rom_path, &v);
    else if (h.bios_verify) filled = h.bios_verify(m->settings.bios_path, &v);
    if (!filled) return;
    m->bios_usable = v.usable != 0;
    m->bios_crc_mismatch = v.crc_mismatch != 0;
    m->bios_needs_prepare = v.needs_prepare != 0;
    m->bios_builtin = v.builtin != 0;
    lm_copy(m->bios_message, sizeof m->bios_message, v.message);
}
