// The Assist Tools page (the switch, the whole-number fast-forward speed, the host shortcuts), the
// shortcut table the configuration view shares, the Select-chord hint, and the solar panel.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "accessories.h"
#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_controls.h"
#include "launcher_i18n.h"
#include "launcher_pages.h"
#include "launcher_panels.h"
#include "launcher_ui_widgets.h"

namespace {

// Draws the Assist Tools page, the shortcut table used there and in the controller configuration
// view, and the solar sensor panel. Everything is immediate mode: a frame reads the LauncherModel,
// submits widgets, and writes a change back directly or through a launcher_model call. Clicking a
// shortcut cell only starts a capture; the model's capture fields then decide which cell shows the
// prompt on later frames. The solar text editors keep their typed text and open state in function
// statics, so unsaved text lives outside the model until Save or Enter.
const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

bool psx(const LauncherModel *m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

// Capture state is shared with other kinds of binding, so both flags must be set before a shortcut
// cell may show itself as listening.
bool assist_capturing(const LauncherModel *m) { return m->capture_active && m->assist_capture; }

// Pairs with end_accent_if. Both must get the same bool, taken before the button between them is
// drawn: a click can start a capture, and testing the model again afterwards could pop a colour
// that was never pushed.
void begin_accent_if(bool on, const LauncherUiTheme &t) {
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
}
void end_accent_if(bool on) {
    if (on) ImGui::PopStyleColor();
}

// Tests the item submitted last, so the call has to come after its widget and before the next one.
void tip(const char *text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(text));
}

// "Edit" and its editor for one solar text field.
struct SolarField {
    // The five strings double as ImGui ids, so two fields drawn in the same window need different
    // text or a different ## suffix.
    const char *row, *input, *save, *cancel, *edit;
    // The buffer and the editing flag must outlive the frame, because the struct itself is rebuilt
    // on each draw; the caller points them at statics.
    char *buf;
    size_t buf_size;
    bool *editing;
    const char *stored;
    const char *unset;  // shown dimmed while nothing is stored
    float min_width;
    void (*set)(LauncherModel *m, const char *text);
};

// Shows one of two states: the stored value with an Edit button, or a text box with Save and
// Cancel. The stored value changes only through the set callback, so Cancel just drops the editing
// flag.
void solar_field(LauncherModel *m, const LauncherUiTheme &t, const SolarField &f) {
    row_label(f.row, t);
    if (*f.editing) {
        // Leaves room for two 78-wide buttons (156) and the two gaps before them. With 400
        // available and a gap of 8 the box gets 228; in a narrow window it stops shrinking at
        // min_width.
        ImGui::SetNextItemWidth(std::max(f.min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * t.gap_s));
        // With this flag the call returns true on Enter and not on each keystroke, while the
        // buffer still follows the typing, so Save reads the current text.
        const bool enter = ImGui::InputText(f.input, f.buf, f.buf_size, ImGuiInputTextFlags_EnterReturnsTrue);
        lui_item_log_last(f.input);
        ImGui::SameLine(0.0f, t.gap_s);
        if (lui_button(f.save, ImVec2(78.0f, 28.0f)) || enter) {
            f.set(m, f.buf);
            *f.editing = false;
        }
        ImGui::SameLine(0.0f, t.gap_s);
        if (lui_button(f.cancel, ImVec2(78.0f, 28.0f))) *f.editing = false;
        return;
    }
    // The placeholder is translated but the stored text is printed as it is, through "%s" so that
    // a percent sign in it isn't taken as a format.
    if (f.stored[0]) ImGui::TextColored(v4(t.text), "%s", f.stored);
    else ImGui::TextColored(v4(t.text_dim), "%s", tr(f.unset));
    // Places the button's right edge on the content's right edge: with content ending at 500 it
    // starts at 422.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78.0f));
    if (lui_button(f.edit, ImVec2(78.0f, 28.0f))) {
        // Refills the buffer from the stored value each time editing starts, which discards
        // whatever an earlier cancelled edit left there. Longer text is cut to buf_size - 1
        // characters.
        std::snprintf(f.buf, f.buf_size, "%s", f.stored);
        *f.editing = true;
    }
}

void draw_solar_controls(LauncherModel *m, const LauncherUiTheme &t) {
    // These statics exist once per process. An editor left open when the user switches to the
    // fixed source is still open, with its typed text, when the live controls return.
    static char s_zip_buf[16];
    static bool s_zip_editing;
    static char s_cc_buf[8];
    static bool s_cc_editing;
    const SolarField zip{"Postal code", "##solarzip", tr("Save"), tr("Cancel"), tr("Edit"), s_zip_buf, sizeof s_zip_buf,
                         &s_zip_editing, m->settings.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", 80.0f,
                         launcher_model_set_solar_zip};
    solar_field(m, t, zip);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The ##cc suffixes keep these buttons apart from the postal code's, since both editors can be
    // open in the same window at once.
    const SolarField cc{"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", s_cc_buf, sizeof s_cc_buf,
                        &s_cc_editing, m->settings.solar_country, "us", 60.0f, launcher_model_set_solar_country};
    solar_field(m, t, cc);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    row_label("Full sun", t);
    // A stored value of 0 or less displays as 900. That default is not written back; only moving
    // the slider stores a number.
    int sun = m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 200.0f));
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, sun);
    lui_item_log_last("##solarfullsun");
    tip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace

// Prints the hint at most once, for the first row among the first eight whose pad code lies in
// 1..999. Codes outside that range don't call for it, and other profiles than "psx" never show it.
void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherUiTheme &t) {
    if (!m || m->shortcut_count < 1 || !psx(m)) return;
    for (int r = 0; r < m->shortcut_count && r < 8; ++r) {
        const int code = m->settings.shortcut_pad[r];
        if (code < 1 || code > 999) continue;
        ImGui::TextColored(v4(t.text_dim), "%s",
                           tr("Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select."));
        return;
    }
}

// The host shortcut rows: the Assist Tools page's (fixed columns) or the configuration view's.
void lui_shortcut_table(LauncherModel *m, const LauncherUiTheme &t, bool config_view) {
    // Read once for the whole table: the column count, the header and the cells of each row must
    // agree within a frame.
    const bool pad = assist_pad_column_available(m);
    const bool assist = assist_capturing(m);
    const ImGuiTableFlags flags =
        (config_view ? ImGuiTableFlags_SizingStretchProp : ImGuiTableFlags_SizingFixedFit) | ImGuiTableFlags_RowBg;
    // Each view has its own table id, so ImGui keeps their column state separate.
    if (ImGui::BeginTable(config_view ? "controller_assist_binds" : "assist_binds", pad ? 3 : 2, flags)) {
        const ImGuiTableColumnFlags kind = config_view ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed;
        // The number is a stretch weight in the configuration view and a width in pixels on the
        // Assist Tools page.
        ImGui::TableSetupColumn(tr("Action"), kind, config_view ? 1.1f : 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), kind, config_view ? 1.0f : 180.0f);
        if (pad) ImGui::TableSetupColumn(tr("Controller"), kind, config_view ? 1.0f : 180.0f);
        ImGui::TableHeadersRow();
        // -FLT_MIN makes a button fill its cell; the fixed page uses 170 inside columns of 180.
        const float bw = config_view ? -FLT_MIN : 170.0f;
        for (int r = 0; r < m->shortcut_count && r < 8; ++r) {
            // Two rows may be bound to the same key and so carry the same label; the row id keeps
            // their buttons distinct.
            ImGui::PushID(r);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            // A missing name still submits an empty text, so the row keeps its height and its
            // cells.
            ImGui::TextUnformatted(m->host.shortcut_names[r] ? tr(m->host.shortcut_names[r]) : "");
            ImGui::TableNextColumn();
            // capture_pad tells which column is listening and capture_index which row, so no more
            // than one cell is highlighted.
            const bool key_here = assist && !m->capture_pad && m->capture_index == r;
            char label[112];
            if (key_here) std::snprintf(label, sizeof label, "%s##key", config_view ? "[ key... ]" : "[ press a key... ]");
            else {
                char name[32];
                launcher_binds_key_label(m->settings.shortcut_key[r], name);
                // The ##key and ##pad suffixes separate the two buttons of a row when their
                // visible text is equal.
                std::snprintf(label, sizeof label, "%s##key", name);
            }
            begin_accent_if(key_here, t);
            if (lui_button(label, ImVec2(bw, 0.0f))) launcher_model_begin_assist_capture(m, r, 0);
            end_accent_if(key_here);
            if (pad) {
                ImGui::TableNextColumn();
                const bool pad_here = assist && m->capture_pad && m->capture_index == r;
                if (pad_here) std::snprintf(label, sizeof label, "%s##pad", config_view ? "[ button... ]" : "[ press a button... ]");
                else {
                    char text[100];
                    lui_assist_pad_text(m, m->settings.shortcut_pad[r], text, sizeof text);
                    // The text holds up to 99 characters; with the five of ##pad and the
                    // terminator that is 105, within the 112 of label.
                    std::snprintf(label, sizeof label, "%s##pad", text);
                }
                begin_accent_if(pad_here, t);
                if (lui_button(label, ImVec2(bw, 0.0f))) launcher_model_begin_assist_capture(m, r, 1);
                end_accent_if(pad_here);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Without the pad column the user is told why: Player 1 is set to a gamepad that isn't
    // available, or is set to another source.
    if (pad) draw_assist_pad_chord_hint(m, t);
    else
        ImGui::TextColored(v4(t.text_dim), "%s",
                           tr(m->settings.input_source[0] == LAUNCHER_INPUT_GAMEPAD
                                  ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                  : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

void draw_assist_tools(LauncherModel *m, const LauncherUiTheme *theme) {
    if (!m || !theme) return;
    const LauncherUiTheme &t = *theme;
    if (ImGui::BeginChild("assist_tools_page", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked("ASSIST TOOLS / CHEATS");
        // The checkbox needs a bool while the setting is an int, so the value is copied out and
        // stored back as exactly 0 or 1.
        bool on = m->settings.shortcuts_enabled != 0;
        if (lui_checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.shortcuts_enabled = on ? 1 : 0;
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        const char *about = m->host.shortcuts_title && m->host.shortcuts_title[0]
                                ? m->host.shortcuts_title
                                : "This optional host mode enables game-specific convenience features. The game window should disclose when it is active.";
        ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_dim));
        ImGui::TextWrapped("%s", tr(about));
        ImGui::PopStyleColor();
        // Handles only a step below 2, where the stored value is itself the multiplier; larger
        // steps get the fractional controls of the configuration view. An empty or reversed range
        // hides the slider.
        if (m->shortcut_value_step < 2 && m->shortcut_value_min < m->shortcut_value_max) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            ImGui::TextColored(v4(t.eyebrow), "%s", tr("FAST-FORWARD SPEED"));
            ImGui::TextColored(v4(t.text_dim), "%s", tr("Target emulation speed while Fast-forward is held or latched."));
            ImGui::SetNextItemWidth(360.0f);
            // The slider edits the setting in place, so no setter runs after a change.
            ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.shortcut_value, m->shortcut_value_min,
                             m->shortcut_value_max, "%dx");
            lui_item_log_last("##assist_fast_forward_speed");
        }
        if (m->host.binds_in_settings) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            // lui_shortcut_table indexes shortcut_names without checking the array pointer, so the
            // check has to happen before the call.
            if (m->shortcut_count > 0 && m->host.shortcut_names) {
                const bool offered = m->host.shortcuts_page != 0;
                ImGui::TextColored(v4(t.eyebrow), "%s", tr(offered ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
                ImGui::TextColored(v4(t.text_dim), "%s",
                                   tr(offered ? "Global controls; they only operate while Assist Tools is enabled."
                                              : "Press a controller button or chord."));
                lui_shortcut_table(m, t, false);
                if (lui_button(tr(offered ? "Reset Assist Controls" : "Reset Host Shortcuts")))
                    launcher_model_reset_assist_bindings(m);
                if (assist_capturing(m))
                    ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
            }
        }
    }
    // ImGui requires EndChild even when BeginChild returned false, which is why it stands outside
    // the if.
    ImGui::EndChild();
}

void panel_solar_draw(LauncherModel *m, const LauncherUiTheme *theme) {
    if (!m || !theme) return;
    const LauncherUiTheme &t = *theme;
    if (ImGui::BeginChild("solar", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked("SOLAR SENSOR");
        row_label("Light source", t);
        // Sampled before the buttons, so the check marks and the section below agree for this
        // frame; a click shows its effect on the next one.
        const bool fixed = m->settings.solar_source != 0;
        // Room for two buttons of 96 and the gap between them, aligned to the right edge.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 192.0f - t.gap_s));
        if (lui_button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96.0f, 28.0f))) launcher_model_set_solar_source(m, 0);
        tip("Read the current sunlight where you are.");
        ImGui::SameLine(0.0f, t.gap_s);
        if (lui_button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96.0f, 28.0f))) launcher_model_set_solar_source(m, 1);
        tip("Hold a chosen level. Makes no network request.");
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // A fixed source needs only a level from 0 to 8; the live source needs the location fields
        // and the full-sun reference instead.
        if (fixed) {
            row_label("Level", t);
            int level = m->settings.solar_manual_step;
            ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 200.0f));
            ImGui::SetNextItemWidth(200.0f);
            if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
            lui_item_log_last("##solarlevel");
        } else {
            draw_solar_controls(m, t);
        }
    }
    ImGui::EndChild();
}
