// Stand-in for the launcher core until it is built: no boot timeline is kept, no code
// generation host is linked, and the launcher has no window (the session starts).
#include "launcher_core.h"
#include "psx_exit.h"

#include <cstdio>

extern "C" {

void launcher_boot_timing_mark(const char *) {}

void psx_game_codegen_forward_if_built(int, char **) {}

// Without the code generation host there is no rebuilt program to start.
void psx_game_codegen_relaunch_or_exit(const char *) {
    std::fprintf(stderr, "psxzorvek: no rebuilt program to relaunch (code generation is not in this build)\n");
    std::fflush(stdout);
    psx_exit(1);
}

void zorvek_launcher_set_preserve_sdl(int) {}

int zorvek_launcher_run_window(const char *, ZorvekLauncherCSettings *, ZorvekLauncherCGameInfo *, const char *,
                               const char *, char *out_path, int out_size) {
    if (out_path && out_size > 0) out_path[0] = 0;
    return 2;
}

}  // extern "C"
