// The Generate host: finds the SDK project on disk, fills the launcher's Generate and toolchain
// fields, answers "--setup-selfcheck", and keeps the portable cmake/clang toolchain (locate,
// check, repair, install, download, update check). Launcher thread, except the ensure job,
// which runs on the launcher's worker thread; one host per process.
#pragma once
#include <cstddef>

#include "zorvek_launcher_records.h"

// The game's configuration: a null or empty text means the default.
struct CodegenHostConfig {
    const char *display_name;
    const char *project_root_env;
    const char *build_dir_env;
    const char *force_setup_env;
    const char *cli_relpath;
    const char *root_marker;
    const char *config_relpath;
    const char *game_dispatch_relpath;
    const char *build_dir_name;
    const char *cmake_target;   // required
    const char *exe_basename;   // required
    const char *help_direct_build;
    const char *help_helper_rebuild;
    const char *help_manual_rebuild;
    const char *reserved14;
    const char *reserved15;
};

// The game's configuration (kCodegenConfig).
const CodegenHostConfig *psx_codegen_config(void);

// Fills the Generate fields of info after the host filled the rest; resets the host's state.
void psxzorvek_codegen_host_apply(ZorvekLauncherCGameInfo *info, const CodegenHostConfig *config);
// Returns unless "--setup-selfcheck" is among argv[1..]; then prints the self-check and exits
// (0 ready, 2 sources missing, 1 no config or no project root).
void psxzorvek_codegen_host_forward_if_built(const CodegenHostConfig *config, int argc, char **argv);
// 1 when the generated sources or every BIOS backend are missing; 0 without a project root.
int psxzorvek_codegen_host_sources_missing(const CodegenHostConfig *config);

// The launcher's toolchain callbacks.
int host_toolchain_is_ready(void);
const char *host_toolchain_repair_note(void);
int host_ensure_toolchain_with_progress(int mode, const char *zip_path_or_null, char *error, size_t error_size,
                                        ZorvekLauncherProgress progress, void *user);
int host_toolchain_update_available(char *current, size_t current_size, char *latest, size_t latest_size);

// The Generate run (the launcher's generate job, worker thread) and the setup's persistence
// (launcher thread): "disc.cfg" and "bios.cfg" beside the project, here and in the build folder.
int host_prepare_generate(const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
                          ZorvekLauncherProgress progress, void *user);
int host_preflight_project_root(char *error, size_t error_size);
// bios null: no BIOS choice; empty: the built-in BIOS.
int host_persist_setup(void *user, const char *disc, const char *bios);
int host_persist_setup_discs(void *user, const char *game_path, const char *const *discs, int count,
                             const char *bios);

// The rebuild and FMV optimisation jobs (worker thread): write the deferred rebuild script
// (out_path) for the relaunch to start once the program has exited.
int host_rebuild_game(const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
                      ZorvekLauncherProgress progress, void *user);
int host_pgo_optimize(const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
                      ZorvekLauncherProgress progress, void *user);

// After a job asked for the relaunch: stores game_path and the BIOS choice for the next start,
// starts the recorded script or program detached and ends the process (status 0; 1 with a line
// on standard error when nothing is recorded or the start fails).
[[noreturn]] void psxzorvek_codegen_host_relaunch_or_exit(const char *game_path);

// The game's forwarders with kCodegenConfig (the launcher's hook entries).
void psx_codegen_forward_if_built(int argc, char **argv);
void psx_codegen_setup_apply(ZorvekLauncherCGameInfo *info);
