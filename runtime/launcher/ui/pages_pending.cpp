// The launcher's pages that are not in this build yet: each draws one line saying so over the
// CRT backdrop. A page that is built leaves this file.
#include <cstdio>

#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_pages.h"
#include "launcher_panels.h"
#include "launcher_save_panel.h"
#include "launcher_ui_widgets.h"

namespace {

void pending_line(const char *page) {
    char text[160];
    std::snprintf(text, sizeof text, "%s is not in this build yet", page);
    ImGui::TextUnformatted(launcher_i18n_text(text));
}

}  // namespace

#define LUI_PENDING_PANEL(fn, page)                                   \
    void fn(LauncherModel *m, const LauncherUiTheme *t) {              \
        (void)m;                                                       \
        (void)t;                                                       \
        pending_line(page);                                            \
    }
// Kept for the launcher's dashboard, settings and controller pages (each panel below).
LUI_PENDING_PANEL(panel_controller_draw, "Controller")
LUI_PENDING_PANEL(panel_tpak_draw, "Transfer pak")
LUI_PENDING_PANEL(panel_solar_draw, "Solar sensor")
LUI_PENDING_PANEL(panel_controller_config_draw, "Controller configuration")
// The router's generic pages built elsewhere.
LUI_PENDING_PANEL(draw_assist_tools, "Assist tools")
#undef LUI_PENDING_PANEL
