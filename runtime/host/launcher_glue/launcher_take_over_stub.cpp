// Stands in for the launcher's settings take-over until the launcher is built: no launcher edits
// anything, so its record holds the values it was filled with and there is nothing to convert
// back. The settings are left as the caller loaded them.
#include "launcher_take_over.h"

void launcher_take_over_settings(const ZorvekLauncherCSettings &, int, PSXZorvekV4::UserSettings *) {}
