// The features page's detail pane: the selected feature's heading, links and description, its
// files with their pickers, its validation messages and its options by group.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_i18n.h"
#include "launcher_mod_commit.h"
#include "launcher_mod_visibility.h"
#include "launcher_mods.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

const ImVec4 kPackGreen(0.25f, 0.80f, 0.35f, 1.0f);

// TextWrapped takes no colour, so it is pushed around the call. The "%s" matters: these texts come
// from packages, and a percent sign in them must not be read as a format.
void wrapped(const char *text, const ImVec4 &colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// Both spellings mean that the resource is a folder; the button texts and the "Open folder" button
// depend on it.
bool folder_format(const char *format) { return !std::strcmp(format, "directory") || !std::strcmp(format, "folder"); }
bool starts(const char *text, const char *prefix) { return !std::strncmp(text, prefix, std::strlen(prefix)); }

// The first match wins. A present file is green or eyebrow coloured whatever its status says; the
// two "not installed" statuses stay dim even for a required resource; after that a missing file
// warns when it is required or when a path was chosen for it. An optional resource without a path
// is dim.
ImVec4 status_colour(const ZorvekLauncherCModResource &r, const LauncherUiTheme &t) {
    if (r.present) return !std::strcmp(r.file_description, "HD texture pack") ? kPackGreen : v4(t.eyebrow);
    // The status is compared by its English beginning, before any translation, so a longer text
    // such as "Not installed yet" matches too.
    if (starts(r.status, "Not installed") || starts(r.status, "No texture pack installed")) return v4(t.text_dim);
    return r.required || r.path[0] ? v4(t.warn) : v4(t.text_dim);
}

// Returns a pointer into path, not a copy. Both kinds of slash count, so "C:\packs/hd" gives "hd",
// and a path without a slash comes back whole.
const char *last_component(const char *path) {
    const char *out = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\') out = c + 1;
    return out;
}

// Draws one file row from a record fetched this frame. The buttons act on the provider and leave r
// as it is, so a new path or status shows when the next frame fetches the record again. The
// resource id is pushed because the rows share their button labels.
void draw_resource(LauncherModel *m, const ZorvekLauncherCModFeature &f, const ZorvekLauncherCModResource &r,
                   const LauncherUiTheme &t) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    ImGui::PushID(r.id);
    if (r.required) ImGui::TextUnformatted(r.name);
    else ImGui::Text("%s %s", r.name, tr("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    wrapped(r.status[0] ? r.status : tr("Not selected"), status_colour(r, t));
    if (r.path[0]) {
        ImGui::TextColored(v4(t.text_dim), "%s", last_component(r.path));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const bool folder = folder_format(r.format);
    // A texture pack has one label whether or not a path is set; other resources say "Change" once
    // there is a path and "Select" before that. The value is a translation key, passed to tr at
    // the button.
    const char *pick = !std::strcmp(r.file_description, "HD texture pack") ? "Select Texture Pack Folder"
                       : r.path[0] ? (folder ? "Change folder" : "Change file")
                                   : (folder ? "Select folder" : "Select file");
    if (lui_button(tr(pick))) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    // A required resource gets no clear button; it can only be changed.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (lui_button(tr("Clear selection"))) {
            // An empty path is how a selection is cleared. The slot is called without a null test
            // because draw_files returns early when it is missing.
            if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                std::snprintf(m->mod_message, sizeof m->mod_message, tr("%s selection cleared. Changes apply on PLAY."),
                              r.name);
            else mod_note_error(m);
        }
    }
    if (folder && r.path[0]) {
        ImGui::SameLine();
        if (lui_button(tr("Open folder"))) {
            std::string url, error;
            // The opener runs only when the URL could be built. A failed build and a failed
            // opening end in the same branch below.
            if (launcher_directory_url(r.path, &url, &error) && lui_open_url(url.c_str())) {
                std::snprintf(m->mod_message, sizeof m->mod_message, tr("%s opened."), r.name);
            } else {
                const char *sdl = lui_url_opener_error();
                // The most specific reason is preferred: the URL builder's error, then SDL's text,
                // then a fixed sentence when both are empty.
                const std::string why = !error.empty() ? error : sdl[0] ? sdl : tr("The system folder opener failed.");
                std::snprintf(m->mod_message, sizeof m->mod_message, tr("Could not open folder: %s"), why.c_str());
            }
        }
    }
    ImGui::Spacing();
    ImGui::PopID();
}

// The section appears only when the provider can count, fetch and set resources, since the rows
// need all three. Without resources not even the heading is drawn, and a record that cannot be
// fetched is left out while the others still show.
void draw_files(LauncherModel *m, const ZorvekLauncherCModFeature &f, const LauncherUiTheme &t) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Separator();
    ImGui::TextColored(v4(t.accent), "%s", tr("Files"));
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCModResource r;
        if (lui_mod_resource_get(p, f.package_id, f.id, i, &r)) draw_resource(m, f, r, t);
    }
}

// Lists the provider's messages about this feature. Severity 2 is drawn in the warning colour, any
// other dimmed; a message whose fetch fails is skipped.
void draw_validation(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature &f,
                     const LauncherUiTheme &t) {
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::TextColored(v4(t.accent), "%s", tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCModDiagnostic d;
        if (!lui_mod_diagnostic_get(p, f.package_id, f.id, i, &d)) continue;
        wrapped(d.message, d.severity == 2 ? v4(t.warn) : v4(t.text_dim));
        if (d.code[0]) ImGui::TextColored(v4(t.text_dim), tr("Resource: %s"), d.code);
        // The translated text is itself the format, so a translation must keep the three %s. With
        // package "core" and feature "wide" they give "core / wide"; without a package just
        // "wide".
        if (d.other_feature[0])
            ImGui::TextColored(v4(t.text_dim), tr("Also involved: %s%s%s"), d.other_package,
                               d.other_package[0] ? " / " : "", d.other_feature);
    }
}

// Options keep the provider's order and are not sorted here. A heading is drawn where the group
// differs from that of the option before, so the groups A, A, B give two headings but A, B, A give
// three.
void draw_options(LauncherModel *m, const ZorvekLauncherCModFeature &f, const LauncherUiTheme &t) {
    if (f.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    ZorvekLauncherCModOption o;
    for (int i = 0; i < f.option_count; ++i) {
        if (!lui_mod_option_get(m->mod_provider, &f, f.package_id, i, &o)) continue;
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(v4(t.accent), "%s", o.group[0] ? o.group : tr("Configuration"));
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

void draw_detail(LauncherModel *m, const ZorvekLauncherCModFeature &f, const LauncherUiTheme &t) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    ImGui::TextColored(v4(t.eyebrow), "%s", f.name);
    if (m->quick_mods_offered && p->feature_set_quick) {
        // The checkbox edits a local copy. When the provider refuses, the error is noted and the
        // box falls back to the stored value on the next frame's fetch.
        bool quick = f.quick != 0;
        if (lui_checkbox(tr("Show in Quick Mods"), &quick) &&
            !p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    // SameLine joins the badge to the item drawn last: the Quick Mods checkbox when there is one,
    // otherwise the name.
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(v4(f.channel == 1 ? t.warn : t.eyebrow), "%s",
                           tr(f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(v4(t.text_dim), "%s", f.group);
    }
    // Gives for example "From Core 1.2"; without a version the space before it is dropped too, and
    // a package without a name is shown by its id.
    ImGui::TextColored(v4(t.text_dim), "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
    if (f.source_url[0]) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        lui_mod_link(f.source_name[0] ? f.source_name : tr("Project page"), f.source_url, t);
    }
    if (f.channel == 1 || f.channel == 2) {
        // The joined literals form one translation key each, the same two that the list's badge
        // tooltip uses in mods_features_page.cpp. A wording changed in one place only would need
        // two translations.
        wrapped(tr(f.channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it "
                                    "off if something looks wrong."
                                  : "A work-in-progress instrument rather than a player feature. Released builds do "
                                    "not include it -- you are seeing it because this is a local build."),
                v4(f.channel == 1 ? t.warn : t.eyebrow));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Spacing();
    }
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::TextColored(v4(t.accent), "%s", tr("3D camera controls"));
        ImGui::TextWrapped("%s", tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                                "keyboard bindings before playing."
                                              : "Enable this feature to expose its camera bindings on the Controller "
                                                "page."));
        if (f.enabled && lui_button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    }
    draw_files(m, f, t);
    // The text can be present without an active conflict; has_conflict decides only whether it
    // warns or is dimmed.
    if (f.conflict[0]) {
        ImGui::Spacing();
        wrapped(f.conflict, f.has_conflict ? v4(t.warn) : v4(t.text_dim));
    }
    draw_validation(p, f, t);
    draw_options(m, f, t);
}

}  // namespace

// The selected index is fetched and checked again here, because a button or row drawn earlier in
// the frame may have changed the provider or the selection. If the fetch fails or the feature is
// not listed, the hint takes the pane's place. EndChild is called whatever BeginChild answered, as
// ImGui requires.
void lui_draw_mod_feature_detail(LauncherModel *m, int listed, const LauncherUiTheme &t) {
    if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders)) {
        ZorvekLauncherCModFeature f;
        if (listed > 0 && lui_mod_feature_get(m->mod_provider, m->mod_selected_feature, &f) &&
            launcher_mod_feature_listed(m->mod_provider, &f))
            draw_detail(m, f, t);
        else ImGui::TextColored(v4(t.text_dim), "%s", tr("Install or select a feature to configure it."));
    }
    ImGui::EndChild();
}
