// Patches on the player's own cartridge, never changing it: a chosen IPS, IPS32 or BPS patch is
// applied to a verified game file and the result published whole into the host's cache folder
// under a name made of both SHA-1s, and the host's MSU-1 patch writes a copy beside the game file
// and selects it. Both only when the host offers them. Launcher thread only.
#pragma once

#include "launcher_model.h"

void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
// Right before a launch: 1 when it may go ahead (with the patched copy when patching applies),
// 0 with the reason in patch_message. A null model gives 1.
int launcher_model_prepare_rom_patch(LauncherModel *m);
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);
