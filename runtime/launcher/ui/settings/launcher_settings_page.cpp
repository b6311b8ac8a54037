/*
 * Lays out the settings page from the profile's panel list and supplies the row helpers that size
 * its controls. Video and audio are placed first, side by side or stacked, then the right-column
 * panels go under audio, and hotkeys come last unless already drawn there. The column decision is
 * stored before a panel draws, because the video panel reads it to choose its own frame. Positions
 * are worked out by hand from the bottom edge that each child reports.
 */
#include "launcher_settings_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_i18n.h"
#include "launcher_pages.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"
#include "launcher_settings_layout.h"
#include "launcher_ui_widgets.h"

namespace {

// Written by draw_settings on each draw, before the panels run; panel_video_draw and
// lui_settings_two_col read it. True until the first draw.
bool g_settings_two_col = true;

float text_w(const char *text) { return ImGui::CalcTextSize(launcher_i18n_text(text)).x; }

// Adapter for launcher_model_each_cycle_label: user must point to the float that holds the widest
// width so far.
void measure_emit(const char *label, void *user, int) { settings_measure_label(label, (float *)user); }

// Draws a registry panel into a transparent child; the child's bottom edge.
float panel_child(const LauncherPanel *panel, LauncherModel *m, const LauncherUiTheme &t, const char *id,
                  ImVec2 size, ImGuiChildFlags flags) {
    if (begin_container(id, size, flags)) panel->draw(m, &t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // EndChild submits the child as an item of the parent, so this is the child's bottom, in
    // screen coordinates. It has to be read before another item is submitted.
    return ImGui::GetItemRectMax().y;
}

// Video and audio are refused because draw_settings places them itself. Hotkeys ignore their
// column field and go right only for the "psx" profile; a null row, meaning nothing to draw, is
// refused too.
bool right_column_panel(const LauncherPanel *row, const char *name, bool psx) {
    if (!row || !std::strcmp(name, "video") || !std::strcmp(name, "audio")) return false;
    if (!std::strcmp(name, "hotkeys")) return psx;
    return row->column == 1;
}

}  // namespace

bool lui_settings_two_col(void) { return g_settings_two_col; }

void settings_measure_label(const char *label, float *widest) {
    const float w = text_w(label);
    if (w > *widest) *widest = w;
}

float settings_fit_w(const char *label, const LauncherUiTheme &t, float content_w, bool with_arrow) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const float want = lui_control_want_w(content_w, style.FramePadding.x, with_arrow ? ImGui::GetFrameHeight() : 0.0f);
    return lui_fit_control_w(want, ImGui::GetContentRegionAvail().x, text_w(label), t.gap_m);
}

// Measures the labels of the whole cycle, not just the current one, so the button keeps its width
// while the player clicks through them.
float settings_cycle_w(const LauncherModel *m, const char *label, const LauncherUiTheme &t,
                       void (*cycle_fn)(LauncherModel *), const char *(*label_fn)(const LauncherModel *)) {
    float widest = 0.0f;
    launcher_model_each_cycle_label(m, cycle_fn, label_fn, measure_emit, &widest);
    return settings_fit_w(label, t, widest, false);
}

bool settings_cycle_row(LauncherModel *m, const LauncherUiTheme &t, const char *label, const char *scope,
                        void (*cycle_fn)(LauncherModel *), const char *(*label_fn)(const LauncherModel *)) {
    const float w = settings_cycle_w(m, label, t, cycle_fn, label_fn);
    row_label_right(label, t, w);
    // The scope separates rows that share a label, which would otherwise be able to end up with
    // the same ImGui ID.
    ImGui::PushID(scope ? scope : label);
    char caption[160];
    std::snprintf(caption, sizeof caption, "%s##cycle", launcher_i18n_text(label_fn(m)));
    const bool clicked = lui_button(caption, ImVec2(w, 30.0f));
    // The caption was built before this call, so the new label appears on the next draw.
    if (clicked) cycle_fn(m);
    ImGui::PopID();
    return clicked;
}

void settings_folder_browse(LauncherModel *m, const LauncherUiTheme &t, const char *folder, const char *empty,
                            const char *scope, const char *title, void (*set)(LauncherModel *, const char *)) {
    ImGui::SameLine(0.0f, 14.0f);
    char shown[512];
    // The text gets what is left beside the 78-wide button and a gap, but at least 50; without a
    // folder the translated empty text stands in.
    elide_left(folder && folder[0] ? folder : launcher_i18n_text(empty),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t.gap_s), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImVec4(t.text_dim[0], t.text_dim[1], t.text_dim[2], t.text_dim[3]), "%s", shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78.0f));
    ImGui::PushID(scope);
    if (lui_button(launcher_i18n_text("Browse"), ImVec2(78.0f, 30.0f)))
        ui_pick_folder(m, title, [m, set](const char *path) {
            // A null answer leaves the folder as it is. set is a plain function pointer and is
            // copied into the callback, so only m has to outlive the picker.
            if (path) set(m, path);
        });
    ImGui::PopID();
}

void draw_settings(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    const float g = t.gap_m;
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool two = lui_settings_two_columns(avail, g, text_w);
    // Must come before any panel draws: panel_video_draw picks its frame from this value within
    // the same pass.
    g_settings_two_col = two;
    const float cw = two ? (avail - g) * 0.5f : avail;
    const char *const *list = m->profile ? m->profile->panels_settings : nullptr;
    if (!list) return;
    const LauncherPanel *video = find_composed(list, "video", m);
    const LauncherPanel *audio = find_composed(list, "audio", m);
    const LauncherPanel *hotkeys = find_composed(list, "hotkeys", m);
    const bool psx = m->profile->id && !std::strcmp(m->profile->id, "psx");
    const ImVec2 start = ImGui::GetCursorPos();
    // Kept beside start because panel_child reports screen coordinates while SetCursorPos takes
    // window ones; subtracting this turns a bottom edge into an offset from start.y.
    const float start_screen_y = ImGui::GetCursorScreenPos().y;
    // Only short panels in two columns get the fixed height of 240, which lines up their bottoms;
    // any other grows with its content.
    const bool video_fixed = two && !lui_display_tall(m);
    const bool audio_fixed = two && !lui_audio_tall(m);
    float left_bottom = start_screen_y, right_bottom = start_screen_y;
    float right_x = start.x;
    if (video)
        left_bottom = panel_child(video, m, t, "set_l", ImVec2(cw, video_fixed ? 240.0f : 0.0f),
                                  video_fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
    if (audio) {
        bool fixed = false;
        if (video && two) {
            ImGui::SameLine(0.0f, g);
            fixed = audio_fixed;
        } else if (video) {
            // In one column audio goes under video and always sizes itself, so fixed stays false.
            ImGui::SetCursorPos(ImVec2(start.x, start.y + (left_bottom - start_screen_y) + g));
        } else {
            fixed = audio_fixed;
        }
        right_x = ImGui::GetCursorPosX();
        right_bottom = panel_child(audio, m, t, "set_r", ImVec2(cw, fixed ? 240.0f : 0.0f),
                                   fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
    }
    bool hotkeys_drawn = false, in_children = false;
    for (const char *const *name = list; *name; ++name) {
        if (!(*name)[0]) continue;
        const LauncherPanel *row = find_composed(list, *name, m);
        if (!right_column_panel(row, *name, psx)) continue;
        if (row == hotkeys) hotkeys_drawn = true;
        // Without an audio panel there is no right column to stack under, so the row is drawn in
        // the normal flow.
        if (!audio) {
            row->draw(m, &t);
            continue;
        }
        char id[48];
        std::snprintf(id, sizeof id, "set_r_%s", *name);
        // With start.y 10, start_screen_y 110, a bottom at 350 and a gap of 16, the next panel
        // starts at 10 + 240 + 16 = 266. right_bottom then moves down for the one after it.
        ImGui::SetCursorPos(ImVec2(right_x, start.y + (right_bottom - start_screen_y) + g));
        right_bottom = panel_child(row, m, t, id, ImVec2(cw, 0.0f), ImGuiChildFlags_AutoResizeY);
        in_children = true;
    }
    if (in_children) {
        // Continues below the taller column. The empty Dummy submits an item there, since moving
        // the cursor alone does not extend the window's content.
        ImGui::SetCursorPos(ImVec2(start.x, start.y + (std::max(left_bottom, right_bottom) - start_screen_y) + g));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    // Hotkeys are drawn here, below both columns, unless the loop already placed them at the
    // right.
    if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, &t);
}

void panel_video_draw(LauncherModel *m, const LauncherUiTheme *theme) {
    // The opposite of video_fixed in draw_settings, and the two must stay in step: an auto-sized
    // frame goes with a growing container, while the other fills the fixed 240 and cannot scroll.
    const bool framed = lui_display_tall(m) || !g_settings_two_col;
    if (framed) {
        if (ImGui::BeginChild("disp", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY))
            draw_display_controls(m, *theme);
    } else if (ImGui::BeginChild("disp", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders,
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        draw_display_controls(m, *theme);
    }
    ImGui::EndChild();
}
