// The settings page's smaller panels, each a bordered child with a tracked heading: audio,
// system (the BIOS choice and the FMV optimisation), input (multitap, virtual stylus), hotkeys and
// the online identity.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "accessories.h"
#include "launcher_bios.h"
#include "launcher_capture.h"
#include "launcher_choices.h"
#include "launcher_i18n.h"
#include "launcher_input_sources.h"
#include "launcher_jobs.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"
#include "launcher_settings_layout.h"
#include "launcher_settings_page.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Zero width fills the available width, while AutoResizeY makes the height follow the content.
// EndChild has to follow whatever this returns, so the callers keep it outside their if.
bool begin_panel(const char *id) {
    return ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
}

// Asks about the last submitted item, so it has to come straight after the widget it explains. The
// translated text goes through "%s", so a percent sign in it is not taken as a format.
void tip(const char *text, ImGuiHoveredFlags flags = ImGuiHoveredFlags_None) {
    if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", tr(text));
}

// For longer texts: waits for the normal hover delay, then wraps the translated text at width. The
// wrap position is pushed inside the tooltip because it applies to the current window.
void tip_wrapped(const char *text, float width) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(width);
    ImGui::TextUnformatted(tr(text));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Gives the call the plain void (LauncherModel *) shape that settings_cycle_row takes as cycle_fn.
void freq_cycle(LauncherModel *m) { launcher_model_cycle_freq(m); }

// A checkbox of the input panel.
struct InputRow {
    // Translation key of the checkbox text; the log call gets it untranslated.
    const char *label;
    // Zero leaves the row out, along with the gap above it.
    int (*available)(const LauncherModel *m);
    int (*enabled)(const LauncherModel *m);
    // Flips the model's value, so it must run once per change; panel_input_draw compares states
    // before calling it.
    void (*toggle)(LauncherModel *m);
    // Translation key, or null for a row without a tooltip.
    const char *tooltip;
};

void draw_volume(LauncherModel *m, const LauncherUiTheme &t) {
    // The 150 is the sum of the pieces below: 32 for "-", 6, a 74 wide slot for the number, 6, and
    // 32 for "+". Change it together with them.
    row_label_right("Volume", t, 150.0f);
    ImGui::PushID("vol");
    if (lui_button("-", ImVec2(32.0f, 30.0f))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0.0f, 6.0f);
    const float slot = ImGui::GetCursorPosX();
    char text[16];
    std::snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
    const float tw = ImGui::CalcTextSize(text).x;
    // Centres the text in its 74 wide slot: a text 40 wide starts 17 in. A wider text starts at
    // the slot's left edge instead of running back over the "-" button.
    ImGui::SetCursorPosX(slot + std::max(0.0f, (74.0f - tw) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0.0f, 0.0f);
    // Positioned from the slot's start, not from the end of the text, so "+" stays put as the
    // number goes from one digit to three.
    ImGui::SetCursorPosX(slot + 74.0f + 6.0f);
    if (lui_button("+", ImVec2(32.0f, 30.0f))) launcher_model_volume_delta(m, 5);
    tip("Adjust the game's output volume.");
    ImGui::PopID();
}

void draw_audio_device(LauncherModel *m, const LauncherUiTheme &t) {
    const ZorvekLauncherCGameInfo &h = m->host;
    // Without a device list from the host there is nothing to choose, so the label is left out
    // too.
    if (h.audio_device_count <= 0 || !h.audio_devices) return;
    row_label("Output device", t);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // EndCombo may run only when BeginCombo returned true, hence the early return while the list
    // is closed.
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
    // An empty stored name means the system default, which is chosen by passing null.
    if (lui_selectable(tr("(system default)"), !m->settings.audio_device[0])) launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < h.audio_device_count; ++i) {
        const char *name = h.audio_devices[i];
        // Null and empty names are skipped; an empty one would also read as the system default
        // once stored.
        if (!name || !name[0]) continue;
        // The index as ID keeps two devices with the same name apart.
        ImGui::PushID(i);
        if (lui_selectable(name, !std::strcmp(name, m->settings.audio_device))) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_msu1(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.msu1_offered) return;
    // The checkbox edits this local copy; the setting itself changes through the model's toggle.
    bool on = m->settings.msu1 != 0;
    if (lui_checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    const char *note = m->host.msu1_note;
    if (note && note[0]) {
        ImGui::SameLine(0.0f, 6.0f);
        ImGui::TextColored(v4(t.accent), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(tr(note));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    // Drawn whether or not the music is enabled, so the folder can be chosen first.
    settings_folder_browse(m, t, m->settings.msu1_dir, "(not set)", "msu1", "Select MSU-1 music folder",
                           launcher_model_set_msu1_dir);
}

// A system that names the BIOS it cannot run without: the file, its picker, its status and Clear.
void draw_required_bios_rows(LauncherModel *m, const LauncherUiTheme &t) {
    const char *name = m->required_bios_name;
    const char *path = m->settings.bios_path;
    row_label("BIOS", t);
    char shown[512];
    // A chosen path wins. Without one the text depends on bios_usable, because a file may have
    // been found without being picked.
    const char *text = path[0] ? path : tr(m->bios_usable ? "Found automatically" : "Not selected");
    // Keeps room for the 120 wide button and a gap of 8, but at least 50 for the text: with 400
    // available the path gets 272. Shortening from the left keeps the file name readable.
    elide_left(text, std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - 8.0f), shown, sizeof shown);
    ImGui::TextColored(v4(path[0] ? t.text : t.text_dim), "%s", shown);
    ImGui::SameLine();
    // Pushes the button to the right edge. The clamp to 0 stops it from moving left over the text
    // in a narrow panel.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 120.0f));
    ImGui::PushID("bios");
    if (lui_button(tr("Select BIOS..."), ImVec2(120.0f, 34.0f))) {
        char title[160];
        std::snprintf(title, sizeof title, tr("Select %s"), name);
        request_bios_picker(m, title, false);
    }
    ImGui::PopID();
    ImGui::PushTextWrapPos(0.0f);
    const ImVec4 colour = v4(m->bios_usable ? t.ok : t.warn);
    // A message from the model replaces the plain "OK" or "required" line; the colour follows
    // bios_usable in both cases.
    if (m->bios_message[0])
        ImGui::TextColored(colour, "%s", m->bios_message);
    else
        ImGui::TextColored(colour, "%s %s", name, tr(m->bios_usable ? "OK" : "required"));
    ImGui::PopTextWrapPos();
    // An automatically found file leaves the path empty, so there is no choice to clear.
    if (!path[0]) return;
    if (lui_button(tr("Clear"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(tr("Forget this file and look for %s automatically (beside the game, then in bios/)."), name);
}

void draw_bios_row(LauncherModel *m, const LauncherUiTheme &t) {
    // A system that names its required BIOS gets its own rows; the rest of this function handles
    // the systems that don't.
    if (m->required_bios_name) {
        draw_required_bios_rows(m, t);
        return;
    }
    // Both ids are tested through a possibly null profile; with no profile the row behaves as for
    // any other system.
    const bool gba = m->profile && m->profile->id && !std::strcmp(m->profile->id, "gba");
    const bool psx = m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
    const char *path = m->settings.bios_path;
    row_label("BIOS", t);
    char shown[512];
    const char *text = path[0] ? path : tr(gba ? "Retail GBA BIOS required" : "OpenBIOS");
    elide_left(text, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - 8.0f), shown, sizeof shown);
    ImGui::TextColored(v4(path[0] ? t.text : t.text_dim), "%s", shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 96.0f));
    ImGui::PushID("bios");
    if (lui_button(tr("Browse"), ImVec2(96.0f, 34.0f)))
        request_bios_picker(m, tr(gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file"), false);
    ImGui::PopID();
    // Other systems need the second line only to clear a chosen path. On "psx" it stays, with its
    // button disabled, because the FMV part follows below it.
    if (!path[0] && !psx) return;
    // Indents by the width of the translated "BIOS" label plus gap_m, so the button does not start
    // at the panel's left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + t.gap_m);
    if (!psx) {
        if (lui_button(tr("Clear"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        tip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                : "Stop using this BIOS and go back to the one included with this build.");
        return;
    }
    ImGui::BeginDisabled(!path[0]);
    if (lui_button(tr("Use OpenBIOS"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    // Disabled items don't count as hovered by default; the flag is needed for the "already
    // selected" text to appear.
    tip(path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
        ImGuiHoveredFlags_AllowWhenDisabled);
    if (!m->host.pgo) return;
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(v4(t.text_dim), "%s",
                       tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                          "rollback netplay — each peer may optimize independently."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // A path alone is not enough: a size text of "--" also counts as having no disc.
    const bool no_disc = !m->rom_selected || !m->rom_path[0] || !std::strcmp(m->rom_size_text, "--");
    const bool blocked = no_disc || m->job_running;
    ImGui::BeginDisabled(blocked);
    if (lui_button(tr("Optimize FMV Playback"), ImVec2(0.0f, 34.0f))) launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    // Tests in order of precedence: with a job running and no disc selected, the tooltip names the
    // job.
    tip(m->job_running ? "A build job is already running."
        : no_disc      ? "Select a disc image first."
                       : "Instrument → play intro (~3 min) → rebuild with PGO. Uses existing generated C (no setup "
                         "wizard).",
        ImGuiHoveredFlags_AllowWhenDisabled);
}

// Makes two passes over the 18 hotkeys: the first finds the widest visible name, the second draws
// each name with its binding button at that common offset.
void draw_hotkey_table(LauncherModel *m, const LauncherUiTheme &t) {
    // Bit i stands for hotkey i, so hotkey 3 is shown when the mask has 8 set. Both loops must
    // test the same mask or a name could be wider than the space measured for it.
    const uint32_t shown = lui_hotkeys_shown(m);
    float name_w = 0.0f;
    for (unsigned i = 0; i < 18; ++i)
        if (shown & (1u << i)) name_w = std::max(name_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
    name_w += 16.0f;
    const int columns = lui_hotkey_columns(ImGui::GetContentRegionAvail().x);
    if (!ImGui::BeginTable("hk", columns)) return;
    for (unsigned i = 0; i < 18; ++i) {
        if (!(shown & (1u << i))) continue;
        ImGui::TableNextColumn();
        ImGui::PushID((int)i);
        // Start of this table cell; the button is placed relative to it, so the offset works in
        // every column.
        const float x = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(t.text_dim), "%s", tr(launcher_hotkey_name(i)));
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::SetCursorPosX(x + name_w);
        // Sampled before the button, since a click starts a capture. The push and the pop of the
        // colour then see the same value and stay balanced.
        const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == (int)i;
        const char *binding = m->hotkey_labels[i][0] ? m->hotkey_labels[i] : tr("(unbound)");
        char label[64];
        // ImGui does not draw what follows "##". Rows with the same binding text are kept apart by
        // the PushID above.
        std::snprintf(label, sizeof label, "%s##hk", capturing ? tr("[ press... ]") : binding);
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
        if (lui_button(label, ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, i);
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void draw_audio_controls(LauncherModel *m, const LauncherUiTheme &t) {
    eyebrow_tracked("AUDIO");
    // A profile with a fixed sample rate has nothing to cycle. Without a profile the row is shown.
    if (!m->profile || !m->profile->fixed_sample_rate) {
        settings_cycle_row(m, t, "Sample rate", nullptr, freq_cycle, launcher_model_freq_label);
        tip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }
    draw_volume(m, t);
    draw_audio_device(m, t);
    if (m->host.spu_hq_offered) {
        row_label_right("High-quality SPU", t, ImGui::GetFrameHeight());
        bool on = m->settings.spu_hq != 0;
        if (lui_checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        tip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original "
            "mix; other unsupported mixes fall back after verification. No extra delay is added.");
    }
    draw_msu1(m, t);
    if (m->host.language_count >= 1) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        eyebrow_tracked("LOCALIZATION");
        settings_cycle_row(m, t, "Language", nullptr, launcher_model_cycle_language, launcher_model_language_label);
    }
}

void draw_system_controls(LauncherModel *m, const LauncherUiTheme &t) {
    eyebrow_tracked("SYSTEM");
    // Set here, around the whole call, because draw_bios_row has several early returns; a pop
    // inside it would have to be repeated at each one.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14.0f, 8.0f));
    draw_bios_row(m, t);
    ImGui::PopStyleVar();
}

}  // namespace

void panel_audio_draw(LauncherModel *m, const LauncherUiTheme *t) {
    // In two columns the panel fills the height left in its parent and does not scroll, unless
    // lui_audio_tall asks for more room. Otherwise it grows with its content. The column state is
    // that of the last settings frame.
    const bool fixed = lui_settings_two_col() && !lui_audio_tall(m);
    const bool open = fixed ? ImGui::BeginChild("audio", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders,
                                                ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)
                            : begin_panel("audio");
    if (open) draw_audio_controls(m, *t);
    // Needed even when BeginChild returned false, as ImGui pairs the two calls regardless of the
    // result.
    ImGui::EndChild();
}

void panel_system_draw(LauncherModel *m, const LauncherUiTheme *t) {
    if (begin_panel("system")) draw_system_controls(m, *t);
    ImGui::EndChild();
}

void panel_input_draw(LauncherModel *m, const LauncherUiTheme *t) {
    if (begin_panel("input")) {
        eyebrow_tracked("INPUT");
        // To add a checkbox, add a line here; the loop below handles visibility, spacing, change
        // detection and the tooltip.
        const InputRow rows[] = {
            {"Multitap", launcher_model_multitap_available, launcher_model_multitap_enabled,
             launcher_model_toggle_multitap,
             "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
             "Netplay lobbies with 3 or more players always use multitap."},
            {"Multitap analog (hack)", launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
             launcher_model_toggle_multitap_analog,
             "Allow DualShock sticks on multitap tap seats (not faithful — many titles expect digital taps). Saved "
             "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
            {"Virtual Stylus", launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
             launcher_model_toggle_virtual_stylus, nullptr},
        };
        bool first = true;
        for (const InputRow &row : rows) {
            if (!row.available(m)) continue;
            // The gap goes before each shown row but the first, so hidden rows leave no empty
            // space.
            if (!first) ImGui::Dummy(ImVec2(0.0f, t->gap_s));
            first = false;
            bool on = row.enabled(m) != 0;
            // Toggles only when the box now differs from the model. A click that leaves both equal
            // must not flip the setting.
            if (lui_checkbox(tr(row.label), &on) && on != (row.enabled(m) != 0)) row.toggle(m);
            lui_item_log_last(row.label);
            if (row.tooltip) tip_wrapped(row.tooltip, 320.0f);
        }
    }
    ImGui::EndChild();
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherUiTheme *t) {
    if (begin_panel("hotkeys")) {
        eyebrow_tracked("HOTKEYS");
        draw_hotkey_table(m, *t);
    }
    ImGui::EndChild();
}

void panel_identity_draw(LauncherModel *m, const LauncherUiTheme *t) {
    if (begin_panel("identity")) {
        eyebrow_tracked("ONLINE");
        ImGui::TextUnformatted(tr("Player name"));
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        // Edits the settings buffer in place, with no setter call. The sizeof limit relies on
        // player_name being an array, not a pointer.
        ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.player_name,
                                 sizeof m->settings.player_name);
        tip("The name other players see online (the console nickname). Leave empty for the default.");
        const char *note = m->host.identity_text;
        if (note && note[0]) {
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(v4(t->text_dim), "%s", tr(note));
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::EndChild();
}
