// The program's start-up sequence, from the first instruction to the session: front door,
// logging, probes, command line, title configuration, user settings, mods, the start-up
// worker, the launcher gate. Returns the process exit status; the start-up worker has been
// joined on every return.
#pragma once

int host_main(int argc, char **argv);

// The 64-digit build identity printed at start-up.
const char *host_build_identity(void);
