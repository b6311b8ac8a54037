#include "runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_theme.h"
#include "zorvek_runtime_ui.h"
#include "zorvek_runtime_ui_internal.h"

static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with 32-bit characters");

namespace {

const char kMenuWindow[] = "##zorvek-runtime-ui";
const char kToastWindow[] = "##zorvek-runtime-ui-toast";

// The theme's metrics 1..6 as this frame uses them (scaled in the touch layout).
struct Metrics {
    float small, medium, large, rounding, window_rounding, row;
};

struct Frame {
    ZorvekRuntimeUi *ui;
    LauncherTheme theme;
    Metrics m;
    bool touch;
};

ImVec4 colour(const LauncherTheme &t, int slot, float alpha_scale = 1.0f) {
    const float *c = t.colors[slot];
    return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

ImU32 colour_u32(const LauncherTheme &t, int slot, float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(colour(t, slot, alpha_scale));
}

Metrics metrics_for(const LauncherTheme &t, bool touch, float shorter_side) {
    float k = 1.0f;
    if (touch) k = std::clamp(0.085f * shorter_side, 92.0f, 124.0f) / 44.0f;
    return Metrics{t.metrics[1] * k, t.metrics[2] * k, t.metrics[3] * k,
                   t.metrics[4] * k, t.metrics[5] * k, t.metrics[6] * k};
}

// Makes section n current without entering it: its first row selected, no folder.
void make_section_current(ZorvekRuntimeUi *ui, size_t n) {
    const uint32_t inside = ui->in_section;
    zorvek_runtime_ui_enter_section(ui, n);
    ui->in_section = inside;
}

void draw_sections(const Frame &f, bool single) {
    ZorvekRuntimeUi *ui = f.ui;
    for (size_t i = 0; i < ui->section_count; i++) {
        ImGui::PushID((int)i);
        const bool current = i == ui->section;
        if (ImGui::Selectable(ui->sections[i], current, 0, ImVec2(0.0f, f.m.row))) {
            if (single) zorvek_runtime_ui_enter_section(ui, i);
            else if (i != ui->section) make_section_current(ui, i);
        } else if (ImGui::IsItemHovered() && i != ui->section) {
            make_section_current(ui, i);
        }
        ImGui::PopID();
    }
}

// The "-" and "+" of an enabled range row, right of its value.
void draw_range_buttons(const Frame &f, size_t index, ImVec2 row_min, float row_w, float h) {
    const float m = f.touch ? std::max(76.0f, 0.9f * h) : 38.0f;
    const float gap = f.touch ? 12.0f : 6.0f;
    const float bh = f.touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    const float x = row_min.x + row_w - f.m.small - 2.0f * m - gap;
    const float y = row_min.y + (h - bh) * 0.5f;
    for (int d = -1; d <= 1; d += 2) {
        ImGui::SetCursorScreenPos(ImVec2(d < 0 ? x : x + m + gap, y));
        if (ImGui::Button(d < 0 ? "-" : "+", ImVec2(m, bh))) {
            f.ui->row = index;
            f.ui->in_section = 1;
            zorvek_runtime_ui_adjust_current(f.ui, d, 1, 0);
        }
    }
}

// The edit field of the selected text item while text entry is active.
void draw_text_field(const Frame &f, const ZorvekRuntimeUiItem *item, ImVec2 row_min, float row_w, float h) {
    const float w = f.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
    ImGui::SetCursorScreenPos(
        ImVec2(row_min.x + row_w - f.m.medium - w, row_min.y + (h - ImGui::GetFrameHeight()) * 0.5f));
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(w);
    const bool entered = ImGui::InputText("##edit", f.ui->text, sizeof f.ui->text,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    if (entered) {
        zorvek_runtime_ui_commit_text(f.ui, item, f.ui->text);
        f.ui->text_active = 0;
    } else if (ImGui::IsItemDeactivated()) {
        f.ui->text_active = 0;   // Escape, or another widget took over: nothing is stored
    }
}

// One item row; returns nothing, acts on the model when clicked or hovered.
void draw_item_row(const Frame &f, size_t index, const ZorvekRuntimeUiItem *item) {
    ZorvekRuntimeUi *ui = f.ui;
    const bool has_help = item->help && item->help[0];
    const float h = f.m.row + (has_help ? f.m.small : 0.0f);
    const bool enabled = zorvek_runtime_ui_item_enabled(ui, item) != 0;
    const bool selected = ui->row == index;
    const bool editing = selected && ui->text_active && item->kind == ZORVEK_UI_TEXT;
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const float row_w = ImGui::GetContentRegionAvail().x;

    if (!enabled) ImGui::BeginDisabled();
    const bool overlap = item->kind == ZORVEK_UI_RANGE || item->kind == ZORVEK_UI_TEXT;
    if (ImGui::Selectable("##setting", ui->in_section && selected,
                          overlap ? ImGuiSelectableFlags_AllowOverlap : ImGuiSelectableFlags_None,
                          ImVec2(0.0f, h))) {
        ui->row = index;
        ui->in_section = 1;
        if (item->kind != ZORVEK_UI_RANGE) zorvek_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (ImGui::IsItemHovered()) {
        ui->row = index;
    }

    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 label_col = enabled ? colour_u32(f.theme, 11) : colour_u32(f.theme, 12, 0.65f);
    dl->AddText(ImVec2(row_min.x + f.m.medium, row_min.y + f.m.small), label_col, item->label ? item->label : "");
    if (has_help)
        dl->AddText(ImVec2(row_min.x + f.m.medium, row_min.y + f.m.small + ImGui::GetTextLineHeight() + 2.0f),
                    colour_u32(f.theme, 12), item->help);

    const bool range = item->kind == ZORVEK_UI_RANGE;
    if (!editing) {
        char value[128];
        zorvek_runtime_ui_imgui_value_text(ui, item, value, sizeof value);
        float right = row_min.x + row_w - f.m.medium;
        if (range) {
            const float m = f.touch ? std::max(76.0f, 0.9f * h) : 38.0f;
            right -= 2.0f * m + (f.touch ? 12.0f : 6.0f) + f.m.small;
        }
        const float w = ImGui::CalcTextSize(value).x;
        dl->AddText(ImVec2(right - w, row_min.y + f.m.small),
                    colour_u32(f.theme, selected && enabled ? 10 : 12), value);
    }
    if (range && enabled) draw_range_buttons(f, index, row_min, row_w, h);
    if (editing) draw_text_field(f, item, row_min, row_w, h);
    if (!enabled) ImGui::EndDisabled();
    // The widgets above moved the cursor: the row's extent is claimed again for the next one.
    ImGui::SetCursorScreenPos(row_min);
    ImGui::Dummy(ImVec2(row_w, h));
}

void draw_items(const Frame &f) {
    ZorvekRuntimeUi *ui = f.ui;
    const size_t count = zorvek_runtime_ui_page_entry_count(ui);
    for (size_t i = 0; i < count; i++) {
        char folder[kZorvekUiFolderMax];
        const ZorvekRuntimeUiItem *item = zorvek_runtime_ui_page_entry(ui, i, folder, sizeof folder);
        ImGui::PushID((int)i);
        if (item) {
            draw_item_row(f, i, item);
            ImGui::PopID();
            continue;
        }
        char label[kZorvekUiFolderMax + 8];
        std::snprintf(label, sizeof label, "%s  >", folder);
        bool entered = false;
        if (ImGui::Selectable(label, ui->row == i, 0, ImVec2(0.0f, f.m.row))) {
            ui->row = i;
            ui->in_section = 1;
            zorvek_runtime_ui_enter_folder(ui, i);
            entered = true;
        } else if (ImGui::IsItemHovered()) {
            ui->row = i;
        }
        ImGui::PopID();
        if (entered) break;   // the page changed under the loop
    }
}

void draw_page_heading(const Frame &f, bool back_leaves_section) {
    ZorvekRuntimeUi *ui = f.ui;
    if (ui->folder[0] || back_leaves_section) {
        if (ImGui::SmallButton("< Back")) {
            if (!zorvek_runtime_ui_leave_folder(ui) && back_leaves_section) zorvek_runtime_ui_leave_section(ui);
        }
    }
    char title[256];
    zorvek_runtime_ui_page_title(ui, title, sizeof title);
    ImGui::TextColored(colour(f.theme, 10), "%s", title);
    ImGui::Separator();
}

void draw_header(const Frame &f) {
    const ZorvekRuntimeUi *ui = f.ui;
    ImGui::TextColored(colour(f.theme, 10), "%s", ui->desc.title ? ui->desc.title : "Settings");
    const char *subtitle = ui->desc.subtitle;
    if (subtitle && subtitle[0]) {
        const float w = ImGui::CalcTextSize(subtitle).x;
        ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - w);
        ImGui::TextDisabled("%s", subtitle);
    }
    ImGui::Separator();
}

// Counts the status down by elapsed time, keeping the fraction of a tick between frames.
void count_status_down(ZorvekRuntimeUi *ui) {
    if (!ui->status_ticks) return;
    const float elapsed = 60.0f * ImGui::GetIO().DeltaTime + ui->status_remainder;
    if (elapsed >= (float)ui->status_ticks) {
        ui->status_ticks = 0;
        ui->status_remainder = 0.0f;
        return;
    }
    const uint32_t whole = (uint32_t)elapsed;
    ui->status_ticks -= whole;
    ui->status_remainder = elapsed - (float)whole;
}

void draw_contents(const Frame &f) {
    ZorvekRuntimeUi *ui = f.ui;
    const ImGuiStyle &style = ImGui::GetStyle();
    draw_header(f);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float resume_text = 2.0f * f.m.large + ImGui::CalcTextSize("Resume").x;
    const float resume_w = std::min(0.4f * avail.x, f.touch ? std::max(320.0f, resume_text) : resume_text);
    const float footer_w = std::max(1.0f, avail.x - resume_w - style.ItemSpacing.x);
    char footer[256];
    if (f.touch) {
        zorvek_ui_copy(footer, sizeof footer, "Tap a section or setting");
    } else {
        const char *confirm = ui->desc.confirm_label ? ui->desc.confirm_label : "Select";
        const char *back = ui->desc.back_label ? ui->desc.back_label : "Back";
        std::snprintf(footer, sizeof footer, "%s  Select    %s  Back    D-pad / Arrows  Navigate", confirm, back);
    }
    const char *status = zorvek_runtime_ui_status(ui);
    float footer_h = ImGui::CalcTextSize(footer, nullptr, false, footer_w).y;
    if (status[0]) footer_h += ImGui::CalcTextSize(status).y + style.ItemSpacing.y;
    footer_h = std::max(footer_h, f.touch ? std::max(0.82f * f.m.row, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight());
    const float content_h = std::max(1.0f, avail.y - (f.m.large + footer_h + 2.0f));

    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= (f.touch ? 900.0f : 640.0f)) {
        const float pane = f.touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
        ImGui::BeginChild("##sections", ImVec2(pane, content_h), ImGuiChildFlags_Borders);
        draw_sections(f, false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##items", ImVec2(0.0f, content_h), ImGuiChildFlags_Borders);
        draw_page_heading(f, false);
        draw_items(f);
        ImGui::EndChild();
    } else {
        ImGui::BeginChild("##content", ImVec2(0.0f, content_h), ImGuiChildFlags_Borders);
        if (ui->in_section) {
            draw_page_heading(f, true);
            draw_items(f);
        } else {
            draw_sections(f, true);
        }
        ImGui::EndChild();
    }

    ImGui::Separator();
    ImGui::BeginChild("##footer", ImVec2(footer_w, footer_h), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", footer);
    ImGui::PopTextWrapPos();
    if (status[0]) ImGui::TextColored(colour(f.theme, 10), "%s", status);
    count_status_down(ui);
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::Button("Resume", ImVec2(resume_w, f.touch ? footer_h : 0.0f))) zorvek_runtime_ui_close(ui);
}

void draw_menu(Frame &f, ImVec2 display) {
    ZorvekRuntimeUi *ui = f.ui;
    const float shorter = std::min(display.x, display.y);
    const int dim = (int)(255.0f * ui->dim + 0.5f);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, dim));

    ImVec2 size;
    if (f.touch) {
        const float margin = std::max(20.0f, 0.025f * shorter);
        size = ImVec2(display.x - 2.0f * margin, display.y - 2.0f * margin);
    } else {
        size = ImVec2(std::min(display.x - 48.0f, 780.0f), std::min(display.y - 48.0f, 680.0f));
    }
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    int vars = 0;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.m.window_rounding), vars++;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, f.m.rounding), vars++;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, f.m.rounding), vars++;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.m.large, f.m.large)), vars++;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(f.m.small, f.m.small)), vars++;
    if (f.touch) {
        const float grab = std::max(30.0f, 1.5f * f.m.large);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, grab), vars++;
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab), vars++;
    }
    const LauncherTheme &t = f.theme;
    const struct {
        ImGuiCol col;
        ImVec4 value;
    } colours[] = {
        {ImGuiCol_WindowBg, colour(t, 0, 0.98f * ui->opacity)},
        {ImGuiCol_ChildBg, colour(t, 2, 0.96f * ui->opacity)},
        {ImGuiCol_Border, colour(t, 6)},
        {ImGuiCol_Text, colour(t, 11)},
        {ImGuiCol_TextDisabled, colour(t, 12)},
        {ImGuiCol_Header, colour(t, 5)},
        {ImGuiCol_HeaderHovered, colour(t, 3)},
        {ImGuiCol_HeaderActive, colour(t, 8)},
        {ImGuiCol_Button, colour(t, 4)},
        {ImGuiCol_ButtonHovered, colour(t, 5)},
        {ImGuiCol_ButtonActive, colour(t, 8)},
    };
    for (const auto &c : colours) ImGui::PushStyleColor(c.col, c.value);

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_active) flags |= ImGuiWindowFlags_NoNav;   // the model navigates itself
    if (ImGui::Begin(kMenuWindow, nullptr, flags)) {
        bool font_pushed = false;
        if (f.touch) {
            const float target = std::clamp(0.036f * shorter, 34.0f, 48.0f);
            const float scale = std::clamp(target / ImGui::GetFontSize(), 1.0f, 4.0f);
            ImGui::PushFont(nullptr, ImGui::GetFontSize() * scale);
            font_pushed = true;
        }
        draw_contents(f);
        if (font_pushed) ImGui::PopFont();
    }
    ImGui::End();
    ImGui::PopStyleColor((int)(sizeof colours / sizeof colours[0]));
    ImGui::PopStyleVar(vars);
}

void draw_toast(const Frame &f, ImVec2 display) {
    const ZorvekRuntimeUi *ui = f.ui;
    const LauncherTheme &t = f.theme;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, f.m.large), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.m.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.m.large, f.m.medium));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t, 2, 0.92f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t, 10, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, 11));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMove;
    if (ImGui::Begin(kToastWindow, nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(colour(t, 10), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

}  // namespace

void zorvek_runtime_ui_imgui_value_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, char *buf, size_t len) {
    if (item->kind == ZORVEK_UI_ACTION) return zorvek_ui_copy(buf, len, "OPEN");
    if (item->kind == ZORVEK_UI_TEXT) {
        zorvek_runtime_ui_current_text(ui, item, buf, len);
        if (!buf[0]) zorvek_ui_copy(buf, len, "(not set)");
        return;
    }
    int v = 0;
    if (!zorvek_runtime_ui_current_value(ui, item, &v)) return zorvek_ui_copy(buf, len, "Unavailable");
    if (item->kind == ZORVEK_UI_TOGGLE) return zorvek_ui_copy(buf, len, v ? "On" : "Off");
    if (item->kind == ZORVEK_UI_CHOICE && item->choice_labels) {
        const size_t n = item->choice_count ? item->choice_count : (size_t)((int64_t)item->max - item->min + 1);
        for (size_t i = 0; i < n; i++) {
            const int choice = item->choice_values ? item->choice_values[i] : item->min + (int)i;
            if (choice == v && item->choice_labels[i]) return zorvek_ui_copy(buf, len, item->choice_labels[i]);
        }
        return zorvek_ui_copy(buf, len, "Unavailable");
    }
    if (item->kind == ZORVEK_UI_RANGE && item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0) {
        std::snprintf(buf, len, "%.2fx", (double)v / 100.0);
        return;
    }
    std::snprintf(buf, len, "%d", v);
}

void zorvek_runtime_ui_render_imgui(ZorvekRuntimeUi *ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0.0f || display.y <= 0.0f) return;
    Frame f;
    f.ui = ui;
    launcher_theme_by_name(&f.theme, ui->desc.system);
    f.touch = (ui->desc.layout_flags & 1) != 0;
    f.m = metrics_for(f.theme, f.touch, std::min(display.x, display.y));
    if (zorvek_runtime_ui_is_open(ui)) draw_menu(f, display);
    if (zorvek_runtime_ui_toast_visible(ui)) draw_toast(f, display);
}
