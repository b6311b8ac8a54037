// What start-up uses of the launcher core: its timing marks, the code-generation forward and
// the launcher window. Until the launcher is built, launcher_core_stub.cpp answers "no window".
#pragma once

#include "zorvek_launcher_records.h"

extern "C" {
// Notes a named point of the launch for the launcher's boot timeline.
void launcher_boot_timing_mark(const char *name);
// Handles "--setup-selfcheck" (and ends the process) when the code-generation host is built.
void psx_game_codegen_forward_if_built(int argc, char **argv);
// 0 play, 1 closed, 2 no window, 3 relaunch after a rebuild, 4 early exit.
int zorvek_launcher_run_window(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                               const char *exe_dir, const char *current_disc, char *out_path, int out_size);
// After a rebuild: remembers the disc, starts the rebuilt program with "--launcher" and ends
// the process; ends with status 1 when no relaunch path is known. Does not return.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char *disc_path);
// The launcher window leaves SDL initialised when it closes (the game window reuses it).
void zorvek_launcher_set_preserve_sdl(int flag);
}
