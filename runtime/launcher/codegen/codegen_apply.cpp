// The Generate host's wiring: what it puts into the launcher's game information each time the
// launcher is about to open.
#include <algorithm>
#include <cstdlib>

#include "codegen_host.h"

using namespace codegen;

namespace {

// Fills the launcher's game information in stages, using the host's one shared state record. The
// record is reset, the project root and the command-line tool are looked up, and only then are the
// generate callbacks published, so each stage relies on the one before it. Whether the build paths
// resolve decides between rebuild callbacks and a text asking for a manual rebuild. With the
// generate offer in place, missing sources or a forced setup make the launcher start in its setup.
// The callbacks later read the same record, so this wiring has to run before any of them.
bool forced_setup(const CodegenHostConfig *cfg) {
    const std::string v = env(cfg->force_setup_env && cfg->force_setup_env[0] ? cfg->force_setup_env
                                                                              : "PSXZORVEK_FORCE_SETUP");
    // Only the first character counts: "0" and "01" both leave the setup unforced, while "1" and
    // even "false" force it.
    return !v.empty() && v[0] != '0';
}

void open_setup(ZorvekLauncherCGameInfo *info) {
    info->start_in_setup = 1;
    info->setup_media_confirm = 1;
}

// Sets texts only. The rebuild, PGO and toolchain callbacks stay as the caller left them, because
// without build paths there is nothing for them to work on.
void offer_manual_rebuild(ZorvekLauncherCGameInfo *info, const CodegenHostConfig *cfg) {
    info->prepare_disc_label = "Generate sources…";
    info->prepare_disc_note = cfg->help_manual_rebuild && cfg->help_manual_rebuild[0]
                                  ? cfg->help_manual_rebuild
                                  : "Regenerates generated/ with the local psxzorvek SDK. Build dir could not be "
                                    "resolved — rebuild manually, then relaunch.";
    info->sources_ready_text = "Sources generated. Rebuild manually, then relaunch.";
}

// The toolchain step and its callbacks.
void offer_helper_rebuild(ZorvekLauncherCGameInfo *info, const CodegenHostConfig *cfg) {
    info->prepare_disc_label = "Generate & rebuild…";
    info->toolchain_step = 1;
    info->prepare_disc_note = cfg->help_helper_rebuild && cfg->help_helper_rebuild[0]
                                  ? cfg->help_helper_rebuild
                                  : "Uses your disc with the local psxzorvek SDK to regenerate generated/, then quits "
                                    "and rebuilds via a helper so the running .exe is not locked.";
    info->rebuild = host_rebuild_game;
    info->pgo = host_pgo_optimize;
    info->rebuild_after_prepare = 1;
    info->restart_after_build = 1;
    info->rebuild_status = "Scheduling rebuild…";
    info->rebuild_done_text = "Exiting for rebuild — a console will finish the build…";
    info->pgo_status = "Scheduling FMV PGO optimize…";
    info->pgo_done_text = "Exiting for PGO train + rebuild…";
    info->ensure_toolchain = host_ensure_toolchain_with_progress;
    info->toolchain_update = host_toolchain_update_available;
    info->toolchain_ready = host_toolchain_is_ready;
    info->toolchain_note = host_toolchain_repair_note;
}

}  // namespace

void psxzorvek_codegen_host_apply(ZorvekLauncherCGameInfo *info, const CodegenHostConfig *config) {
    // Both names are required and must be non-empty. When either is missing, info and the state
    // record are left untouched.
    if (!info || !config || !config->cmake_target || !config->cmake_target[0] || !config->exe_basename ||
        !config->exe_basename[0])
        return;
    HostState &h = state();
    reset_paths();
    // The record keeps the pointer rather than a copy, so the config has to outlive every later
    // use of the state.
    h.cfg = config;
    // Cleared before the lookups so that an early return leaves host_prepare_generate refusing to
    // run.
    h.ready = 0;
    h.display = config->display_name && config->display_name[0] ? config->display_name : "Game";
    h.display.resize(std::min<size_t>(h.display.size(), 127));
    h.cmake_target = std::string(config->cmake_target).substr(0, 255);
    h.exe_basename = std::string(config->exe_basename).substr(0, 255);
    const bool forced = forced_setup(config);
    info->setup_host_present = 1;
    if (!discover_project_root()) {
        if (forced) open_setup(info);
        return;
    }
    if (resolve_cli_path(h.project_root, &h.cli_path)) {
        h.game_toml = path_join(h.project_root, config->config_relpath && config->config_relpath[0]
                                                    ? config->config_relpath
                                                    : "game.toml");
        if (!is_file(h.game_toml)) return;
        h.ready = 1;
        h.toolchain_bin.clear();
        // A failed lookup must not leave a partial path behind, hence the second clear.
        if (!resolve_toolchain_bin(&h.toolchain_bin)) h.toolchain_bin.clear();
        // Activation comes before the Python search, the same order ensure_python keeps when it
        // repeats these steps.
        activate_toolchain_path();
        find_python();
        if (load_game_toml_disc_roster()) {
            // The launcher gets a pointer into the state record, not a copy. It stays good until
            // the roster is next cleared or reloaded.
            info->discs = h.disc_roster.data();
            info->disc_count = (int32_t)h.disc_roster.size();
        }
        info->generate_available = 1;
        info->generate_title = "Generate BIOS + game C & rebuild";
        info->generate_progress = "Generating BIOS + game sources…";
        info->generate = host_prepare_generate;
        info->persist_setup = host_persist_setup;
        info->persist_setup_discs = host_persist_setup_discs;
        info->sources_ready_text = "Sources ready — building…";
        // This comes after the general texts because the manual branch replaces sources_ready_text
        // with its own wording.
        if (resolve_build_paths()) offer_helper_rebuild(info, config);
        else offer_manual_rebuild(info, config);
        if (sources_missing()) {
            open_setup(info);
            // The loop breaker's note replaces the help text set by the offer above, so it has to
            // be applied after it. A forced setup keeps the ordinary help text.
            if (!forced)
                if (const char *note = host_loop_breaker_note()) info->prepare_disc_note = note;
            return;
        }
        if (!forced) {
            // The stamp is cleared only when no sources are missing and the setup was not forced.
            // On the missing-sources path it stays in place.
            host_clear_generate_stamp();
            return;
        }
        open_setup(info);
        return;
    }
    // Reached when no command-line tool was found: generating cannot be offered, but the setup
    // still opens if sources are missing or it was forced.
    if (!sources_missing() && !forced) return;
    open_setup(info);
}

// Kept for the runtime's check before a rebuild; offered, no caller yet.
int psxzorvek_codegen_host_sources_missing(const CodegenHostConfig *config) {
    // A result of 0 has two meanings here: nothing is missing, or the question could not be
    // answered for lack of a config or project root.
    if (!config || !config->cmake_target || !config->exe_basename) return 0;
    state().cfg = config;
    if (!discover_project_root()) return 0;
    return sources_missing();
}
