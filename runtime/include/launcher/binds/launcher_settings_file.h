// The launcher's choices kept in the host's own "config.ini" for the hosts of the "SUPER
// NINTENDO" platform: read into the settings record before the model is built, and written back
// key by key, only what changed during the run. For every other platform (the PlayStation among
// them) both do nothing. Failures are silent: a bad line or value is skipped, a write that fails
// loses that one change.
#pragma once

#include "zorvek_launcher_records.h"

bool launcher_settings_supported(const ZorvekLauncherCGameInfo *info);
void launcher_settings_load(ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info);
// Writes the settings where current differs from snapshot (taken when the launcher started).
void launcher_settings_save(const ZorvekLauncherCSettings *current, const ZorvekLauncherCSettings *snapshot,
                            const ZorvekLauncherCGameInfo *info);
