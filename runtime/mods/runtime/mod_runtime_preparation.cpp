// What the commit prepares before it resolves: the disc measured once per path, the packages'
// media preparers with the imports folder in the player's own data folder, the progress
// callback of the committing thread, the cached installation check of texture packs, and the
// texture-pack services of plug-ins.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "gpu_hd_textures.h"
#include "host_launch_timing.h"
#include "mod_disc_digests.h"
#include "mod_disc_state.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "texture_pack_install.h"

namespace PSXZorvekV4 {
namespace {

thread_local const ModPrepareProgress *active_prepare_progress = nullptr;

struct InstallStatus {
    bool ok = false;
    std::string message;
};
std::map<std::string, InstallStatus> &texture_install_status() {
    static std::map<std::string, InstallStatus> status;
    return status;
}

std::filesystem::path env_path(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace

// Never the system's temporary folder, where anyone could plant what a preparer reads back.
std::filesystem::path mod_runtime_imports_folder() {
    std::filesystem::path base = env_path("XDG_DATA_HOME");
    if (base.is_relative()) base.clear();
    if (base.empty()) {
        const std::filesystem::path home = env_path("HOME");
        if (home.empty() || home.is_relative()) return {};
        base = home / ".local" / "share";
    }
    return base / "psxzorvek" / "imports";
}

const ModPrepareProgress *mod_runtime_swap_prepare_progress(const ModPrepareProgress *progress) {
    const ModPrepareProgress *previous = active_prepare_progress;
    active_prepare_progress = progress;
    return previous;
}

bool preparation_continues(float fraction, const char *label, std::string *error) {
    if (!active_prepare_progress || !*active_prepare_progress) return true;
    if ((*active_prepare_progress)(fraction, label ? label : "")) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

bool prepare_resources(const std::filesystem::path &disc, std::string *error, bool measure) {
    HostLaunchTimingScope scope(HostLaunchStage::prepare_resources, nullptr, nullptr);
    if (!mod_runtime_initialized()) {
        scope.set_ok(true);
        return true;
    }
    ModCatalogue &c = mod_catalogue();
    ModDiscState &d = mod_disc_state();
    if (measure && !disc.empty() && (disc != d.measured_disc_path || c.disc_sha256.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, &c.error)) {
            if (error) *error = c.error;
            return false;
        }
        d.measured_disc_path = disc;
        c.disc_sha256 = digest;
    }
    const std::filesystem::path imports = mod_runtime_imports_folder();
    const ModPrepareProgress none;
    if (!c.store.prepare_resources(c.game_id, disc, imports, &c.error, false,
                                   active_prepare_progress ? *active_prepare_progress : none)) {
        if (error) *error = c.error;
        return false;
    }
    scope.set_ok(true);
    return true;
}

// Kept for the netplay match set-up, which prepares before the peers agree on a plan.
bool mod_runtime_prepare_resources(const std::filesystem::path &disc, std::string *error) {
    return prepare_resources(disc, error, true);
}

// Kept for the launcher, which asks before it shows preparation progress.
bool mod_runtime_try_prepare_cached(const std::filesystem::path &) { return false; }

bool texture_install_status_of(const std::string &game_id, const std::string &path, std::string &status) {
    const std::string key = game_id + "\n" + path;
    auto at = texture_install_status().find(key);
    if (at == texture_install_status().end()) {
        char resolved[4096] = "", message[1024] = "";
        const int ok = gpu_hd_textures_validate_install(path.c_str(), game_id.c_str(), resolved, sizeof resolved,
                                                        message, sizeof message);
        at = texture_install_status().insert_or_assign(key, InstallStatus{ok != 0, message}).first;
    }
    status = at->second.message;
    return at->second.ok;
}

void texture_install_status_clear() { texture_install_status().clear(); }

bool texture_install_check(const ModPackage &package, const std::string &feature, std::string &error,
                           bool revalidate) {
    const ModPackageManager &store = mod_catalogue().store;
    if (store.feature_option_value(package.id, feature, "replacements") == "false") return true;
    for (const ModResource &r : package.resources) {
        if (r.feature != feature || r.texture_game_id.empty()) continue;
        const std::string path = store.feature_resource_path(package.id, feature, r.id).string();
        const std::string key = r.texture_game_id + "\n" + path;
        auto at = texture_install_status().find(key);
        if (at == texture_install_status().end() || revalidate) {
            char resolved[4096] = "", message[1024] = "";
            const int ok = gpu_hd_textures_validate_install(path.c_str(), r.texture_game_id.c_str(), resolved,
                                                            sizeof resolved, message, sizeof message);
            at = texture_install_status().insert_or_assign(key, InstallStatus{ok != 0, message}).first;
        }
        if (!at->second.ok) {
            error = at->second.message;
            return false;
        }
    }
    return true;
}

}  // namespace PSXZorvekV4

// HD texture packs for plug-ins, inside their callbacks: the pack is a folder resource of the
// calling plug-in's feature.
int psx_mod_set_hd_texture_pack(const char *resource, int replacements, int dumping) {
    char path[4096] = "";
    if (!resource || !*resource || !psx_mod_current_resource_path(resource, path, sizeof path) || !*path) {
        std::fprintf(stderr, "psxzorvek: HD textures require a selected pack folder\n");
        return 0;
    }
    char message[512] = "";
    if (!gpu_hd_textures_configure(path, replacements, dumping, message, sizeof message)) {
        std::fprintf(stderr, "psxzorvek: HD textures: %s\n", message);
        return 0;
    }
    std::printf("psxzorvek: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int enabled) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    if (!diag.root || !*diag.root) return 0;
    gpu_hd_textures_set_dump_enabled(enabled);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char message[512] = "";
    const int r = gpu_hd_textures_reload(message, sizeof message);
    if (!r) std::fprintf(stderr, "psxzorvek: HD textures: %s\n", message);
    return r;
}
