// The netplay hand-off: a program that already agreed a match starts this one with
// ZORVEK_NETPLAY_LAUNCH naming a launch record; the game takes it over without a window and the
// answer is published in "<record>.status".
#pragma once

#include "zorvek_launcher_records.h"

// Whether a hand-off is asked for (the variable set and non-empty).
int launcher_netplay_handoff_requested(void);
// Consumes the variable and takes the match over: 0 play (the settings hold the launch record,
// out_path the default path), 1 failed (logged and answered in the status file).
int launcher_netplay_handoff(ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                             const char *default_path, char *out_path, int out_size);
