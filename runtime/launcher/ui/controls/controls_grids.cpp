// The configuration view's binding grids: the PlayStation's gamepad grid (one pad input per
// console input, stored per pad) and keyboard grid (two keys per input, duplicates marked), and
// the generic grid of the other consoles with its automatic mapping. The grids start captures in
// the model and draw their state; the frame loop completes them.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_controls.h"
#include "launcher_i18n.h"
#include "launcher_input.h"
#include "launcher_input_sources.h"
#include "launcher_pad_profiles.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// These times are on ImGui's clock, in seconds. Each footer's Save Profile sets its own one 2.5 s
// ahead, so the pad grid and the keyboard grid show their notes independently.
double s_profile_saved_until, s_kb_profile_saved_until;
// Auto Map state of the generic grid. s_automap_i is -1 when idle and otherwise the index of the
// next cell to ask for, which equals the number of captures started so far. Both values are set
// and cleared together.
int s_automap_i = -1, s_automap_player = -1;

// A null profile or an index outside 0..button_count-1 gives "?", so callers may pass an index
// from the model without checking it first.
const char *input_name(const LauncherModel *m, int input) {
    return m->profile && input >= 0 && input < m->profile->button_count ? m->profile->buttons[input].name : "?";
}

// Covers button, hotkey and camera captures alike. key_slot uses it to hold back the right-click
// clear, and generic_grid to show its listening line.
bool any_capture(const LauncherModel *m) {
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

// An assist capture shares capture_active and capture_index with the button captures, so it is
// excluded here. Otherwise a cell with the same index would light up as if it were listening.
bool pad_capture_of(const LauncherModel *m, int input) {
    return m->capture_active && m->capture_pad && !m->assist_capture && m->capture_index == input;
}

bool key_capture_of(const LauncherModel *m, int input, int slot) {
    return m->capture_active && !m->capture_pad && !m->assist_capture && m->capture_index == input && m->capture_slot == slot;
}

// A label can say "nothing bound" in two ways, as empty text or as the literal "(unbound)". Both
// must count, or an empty slot would be offered for clearing and drawn as bound.
bool unbound(const char *label) { return !label[0] || !std::strcmp(label, "(unbound)"); }

// The widest input name of the profile, measured once per profile and font size.
float label_width(const LauncherModel *m, int count, float least) {
    // The cache is keyed on the profile pointer, the count and the font size, because a change in
    // any of them changes the measured width. The grids call this each frame, and the text is
    // measured again after such a change.
    static const LauncherSystemProfile *s_profile;
    static int s_count;
    static float s_font, s_widest;
    if (s_profile != m->profile || s_count != count || s_font != ImGui::GetFontSize()) {
        s_widest = 0.0f;
        for (int i = 0; i < count; ++i) s_widest = std::max(s_widest, ImGui::CalcTextSize(input_name(m, i)).x);
        s_profile = m->profile;
        s_count = count;
        s_font = ImGui::GetFontSize();
    }
    // The 20 pixels separate the name from its buttons. With least = 90, a widest name of 84 gives
    // 104, while one of 60 gives 80 and is raised to 90.
    return std::max(least, s_widest + 20.0f);
}

// The input's name, then the cursor at the cell's start + width for its buttons.
void cell_label(const LauncherModel *m, const LauncherUiTheme &t, int input, float width) {
    // The cell's left edge is taken before the name is drawn. Setting the cursor from it, rather
    // than from the end of the text, makes the buttons of a column line up whatever the length of
    // the names.
    const float x = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(t.text_dim), "%s", input_name(m, input));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(x + width, ImGui::GetCursorScreenPos().y));
}

// The player's pad is held: a capture started now waits for its release.
void wait_if_held(LauncherModel *m, int player) {
    const int device = m->pad_device_ids[player];
    // Call this after the capture has begun, since it does nothing while capture_active is clear.
    // Without the wait, a button still held from before the click could be taken as the new
    // binding. A device id of 0 or less means there is no pad to wait for.
    if (m->capture_active && device > 0 && !launcher_input_gamepad_at_rest(device)) m->capture_wait_release = 1;
}

// Must be matched by capture_look_end with the same flag, or ImGui's colour stack goes out of
// balance. Callers keep the flag in a const taken before the button, so a click that starts a
// capture can't change it between the two calls.
void capture_look(bool on, const LauncherUiTheme &t) {
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
}
void capture_look_end(bool on) {
    if (on) ImGui::PopStyleColor();
}

void saved_line(const LauncherUiTheme &t, double until) {
    if (ImGui::GetTime() < until) ImGui::TextColored(v4(t.eyebrow), "%s", tr("Input Profile Saved!"));
}

// The bytes are an em dash in UTF-8. The suffix is passed as an argument for a %s and never as a
// format itself.
const char *map_all_suffix(const LauncherModel *m) { return m->map_all_active ? " \xE2\x80\x94 Map All" : ""; }

void psx_footer(LauncherModel *m, int player, bool pad) {
    ImGui::Spacing();
    if (lui_button(tr("Map All Bindings"))) {
        // A wait left over from an earlier capture is dropped first. For pads, wait_if_held then
        // sets it again if the controller isn't at rest, so it has to come after
        // launcher_model_begin_map_all.
        m->capture_wait_release = 0;
        launcher_model_begin_map_all(m);
        if (pad) wait_if_held(m, player);
    }
    ImGui::SameLine();
    // The launcher_binds calls in this footer take a player number that starts at 1, while the
    // model's arrays are indexed from 0, hence the + 1.
    if (lui_button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, player + 1);
    ImGui::SameLine();
    // Puts the 120 pixel button against the right edge. In a window too narrow for that, x would
    // lie left of the cursor, so the button stays where SameLine put it and doesn't cover its
    // neighbours.
    const float x = ImGui::GetWindowContentRegionMax().x - 120.0f;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    if (lui_button(tr("Save Profile"), ImVec2(120.0f, 0.0f))) {
        if (pad) {
            launcher_binds_save_psx_gamepad(m, player + 1);
            s_profile_saved_until = ImGui::GetTime() + 2.5;
        } else {
            launcher_binds_save_psx_keyboard(m, player + 1);
            s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
        }
    }
}

void psx_pad_grid(LauncherModel *m, const LauncherUiTheme &t, int player) {
    // The translated text is itself the format string, so a translation has to keep the single %d.
    ImGui::TextColored(v4(t.eyebrow), tr("GAMEPAD BINDINGS - PLAYER %d"), player + 1);
    ImGui::Spacing();
    const float lw = label_width(m, 24, 90.0f);
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Each column holds the name, a 140 pixel button and 16 pixels of space. With the least
        // label width of 90 that makes 246.
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140.0f + lw + 16.0f);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                // The bind order is laid out down the columns, eight entries in each, while ImGui
                // fills the table row by row. Row 2 of column 1 therefore reads entry 2 + 8 * 1 =
                // 10.
                const int input = kPsxGamepadBindOrder[r + 8 * c];
                ImGui::PushID(input);
                cell_label(m, t, input, lw);
                // Taken once, so the label, the accent colour and its pop agree even if the click
                // below starts a capture in this same cell.
                const bool here = pad_capture_of(m, input);
                char label[64];
                const char *bound = m->pad_labels[player][input];
                if (here) std::snprintf(label, sizeof label, "%s", m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]");
                else std::snprintf(label, sizeof label, "%s", bound[0] ? bound : "(unbound)");
                char item[80];
                std::snprintf(item, sizeof item, "%s##%d", label, input);
                capture_look(here, t);
                if (lui_button(item, ImVec2(140.0f, 0.0f))) {
                    // Picking one cell by hand ends a running Map All, so the capture that starts
                    // here stands for this input alone. The release wait is cleared before the
                    // capture begins and set again afterwards if the pad is held.
                    m->map_all_active = 0;
                    m->capture_wait_release = 0;
                    launcher_model_begin_pad_capture(m, input);
                    wait_if_held(m, player);
                }
                capture_look_end(here);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    psx_footer(m, player, true);
    // The hint follows the two phases of a pad capture: first the held button has to be let go,
    // then the new input is awaited. The format strings are translated, so their %s must stay the
    // same in number and order.
    if (m->capture_active && m->capture_pad && !m->assist_capture) {
        if (m->capture_wait_release)
            ImGui::TextColored(v4(t.warn), tr("Release Button (Esc cancels, Backspace unbinds)%s"), map_all_suffix(m));
        else
            ImGui::TextColored(v4(t.warn), tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                               m->capture_index > 23 ? "?" : input_name(m, m->capture_index), map_all_suffix(m));
    }
    saved_line(t, s_profile_saved_until);
}

void key_slot(LauncherModel *m, const LauncherUiTheme &t, int player, int input, int slot, const uint8_t uses[2][24]) {
    ImGui::PushID(slot);
    const char *name = slot ? m->key_labels_alt[player][input] : m->key_labels[player][input];
    const bool here = key_capture_of(m, input, slot);
    char others[160];
    // uses holds, per slot and input, the count that lui_key_use_counts made before the table was
    // drawn. More than 1 marks a duplicate. The slot being captured isn't marked, because its text
    // is a prompt and not a key.
    const bool dup = !here && uses[slot][input] > 1;
    char item[80];
    // The part after ## is hidden but belongs to the ImGui id. Both slots of an input use the same
    // suffix and are told apart by the PushID(slot) above.
    if (here) std::snprintf(item, sizeof item, "[ press... ]##slot");
    else if (unbound(name)) std::snprintf(item, sizeof item, "%s##slot", slot ? "-" : "(unbound)");
    else std::snprintf(item, sizeof item, "%s##slot", name);
    capture_look(here, t);
    // At most one text colour is pushed: the warning colour for a duplicate, or the dim one for an
    // empty alternate slot. An empty primary slot keeps the normal colour.
    if (dup) ImGui::PushStyleColor(ImGuiCol_Text, v4(t.warn));
    else if (!here && slot && unbound(name)) ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_dim));
    // Repeats the two conditions above before the button runs, because a click may change the
    // model. The pop then matches the push whatever the click did.
    const bool styled = dup || (!here && slot && unbound(name));
    if (lui_button(item, ImVec2(112.0f, 0.0f))) {
        m->map_all_active = 0;
        launcher_model_begin_capture_slot(m, input, slot);
    }
    if (styled) ImGui::PopStyleColor();
    capture_look_end(here);
    if (!here && ImGui::IsItemHovered()) {
        const char *kind = slot ? "Alternate" : "Primary";
        const char *shown = unbound(name) ? "(unbound)" : name;
        // others has no initial value, so it is read only when lui_key_duplicates returned true.
        // Otherwise the plain tooltip is shown.
        if (dup && lui_key_duplicates(m, player, input, slot, others, sizeof others))
            ImGui::SetTooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear"),
                              kind, shown, others);
        else
            ImGui::SetTooltip(tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), kind, shown);
    }
    // Mouse buttons can be bound too, so no slot is cleared while a capture of some kind is
    // active. Otherwise a right click meant for the capture could also wipe the slot under the
    // pointer. The final 0 stands for no key.
    if (!any_capture(m) && !unbound(name) && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, player + 1, input, slot, 0);
    ImGui::PopID();
}

void psx_key_grid(LauncherModel *m, const LauncherUiTheme &t, int player) {
    ImGui::TextColored(v4(t.eyebrow), tr("KEYBOARD BINDINGS - PLAYER %d"), player + 1);
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_dim), "%s", tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    ImGui::Spacing();
    const float lw = label_width(m, 24, 90.0f);
    uint8_t uses[2][24];
    // Counted once per frame, ahead of the table, so all cells are judged by the same state. A
    // slot cleared while the table is drawn shows up in the counts on the next frame.
    lui_key_use_counts(m, player, uses);
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 112.0f + 6.0f + 112.0f + lw + 16.0f);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                const int input = kPsxGamepadBindOrder[r + 8 * c];
                ImGui::PushID(input);
                cell_label(m, t, input, lw);
                key_slot(m, t, player, input, 0, uses);
                ImGui::SameLine(0.0f, 6.0f);
                key_slot(m, t, player, input, 1, uses);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    psx_footer(m, player, false);
    // Pad and assist captures are left out, as they have no key slot to name here. An index above
    // 23 lies beyond this grid's inputs and is shown as "?".
    if (m->capture_active && !m->capture_pad && !m->assist_capture)
        ImGui::TextColored(v4(t.warn), tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                           m->capture_slot ? "an alternate key / mouse button" : "a key",
                           m->capture_index > 23 ? "?" : input_name(m, m->capture_index), map_all_suffix(m));
    saved_line(t, s_kb_profile_saved_until);
}

// The generic grid's cell text of one input and slot.
void generic_text(const LauncherModel *m, int player, int input, int slot, bool held, bool pad_mode, char out[96]) {
    // held means the bindings live in the settings, so the text is made from the stored value and
    // the slot plays no part. Otherwise it comes from the label arrays in the model, which
    // generic_grid refreshes first. out must have room for 96 bytes.
    if (held) {
        if (pad_mode) settings_pad_label(m->settings.pad_bind[player][input], out, 96);
        else {
            char key[32];
            launcher_binds_key_label(m->settings.key_bind[player][input], key);
            std::snprintf(out, 96, "%s", key);
        }
        return;
    }
    const char *name = pad_mode ? m->pad_labels[player][input] : slot ? m->key_labels_alt[player][input] : m->key_labels[player][input];
    std::snprintf(out, 96, "%s", name[0] ? name : "(unbound)");
}

// What the other consoles' stores keep per input: key slots, and whether pad inputs bind too.
struct GenericTraits {
    // 1 or 2. With 2, the second button is the alternate key and the grid uses narrower buttons.
    int slots;
    // When false, the grid stays on keys even if the player's source is a gamepad, unless the
    // bindings are held in the settings.
    bool pad;
};
// A console not named here gets one key slot and no pad inputs. The caller must have checked
// m->profile; its id may be null.
GenericTraits generic_traits(const LauncherModel *m) {
    const char *id = m->profile->id ? m->profile->id : "";
    if (!std::strcmp(id, "gb") || !std::strcmp(id, "gbc")) return {2, false};
    if (!std::strcmp(id, "n64") || !std::strcmp(id, "genesis")) return {1, true};
    return {1, false};
}

void automap_stop() { s_automap_i = s_automap_player = -1; }

// The two stores count players differently: the settings' reset takes the index from 0, the binds'
// reset the number from 1.
void generic_reset(LauncherModel *m, int player) {
    if (m->host.binds_in_settings) launcher_model_reset_player_bindings(m, player);
    else launcher_binds_reset_player(m, player + 1);
}

void generic_grid(LauncherModel *m, const LauncherUiTheme &t, int player) {
    // The labels must be current before generic_text reads them further down.
    launcher_binds_refresh(m);
    const bool held = m->host.binds_in_settings != 0;
    const bool gamepad = m->settings.input_source[player] == LAUNCHER_INPUT_GAMEPAD;
    const GenericTraits traits = generic_traits(m);
    // Bindings held in the settings have one slot per input, whatever the console's own store
    // offers. They can also be pad inputs, which is why pad_mode below accepts held or traits.pad.
    const int slots = held ? 1 : traits.slots;
    const bool pad_mode = (held || traits.pad) && gamepad;
    ImGui::TextColored(v4(t.eyebrow), tr(held || traits.pad ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                       player + 1);
    // Limited to 24, the number of inputs the grids work with. A count of 0 draws no cells.
    const int count = std::clamp(launcher_model_active_button_count(m, player), 0, 24);
    const float lw = label_width(m, count, 70.0f);
    const float cell = slots == 1 ? lw + 160.0f + 16.0f : lw + 118.0f + 6.0f + 118.0f + 16.0f;
    // As many whole cells as fit, from 1 to 4. With lw = 70 and 800 pixels available, one-slot
    // cells are 246 wide and give 3 columns, while two-slot cells are 328 wide and give 2.
    const int columns = std::clamp((int)(ImGui::GetContentRegionAvail().x / cell), 1, 4);
    if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int k = 0; k < count; ++k) {
            ImGui::TableNextColumn();
            // k counts cells in drawing order and lui_grid_input turns it into an input. Auto Map
            // below makes the same call with the same arguments, so it asks for the inputs in the
            // order in which the grid shows them.
            const int input = lui_grid_input(nullptr, columns, 0, count, k);
            ImGui::PushID(input);
            cell_label(m, t, input, lw);
            for (int slot = 0; slot < slots; ++slot) {
                if (slot) ImGui::SameLine(0.0f, 6.0f);
                ImGui::PushID(slot);
                // With a single slot, the capture's own slot is passed back in, so the comparison
                // always holds and the input alone decides the highlight.
                const bool here = pad_mode ? pad_capture_of(m, input) : key_capture_of(m, input, slots == 1 ? m->capture_slot : slot);
                char text[96], item[112];
                if (here) std::snprintf(text, sizeof text, "%s", pad_mode ? "[ press a button... ]" : "[ press a key... ]");
                else generic_text(m, player, input, slot, held, pad_mode, text);
                std::snprintf(item, sizeof item, "%s##b", text);
                capture_look(here, t);
                if (lui_button(item, ImVec2(slots == 1 ? 160.0f : 118.0f, 0.0f))) {
                    if (pad_mode) launcher_model_begin_pad_capture(m, input);
                    else if (slots == 1) launcher_model_begin_capture(m, input);
                    else launcher_model_begin_capture_slot(m, input, slot);
                }
                capture_look_end(here);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    const int device = m->pad_device_ids[player];
    // The run advances only while the grid of the player who started it is drawn. Escape ends it,
    // and no new capture starts in that frame.
    if (s_automap_i >= 0 && s_automap_player == player) {
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
            automap_stop();
        } else {
            // Without a pad there is nothing to release, so a missing device counts as at rest.
            const bool at_rest = device <= 0 || launcher_input_gamepad_at_rest(device);
            const int step = lui_automap_step(s_automap_i, count, m->capture_active != 0, pad_mode, device > 0, at_rest);
            if (step == LUI_AUTOMAP_DONE) automap_stop();
            else if (step == LUI_AUTOMAP_CAPTURE) {
                const int input = lui_grid_input(nullptr, columns, 0, count, s_automap_i);
                if (pad_mode) launcher_model_begin_pad_capture(m, input);
                else launcher_model_begin_capture(m, input);
                // Advances when the capture starts, not when it ends. From here on the index is
                // one past the input being asked for.
                ++s_automap_i;
            }
        }
    }
    // Tested again because the block above may have just ended the run. In that case the normal
    // buttons further down are drawn in this same frame.
    if (s_automap_i >= 0 && s_automap_player == player) {
        if (lui_button(tr("Cancel Auto Map"))) automap_stop();
        ImGui::SameLine();
        if (lui_button(tr("Reset to Defaults"))) generic_reset(m, player);
        if (pad_mode && device > 0 && !m->capture_active && !launcher_input_gamepad_at_rest(device)) {
            // Cancel Auto Map may have reset the index a few lines up, and there is then no step
            // left to describe.
            ImGui::TextColored(v4(t.warn), "%s", tr("Auto Map - release the controller to continue"));
        } else if (s_automap_i >= 0) {
            // Goes back to the input being captured. After the first capture starts, s_automap_i
            // is 1, so the line reads 1/count and names cell 0. Before that, index 0 also names
            // cell 0.
            const int shown = s_automap_i >= 1 && s_automap_i <= count ? s_automap_i - 1 : 0;
            ImGui::TextColored(v4(t.accent), tr("Auto Map %d/%d - press %s%s"), s_automap_i, count,
                               input_name(m, lui_grid_input(nullptr, columns, 0, count, shown)),
                               pad_mode ? " on the controller" : "");
        }
        return;
    }
    if (lui_button(tr("Auto Map All"))) {
        // This only arms the run. The stepping code has already been passed in this frame, so the
        // first capture starts on the next one at the earliest.
        s_automap_i = 0;
        s_automap_player = player;
    }
    ImGui::SameLine();
    if (lui_button(tr("Reset to Defaults"))) generic_reset(m, player);
    if (any_capture(m)) ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

// True for a run of whichever player, even while another player's grid is on screen.
int lui_automap_running(void) { return s_automap_i >= 0 ? 1 : 0; }

void lui_draw_binding_grid(LauncherModel *m, const LauncherUiTheme &t) {
    // The grids below read the profile without checking the pointer again, so this test has to
    // stay in front of them.
    if (!m || !m->profile || !m->profile->buttons) return;
    const int player = std::clamp((int)m->selected_player, 0, 7);
    if (std::strcmp(m->profile->id, "psx")) return generic_grid(m, t, player);
    // The pad grid needs both a gamepad source and a stored pad GUID, as its bindings belong to a
    // particular pad. Otherwise the keyboard grid is shown, also for a player whose source is
    // None.
    const bool pad = m->settings.input_source[player] == LAUNCHER_INPUT_GAMEPAD && m->settings.pad_guid[player][0];
    if (pad) psx_pad_grid(m, t, player);
    else psx_key_grid(m, t, player);
}
