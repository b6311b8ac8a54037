// The launcher's settings take-over: the record the launcher edited turned back into the keys of
// "settings.toml" (the inverse of the conversions that filled the record before it ran).
#pragma once

#include "user_settings.h"
#include "zorvek_launcher_records.h"

// Writes the launcher's values into settings (every key it carries marked present); rematch
// selects the rules of a return from the lobby. Main thread.
void launcher_take_over_settings(const ZorvekLauncherCSettings &record, int rematch,
                                 PSXZorvekV4::UserSettings *settings);
