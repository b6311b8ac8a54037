#include "game_mode.h"

#include <cstring>

int psx_game_mode_detect(const PsxGameModeEnv *env, const char **reason) {
    const char *why = "desktop";
    int on = 0;
    if (!env) {
        why = "no environment";
    } else if (env->command_line >= 0) {
        why = env->command_line ? "--game-mode" : "--no-game-mode";
        on = env->command_line;
    } else if (env->psx_game_mode && *env->psx_game_mode) {
        why = "PSX_GAME_MODE";
        on = std::strcmp(env->psx_game_mode, "0") != 0;
    } else if ((env->xdg_current_desktop && std::strstr(env->xdg_current_desktop, "gamescope")) ||
               (env->gamescope_wayland_display && *env->gamescope_wayland_display)) {
        why = "gamescope session";
        on = 1;
    } else if (env->steam_gamepad_ui && std::strcmp(env->steam_gamepad_ui, "1") == 0) {
        why = "Steam gamepad session";
        on = 1;
    }
    if (reason) *reason = why;
    return on;
}

bool host_launcher_gate(bool force_launcher, bool no_launcher_env_present, bool no_launcher, bool skip_setting) {
    return force_launcher || (!no_launcher_env_present && !no_launcher && !skip_setting);
}
