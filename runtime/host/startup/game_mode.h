// Game mode (fullscreen from the start on a gamescope or Steam gamepad session) and the
// launcher gate.
#pragma once

struct PsxGameModeEnv {
    const char *psx_game_mode;              // "PSX_GAME_MODE"
    const char *xdg_current_desktop;        // "XDG_CURRENT_DESKTOP"
    const char *gamescope_wayland_display;  // "GAMESCOPE_WAYLAND_DISPLAY"
    const char *steam_gamepad_ui;           // "SteamGamepadUI"
    int command_line;                       // -1 not given, 0, 1
};

// 0 or 1; *reason (when given) names what decided.
int psx_game_mode_detect(const PsxGameModeEnv *env, const char **reason);

// Whether the launcher window runs: forced, or "PSX_NO_LAUNCHER" absent, no "no launcher"
// option and the settings do not skip it.
bool host_launcher_gate(bool force_launcher, bool no_launcher_env_present, bool no_launcher, bool skip_setting);
