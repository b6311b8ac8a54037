// The themed home screen: the console-style home menu and the system options table, driven by
// keys, pad or mouse through one input record per frame; its cursors live for the process.
#pragma once
#include "launcher_model.h"
#include "launcher_ui.h"

namespace sk_menu {

enum Page { Home = 0, Settings = 1, Mods = 2, NetMode = 3, NetRooms = 4, Lobby = 5 };

struct Input {
    bool up, down, left, right, confirm, back, x_action, start, page_up, page_down;
};

struct SettingRow {
    const char *label, *help;
    bool (*enabled)(const LauncherModel *m);
    const char *(*value)(const LauncherModel *m);
    void (*adjust)(LauncherModel *m, int direction);
};
// The 12 rows of the system options table (kSettings), in table order; null past the end.
const SettingRow *setting_row(int index);

// The themed screen for the model's view (the router's call).
void draw(LauncherModel *m, const LauncherUiTheme *theme);
// Moves and scrolls one page's cursor over count rows of which visible fit.
void move_cursor(Page page, int count, bool up, bool down, int visible);
int cursor(Page page);
int scroll(Page page);
void set_cursor(Page page, int value);
// Whether nothing else holds the keys this frame: no popup, no text field, no capture, no setup.
bool input_allowed(const LauncherModel *m);
// The home page's activation of an item action (0 start, 1 network, 2 settings, 3 mods, 4 exit).
void activate_home(LauncherModel *m, int action);

bool always(const LauncherModel *m);
const char *volume_value(const LauncherModel *m);
void internal_resolution_step(LauncherModel *m, int direction);
int enabled_mod_count(const ZorvekLauncherCModProvider *provider, int *total);

}  // namespace sk_menu
