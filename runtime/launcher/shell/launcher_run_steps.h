// The window entry's steps around the frame loop: the model and binds built for the run, and the
// run's answer from the model once the window has closed.
#pragma once

#include "launcher_model.h"

// The settings file (skipped over a running game), the model, the "Super Nintendo" flag and the
// binds; snapshot receives the settings as loaded, to save only what the player changes.
void launcher_run_build_model(LauncherModel *m, ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                              const char *current_disc, ZorvekLauncherCSettings *snapshot);
// The run's result from the model's word: 4 early exit (nothing committed), 0 play or 3 relaunch
// with the game path in out (the relaunch path recorded), else 1 closed with the netplay launch
// record cleared. The settings are committed and saved except on the early exit.
int launcher_run_answer(LauncherModel *m, ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                        const ZorvekLauncherCSettings &snapshot, const char *current_disc, char *out_path,
                        int out_size);
