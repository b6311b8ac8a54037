// What start-up does with the launcher's answer: 4 ends with the regional hand-off, 3 relaunches
// after a rebuild, 2 starts the session as it is, 1 saves the launcher's settings and ends, 0
// takes its settings, BIOS and disc over for the session, and the match the lobby agreed on into
// opt's netplay start parameters. Main thread.
#pragma once
#include "host_options.h"
#include "host_startup_state.h"
#include "zorvek_launcher_records.h"

// -1 when the session starts, else the status the process ends with. picked is the disc the
// launcher returned (empty for none).
int host_launcher_answer(const char *argv0, HostStartupOptions *opt, int answer,
                         const ZorvekLauncherCSettings &record, const char *picked, HostStartupState *st);
