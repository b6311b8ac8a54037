// The controller configuration view of the configured player, top to bottom: source, profile
// buttons and deadzone; the accessory pak; mouse; motion; the 3D camera keys; the binding grid;
// the light gun; the host shortcuts with the fast-forward speed. Each section is a bordered child
// that fits its content.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "accessories.h"
#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_choices.h"
#include "launcher_controls.h"
#include "launcher_i18n.h"
#include "launcher_input_sources.h"
#include "launcher_panels.h"
#include "launcher_ui_widgets.h"

namespace {

// Draws the controller configuration view for the selected player as a column of bordered
// sections, leaving out those that the host, profile, player or input source doesn't offer. Each
// frame reads the LauncherModel afresh, and edits go back through launcher_model and
// launcher_binds calls or, for some fast-forward settings, straight into the settings. Player
// numbers are zero-based in the model's arrays and one-based in the gamepad profile calls. Rename
// dialogs and the brief saved notice keep their state in file statics, so they last from frame to
// frame. Key captures are only started here; later frames show their progress from the model's
// flags.
const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// A model without a profile, or a profile without an id, matches nothing, so the sections and
// buttons that depend on a profile stay hidden.
bool profile_is(const LauncherModel *m, const char *id) {
    return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}

// Zero width takes the space available and the height follows the content. The caller must call
// EndChild whatever this returns.
bool begin_section(const char *id) {
    return ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
}

// Hovering counts on a disabled item too, so a caller that wants no tooltip on a greyed button has
// to test that itself.
void tip(const char *text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(text));
}

// The position in this list is the index into settings.mouse_bind.
const char *const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// The order is fixed: the row number is also the index into camera_labels and the one handed to
// the camera capture. Reordering the labels alone would attach them to other actions.
const char *const kActionLabels[12] = {"Look up",   "Look down", "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",        "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Display text only, parallel to kActionLabels; changing it changes no binding.
const char *const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

// One rename modal: its buffer, open flag and the store's rename.
struct Rename {
    const char *title, *prompt, *field;
    // Keeps the typed name between frames while the dialog is up; names are limited to 63 bytes.
    char buf[64];
    bool open;
    void (*rename)(LauncherModel *m, int player, const char *name);
};
// One instance per profile family, differing in texts, widget id and the function that stores the
// name.
Rename s_rename{"Rename Gamepad", "Display name for this gamepad:", "##rename_pad", {}, false, launcher_binds_rename_psx_gamepad};
Rename s_n64_rename{"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", {}, false,
                    launcher_binds_rename_n64_gamepad};
Rename s_snes_rename{"Rename Controller", "Display name for this controller:", "##snes_rename_pad", {}, false,
                     launcher_binds_rename_snes_gamepad};
// A time on ImGui's clock, in seconds. It starts at 0, so the notice is hidden until the first
// save.
double s_n64_saved_until;

// Only fills the buffer and raises the flag. rename_modal opens the popup itself, because ImGui
// needs OpenPopup and BeginPopupModal to run at the same id level.
void open_rename(Rename &r, const LauncherModel *m, int player) {
    std::snprintf(r.buf, sizeof r.buf, "%s", m->pad_names[player]);
    r.open = true;
}

// Must run every frame, not just on the click, since the popup exists only while it is submitted.
void rename_modal(LauncherModel *m, Rename &r, int player, bool i18n) {
    const char *title = i18n ? tr(r.title) : r.title;
    // The flag asks for the popup and IsPopupOpen keeps it from being opened again on each frame.
    // Closing must therefore clear the flag as well, or this line would bring the dialog back on
    // the next frame.
    if (r.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Passing the flag gives the dialog a close button that clears it. When this returns false
    // EndPopup must not be called, hence the early return.
    if (!ImGui::BeginPopupModal(title, &r.open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(i18n ? tr(r.prompt) : r.prompt);
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText(r.field, r.buf, sizeof r.buf, ImGuiInputTextFlags_EnterReturnsTrue);
    lui_item_log_last(r.field);
    char clean[64];
    // Usable means that something is left of the name after cleaning; the cleaned copy is what
    // gets stored, not the raw buffer.
    const bool usable = lui_rename_clean(r.buf, clean) > 0;
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        r.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!usable);
    const bool ok = lui_button(tr("OK"), ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Disabling the button doesn't stop Enter in the text field, so the name is checked again
    // here.
    if ((ok || enter) && usable) {
        r.rename(m, player + 1, clean);
        r.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Right-aligned at the content's right edge - width, or directly after when that is left of here.
void same_line_right(float width) {
    // SameLine comes first so that the cursor position read below is the one just after the
    // previous item, not the start of a new line.
    ImGui::SameLine();
    // With content ending at 600 and a width of 130, the next item starts at 470.
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

// Continues the line of the source combo, so it has to be called right after it. The buttons act
// on a remembered gamepad and are greyed unless the source is a gamepad with a stored GUID.
void profile_buttons(LauncherModel *m, const LauncherUiTheme &t, int player) {
    const bool stored = m->settings.input_source[player] == LAUNCHER_INPUT_GAMEPAD && m->settings.pad_guid[player][0];
    // The profile store counts players from 1, while the settings arrays and pad_names count from
    // 0.
    const int n = player + 1;
    if (profile_is(m, "psx")) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!stored);
        if (lui_button(tr("Rename Gamepad"))) open_rename(s_rename, m, player);
        same_line_right(130.0f);
        if (lui_button(tr("Delete Gamepad"), ImVec2(130.0f, 0.0f))) launcher_binds_delete_psx_gamepad(m, n);
        ImGui::EndDisabled();
        // Drawn after EndDisabled so that the dialog's own widgets don't inherit the disabled
        // state.
        rename_modal(m, s_rename, player, true);
        return;
    }
    const bool snes = profile_is(m, "snes"), n64 = profile_is(m, "n64");
    // Other profiles have no stored gamepad profiles to manage, so they get no buttons.
    if (!snes && !n64) return;
    ImGui::SameLine();
    ImGui::BeginDisabled(!stored);
    if (lui_button(n64 ? tr("Save Profile") : "Save Profile")) {
        if (n64) {
            launcher_binds_save_n64_gamepad(m, n);
            // Keeps the notice up for 2.5 seconds: a save at 10.0 shows it until 12.5.
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        } else {
            launcher_binds_save_snes_gamepad(m, n);
        }
    }
    // The test is needed because tip also reacts to disabled items.
    if (stored) tip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (lui_button(n64 ? tr("Rename Gamepad") : "Rename")) open_rename(n64 ? s_n64_rename : s_snes_rename, m, player);
    same_line_right(130.0f);
    if (lui_button(n64 ? tr("Delete Gamepad") : "Delete Profile", ImVec2(130.0f, 0.0f))) {
        if (n64) launcher_binds_delete_n64_gamepad(m, n);
        else launcher_binds_delete_snes_gamepad(m, n);
    }
    if (stored)
        tip(n64 ? "Forget this controller's saved mapping, name and deadzone."
                : "Forget this controller's saved profile. The mapping in use is not changed.");
    ImGui::EndDisabled();
    // No SameLine comes before it, so the notice takes a line of its own under the buttons.
    if (n64 && ImGui::GetTime() < s_n64_saved_until) ImGui::TextColored(v4(t.eyebrow), "%s", tr("Input Profile Saved!"));
    // The last argument turns translation of the dialog's title and prompt on for n64 and off for
    // snes, matching the button labels above.
    rename_modal(m, n64 ? s_n64_rename : s_snes_rename, player, n64);
}

void source_section(LauncherModel *m, const LauncherUiTheme &t, int player) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %d", tr("CONTROLLER - PLAYER"), player + 1);
    ImGui::TextColored(v4(t.eyebrow), "%s", heading);
    ImGui::Spacing();
    row_label("Input source", t);
    ImGui::SetNextItemWidth(200.0f);
    // BeginCombo returns true only while the list is open, and EndCombo may be called only then.
    if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, player)))) {
        draw_source_selectables(m, player);
        ImGui::EndCombo();
    }
    lui_item_log_last("##csrc");
    profile_buttons(m, t, player);
    row_label("Deadzone", t);
    int dz = m->settings.deadzone_pct[player];
    ImGui::SetNextItemWidth(240.0f);
    // The slider normally ends at 50, but a stored value above that widens it to 100 so it can be
    // shown and edited. A stored 60 gives 0..100; once the value is 50 or less the range is 0..50
    // again. AlwaysClamp holds typed numbers to the range as well.
    if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, player, dz);
    lui_item_log_last("##dz");
}

void mouse_section(LauncherModel *m, const LauncherUiTheme &t) {
    eyebrow_tracked("MOUSE");
    row_label("Sensitivity", t);
    float sens = m->settings.mouse_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    // The checkboxes work on copies, and a click calls a toggle instead of storing the copy.
    bool x = m->settings.mouse_invert_x != 0, y = m->settings.mouse_invert_y != 0;
    if (lui_checkbox(tr("Invert X"), &x)) launcher_model_toggle_mouse_invert_x(m);
    if (lui_checkbox(tr("Invert Y"), &y)) launcher_model_toggle_mouse_invert_y(m);
    // Without a profile the count is 0, which leaves "None" as the only choice and keeps the code
    // below from reading the button list.
    const int count = m->profile ? m->profile->button_count : 0;
    for (int row = 0; row < 3; ++row) {
        ImGui::PushID(row);
        row_label(kMouseRows[row], t);
        const int bound = m->settings.mouse_bind[row];
        // A binding can point past the current profile's buttons: index 12 with 10 buttons shows
        // "None" instead of reading beyond the list.
        const char *shown = bound >= 0 && bound < count ? m->profile->buttons[bound].name : "None";
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##mbtn", tr(shown))) {
            if (lui_selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, (unsigned)row, -1);
            for (int i = 0; i < count; ++i) {
                // Entries are told apart by index, so buttons with the same name remain separate
                // choices.
                ImGui::PushID(i);
                if (lui_selectable(tr(m->profile->buttons[i].name), bound == i)) launcher_model_set_mouse_bind(m, (unsigned)row, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
}

// Draws a centred bar: the middle is zero, and the ends are the limits of -1536 and 1536 that
// motion_section clamps to.
void gyro_meter(const LauncherUiTheme &t, float output, bool sensor) {
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26.0f;
    // Takes no input; it reserves the area in the layout and supplies the rectangle for the
    // drawing calls. Those paint in call order, so the needle comes last to stay on top.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ImGui::GetColorU32(v4(t.control)), t.round_control);
    dl->AddRect(a, b, ImGui::GetColorU32(v4(t.border)), t.round_control, 0, 1.0f);
    const float cx = (a.x + b.x) * 0.5f;
    // Five ticks, 0.2 of the width apart. At a width of 360 they sit at 0, 72 and 144 pixels to
    // either side, with the centre one thicker.
    for (int k = -2; k <= 2; ++k) {
        const float x = cx + (float)k * 0.2f * w;
        dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), ImGui::GetColorU32(v4(k ? t.border : t.text_dim)),
                    k ? 1.0f : 2.0f);
    }
    // Maps full output to half the width: 768 at a width of 360 lands 90 pixels right of the
    // centre.
    const float x = cx + 0.5f * w * output / 1536.0f;
    // The bar grows left or right from the centre, so its corners are ordered with min and max; at
    // exactly zero only the needle is drawn.
    if (output != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9.0f), ImVec2(std::max(cx, x), b.y - 9.0f),
                          ImGui::GetColorU32(v4(t.accent)), 3.0f);
    // The needle's colour tells a real zero from a missing sensor, since both stand in the middle.
    dl->AddLine(ImVec2(x, a.y + 3.0f), ImVec2(x, b.y - 3.0f), ImGui::GetColorU32(v4(sensor ? t.ok : t.warn)), 3.0f);
}

void motion_section(LauncherModel *m, const LauncherUiTheme &t) {
    eyebrow_tracked("MOTION");
    row_label("Gyro sensitivity", t);
    float g = m->settings.gyro_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##gyrosens", &g, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, g);
    const LauncherPadInfo *pads = nullptr;
    const int count = lui_connected_pads(&pads);
    const LauncherPadInfo *pad = nullptr;
    // Finds the connected pad behind Player 1's setting by device id or by GUID. A zero id and an
    // empty GUID are ruled out first, so an unset field never matches a pad, and the search stops
    // at the first hit.
    if (m->settings.input_source[0] == LAUNCHER_INPUT_GAMEPAD)
        for (int k = 0; k < count && !pad; ++k)
            if ((m->pad_device_ids[0] && pads[k].device_id == m->pad_device_ids[0]) ||
                (m->settings.pad_guid[0][0] && !std::strcmp(pads[k].guid, m->settings.pad_guid[0])))
                pad = &pads[k];
    float sensor = 0.0f, output = 0.0f;
    const char *message = "No gyro controller detected";
    if (pad && pad->has_gyro) {
        sensor = pad->gyro_roll;
        // The sign is reversed and the result limited to the meter's range. A roll of 1.5 rad/s at
        // sensitivity 2.0 gives -384; at sensitivity 1.0 the limit is reached at 12 rad/s.
        output = std::clamp(sensor * -128.0f * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
        message = pad->name;
    } else if (pad) {
        message = "Selected controller has no gyro sensor";
    }
    // A device name is printed as it is; only the two fallback messages go through translation.
    ImGui::TextUnformatted(pad && pad->has_gyro ? message : tr(message));
    gyro_meter(t, output, pad && pad->has_gyro);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, sensor);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_dim));
    ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback."));
    ImGui::PopStyleColor();
}

// True as soon as one enabled mod feature asks for camera controls. It is asked again on each
// frame, so the section comes and goes with the mod's state; a missing provider or callback means
// no camera section.
bool camera_offered(const LauncherModel *m) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        // Cleared for each feature, so nothing carries over from the previous one; a failed read
        // just skips that entry.
        ZorvekLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && f.enabled && f.camera_controls) return true;
    }
    return false;
}

void camera_section(LauncherModel *m, const LauncherUiTheme &t) {
    // Comes before the table because the button texts are read from camera_labels.
    launcher_binds_refresh_camera(m);
    eyebrow_tracked("3D CAMERA");
    ImGui::TextColored(v4(t.text_dim), "%s",
                       tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard actions use the numpad."));
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < 12; ++row) {
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kActionLabels[row]));
            ImGui::TableNextColumn();
            // Kept in a local so that the push and the pop of the colour agree even when the click
            // between them starts a capture.
            const bool here = m->camera_capture_active && m->camera_capture_index == row;
            if (here) ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
            if (lui_button(here ? "[ press a key... ]" : m->camera_labels[row], ImVec2(-FLT_MIN, 0.0f)))
                launcher_model_begin_camera_capture(m, (unsigned)row);
            if (here) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::TextColored(v4(t.text_dim), "%s", tr(kPadDefaults[row]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (lui_button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
    if (m->camera_capture_active) ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void zapper_section(LauncherModel *m, const LauncherUiTheme &t) {
    ImGui::TextColored(v4(t.accent), "%s", tr("ZAPPER (LIGHT GUN)"));
    ImGui::Spacing();
    ImGui::TextColored(v4(t.text_dim), "%s", tr("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Both boxes show copies of the model's state; a click goes to the matching toggle function,
    // not into these locals.
    bool mouse = m->zapper_mouse_on != 0, cross = m->zapper_crosshair_on != 0;
    if (lui_checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (lui_checkbox(tr("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
}

// Shared by the slider and the number box. The helper gets the range and the step, and a negative
// answer leaves the current speed as it was.
void store_speed(LauncherModel *m, double value) {
    const int stored = lui_fast_forward_store(value, m->shortcut_value_min, m->shortcut_value_max, m->shortcut_value_step);
    if (stored >= 0) m->settings.shortcut_value = stored;
}

void fast_forward(LauncherModel *m) {
    // The setting is an integer counted in steps per 1x: with a step of 10, a stored 25 is 2.5x.
    // The caller only comes here with a step above 1, so the divisions below can't meet a zero.
    const float scale = (float)m->shortcut_value_step;
    ImGui::SeparatorText(tr("FAST FORWARD"));
    float speed = (float)m->settings.shortcut_value / scale;
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::SliderFloat("##ff_slider", &speed, (float)m->shortcut_value_min / scale, (float)m->shortcut_value_max / scale,
                           "%.1fx"))
        store_speed(m, speed);
    lui_item_log_last("##ff_slider");
    tip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original speed.");
    ImGui::SameLine();
    // Read again after the slider, so a drag made in this frame already shows in the number box.
    float typed = (float)m->settings.shortcut_value / scale;
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::InputFloat(tr("Speed"), &typed, 0.1f, 1.0f, "%.1f")) store_speed(m, typed);
    lui_item_log_last("Speed");
    tip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    for (int n = 2; n <= 5; ++n) {
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        if (n > 2) ImGui::SameLine();
        // A preset is multiplied back into stored units: 3x with a step of 10 stores 30.
        if (lui_button(label)) m->settings.shortcut_value = n * m->shortcut_value_step;
        tip("Select this fast-forward speed preset.");
    }
    const char *modes[2] = {tr("Hold"), tr("Toggle")};
    // Any nonzero flag counts as Toggle, the second entry; choosing from the list stores exactly 0
    // or 1.
    int mode = m->settings.option_flag ? 1 : 0;
    if (ImGui::BeginCombo(tr("Shortcut mode"), modes[mode])) {
        for (int i = 0; i < 2; ++i)
            if (lui_selectable(modes[i], mode == i)) m->settings.option_flag = i;
        ImGui::EndCombo();
    }
    tip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::TextWrapped("%s", tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle always switches on/off independently."));
}

void shortcut_section(LauncherModel *m, const LauncherUiTheme &t) {
    const bool offered = m->host.shortcuts_page != 0;
    ImGui::TextColored(v4(t.eyebrow), "%s", tr(offered ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_dim), "%s", tr(offered ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    // The counterpart of the whole-number slider on the Assist Tools page, which appears only for
    // steps below 2, so a given step never gets both controls.
    if (m->shortcut_value_step > 1) fast_forward(m);
    lui_shortcut_table(m, t, true);
    if (m->capture_active && m->assist_capture)
        ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

// Sections are submitted in a fixed order, each with its own child id. Every EndChild stands
// outside its begin_section test, because ImGui needs it even when the child is clipped or
// collapsed.
void draw_controller_config_view(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m) return;
    // Keeps the index within the eight player slots before it is used on the per-player arrays.
    const int player = std::clamp((int)m->selected_player, 0, 7);
    // Asks for stored names only when this player's remembered gamepad has none yet. It runs
    // before the source section because the rename dialog starts from pad_names.
    if (profile_is(m, "psx") && m->settings.input_source[player] == LAUNCHER_INPUT_GAMEPAD &&
        m->settings.pad_guid[player][0] && !m->pad_names[player][0])
        launcher_binds_hydrate_psx_pad_names(m);
    if (begin_section("cfg_src")) source_section(m, t, player);
    ImGui::EndChild();
    // Ports are filled from the first player on: with two ports, players 0 and 1 get the section
    // and player 2 doesn't.
    if (player < launcher_model_pak_ports(m)) {
        if (begin_section("cfg_pak")) {
            eyebrow_tracked("CONTROLLER PAK");
            // Puts the player into the widget ids, so the picker's ImGui state isn't shared when
            // another player is selected.
            ImGui::PushID(player);
            pak_kind_picker(m, player, ImGui::GetContentRegionAvail().x);
            ImGui::PopID();
            // Null means that the chosen pak has nothing more to configure, and the section ends
            // after the picker.
            if (const LuiPakKind *kind = lui_pak_kind_with_body(m, player)) {
                ImGui::Dummy(ImVec2(0.0f, 8.0f));
                kind->body(m, t, player);
            }
        }
        ImGui::EndChild();
    }
    // Mouse settings belong to keyboard play, so choosing another input source hides them.
    if (m->host.mouse_offered && m->settings.input_source[player] == LAUNCHER_INPUT_KEYBOARD) {
        if (begin_section("cfg_mouse")) mouse_section(m, t);
        ImGui::EndChild();
    }
    // motion_section reads slot 0 only, so it is offered for the first player alone.
    if (player == 0 && m->host.gyro_offered) {
        if (begin_section("cfg_motion")) motion_section(m, t);
        ImGui::EndChild();
    }
    if (player == 0 && camera_offered(m)) {
        if (begin_section("cfg_camera")) camera_section(m, t);
        ImGui::EndChild();
    }
    if (begin_section("cfg_binds")) lui_draw_binding_grid(m, t);
    ImGui::EndChild();
    if (m->host.zapper_offered) {
        if (begin_section("cfg_zapper")) zapper_section(m, t);
        ImGui::EndChild();
    }
    // The names array must exist before shortcut_section runs, since the table indexes it without
    // a check of its own.
    if (m->shortcut_count > 0 && m->host.shortcut_names) {
        if (begin_section("cfg_assist_binds")) shortcut_section(m, t);
        ImGui::EndChild();
    }
}

// Checks only the theme; a null model is turned away by the function it calls.
void panel_controller_config_draw(LauncherModel *m, const LauncherUiTheme *theme) {
    if (theme) draw_controller_config_view(m, *theme);
}
