// The launcher's pages that are not in this build yet: each draws one line saying so over the
// CRT backdrop. A page that is built leaves this file.
#include <cstdio>

#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_panels.h"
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

// The line in a borderless window low on the viewport, clear of the backdrop's band.
void pending_page(const char *page) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.75f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##pending_page", nullptr, flags)) pending_line(page);
    ImGui::End();
}

}  // namespace

int launcher_backend_pages_built(void) {
    static bool s_said;
    if (!s_said) std::fprintf(stderr, "[launcher] the launcher pages are not in this build\n");
    s_said = true;
    return 0;
}

void draw_ui(LauncherModel *m, const LauncherUiTheme *theme, float width) {
    (void)theme;
    (void)width;
    const int v = m->view;
    pending_page(v >= 0 && v < (int)(sizeof kViewPages / sizeof kViewPages[0]) ? kViewPages[v] : "This page");
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    (void)m;
    (void)theme;
    pending_page("Setup");
}

#define LUI_PENDING_PANEL(fn, page)                                   \
    void fn(LauncherModel *m, const LauncherUiTheme *t) {              \
        (void)m;                                                       \
        (void)t;                                                       \
        pending_line(page);                                            \
    }
// Kept for the launcher's dashboard, settings and controller pages (each panel below).
LUI_PENDING_PANEL(panel_game_draw, "Game")
LUI_PENDING_PANEL(panel_controller_draw, "Controller")
LUI_PENDING_PANEL(panel_identity_draw, "Identity")
LUI_PENDING_PANEL(panel_save_draw, "Save")
LUI_PENDING_PANEL(panel_tpak_draw, "Transfer pak")
LUI_PENDING_PANEL(panel_video_draw, "Video")
LUI_PENDING_PANEL(panel_audio_draw, "Audio")
LUI_PENDING_PANEL(panel_input_draw, "Input")
LUI_PENDING_PANEL(panel_system_draw, "System")
LUI_PENDING_PANEL(panel_solar_draw, "Solar sensor")
LUI_PENDING_PANEL(panel_hotkeys_draw, "Hotkeys")
LUI_PENDING_PANEL(panel_controller_config_draw, "Controller configuration")
#undef LUI_PENDING_PANEL
