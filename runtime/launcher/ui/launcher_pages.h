// The page router's parts: which page a view shows, the generic pages of the router's own, the
// footer with PLAY and the reason PLAY cannot start, and the application-wide modals. The choices
// are pure functions of the model; the drawing needs a current ImGui frame.
#pragma once
#include <cstddef>

#include "launcher_model.h"
#include "launcher_ui.h"

// The themed screen's full-page flags: the generic page instead of the themed one.
struct LuiHomeFlags {
    bool full_settings, full_mods, full_network, join_by_address;
};
LuiHomeFlags &lui_home_flags(void);

// The flags the view clears in every frame it is shown: all four on view 0, the network ones on
// view 8.
void lui_route_clear_flags(int view, LuiHomeFlags *flags);
// 1 when the themed screen draws the model's view, 0 for a generic page.
int lui_route_themed(const LauncherModel *m, const LuiHomeFlags &flags);
// Follows the lobby: into view 7 when a room is joined, back to view 3 when it is left.
void lui_route_follow_lobby(LauncherModel *m);

// The first reason PLAY cannot start now, into buf (at most size - 1 bytes); null when nothing
// blocks it. The game file's own verdict comes as its headline, a new line and its message.
const char *play_disabled_reason(const LauncherModel *m, char *buf, size_t size);
// PLAY pressed: the BIOS prompt, the mods page with the patch error, or the mod commit and launch.
void lui_play_pressed(LauncherModel *m);

void draw_footer(LauncherModel *m, const LauncherUiTheme *theme);
// The modals every page may show, after the page.
void lui_draw_global_modals(LauncherModel *m, const LauncherUiTheme *theme);
void lui_draw_mods_page(LauncherModel *m, const LauncherUiTheme *theme);

// The media noun of the model ("ROM" without one).
const char *lui_media_noun(const LauncherModel *m);

// The pages built in their own rooms (settings/, netplay/, controls/).
void draw_settings(LauncherModel *m, const LauncherUiTheme *theme);
void draw_netplay(LauncherModel *m, const LauncherUiTheme *theme);
void draw_lobby(LauncherModel *m, const LauncherUiTheme *theme);
void draw_netplay_mode_page(LauncherModel *m, const LauncherUiTheme *theme);
void draw_assist_tools(LauncherModel *m, const LauncherUiTheme *theme);
// The mods pages (ui/mods).
void draw_mod_features(LauncherModel *m, const LauncherUiTheme *theme);
void draw_mod_packages(LauncherModel *m, const LauncherUiTheme *theme);
