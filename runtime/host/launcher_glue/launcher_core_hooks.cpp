// The host's side of the launcher core: one hook table the launcher library fills at start. Each
// host function forwards to its entry; an empty entry answers as a build without that part.
#include "launcher_core.h"
#include "psx_exit.h"

#include <cstdio>

namespace {
HostLauncherHooks s_hooks;
}  // namespace

void host_launcher_set_hooks(const HostLauncherHooks *hooks) { s_hooks = hooks ? *hooks : HostLauncherHooks{}; }

extern "C" {

void launcher_boot_timing_mark(const char *name) {
    if (s_hooks.boot_timing_mark) s_hooks.boot_timing_mark(name);
}

void psx_game_codegen_forward_if_built(int argc, char **argv) {
    if (s_hooks.codegen_forward_if_built) s_hooks.codegen_forward_if_built(argc, argv);
}

void psx_game_codegen_setup_apply(ZorvekLauncherCGameInfo *info) {
    if (s_hooks.codegen_setup_apply) s_hooks.codegen_setup_apply(info);
}

// Without the code generation host there is no rebuilt program to start.
void psx_game_codegen_relaunch_or_exit(const char *disc_path) {
    if (s_hooks.codegen_relaunch_or_exit) s_hooks.codegen_relaunch_or_exit(disc_path);
    std::fprintf(stderr, "psxzorvek: no rebuilt program to relaunch (code generation is not in this build)\n");
    std::fflush(stdout);
    psx_exit(1);
}

void zorvek_launcher_set_preserve_sdl(int flag) {
    if (s_hooks.set_preserve_sdl) s_hooks.set_preserve_sdl(flag);
}

// Without a launcher window the session starts.
int zorvek_launcher_run_window(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                               const char *exe_dir, const char *current_disc, char *out_path, int out_size) {
    if (s_hooks.run_window) return s_hooks.run_window(title, settings, info, exe_dir, current_disc, out_path, out_size);
    if (out_path && out_size > 0) out_path[0] = 0;
    return 2;
}

}  // extern "C"
