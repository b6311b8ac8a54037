/*
 * Brings the mod runtime up before the machine starts and turns its disc patches on afterwards;
 * both functions do nothing when no mods root is given, and the start stops at the first step that
 * fails after initialisation.
 */
#include "psxrun_mods.h"

#include <cstdio>
#include <exception>
#include <string>

#include "game_config.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_session.h"
#include "psx_log.h"
#include "psx_mod_runtime.h"

int psxrun_mods_start(const PsxRunOptions &opt, const PSXZorvekV4::GameConfig *game, uint32_t entry_pc, char *err,
                      size_t err_size) {
    if (opt.mods_root.empty()) return 1;
    std::string why;
    if (!PSXZorvekV4::mod_runtime_initialize(opt.mods_root, game ? game->id : std::string(), entry_pc, opt.exe_path,
                                             why))
        std::fprintf(stderr, "psxzorvek: mods unavailable: %s\n", why.c_str());
    const std::string disc = opt.discs.empty() ? std::string() : opt.discs[0];
    // Runs even when the initialisation above only warned; a run without discs passes an empty
    // name.
    if (!PSXZorvekV4::mod_runtime_commit(disc, &why, true))
        return psx_fail(err, err_size, "cannot launch with selected mods: %s", why.c_str());
    try {
        mod_runtime_activate_plugins();
    } catch (const std::exception &e) {
        return psx_fail(err, err_size, "%s", e.what());
    }
    // Activation can also fail without throwing, so its stored error is asked for.
    if (const char *e = mod_runtime_activation_error()) return psx_fail(err, err_size, "%s", e);
    return 1;
}

void psxrun_mods_enable_disc(const PsxRunOptions &opt) {
    if (!opt.mods_root.empty() && !opt.discs.empty()) mod_runtime_enable_disc_patches();
}
