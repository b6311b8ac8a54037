/*
 * Prepares the launcher's model before the frame loop and turns its result into the host's answer
 * afterwards. The snapshot taken at the end of launcher_run_build_model is the baseline that
 * launcher_run_answer hands to the save, so the same snapshot must reach both calls.
 */
#include "launcher_run_steps.h"

#include <cstdio>

#include "launcher_binds.h"
#include "launcher_relaunch.h"
#include "launcher_settings_file.h"
#include "launcher_shell.h"

void launcher_run_build_model(LauncherModel *m, ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                              const char *current_disc, ZorvekLauncherCSettings *snapshot) {
    if (!info || !info->in_game) launcher_settings_load(settings, info);
    launcher_model_init(m, settings, info, current_disc);
    m->snes_host = launcher_settings_supported(info);
    launcher_binds_load(m, info ? info->config_ini_path : nullptr, info ? info->keybinds_ini_path : nullptr);
    *snapshot = m->settings;
    launcher_shell_boot_timing_mark("zui:model+binds_ready");
}

int launcher_run_answer(LauncherModel *m, ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                        const ZorvekLauncherCSettings &snapshot, const char *current_disc, char *out_path,
                        int out_size) {
    // Leaves before the commit and the save, so this function changes neither the caller's
    // settings nor the file.
    if (m->early_exit) return 4;
    launcher_model_commit(m, settings);
    launcher_settings_save(&m->settings, &snapshot, info);
    if (m->result == 1 || m->result == 3) {
        if (out_path && out_size > 0) {
            // The model's own path wins; current_disc stands in when it is empty, and out_path
            // gets an empty text when both are missing.
            const char *game = launcher_model_effective_rom_path(m);
            std::snprintf(out_path, (size_t)out_size, "%s", game[0] ? game : current_disc ? current_disc : "");
        }
        if (m->result == 1) return 0;
        if (m->rebuilt_exe_path[0]) launcher_record_relaunch_exe(m->rebuilt_exe_path);
        return 3;
    }
    if (settings) settings->netplay_launch = ZorvekLauncherCNetplayLaunch{};
    return 1;
}
