// The gates the pages ask every frame: may Play start, may netplay use the game, may the Mods
// page open, may first-run setup finish or move past its toolchain step. Each is a pure function
// of the model and answers 0 for a null model. Launcher thread only.
#pragma once

#include "launcher_model.h"

int launcher_model_can_launch(const LauncherModel *m);
int launcher_model_netplay_disc_ok(const LauncherModel *m);
int launcher_model_can_open_mods(const LauncherModel *m);
int launcher_model_setup_media_confirm_only(const LauncherModel *m);
int launcher_model_can_finish_setup(const LauncherModel *m);
// Writes the sidecars and leaves setup when it may finish.
void launcher_model_finish_setup(LauncherModel *m);
int launcher_model_can_advance_toolchain(const LauncherModel *m);
// Keeps the installed toolchain when an update is offered.
void launcher_model_skip_toolchain_update(LauncherModel *m);
