// The probes that answer a question and end the process without starting a game: the
// plug-in audit and the launcher's disc check. Each returns the exit status.
#pragma once
#include "host_options.h"
#include "host_startup_state.h"

// argv[at] is "--audit-mod-plugins"; the manifest roots follow up to the next "--" option.
int host_probe_audit_mod_plugins(int argc, char **argv, int at);
// Whether the disc (the "--disc" argument, else the one chosen at start-up) can be played.
int host_probe_launcher_disc_check(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st);
