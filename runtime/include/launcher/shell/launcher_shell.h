// Room shell (runtime/launcher/shell): the launcher run, its hand-off and timeline; the entries
// the layer's install step puts into the host's launcher hooks.
#pragma once

#include "zorvek_launcher_records.h"

// One "[boot-timing]" line for a named point of the launch (when the timeline is switched on).
void launcher_shell_boot_timing_mark(const char *name);
// Whether closing the launcher window keeps SDL initialised for the game window.
void launcher_shell_set_preserve_sdl(int flag);
// The launcher run: 0 play, 1 closed, 2 no window, 3 relaunch after a rebuild, 4 early exit.
int launcher_shell_run_window(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                              const char *exe_dir, const char *current_disc, char *out_path, int out_size);
