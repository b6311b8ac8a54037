// The generic launcher's main page: the game panel beside the controller panel, with the save,
// transfer-pak and identity panels the system lists, in one column below 820 units, else two.
#include <imgui.h>

#include <algorithm>

#include "launcher_choices.h"
#include "launcher_dashboard.h"
#include "launcher_game_panel.h"
#include "launcher_panels.h"
#include "launcher_save_panel.h"
#include "launcher_ui_widgets.h"

namespace {

// Accepts null, so callers need not test for a panel that was not found.
void draw(const LauncherPanel *p, LauncherModel *m, const LauncherUiTheme &t) {
    if (p) p->draw(m, &t);
}

void gap(float g) { ImGui::Dummy(ImVec2(0.0f, g)); }

// Pops exactly one style colour along with the child, so whatever opens a column must have pushed
// one.
void end_column(void) {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace

// Kept for the generic launcher's main page (the themed home takes view 0 in this program).
void draw_dashboard(LauncherModel *m, const LauncherUiTheme &t, int window_width) {
    // Read before any child is begun, while the current window is still the page itself.
    lui_game_visible_h_set(ImGui::GetWindowHeight());
    const char *const *list = m->profile ? m->profile->panels_dashboard : nullptr;
    if (!list) return;
    const LauncherPanel *game = find_composed(list, "game", m);
    const LauncherPanel *controller = find_composed(list, "controller", m);
    const LauncherPanel *save = find_composed(list, "save", m);
    const LauncherPanel *tpak = find_composed(list, "tpak", m);
    const LauncherPanel *identity = find_composed(list, "identity", m);
    if (window_width < 820) {
        lui_game_fill_set(false);
        draw(game, m, t);
        if (controller) {
            if (game) ImGui::Spacing();
            draw(controller, m, t);
        }
        // A missing panel is skipped together with its spacing, so it leaves no hole.
        for (const LauncherPanel *p : {tpak, identity, save})
            if (p) {
                ImGui::Spacing();
                draw(p, m, t);
            }
        return;
    }
    const float g = t.gap_m;
    // Measured before the left column moves the layout on; the last layout below uses it as the
    // height of the right column.
    const float avail_h = ImGui::GetContentRegionAvail().y;
    if (game) {
        // Without a save panel the game column takes the full height and the panel is told to fill
        // it; with one the column shrinks to its content.
        lui_game_fill_set(!save);
        begin_container("dash_l", ImVec2(400.0f, 0.0f), save ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
        draw(game, m, t);
        end_column();
        // The right column is built around the controller panel; without that panel the page ends
        // here.
        if (!controller) return;
        ImGui::SameLine(0.0f, g);
    } else if (!controller) {
        return;
    }
    if (!save) {
        begin_container("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None);
        draw(controller, m, t);
        for (const LauncherPanel *p : {tpak, identity})
            if (p) {
                gap(g);
                draw(p, m, t);
            }
        end_column();
        return;
    }
    // Up to two visible players the right column grows with its content. From three on it gets a
    // fixed height that is shared out below.
    if (launcher_model_visible_player_count(m) < 3) {
        begin_container("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
        draw(controller, m, t);
        for (const LauncherPanel *p : {tpak, identity, save})
            if (p) {
                gap(g);
                draw(p, m, t);
            }
        end_column();
        return;
    }
    // The outer child is transparent, so only the panels inside show a background. This push is
    // the one the last end_column() takes back.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("dash_r", ImVec2(0.0f, std::max(avail_h, 80.0f)), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    // The controller panel gets what is left after 300 units and one gap: 700 units with a gap of
    // 10 leave 390. It never gets less than 100.
    begin_container("dash_ctrl", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y - 300.0f - g, 100.0f)),
                    ImGuiChildFlags_None);
    draw(controller, m, t);
    end_column();
    for (const LauncherPanel *p : {tpak, identity})
        if (p) {
            gap(g);
            draw(p, m, t);
        }
    gap(g);
    // Called directly before the save panel is drawn, and only in this layout, where the column
    // has a fixed height to fill.
    lui_save_fill_next();
    draw(save, m, t);
    end_column();
}
