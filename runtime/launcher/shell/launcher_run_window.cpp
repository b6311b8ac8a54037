// The launcher run the host asks for before a session: the netplay hand-off when one is asked
// for, else the launcher window with its size file, the pages and the player's answer.
#include "launcher_shell.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher_backend.h"
#include "launcher_debug.h"
#include "launcher_file_pickers.h"
#include "launcher_input.h"
#include "launcher_jobs.h"
#include "launcher_netplay_handoff.h"
#include "launcher_pad_profiles.h"
#include "launcher_platform.h"
#include "launcher_relaunch.h"
#include "launcher_run_steps.h"
#include "launcher_window_file.h"

namespace {

// The bare loop's frame colour.
constexpr int kBareRed = 0x1c, kBareGreen = 0x24, kBareBlue = 0x38;

// The loop of a scripted run without the pages: events, pads, jobs and the script, on a plain
// cleared frame, until the script or a quit event closes the launcher.
void run_bare_frames(LauncherPlatform *p, LauncherModel *m, const ZorvekLauncherCGameInfo *info) {
    while (!m->result) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) m->result = 2;
                else if (e.type == SDL_EVENT_WINDOW_RESIZED || e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED)
                    launcher_platform_refresh_metrics(p);
            } while (SDL_PollEvent(&e));
        }
        LauncherPadInfo pads[8];
        const int count = launcher_input_poll(pads, 8, info && info->gyro_offered);
        launcher_binds_sync_psx_pad_sources(m, pads, count);
        launcher_model_poll_prepare_disc(m);
        launcher_debug_step(p, m);
        launcher_model_start_pending_mod_import(m);
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(kBareRed / 255.0f, kBareGreen / 255.0f, kBareBlue / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        launcher_platform_present(p);
    }
    launcher_input_shutdown();
}

}  // namespace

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
    // The window opens only with the pages, or for a script (a bare frame loop); otherwise the
    // host starts the session.
    launcher_debug_init();
    if (!launcher_backend_pages_built() && !launcher_debug_active()) {
        if (out_path && out_size > 0) out_path[0] = 0;
        return 2;
    }
    const std::string size_file = launcher_window_file_path(info ? info->config_ini_path : nullptr);
    int width = 0, height = 0;
    launcher_window_file_read(size_file, &width, &height);
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title ? title : "Launcher", width, height)) return 2;
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    launcher_platform_set_icon(&platform, info ? info->icon_path : nullptr);
    ZorvekLauncherCSettings snapshot{};
    launcher_run_build_model(model.get(), settings, info, current_disc, &snapshot);
    run_bare_frames(&platform, model.get(), info);
    if (!size_file.empty()) launcher_window_file_write(size_file, platform.width, platform.height);
    launcher_platform_close(&platform);
    launcher_shell_boot_timing_mark("zui:platform_closed");
    return launcher_run_answer(model.get(), settings, info, snapshot, current_disc, out_path, out_size);
}
