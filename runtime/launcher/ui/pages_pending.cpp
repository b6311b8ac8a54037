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

// Page names by LauncherView.
const char *const kViewPages[] = {"Home", "Settings", "Controller", "Netplay", "Mods",
                                  "Assist tools", "Credits", "Lobby", "Netplay mode", "Sign-in"};

void pending_line(const char *page) {
    char text[160];
    std::snprintf(text, sizeof text, "%s is not in this build yet", page);
    ImGui::TextUnformatted(launcher_i18n_text(text));
}

}  // namespace

// The themed screen's network pages: the view's page name in the router's window.
void lui_draw_themed(LauncherModel *m, const LauncherUiTheme *theme) {
    (void)theme;
    const int v = m->view;
    char text[160];
    std::snprintf(text, sizeof text, "%s is not in this build yet",
                  v >= 0 && v < (int)(sizeof kViewPages / sizeof kViewPages[0]) ? kViewPages[v] : "This page");
    const char *shown = launcher_i18n_text(text);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const ImVec2 size = ImGui::CalcTextSize(shown);
    ImGui::SetCursorScreenPos(ImVec2(vp->Pos.x + (vp->Size.x - size.x) * 0.5f, vp->Pos.y + vp->Size.y * 0.75f - size.y * 0.5f));
    ImGui::TextUnformatted(shown);
}

#define LUI_PENDING_PANEL(fn, page)                                   \
    void fn(LauncherModel *m, const LauncherUiTheme *t) {              \
        (void)m;                                                       \
        (void)t;                                                       \
        pending_line(page);                                            \
    }
// The router's generic pages built elsewhere.
LUI_PENDING_PANEL(draw_netplay, "Netplay")
LUI_PENDING_PANEL(draw_lobby, "Lobby")
LUI_PENDING_PANEL(draw_netplay_mode_page, "Netplay mode")
#undef LUI_PENDING_PANEL
