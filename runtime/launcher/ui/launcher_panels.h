// The launcher's named panels and its files: which panel a system's page shows (the system
// profile lists names per page, the registry maps each to its drawing and its availability), and
// asset, the one rule that locates every launcher image, font and data file.
#pragma once
#include <string>

#include "launcher_model.h"
#include "launcher_ui.h"

struct LauncherPanel {
    const char *name;
    int32_t page;    // LauncherView: 0 dashboard, 1 settings, 2 controller
    int32_t column;  // 0..2 (the pages place panels by name)
    int (*available)(const LauncherModel *m);  // null: always
    void (*draw)(LauncherModel *m, const LauncherUiTheme *theme);
};

// The row of name when the null-terminated list holds it and the row is available for m.
const LauncherPanel *find_composed(const char *const *list, const char *name, const LauncherModel *m);

// A launcher file: backslashes become slashes; an absolute name ("/…", "\…", "X:/…") is kept,
// anything else joins the executable's folder.
std::string asset(const char *name);
// The same against a folder of the caller's (ending with a separator, or empty).
std::string lui_asset_in(const char *base, const char *name);

extern "C" {
// The flat registry interface for other front ends.
const char *launcher_backend_name(void);
const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *name);
int launcher_panel_available(const LauncherPanel *row, const LauncherModel *m);
}

// The panels of the dashboard, settings and controller pages.
void panel_game_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_controller_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_identity_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_save_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_tpak_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_video_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_audio_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_input_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_system_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_solar_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_hotkeys_draw(LauncherModel *m, const LauncherUiTheme *t);
void panel_controller_config_draw(LauncherModel *m, const LauncherUiTheme *t);
