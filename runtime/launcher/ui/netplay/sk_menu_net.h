// The themed screen's network pages: NETWORK PLAY (view 8), the LAN or ONLINE rooms with the
// address dialler (view 3) and the VERSUS ROOM (view 7). Without netplay each falls back to the
// home view in the same frame.
#pragma once
#include "launcher_lobby.h"
#include "launcher_model.h"
#include "launcher_ui.h"
#include "sk_menu_home.h"
#include "sk_menu_kit.h"

namespace sk_menu {

// The one-time network set-up and the default name (every frame of views 8 and 3).
void net_setup(LauncherModel *m);
void set_callsign(LauncherModel *m, const char *name);
void draw_net_mode(LauncherModel *m, const Gfx &g, const Input &in);
void draw_net_rooms(LauncherModel *m, const Gfx &g, const Input &in);
void draw_lobby_page(LauncherModel *m, const LauncherUiTheme &t, const Gfx &g, const Input &in);
// HOST A ROOM: a room on the first free port from the chosen one, its status in np_status.
void quick_host(LauncherModel *m);
// Forgets the one-time set-up, the refresh clock and the dialler (tests).
void net_pages_reset(void);

}  // namespace sk_menu
