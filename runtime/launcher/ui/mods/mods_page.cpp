// The generic mods page: the ROM patch box when the host offers patching, the packages that could
// not be loaded, then the mod provider's features or installed packages.
#include <imgui.h>

#include <cstdio>

#include "launcher_i18n.h"
#include "launcher_mods.h"
#include "launcher_pickers.h"
#include "launcher_rom_patch.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Draws the patch switch, the file row and the messages. The settings are only read here; every
// change goes through a launcher_model function.
void draw_rom_patch_box(LauncherModel *m, const LauncherUiTheme &t) {
    if (ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), ImGuiChildFlags_Borders)) {
        eyebrow_tracked("ROM PATCH");
        // The checkbox works on a copy, and the model is told to toggle rather than given the new
        // state, so the call must happen only on a click.
        bool on = m->settings.rom_patch_enabled != 0;
        if (lui_checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
        const char *path = m->settings.rom_patch_path;
        const float right = ImGui::GetWindowContentRegionMax().x;
        // Starts the two buttons so that they end at the right edge: with right at 600 and a
        // spacing of 8, Browse starts at 427, since 427 + 95 + 8 + 70 = 600. The widths must match
        // those of the buttons below.
        ImGui::SameLine(right - 95.0f - ImGui::GetStyle().ItemSpacing.x - 70.0f);
        if (lui_button(tr("Browse..."), ImVec2(95.0f, 28.0f)))
            ui_pick_file(m, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"),
                         [m](const char *chosen) {
                             // A null result means no file was chosen and leaves the current patch
                             // as it is.
                             if (chosen) launcher_model_set_rom_patch(m, chosen);
                         });
        ImGui::SameLine();
        ImGui::BeginDisabled(!path[0]);
        if (lui_button(tr("Clear"), ImVec2(70.0f, 28.0f))) launcher_model_clear_rom_patch(m);
        ImGui::EndDisabled();
        char shown[512];
        elide_left(path[0] ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::TextColored(v4(t.text_dim), "%s", shown);
        // The drawn text may be shortened to fit, so the tooltip gives the full path.
        if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        const char *note = m->host.rom_patch_note;
        if (note && note[0]) ImGui::TextWrapped("%s", tr(note));
        if (m->patch_message[0]) ImGui::TextColored(v4(t.warn), "%s", m->patch_message);
        if (m->patched_rom_path[0]) ImGui::TextColored(v4(t.accent), "%s", m->patched_rom_path);
    }
    // Outside the if on purpose: EndChild is required whether or not BeginChild returned true.
    ImGui::EndChild();
}

// Does nothing unless the provider has both callbacks and reports at least one error, so a page
// without errors gets no heading or separator.
void draw_load_errors(const ZorvekLauncherCModProvider *p, const LauncherUiTheme &t) {
    if (!p->load_error_count || !p->load_error_get) return;
    const int n = p->load_error_count(p->user);
    if (n <= 0) return;
    char heading[96];
    std::snprintf(heading, sizeof heading,
                  tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
    // The heading text is also the header's ID, so when the count changes ImGui treats it as a new
    // header and opens it again.
    if (ImGui::CollapsingHeader(heading, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextColored(v4(t.text_dim), "%s",
                           tr("These are not installed. Fix the manifest and restart, or run: vavuve validate <path>"));
        for (int i = 0; i < n; ++i) {
            ZorvekLauncherCModDiagnostic d;
            // A record that cannot be read is skipped, though the heading still counts it.
            if (!lui_mod_load_error_get(p, i, &d)) continue;
            ImGui::TextColored(v4(t.warn), "%s", d.message);
            if (d.code[0]) ImGui::TextWrapped("%s", d.code);
        }
    }
    ImGui::Separator();
}

}  // namespace

void lui_draw_mods_page(LauncherModel *m, const LauncherUiTheme *theme) {
    if (m->host.rom_patch_offered) draw_rom_patch_box(m, *theme);
    ZorvekLauncherCModProvider *p = m->mod_provider;
    // The patch box does not depend on a mod provider, so it is drawn before this return.
    if (!p) return;
    draw_load_errors(p, *theme);
    if (lui_mod_feature_style(p)) {
        int tab = m->mods_tab;
        lui_radio_button(tr("Features"), &tab, 0);
        ImGui::SameLine();
        lui_radio_button(tr("Installed packages"), &tab, 1);
        m->mods_tab = tab;
    } else {
        // Without the full set of feature callbacks only the packages view can be drawn, so a tab
        // value of 0 is overwritten before the choice below.
        m->mods_tab = 1;
    }
    if (m->mods_tab == 0) draw_mod_features(m, theme);
    else draw_mod_packages(m, theme);
}
