// The Installed packages half of the mods page: install and search, the list of listed packages,
// and the selected package's metadata with author links, versions, removal and, for providers
// without features, its switch and options. The author line lives here for both halves.
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher_i18n.h"
#include "launcher_mod_commit.h"
#include "launcher_mod_visibility.h"
#include "launcher_mods.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Draws the packages that pass the search, but collects the indexes of all listed ones, because
// the selection is checked against that larger set. Indexes are the provider's own, not positions
// in the drawn list.
void draw_list(LauncherModel *m, bool feature_mode, const LauncherUiTheme &t) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Borders)) {
        // ImGui needs EndChild even when BeginChild returns false; the early return must keep the
        // pair.
        ImGui::EndChild();
        return;
    }
    const int count = p->package_count(p->user);
    std::vector<int> listed;
    int drawn = 0;
    for (int j = 0; j < count; ++j) {
        ZorvekLauncherCModPackage r;
        if (!lui_mod_package_get(p, j, &r) || !launcher_mod_package_listed(p, r.id)) continue;
        // Recorded before the search test, so a selected package that the search hides stays
        // selected and its details stay on screen.
        listed.push_back(j);
        if (!mod_text_matches(m->mod_search, r)) continue;
        ++drawn;
        char text[300];
        // In feature mode the package has no switch in the detail pane, so its label leaves out
        // the enabled state too.
        if (feature_mode) std::snprintf(text, sizeof text, "%s\n%s", r.name, r.version);
        else std::snprintf(text, sizeof text, "%s\n%s  %s", r.name, r.version, r.enabled ? "[enabled]" : "[disabled]");
        // The visible text also serves as the selectable's ID; the index keeps two packages with
        // the same name and version apart.
        ImGui::PushID(j);
        if (lui_selectable(text, j == m->mod_selected_package, 0, ImVec2(0.0f, 52.0f))) m->mod_selected_package = j;
        lui_item_log_last(r.id);
        if (r.image_mismatch) ImGui::TextColored(v4(t.warn), "%s", r.image_mismatch_reason);
        ImGui::PopID();
    }
    // Counts drawn rows, so the message covers both an empty installation and a search without
    // hits.
    if (drawn == 0) ImGui::TextColored(v4(t.text_dim), "%s", tr("No matching packages."));
    // Must come after the loop, when listed is complete. With listed 0, 2, 5 and a selection of 3
    // the selection becomes 0; draw_detail runs later in the frame and already uses it.
    m->mod_selected_package = lui_mod_package_selection(listed, m->mod_selected_package);
    ImGui::EndChild();
}

// Shows a version picker on the current row, but only when the provider has all three version
// callbacks and more than one version to choose from.
void draw_versions(LauncherModel *m, const ZorvekLauncherCModPackage &r) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p->version_count || !p->version_get || !p->select || p->version_count(p->user, r.id) <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", r.version)) {
        ZorvekLauncherCModVersion v;
        // The count above only decides whether to show the combo; the entries run until the
        // provider refuses an index.
        for (int i = 0; lui_mod_version_get(p, r.id, i, &v); ++i) {
            ImGui::PushID(i);
            // The && order matters: select is called only for a clicked entry, and an error is
            // noted only when that call fails.
            if (lui_selectable(v.version, v.selected != 0) && !p->select(p->user, r.id, v.version))
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
}

void draw_remove(LauncherModel *m, const ZorvekLauncherCModPackage &r) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!r.removable) return;
    ImGui::SameLine();
    // This text is both the title and the ID of the popup. It must equal the one given to
    // BeginPopupModal and be opened in the same ID scope, or the dialog never appears; leaving it
    // untranslated keeps the two equal.
    if (lui_button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
    // False while the dialog is closed; EndPopup may be called only after a true result.
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(420.0f);
    // The translated text is used as the format, so each translation must keep two %s, name first
    // and version second.
    ImGui::Text(tr("Remove %s %s from this installation?"), r.name, r.version);
    ImGui::PopTextWrapPos();
    if (lui_button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // ImGui shows only the part before ##; the rest is there to give the button its own ID.
    if (lui_button("Remove##confirm", ImVec2(110.0f, 0.0f))) {
        if (p->remove && p->remove(p->user, r.id, r.version)) {
            // Removing index 4 of five packages gives 3, which is still in range for the remaining
            // four; index 0 stays. If the new index is not a listed package, draw_list replaces it
            // on the next frame.
            if (m->mod_selected_package > 0) --m->mod_selected_package;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the package's own options in the provider's order, with a heading whenever the group
// changes. Options of one group must therefore be adjacent: groups A, B, A give three headings.
void draw_legacy_options(LauncherModel *m, const ZorvekLauncherCModPackage &r, const LauncherUiTheme &t) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p->option_get) return;
    std::string group;
    for (int i = 0; i < r.option_count; ++i) {
        ZorvekLauncherCModOption o;
        // A refused index is skipped, not taken as the end, because option_count sets the bound
        // here.
        if (!lui_mod_option_get(p, nullptr, r.id, i, &o)) continue;
        if (m->mod_search[0]) {
            // Reuses the package search by placing the option's name, description and group in a
            // copy of the package. The id and author remain the package's, so a search for either
            // keeps every option visible.
            ZorvekLauncherCModPackage copy = r;
            std::snprintf(copy.name, sizeof copy.name, "%s", o.name);
            const std::string about = std::string(o.description) + " " + o.group;
            std::snprintf(copy.description, sizeof copy.description, "%s", about.c_str());
            if (!mod_text_matches(m->mod_search, copy)) continue;
        }
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(v4(t.accent), "%s", o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
        }
        lui_draw_mod_package_option(m, r.id, o);
    }
}

// Reads the selected package anew each frame, so changes made through the provider show up on the
// next one without any cached copy to refresh.
void draw_detail(LauncherModel *m, bool feature_mode, const LauncherUiTheme &t) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders)) {
        ImGui::EndChild();
        return;
    }
    ZorvekLauncherCModPackage r;
    // Covers an index out of range as well as a package that is not listed. The fetch must come
    // first, since it fills the id that the second test reads.
    if (!lui_mod_package_get(p, m->mod_selected_package, &r) || !launcher_mod_package_listed(p, r.id)) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Install or select a package to configure it."));
        ImGui::EndChild();
        return;
    }
    ImGui::TextColored(v4(t.eyebrow), "%s", r.name);
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_dim), "%s", r.version);
    if (r.author[0]) draw_linkified_mod_author(r.author, r.author_links, r.author_link_count, t);
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    if (r.source_url[0]) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        lui_mod_link(r.source_name[0] ? r.source_name : tr("Project page"), r.source_url, t);
    }
    if (r.license[0]) ImGui::TextColored(v4(t.text_dim), tr("License: %s"), r.license);
    if (!feature_mode) {
        // A local copy of the provider's state; if enable is refused, the next frame reads the old
        // state and the box returns to it.
        bool on = r.enabled != 0;
        if (lui_checkbox(tr("Enabled"), &on)) {
            if (!p->enable || !p->enable(p->user, r.id, on ? 1 : 0)) mod_note_error(m);
            lui_mod_bios_recheck(m);
        }
        lui_item_log_last("Enabled");
    }
    draw_versions(m, r);
    draw_remove(m, r);
    ImGui::Separator();
    // In feature mode options belong to features and are set through other callbacks, so the
    // package options are left out.
    if (!feature_mode) draw_legacy_options(m, r, t);
    ImGui::EndChild();
}

}  // namespace

// Splits the author line into plain and linked pieces and draws them as one line; does nothing for
// a null or empty author.
void draw_linkified_mod_author(const char *author, const ZorvekLauncherCModAuthorLink *links, int count,
                               const LauncherUiTheme &t) {
    if (!author || !author[0]) return;
    ImGui::TextColored(v4(t.text_dim), "%s", tr("by: "));
    for (const LuiAuthorPiece &piece : lui_author_pieces(author, links, count)) {
        // Zero spacing joins the pieces exactly, as the spaces between names are already part of
        // the plain pieces.
        ImGui::SameLine(0.0f, 0.0f);
        // An empty url is how lui_author_pieces marks plain text.
        if (piece.url.empty()) ImGui::TextColored(v4(t.text_dim), "%s", piece.text.c_str());
        else lui_mod_link(piece.text.c_str(), piece.url.c_str(), t);
    }
}

// Checks once what the helpers above rely on: draw_list calls package_count without testing it, so
// it must not be reached without this guard. A null model is accepted; the theme must not be null.
void draw_mod_packages(LauncherModel *m, const LauncherUiTheme *theme) {
    const ZorvekLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!m || m->setup_active || !p || !p->package_count || !p->package_get) return;
    const LauncherUiTheme &t = *theme;
    const bool feature_mode = lui_mod_feature_style(p);
    char install[64];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"), lui_mod_package_extension(p));
    if (lui_button(install)) lui_mod_pick_install(m, "Package installed. Changes apply when you press PLAY.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    // One search text filters both the package list and, outside feature mode, the options of the
    // selected package.
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_message[0]) {
        ImGui::SameLine();
        ImGui::TextColored(v4(t.warn), "%s", m->mod_message);
    }
    // The list goes first because it repairs the selection that the detail pane then reads.
    draw_list(m, feature_mode, t);
    ImGui::SameLine();
    draw_detail(m, feature_mode, t);
}
