// What start-up uses of the launcher core: its timing marks, the code-generation forwards and the
// launcher window. The launcher library fills the hook table at start (psx_launcher_install);
// an empty entry answers as a build without that part: no timeline, no code generation host,
// no window (the session starts).
#pragma once

#include "zorvek_launcher_records.h"

struct HostLauncherHooks {
    void (*boot_timing_mark)(const char *name);
    void (*codegen_forward_if_built)(int argc, char **argv);
    void (*codegen_setup_apply)(ZorvekLauncherCGameInfo *info);
    void (*codegen_relaunch_or_exit)(const char *disc_path);
    void (*set_preserve_sdl)(int flag);
    int (*run_window)(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                      const char *exe_dir, const char *current_disc, char *out_path, int out_size);
};

// Replaces the table (null empties it). Main thread, before host_main.
void host_launcher_set_hooks(const HostLauncherHooks *hooks);

extern "C" {
// Notes a named point of the launch for the launcher's boot timeline.
void launcher_boot_timing_mark(const char *name);
// Handles "--setup-selfcheck" (and ends the process) when the code-generation host is built.
void psx_game_codegen_forward_if_built(int argc, char **argv);
// Adds the Generate and rebuild callbacks and texts when the code-generation host is built; it
// sets setup_host_present when it filled them.
void psx_game_codegen_setup_apply(ZorvekLauncherCGameInfo *info);
// 0 play, 1 closed, 2 no window, 3 relaunch after a rebuild, 4 early exit.
int zorvek_launcher_run_window(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                               const char *exe_dir, const char *current_disc, char *out_path, int out_size);
// After a rebuild: remembers the disc, starts the rebuilt program with "--launcher" and ends
// the process; ends with status 1 when no relaunch path is known. Does not return.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char *disc_path);
// The launcher window leaves SDL initialised when it closes (the game window reuses it).
void zorvek_launcher_set_preserve_sdl(int flag);
}
