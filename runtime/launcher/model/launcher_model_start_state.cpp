// What initialisation reads besides the host's records: the system profile by name, the game
// file named by a sidecar file.
#include <cstring>
#include <filesystem>
#include <strings.h>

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
