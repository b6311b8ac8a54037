// The player's settings at start-up: "settings.toml" beside the executable over the title's
// defaults, the disc choice, the legacy and environment overrides, the writable-state folder
// and the game options. Main thread.
#pragma once
#include "host_options.h"
#include "host_startup_state.h"
#include "host_title_setters.h"
#include "user_settings.h"

// 1, or 0 after "psxzorvek: cannot create --memcard-dir ..." (the start-up ends with 1).
int host_apply_user_settings(const char *argv0, const HostStartupOptions &opt, const HostTitleSetters &setters,
                             HostStartupState *st);
// The same from a settings record already in memory (a rematch's, written back or not).
int host_take_over_user_settings(const char *argv0, const HostStartupOptions &opt, const HostTitleSetters &setters,
                                 const PSXZorvekV4::UserSettings &settings, HostStartupState *st);

// "PSX_GTE_FOV_SCALE" as the environment gives it: true with *out for a finite number in (0, 8].
bool host_parse_fov_scale(const char *text, double *out);
