// The launcher run the host asks for before a session: the netplay hand-off when one is asked
// for, else the launcher window with its size file, the pages and the player's answer.
#include "launcher_shell.h"

#include <cstdio>
#include <cstring>

#include "launcher_backend.h"
#include "launcher_file_pickers.h"
#include "launcher_netplay_handoff.h"

namespace {

char g_last_relaunch_exe[512];
int s_preserve_sdl;

}  // namespace

void launcher_shell_set_preserve_sdl(int flag) { s_preserve_sdl = flag ? 1 : 0; }

int launcher_shell_preserves_sdl(void) { return s_preserve_sdl; }

int launcher_shell_run_window(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                              const char *exe_dir, const char *current_disc, char *out_path, int out_size) {
    (void)title;
    (void)exe_dir;
    g_last_relaunch_exe[0] = 0;
    if (launcher_file_picker_selftest()) return 2;
    if (launcher_netplay_handoff_requested())
        return launcher_netplay_handoff(settings, info, current_disc, out_path, out_size);
    launcher_shell_boot_timing_mark("zui:run_window:enter");
    // The window opens only with the pages; without them the host starts the session.
    launcher_backend_pages_built();
    if (out_path && out_size > 0) out_path[0] = 0;
    return 2;
}

extern "C" int zorvek_launcher_relaunch_exe(char *buf, int size) {
    if (!buf || size <= 0 || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(buf, (size_t)size, "%s", g_last_relaunch_exe);
    return 1;
}
