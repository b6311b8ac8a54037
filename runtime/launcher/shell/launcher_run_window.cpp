// The launcher run the host asks for before a session: the netplay hand-off when one is asked
// for, else the launcher window with its size file, the pages and the player's answer.
#include "launcher_shell.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher_debug.h"
#include "launcher_file_pickers.h"
#include "launcher_netplay_handoff.h"
#include "launcher_platform.h"
#include "launcher_relaunch.h"
#include "launcher_run_steps.h"
#include "launcher_ui.h"
#include "launcher_window_file.h"

void launcher_shell_set_preserve_sdl(int flag) { launcher_platform_set_quit_sdl(flag ? 0 : 1); }

int launcher_shell_run_window(const char *title, ZorvekLauncherCSettings *settings, ZorvekLauncherCGameInfo *info,
                              const char *exe_dir, const char *current_disc, char *out_path, int out_size) {
    (void)title;
    (void)exe_dir;
    launcher_record_relaunch_exe(nullptr);
    if (launcher_file_picker_selftest()) return 2;
    if (launcher_netplay_handoff_requested())
        return launcher_netplay_handoff(settings, info, current_disc, out_path, out_size);
    launcher_shell_boot_timing_mark("zui:run_window:enter");
    // Without the pages the window opens only for a script or a smoke run; otherwise the host
    // starts the session.
    launcher_debug_init();
    if (!launcher_backend_pages_built() && !launcher_debug_active() && launcher_backend_smoke_frames() <= 0) {
        if (out_path && out_size > 0) out_path[0] = 0;
        return 2;
    }
    const std::string size_file = launcher_window_file_path(info ? info->config_ini_path : nullptr);
    int width = 0, height = 0;
    launcher_window_file_read(size_file, &width, &height);
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title ? title : "Launcher", width, height)) {
        if (out_path && out_size > 0) out_path[0] = 0;
        return 2;
    }
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    launcher_platform_set_icon(&platform, info ? info->icon_path : nullptr);
    ZorvekLauncherCSettings snapshot{};
    launcher_run_build_model(model.get(), settings, info, current_disc, &snapshot);
    const LauncherUiTheme theme = launcher_ui_theme_for_platform(info ? info->system_id : nullptr);
    launcher_backend_run(&platform, model.get(), &theme);
    if (!size_file.empty()) launcher_window_file_write(size_file, platform.width, platform.height);
    launcher_platform_close(&platform);
    launcher_shell_boot_timing_mark("zui:platform_closed");
    return launcher_run_answer(model.get(), settings, info, snapshot, current_disc, out_path, out_size);
}
